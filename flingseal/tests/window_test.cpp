// Flingseal's progress window as it is built, before any run: its parts and their places.
#include <gtest/gtest.h>

#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "common/text_format.h"
#include "crypt_dlg.h"
#include "dialog_keys.h"
#include "password_dlg.h"
#include "uikit/dialog_test_hook.h"
#include "language.h"
#include "uikit/crypt_window.h"
#include "temp_dir.h"
#include "widget_places.h"

namespace {

TEST(FlingsealWindow, KeepsItsLayout) {
    // A folder without the program's files: the window is built, nothing else is found.
    testing_support::TempDir dir;
    flingseal::TCryptDlg window(dir.path(), {"x"});
    EXPECT_TRUE(window.noLanguage());
    EXPECT_EQ(window.size(), QSize(298, 130));
    EXPECT_EQ(window.minimumSize(), QSize(298, 130));
    EXPECT_EQ(window.maximumSize(), QSize(298, 130));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Flingseal"));
    testing_support::expectPlaces(
        window, {{"pLogo", {0, 0, 298, 130}},         {"Image1", {8, 8, 48, 48}},
                 {"iEnCrypt", {16, 68, 32, 32}},      {"iDecrypt", {16, 68, 32, 32}},
                 {"ShadowLabel1", {64, 2, 160, 18}},  {"Bevel1", {64, 20, 217, 2}},
                 {"pFile", {72, 24, 209, 17}},        {"pEncStatus", {72, 42, 209, 17}},
                 {"pDecStatus", {72, 60, 209, 17}},   {"ProgressBar", {72, 80, 209, 16}},
                 {"btnCancel", {206, 102, 75, 22}}});
    EXPECT_NE(window.findChild<QWidget*>(QStringLiteral("ShadowLabel2")), nullptr);
    EXPECT_NE(window.findChild<QWidget*>(QStringLiteral("ShadowLabel4")), nullptr);
    EXPECT_TRUE(window.findChild<QWidget*>(QStringLiteral("iEnCrypt"))->isHidden());
    EXPECT_TRUE(window.findChild<QWidget*>(QStringLiteral("iDecrypt"))->isHidden());
    // Every picture has its image.
    for (const char* name : {"Image1", "iEnCrypt", "iDecrypt"})
        EXPECT_FALSE(window.findChild<QLabel*>(QLatin1String(name))->pixmap().isNull()) << name;
    EXPECT_EQ(window.findChild<QFrame*>(QStringLiteral("Bevel1"))->frameShape(), QFrame::HLine);
    auto* cancel = window.findChild<QPushButton*>(QStringLiteral("btnCancel"));
    EXPECT_FALSE(cancel->isEnabled());
    EXPECT_FALSE(cancel->isDefault());
    EXPECT_FALSE(window.progressBar()->isTextVisible());
    EXPECT_TRUE(window.progressBar()->styleSheet().contains(QStringLiteral("#00ff00")));
}

// The password prompt by keys: Return in the entry presses OK; with the focus taken to
// Cancel, Return and Enter press Cancel, never OK.
TEST(FlingsealWindow, PasswordPromptAnswersReturnWithTheFocusedButton) {
    flingseal::TPasswordDlg dlg;
    dlg.setCaptions(QStringLiteral("OK"), QStringLiteral("Cancel"), QStringLiteral("Password:"));
    const struct Row {
        Qt::Key key;
        bool onCancel;
    } rows[] = {{Qt::Key_Return, false}, {Qt::Key_Enter, false}, {Qt::Key_Return, true}, {Qt::Key_Enter, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << (r.onCancel ? "on Cancel " : "in the entry ") << r.key);
        uikit::ScopedDialogHandler h([&](QDialog& d) {
            auto* entry = d.findChild<QLineEdit*>(QStringLiteral("ePassword"));
            ASSERT_TRUE(testing_support::tabTo(d, entry));
            QTest::keyClicks(entry, QStringLiteral("geheim"));
            if (r.onCancel) {
                ASSERT_TRUE(testing_support::tabTo(d, d.findChild<QPushButton*>(QStringLiteral("btnCancel"))));
            }
            testing_support::typeKeys(d, {r.key});
        });
        EXPECT_EQ(dlg.Execute(0, QString()), !r.onCancel);
    }
}

// The words the window shows, in every language, fit their places: the direction beside
// the cancel button and the two status lines with large counts.
TEST(FlingsealWindow, TheLanguagesTextsFitTheirLines) {
    testing_support::TempDir dir;
    flingseal::TCryptDlg window(dir.path(), {"x"});
    auto* direction = window.findChild<QLabel*>(QStringLiteral("ShadowLabel4"));
    for (const char* file : {"Lang_DE.rsrc", "Lang_EN.rsrc"}) {
        SCOPED_TRACE(file);
        const auto texts = flingseal::ReadLanguageTexts(std::filesystem::path(WARDEN_BIN_DIR) / file,
                                                        flingseal::LanguageTextIds());
        for (int id : {223, 224}) {
            const QString words = QString::fromStdString(texts.at(id));
            EXPECT_LE(direction->fontMetrics().horizontalAdvance(words) + 2, direction->width()) << id;
        }
        // A status line draws a long text a little smaller (not below 70 %) rather than cut it.
        for (int id : {233, 234, 237}) {
            const QString status = QString::fromStdString(common::FormatText(texts.at(id), {"9999", "9999"}));
            QLabel* line = window.pEncStatus();
            const QFont f = uikit::FittingFont(line->font(), status, line->width());
            EXPECT_LE(QFontMetrics(f).horizontalAdvance(status), line->width()) << id;
        }
    }
}

}  // namespace
