// Flingseal's progress window as it is built, before any run: its parts and their places.
#include <gtest/gtest.h>

#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "crypt_dlg.h"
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
    EXPECT_EQ(window.findChild<QFrame*>(QStringLiteral("Bevel1"))->frameShape(), QFrame::HLine);
    auto* cancel = window.findChild<QPushButton*>(QStringLiteral("btnCancel"));
    EXPECT_FALSE(cancel->isEnabled());
    EXPECT_FALSE(cancel->isDefault());
    EXPECT_FALSE(window.progressBar()->isTextVisible());
    EXPECT_TRUE(window.progressBar()->styleSheet().contains(QStringLiteral("#00ff00")));
}

}  // namespace
