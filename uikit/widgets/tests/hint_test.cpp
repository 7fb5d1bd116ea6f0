#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include "uikit/dialog_test_hook.h"
#include "uikit/gradient_panel.h"
#include "uikit/hint_dialogs.h"
#include "uikit/rtf_to_html.h"
#include "uikit/text_source.h"

using namespace uikit;

namespace {

QString plainOf(const QString& html) {
    QTextDocument doc;
    doc.setHtml(html);
    return doc.toPlainText();
}

// The character format at the first occurrence of `word`.
QTextCharFormat formatAt(const QString& html, const QString& word) {
    QTextDocument doc;
    doc.setHtml(html);
    QTextCursor c = doc.find(word);
    EXPECT_FALSE(c.isNull()) << word.toStdString();
    return c.charFormat();
}

}  // namespace

TEST(RtfToHtml, KeepsTextParagraphsAndEmphasis) {
    const QByteArray rtf =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}"
        "{\\colortbl ;\\red255\\green0\\blue0;}"
        "{\\*\\generator Writer;}\\viewkind4\\uc1\\pard\\f0\\fs20 "
        "Ein \\b fetter\\b0  und ein \\i schr\\'e4ger\\i0  Text.\\par "
        "\\cf1 Rot\\cf0 , \\ul unterstrichen\\ulnone , Euro \\u8364?, "
        "\\{Klammern\\} und \\\\ Backslash\\par\n"
        "{\\field{\\*\\fldinst HYPERLINK \"http://example.org\"}{\\fldrslt Verweis}}\\par}";
    const QString html = rtfToHtml(rtf);
    const QString text = plainOf(html);
    EXPECT_EQ(text, QString::fromUtf8("Ein fetter und ein schräger Text.\n"
                                      "Rot, unterstrichen, Euro €, {Klammern} und \\ Backslash\n"
                                      "Verweis"));
    EXPECT_FALSE(text.contains("Arial"));
    EXPECT_FALSE(text.contains("Writer"));
    EXPECT_FALSE(text.contains("HYPERLINK"));
    EXPECT_EQ(formatAt(html, "fetter").fontWeight(), QFont::Bold);
    EXPECT_NE(formatAt(html, "Ein").fontWeight(), QFont::Bold);
    EXPECT_TRUE(formatAt(html, QString::fromUtf8("schräger")).fontItalic());
    EXPECT_TRUE(formatAt(html, "unterstrichen").fontUnderline());
    EXPECT_EQ(formatAt(html, "Rot").foreground().color(), QColor(255, 0, 0));
    EXPECT_NE(formatAt(html, "Klammern").foreground().color(), QColor(255, 0, 0));
    EXPECT_DOUBLE_EQ(formatAt(html, "fetter").fontPointSize(), 10.0);
}

TEST(RtfToHtml, TextNeverBecomesMarkup) {
    const QString html = rtfToHtml("{\\rtf1 <img src=\"x\"> & <b>kein</b> fett\\par}");
    EXPECT_EQ(plainOf(html), "<img src=\"x\"> & <b>kein</b> fett");
    EXPECT_NE(formatAt(html, "kein").fontWeight(), QFont::Bold);

    const QString plain = rtfToHtml("Zeile <1>\r\nZeile 2");
    EXPECT_EQ(plainOf(plain), QString::fromUtf8("Zeile <1>\nZeile 2"));
}

TEST(RtfToHtml, DamagedInputEndsCleanly) {
    for (const QByteArray& in : {QByteArray("{\\rtf1 {\\b offen"), QByteArray("{\\rtf1 \\'"), QByteArray("{\\rtf1 \\u"),
                                 QByteArray("{\\rtf1 }}}} rest"), QByteArray("{\\rtf1\\")}) {
        EXPECT_NO_THROW(rtfToHtml(in));
    }
    EXPECT_TRUE(plainOf(rtfToHtml("{\\rtf1 {\\b offen")).contains("offen"));
}

// The converter's checked build has Qt's bounds assertions on: reading past the text
// aborts there. A body ending in "{", also behind a cut-off UTF-8 sequence, stays inside.
TEST(RtfToHtml, BodyEndingInAnOpenBraceStaysInsideTheText) {
    const struct {
        QByteArray rtf;
        QString text;
    } rows[] = {
        {"{\\rtf1 {", ""},
        {"{\\rtf1 Text {", "Text "},
        // A cut-off UTF-8 sequence makes the body no UTF-8: it is read as Windows-1252.
        {"{\\rtf1 Text {\xC3", QString::fromUtf8("Text \u00c3")},
        {"{\\rtf1 Text {\xE2\x82", QString::fromUtf8("Text \u00e2\u201a")},
    };
    for (const auto& r : rows) EXPECT_EQ(plainOf(rtfToHtml(r.rtf)), r.text) << r.rtf.toHex().toStdString();
}

// "\'" takes exactly two hexadecimal digits; anything else is shown as it stands.
TEST(RtfToHtml, HexEscapeTakesExactlyTwoHexDigits) {
    const struct {
        QByteArray rtf;
        QString text;
    } rows[] = {
        {"{\\rtf1 a\\'e4b}", QString::fromUtf8("a\u00e4b")},
        {"{\\rtf1 a\\'80b}", QString::fromUtf8("a\u20acb")},
        {"{\\rtf1 a\\'-1b}", "a\\'-1b"},
        {"{\\rtf1 a\\'+fb}", "a\\'+fb"},
        {"{\\rtf1 a\\' 9b}", "a\\' 9b"},
        {"{\\rtf1 a\\'4}", "a\\'4"},
        {"{\\rtf1 a\\'xyb}", "a\\'xyb"},
        {"{\\rtf1 a\\'", "a\\'"},
    };
    for (const auto& r : rows) {
        const QString got = plainOf(rtfToHtml(r.rtf));
        EXPECT_EQ(got, r.text) << r.rtf.toStdString();
        EXPECT_FALSE(got.contains(QChar(0xFFFF))) << r.rtf.toStdString();
    }
}

namespace {

class HintTest : public testing::Test {
protected:
    void SetUp() override {
        texts = std::make_shared<MapTextSource>(1031);
        texts->setString(536, "Hinweis");
        texts->setString(417, "Wussten Sie schon?");
        texts->setString(535, "Diesen Hinweis nicht mehr anzeigen");
        texts->setString(500, "OK");
        texts->setString(138, "Schlüssel");
        texts->setString(140, "Zertifikate");
        texts->setString(141, "Automatisch verbinden");
        texts->setString(142, "Doppelte Schlüssel");
        texts->setString(534, "Das Programm läuft im Infobereich weiter.");
        texts->setText(127, "{\\rtf1\\ansi Ein \\b Schl\\'fcssel\\b0  sch\\'fctzt.\\par}");
        texts->setText(128, "{\\rtf1 Zertifikate.\\par}");
        setTextSource(texts);
    }
    void TearDown() override {
        setTextSource(nullptr);
    }
    std::shared_ptr<MapTextSource> texts;
};

}  // namespace

TEST_F(HintTest, KeyHintShowsHeadingAndBodyAndAnswersWithTheBox) {
    TKeyMsg dlg;
    QString heading, body, title, sub;
    bool startedUnchecked = false;
    bool tick = false;
    ScopedDialogHandler h([&](QDialog& d) {
        auto& k = static_cast<TKeyMsg&>(d);
        heading = k.header()->Caption();
        sub = k.subHeader()->Caption();
        body = k.body()->toPlainText();
        title = k.windowTitle();
        startedUnchecked = !k.checkBox()->isChecked();
        if (tick) QTest::mouseClick(k.checkBox(), Qt::LeftButton, {}, QPoint(5, k.checkBox()->height() / 2));
        QTest::mouseClick(k.okButton(), Qt::LeftButton);
    });
    EXPECT_TRUE(dlg.Execute(0));
    EXPECT_EQ(heading, QString::fromUtf8("Schlüssel"));
    EXPECT_EQ(sub, "Wussten Sie schon?");
    EXPECT_EQ(title, "Hinweis");
    EXPECT_EQ(body, QString::fromUtf8("Ein Schlüssel schützt."));
    EXPECT_TRUE(startedUnchecked);

    tick = true;
    EXPECT_FALSE(dlg.Execute(1));
    EXPECT_EQ(body, "Zertifikate.");

    // The box starts unchecked whatever the last answer was; a missing body stays empty.
    tick = false;
    EXPECT_TRUE(dlg.Execute(2));
    EXPECT_TRUE(startedUnchecked);
    EXPECT_EQ(heading, "Automatisch verbinden");
    EXPECT_TRUE(body.isEmpty());

    // A kind outside the four keeps the last heading.
    EXPECT_TRUE(dlg.Execute(7));
    EXPECT_EQ(heading, "Automatisch verbinden");
}

TEST_F(HintTest, ClosingTheKeyHintAnswersAsOk) {
    TKeyMsg dlg;
    {
        ScopedDialogHandler h([](QDialog& d) { d.close(); });
        EXPECT_TRUE(dlg.Execute(3));
    }
    ScopedDialogHandler h([](QDialog& d) {
        auto& k = static_cast<TKeyMsg&>(d);
        k.checkBox()->setChecked(true);
        d.close();
    });
    EXPECT_FALSE(dlg.Execute(3));
}

TEST_F(HintTest, StartHintLoadsItsTextsWhenShown) {
    THintDlg dlg;
    QString text, heading;
    ScopedDialogHandler h([&](QDialog& d) {
        auto& hd = static_cast<THintDlg&>(d);
        text = hd.hintPanel()->Caption();
        heading = hd.heading()->text();
        QTest::mouseClick(hd.checkBox(), Qt::LeftButton, {}, QPoint(5, hd.checkBox()->height() / 2));
        QTest::mouseClick(hd.okButton(), Qt::LeftButton);
    });
    EXPECT_EQ(dlg.exec(), 1);
    EXPECT_EQ(text, QString::fromUtf8("Das Programm läuft im Infobereich weiter."));
    EXPECT_EQ(heading, "Wussten Sie schon?");
    EXPECT_TRUE(dlg.dontShow());
    EXPECT_EQ(dlg.windowTitle(), "Sablewarden");
}
