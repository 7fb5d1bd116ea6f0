#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QKeySequence>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <memory>
#include <vector>

#include "dialog_keys.h"
#include "uikit/dialog_test_hook.h"
#include "uikit/message_dialog.h"
#include "uikit/text_source.h"

using namespace uikit;

namespace {

// A text table that records how often it was read.
class CountingSource : public MapTextSource {
public:
    using MapTextSource::MapTextSource;
    QString string(int id) const override {
        ++reads;
        return MapTextSource::string(id);
    }
    mutable int reads = 0;
};

std::shared_ptr<CountingSource> germanTexts(quint16 language = 1031) {
    auto s = std::make_shared<CountingSource>(language);
    const std::pair<int, const char*> texts[] = {
        {553, "Fehler"}, {554, "Bestätigung"}, {555, "Information"}, {556, "Warnung"},
        {557, "&Ja"},    {558, "&Nein"},       {500, "OK"},          {501, "Abbrechen"},
        {560, "Abbruch"}, {559, "&Wiederholen"}, {562, "&Ignorieren"}, {561, "&Alle"},
        {564, "Ja, &alle"}, {565, "N&ein, keine"}, {563, "&Hilfe"},
        {566, "Diese Meldung nicht mehr anzeigen"}};
    for (auto [id, t] : texts) s->setString(id, QString::fromUtf8(t));
    return s;
}

class MessageDialogTest : public testing::Test {
protected:
    void SetUp() override {
        source = germanTexts();
        setTextSource(source);
    }
    void TearDown() override {
        setTextSource(nullptr);
    }
    std::shared_ptr<CountingSource> source;
};

TAMessageDialog& asBox(QDialog& d) {
    auto* box = qobject_cast<TAMessageDialog*>(&d);
    if (!box) throw std::runtime_error("not a message box");
    return *box;
}

struct ButtonCase {
    TMessageButtons buttons;
    std::vector<int> results;  // left to right
    std::vector<const char*> captions;
};

}  // namespace

TEST_F(MessageDialogTest, ButtonSetsShowTheirButtonsInOrderAndReturnTheirResults) {
    const ButtonCase cases[] = {
        {btYes | btNo | btCancel, {mrYes, mrNo, mrCancel}, {"&Ja", "&Nein", "Abbrechen"}},
        {0x20B, {mrYes, mrNo, mrCancel, mrYesToAll}, {"&Ja", "&Nein", "Abbrechen", "Ja, &alle"}},
        {btOK, {mrOk}, {"OK"}},
        {btOK | btCancel, {mrOk, mrCancel}, {"OK", "Abbrechen"}},
        {btAbort | btRetry | btIgnore, {mrAbort, mrRetry, mrIgnore}, {"Abbruch", "&Wiederholen", "&Ignorieren"}},
        {btNoToAll | btAll | btYesToAll | btNo, {mrNo, mrAll, mrYesToAll, mrNoToAll},
         {"&Nein", "&Alle", "Ja, &alle", "N&ein, keine"}},
    };
    for (const ButtonCase& c : cases) {
        for (size_t press = 0; press < c.results.size(); ++press) {
            SCOPED_TRACE(testing::Message() << "buttons 0x" << std::hex << c.buttons << std::dec << " press " << press);
            std::vector<int> tags;
            std::vector<QString> captions;
            int defaultTag = -1;
            ScopedDialogHandler h([&](QDialog& d) {
                TAMessageDialog& box = asBox(d);
                for (QPushButton* b : box.visibleButtons()) {
                    tags.push_back(b->property("tag").toInt());
                    captions.push_back(b->text());
                    EXPECT_EQ(b->isDefault(), b == box.defaultButton());
                }
                ASSERT_NE(box.defaultButton(), nullptr);
                defaultTag = box.defaultButton()->property("tag").toInt();
                QTest::mouseClick(box.visibleButtons().at(int(press)), Qt::LeftButton);
            });
            const int r = AMessageDlg(QStringLiteral("Soll die Datei gelöscht werden?"), mkConfirmation, c.buttons);
            EXPECT_EQ(r, c.results[press]);
            EXPECT_EQ(tags, c.results);
            ASSERT_EQ(captions.size(), c.captions.size());
            for (size_t i = 0; i < captions.size(); ++i) EXPECT_EQ(captions[i], QString::fromUtf8(c.captions[i]));
            EXPECT_EQ(defaultTag, c.results.front());
        }
    }
}

// Keys answer the box as in any desktop dialog: Tab moves between the buttons, and Return,
// Enter and Space press the button that has the focus. The rows run one after another on
// the one box, so a box answered away from its default leaves the next one's default as
// it should be.
TEST_F(MessageDialogTest, KeysPressTheButtonThatHasTheFocus) {
    const struct Row {
        TMessageButtons buttons;
        std::vector<Qt::Key> keys;
        int result;
    } rows[] = {
        {btYes | btNo, {Qt::Key_Tab, Qt::Key_Return}, mrNo},
        {btYes | btNo, {Qt::Key_Return}, mrYes},
        {btYes | btNo, {Qt::Key_Tab, Qt::Key_Enter}, mrNo},
        {btYes | btNo, {Qt::Key_Enter}, mrYes},
        {btYes | btNo, {Qt::Key_Tab, Qt::Key_Space}, mrNo},
        {btYes | btNo, {Qt::Key_Space}, mrYes},
        {btYes | btNo, {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Return}, mrYes},  // round to the first
        {btYes | btNo | btCancel, {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Return}, mrCancel},
        {btYes | btNo | btCancel, {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Backtab, Qt::Key_Enter}, mrNo},
        {btOK | btCancel, {Qt::Key_Tab, Qt::Key_Return}, mrCancel},
        {btOK | btCancel, {Qt::Key_Return}, mrOk},
        {btAbort | btRetry | btIgnore, {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Return}, mrIgnore},
    };
    for (const Row& r : rows) {
        std::string keys;
        for (Qt::Key k : r.keys) keys += QKeySequence(k).toString().toStdString() + " ";
        SCOPED_TRACE(testing::Message() << "buttons 0x" << std::hex << r.buttons << std::dec << " keys " << keys);
        bool typed = false;
        ScopedDialogHandler h([&](QDialog& d) {
            for (Qt::Key k : r.keys) testing_support::typeKeys(d, {k});
            typed = true;
        });
        EXPECT_EQ(AMessageDlg(QStringLiteral("Soll der Eintrag gelöscht werden?"), mkConfirmation, r.buttons), r.result);
        EXPECT_TRUE(typed);
    }
}

// With the focus on the check box no button has it: Return and Enter press the default
// button, also after the focus has been on another button; Space ticks the box.
TEST_F(MessageDialogTest, WithNoButtonFocusedReturnPressesTheDefault) {
    for (Qt::Key answer : {Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(QKeySequence(answer).toString().toStdString());
        QWidget* reached = nullptr;
        ScopedDialogHandler h([&](QDialog& d) {
            TAMessageDialog& box = asBox(d);
            testing_support::typeKeys(d, {Qt::Key_Tab});  // to No
            ASSERT_EQ(testing_support::keyTarget(d), box.button(btNo));
            for (int i = 0; i < 12 && testing_support::keyTarget(d) != box.checkBox(); ++i)
                testing_support::typeKeys(d, {Qt::Key_Tab});
            reached = testing_support::keyTarget(d);
            testing_support::typeKeys(d, {Qt::Key_Space, answer});
        });
        bool checked = true;
        EXPECT_EQ(AMessageDlgCheck("Nicht mehr fragen?", mkConfirmation, btYes | btNo, checked), mrYes);
        EXPECT_EQ(reached, TAMessageDialog::instance().checkBox()) << "Tab never reached the check box";
        EXPECT_TRUE(checked) << "Space on the check box ticks it";
    }
}

TEST_F(MessageDialogTest, CloseBoxAndEscapeAnswerCancelAndHelpDoesNothing) {
    {
        ScopedDialogHandler h([](QDialog& d) { d.close(); });
        EXPECT_EQ(AMessageDlg("x", mkWarning, btYes | btNo), mrCancel);
    }
    {
        ScopedDialogHandler h([](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); });
        EXPECT_EQ(AMessageDlg("x", mkWarning, btOK), mrCancel);
    }
    {
        bool stillOpen = false;
        ScopedDialogHandler h([&](QDialog& d) {
            TAMessageDialog& box = asBox(d);
            QTest::mouseClick(box.button(btHelp), Qt::LeftButton);
            stillOpen = box.isVisible();
            QTest::mouseClick(box.button(btOK), Qt::LeftButton);
        });
        EXPECT_EQ(AMessageDlg("x", mkInformation, btOK | btHelp, 77), mrOk);
        EXPECT_TRUE(stillOpen);
    }
}

TEST_F(MessageDialogTest, HeadingsFollowKindOrGivenHeader) {
    const std::pair<TMessageKind, QString> kinds[] = {{mkWarning, "Warnung"},
                                                      {mkError, "Fehler"},
                                                      {mkInformation, "Information"},
                                                      {mkConfirmation, QString::fromUtf8("Bestätigung")},
                                                      {mkCustom, "Sablewarden"}};
    for (const auto& [kind, heading] : kinds) {
        QString seen;
        ScopedDialogHandler h([&](QDialog& d) {
            seen = asBox(d).heading();
            d.close();
        });
        AMessageDlg("x", kind, btOK);
        EXPECT_EQ(seen, heading);
    }
    QString seen;
    ScopedDialogHandler h([&](QDialog& d) {
        seen = asBox(d).heading();
        d.close();
    });
    AMessageDlgHeader("x", mkError, btOK, "Eigene Überschrift");
    EXPECT_EQ(seen, QString::fromUtf8("Eigene Überschrift"));
}

TEST_F(MessageDialogTest, CaptionIsSetForOneBoxOnly) {
    std::vector<QString> titles;
    ScopedDialogHandler h([&](QDialog& d) {
        titles.push_back(d.windowTitle());
        d.close();
    });
    AMessageDlgCaption("x", mkInformation, btOK, "Laufwerk E:");
    AMessageDlg("x", mkInformation, btOK);
    ASSERT_EQ(titles.size(), 2u);
    EXPECT_EQ(titles[0], "Laufwerk E:");
    EXPECT_EQ(titles[1], "Sablewarden");
}

namespace {
struct Shown {
    int width = 0, height = 0;
    QRect text;
    int rowRight = 0, rowLeft = 0;
    QFont font;
};

Shown showAndMeasure(const QString& text, TMessageButtons buttons, bool check = false) {
    Shown s;
    ScopedDialogHandler h([&](QDialog& d) {
        TAMessageDialog& box = asBox(d);
        s.width = box.width();
        s.height = box.height();
        s.text = box.textRect();
        s.font = box.font();
        const auto row = box.visibleButtons();
        s.rowLeft = row.front()->mapTo(&box, QPoint(0, 0)).x();
        s.rowRight = row.back()->mapTo(&box, QPoint(row.back()->width(), 0)).x();
        d.close();
    });
    if (check) AMessageDlgCheck(text, mkInformation, buttons, check);
    else AMessageDlg(text, mkInformation, buttons);
    return s;
}
}  // namespace

TEST_F(MessageDialogTest, WidthFollowsTheWidestLineWithinLimits) {
    // One word: the minimum of 200.
    const Shown one = showAndMeasure("Fertig.", btOK);
    EXPECT_EQ(one.width, 200);

    // A line of medium width: text plus margins, at most the line plus 72.
    const QString medium = QStringLiteral("Das Laufwerk wurde erfolgreich verbunden und ist bereit.");
    const Shown mid = showAndMeasure(medium, btOK);
    const int w = QFontMetrics(mid.font).horizontalAdvance(medium);
    ASSERT_GT(w + 72, 200) << "pick a longer line for this font";
    ASSERT_LT(w + 72, 600);
    EXPECT_GE(mid.width, w + 32 - 2);
    EXPECT_LE(mid.width, w + 32 + 2);
    EXPECT_GE(mid.text.width(), w - 2);  // the line fits in the text rectangle

    // Several lines: the widest line plus 72, not their sum.
    const Shown multi = showAndMeasure(medium + "\nkurz\n" + medium.left(10), btOK);
    EXPECT_EQ(multi.width, w + 72);
    EXPECT_GT(multi.height, mid.height);

    // A very long line wraps at 600.
    QString longLine;
    for (int i = 0; i < 40; ++i) longLine += QStringLiteral("Wort%1 ").arg(i);
    const Shown wide = showAndMeasure(longLine, btOK);
    EXPECT_EQ(wide.width, 600);
    EXPECT_GT(wide.text.height(), 2 * QFontMetrics(wide.font).height());
    EXPECT_GT(wide.height, one.height);

    // A button row wider than the limit widens the box beyond it; the row is centred.
    const Shown many = showAndMeasure("x", 0x3FF);
    EXPECT_EQ(many.width, 8 + 10 * (75 + 8));
    EXPECT_NEAR(many.rowLeft, many.width - many.rowRight, 9);
}

// A heading longer than the text widens the box so that it is shown whole; a box sized
// by its text and buttons only (the installer's form) keeps its width and cuts it.
TEST_F(MessageDialogTest, HeadingWidensTheBoxUnlessSwitchedOff) {
    const QString header = QStringLiteral("Eine sehr lange Überschrift über dem kurzen Text");
    for (bool widens : {true, false}) {
        SCOPED_TRACE(widens);
        TAMessageDialog::setHeadingWidensBox(widens);
        int width = 0, headingEnd = 0;
        ScopedDialogHandler h([&](QDialog& d) {
            TAMessageDialog& box = asBox(d);
            width = box.width();
            headingEnd = 50 + QFontMetrics(d.findChild<QWidget*>(QStringLiteral("pTop"))->font()).horizontalAdvance(header);
            d.close();
        });
        AMessageDlgHeader(QStringLiteral("Fertig."), mkInformation, btOK, header);
        ASSERT_GT(headingEnd + 16, 200) << "pick a longer heading for this font";
        EXPECT_EQ(width, widens ? headingEnd + 16 : 200);
    }
    TAMessageDialog::setHeadingWidensBox(true);
}

TEST_F(MessageDialogTest, EveryWayOfWritingALineBreakShowsOneBreak) {
    // The text as painted, for each way of writing the break between two lines.
    auto painted = [](const QString& text) {
        QImage image;
        ScopedDialogHandler h([&](QDialog& d) {
            image = d.findChild<QWidget*>(QStringLiteral("IText"))->grab().toImage().convertToFormat(QImage::Format_RGB32);
            d.close();
        });
        AMessageDlg(text, mkInformation, btOK);
        return image;
    };
    const QImage plain = painted(QStringLiteral("Eine Zeile.\nNoch eine Zeile."));
    ASSERT_FALSE(plain.isNull());
    for (const char* br : {"\r\n", "\n\r", "\r"}) {
        SCOPED_TRACE(QString::fromLatin1(br).toUtf8().toHex().toStdString());
        EXPECT_EQ(painted(QStringLiteral("Eine Zeile.") + QLatin1String(br) + QStringLiteral("Noch eine Zeile.")), plain);
    }
}

TEST_F(MessageDialogTest, CheckBoxIsOfferedOnlyWhenAskedAndHidesTheMessageFromThenOn) {
    int boxes = 0;
    bool checkVisible = false;
    bool startedUnchecked = false;
    ScopedDialogHandler h([&](QDialog& d) {
        TAMessageDialog& box = asBox(d);
        ++boxes;
        checkVisible = box.checkBox()->isVisible();
        startedUnchecked = !box.checkBox()->isChecked();
        if (checkVisible) QTest::mouseClick(box.checkBox(), Qt::LeftButton, {}, QPoint(5, box.checkBox()->height() / 2));
        QTest::mouseClick(box.button(btOK), Qt::LeftButton);
    });

    // A caller keeps "still show" and stores the inverse of the box.
    bool showClipboardHint = true;
    for (int i = 0; i < 3; ++i) {
        if (!showClipboardHint) continue;
        bool checked = true;
        EXPECT_EQ(AMessageDlgCheck("In die Zwischenablage kopiert.", mkInformation, btOK, checked), mrOk);
        showClipboardHint = !checked;
    }
    EXPECT_EQ(boxes, 1);
    EXPECT_TRUE(checkVisible);
    EXPECT_TRUE(startedUnchecked);
    EXPECT_FALSE(showClipboardHint);

    // Asked without the check box: none is shown and the flag stays as it was.
    bool checked = false;
    EXPECT_EQ(AMessageDlgCheck("x", mkInformation, btOK, checked), mrOk);
    EXPECT_EQ(boxes, 2);
    EXPECT_FALSE(checkVisible);
    EXPECT_FALSE(checked);

    // The next box with the check box starts unchecked again, whatever the last one had.
    checked = true;
    AMessageDlgCheck("x", mkInformation, btOK, checked);
    EXPECT_TRUE(startedUnchecked);
}

TEST_F(MessageDialogTest, CheckBoxAddsRoomBelowTheText) {
    const Shown plain = showAndMeasure("Fertig.", btOK);
    const Shown check = showAndMeasure("Fertig.", btOK, true);
    EXPECT_EQ(check.height - plain.height, 134 - 110);
    QCheckBox probe(QString::fromUtf8("Diese Meldung nicht mehr anzeigen"));
    probe.setFont(check.font);
    EXPECT_GE(check.width, probe.sizeHint().width() + 32);
    EXPECT_GE(check.width, 200);
}

TEST_F(MessageDialogTest, SecondMessageWhileOneIsOpenGetsItsOwnBoxAndAnswer) {
    std::vector<QString> seen;
    int inner = -1;
    ScopedDialogHandler h([&](QDialog& d) {
        TAMessageDialog& box = asBox(d);
        seen.push_back(box.text());
        if (box.text() == "outer") {
            inner = AMessageDlg("inner", mkError, btRetry | btCancel);
            EXPECT_TRUE(box.isVisible());
            QTest::mouseClick(box.button(btNo), Qt::LeftButton);
        } else {
            QTest::mouseClick(box.button(btRetry), Qt::LeftButton);
        }
    });
    const int outer = AMessageDlg("outer", mkConfirmation, btYes | btNo);
    EXPECT_EQ(outer, mrNo);
    EXPECT_EQ(inner, mrRetry);
    EXPECT_EQ(seen, (std::vector<QString>{"outer", "inner"}));
}

TEST_F(MessageDialogTest, CaptionsAreReadOnlyWhenTheLanguageChanged) {
    ScopedDialogHandler h([](QDialog& d) { d.close(); });
    AMessageDlg("a", mkWarning, btOK);
    const int afterFirst = source->reads;
    AMessageDlg("b", mkError, btYes | btNo);
    EXPECT_EQ(source->reads, afterFirst);

    source->setLanguage(1033);
    source->setString(557, "&Yes");
    QString yes;
    ScopedDialogHandler h2([&](QDialog& d) {
        yes = asBox(d).button(btYes)->text();
        d.close();
    });
    AMessageDlg("c", mkError, btYes | btNo);
    EXPECT_GT(source->reads, afterFirst);
    EXPECT_EQ(yes, "&Yes");
}

TEST_F(MessageDialogTest, WithoutTextsTheButtonsStillAnswer) {
    setTextSource(nullptr);
    ScopedDialogHandler h([](QDialog& d) { QTest::mouseClick(asBox(d).button(btNo), Qt::LeftButton); });
    EXPECT_EQ(AMessageDlg("x", mkConfirmation, btYes | btNo), mrNo);
}

TEST_F(MessageDialogTest, TextIsMeasuredAndShownAsPlainText) {
    const QString text = QStringLiteral("<b>Datei</b> &amp; <i>Ordner</i> C:\\Daten\\<x>.sxx");
    const Shown s = showAndMeasure(text, btOK);
    QString shown;
    ScopedDialogHandler h([&](QDialog& d) {
        shown = asBox(d).text();
        d.close();
    });
    AMessageDlg(text, mkError, btOK);
    EXPECT_EQ(shown, text);
    const int literal = QFontMetrics(s.font).horizontalAdvance(text);
    EXPECT_NEAR(s.width, std::max(200, literal + 32), 2);
}

TEST_F(MessageDialogTest, BoxStaysOnTheScreen) {
    QString tall;
    for (int i = 0; i < 300; ++i) tall += QStringLiteral("Zeile %1\n").arg(i);
    QRect geometry, work;
    ScopedDialogHandler h([&](QDialog& d) {
        geometry = d.geometry();
        work = d.screen()->availableGeometry();
        d.close();
    });
    AMessageDlg(tall, mkWarning, btOK);
    EXPECT_LE(geometry.height(), work.height());
    EXPECT_TRUE(work.contains(geometry)) << geometry.x() << "," << geometry.y() << " " << geometry.width() << "x"
                                         << geometry.height();
}
