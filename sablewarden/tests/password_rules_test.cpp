// The rules of the password windows as tables, and the filter conversion of the choosers.
#include <gtest/gtest.h>

#include "app/file_filter.h"
#include "app/password_rules.h"
#include "common/helpers.h"

using namespace sablewarden::app;

namespace {

// One row of the new-password table: the two typed entries, then the expected mismatch warning,
// quality-bar visibility, OK state and bar colour.
struct NewCase {
    const char* first;
    const char* second;
    bool warning, quality, ok;
    uint32_t colour;
};

// The rows show that the quality bar appears whenever the first entry is non-empty and the warning
// whenever the entries differ byte for byte. OK is enabled only when they match, so two empty
// entries still enable it. The colour follows the first entry: the 9-character row is yellow and
// the 14-character row green.
TEST(NewPasswordRule, Table) {
    const NewCase cases[] = {
        {"", "", false, false, true, common::kQualityRed},           // both empty count as equal
        {"a", "", true, true, false, common::kQualityRed},           // one character: red mark, mismatch
        {"a", "a", false, true, true, common::kQualityRed},          // the same in the second entry
        {"", "a", true, false, false, common::kQualityRed},          // only the confirmation typed
        {"Abcdefgh1", "Abcdefgh1", false, true, true, common::kQualityYellow},
        {"Abcdefghijklm1", "Abcdefghijklm1", false, true, true, common::kQualityGreen},
        {"Abcdefghijklm1", "abcdefghijklm1", true, true, false, common::kQualityGreen},  // exact compare
        {"pass ", "pass", true, true, false, common::kQualityRed},   // no trimming
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE puts the row's two entries into every failure message, since the loop
        // otherwise reports the same source line for each row.
        SCOPED_TRACE(std::string(c.first) + " / " + c.second);
        const NewPasswordState s = NewPasswordRule(c.first, c.second);
        EXPECT_EQ(s.mismatchWarning, c.warning);
        EXPECT_EQ(s.qualityVisible, c.quality);
        EXPECT_EQ(s.okEnabled, c.ok);
        EXPECT_EQ(s.qualityColour, c.colour);
    }
}

// One row for ChangePasswordRule: which optional parts the window asks for, the three typed
// fields, the image-file state, and the expected warning and OK state.
struct ChangeCase {
    bool askOld, askImage;
    const char *oldPw, *newPw, *confirm;
    bool imageNamed, imageExists;
    bool warning, ok;
};

// Read from the rows: OK needs a non-empty new password equal to its confirmation. When askOld is
// set it also needs a non-empty old password, and when askImage is set an image that is both named
// and present. The warning depends only on new password versus confirmation, so an empty new
// password with an empty confirmation still warns.
TEST(ChangePasswordRule, Table) {
    const ChangeCase cases[] = {
        // new part only
        {false, false, "", "", "", false, false, true, false},        // empty new password is refused
        {false, false, "", "n", "", false, false, true, false},
        {false, false, "", "n", "n", false, false, false, true},
        {false, false, "x", "n", "m", false, false, true, false},
        // with the old password
        {true, false, "", "n", "n", false, false, false, false},      // old one missing
        {true, false, "o", "n", "n", false, false, false, true},
        {true, false, "o", "n", "N", false, false, true, false},
        // with the image file
        {false, true, "", "n", "n", false, false, false, false},      // no image named
        {false, true, "", "n", "n", true, false, false, false},       // named but missing
        {false, true, "", "n", "n", true, true, false, true},
        // all parts
        {true, true, "o", "n", "n", true, true, false, true},
        {true, true, "", "n", "n", true, true, false, false},
        {true, true, "o", "n", "n", true, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.askOld << c.askImage << " '" << c.oldPw << "' '" << c.newPw << "' '"
                                        << c.confirm << "' " << c.imageNamed << c.imageExists);
        ChangePasswordInputs in;
        in.askOldPassword = c.askOld;
        in.askImageFile = c.askImage;
        in.oldPassword = c.oldPw;
        in.newPassword = c.newPw;
        in.confirmation = c.confirm;
        in.imageNamed = c.imageNamed;
        in.imageExists = c.imageExists;
        const ChangePasswordState s = ChangePasswordRule(in);
        EXPECT_EQ(s.mismatchWarning, c.warning);
        EXPECT_EQ(s.okEnabled, c.ok);
        // The quality bar follows only the new password and shows as soon as it has one character,
        // whatever the other fields hold.
        EXPECT_EQ(s.qualityVisible, std::string_view(c.newPw).size() > 0);
    }
}

// Each row gives the window height, the old-password field's top and the first focused field. The
// old-password part adds 88 to the height (256 to 344, 328 to 416) and the image part adds 72. The
// image part also pushes the old field down by 72 (56 to 128) and takes focus when both are shown.
TEST(ChangePasswordLayout, Table) {
    struct Case {
        bool old, image;
        int height;
        int oldTop;
        ChangeFocus focus;
    } cases[] = {
        {false, false, 256, 0, ChangeFocus::NewPassword},
        {true, false, 344, 56, ChangeFocus::OldPassword},
        {false, true, 328, 0, ChangeFocus::ImageFile},
        {true, true, 416, 128, ChangeFocus::ImageFile},
    };
    for (const auto& c : cases) {
        const ChangePasswordLayout l = ChangePasswordLayoutFor(c.old, c.image);
        EXPECT_EQ(l.height, c.height);
        EXPECT_EQ(l.oldPasswordVisible, c.old);
        EXPECT_EQ(l.imageVisible, c.image);
        EXPECT_EQ(l.oldPasswordTop, c.oldTop);
        EXPECT_EQ(l.focus, c.focus);
    }
}

// ShakePositions alternates 30 right and 30 left of the start, five times each, then returns to
// the start: 100 gives 130, 70, … and finally 100, eleven positions. Shake hands out those eleven
// one per tick, then reports not running and yields no more values.
TEST(Shake, TenMovesStartingRightThenHome) {
    EXPECT_EQ(ShakePositions(100), (std::vector<int>{130, 70, 130, 70, 130, 70, 130, 70, 130, 70, 100}));
    EXPECT_EQ(ShakePositions(-5).back(), -5);
    Shake s(0);
    for (int i = 0; i < 11; ++i) ASSERT_TRUE(s.tick().has_value());
    EXPECT_FALSE(s.running());
    EXPECT_FALSE(s.tick().has_value());
}

// An empty confirmation selects text id 161 and a one-character confirmation 162.
TEST(ConfirmWarning, TextByLength) {
    EXPECT_EQ(ConfirmWarningTextId(0), 161);
    EXPECT_EQ(ConfirmWarningTextId(1), 162);
}

// Turns pipe-separated description and pattern pairs into Qt filter strings. Semicolons between
// patterns become spaces and *.* becomes *. Any parenthesised part of the description is rebuilt
// from the patterns. An empty input gives "*", a description without a pattern gets "(*)", and a
// trailing pipe adds a lone "*" entry.
TEST(FileFilter, WindowsFiltersBecomeQtFilters) {
    struct Case {
        const char* in;
        QStringList out;
    } cases[] = {
        {"Laufwerk-Images (*.img)|*.img|ISO CD-Images (*.iso)|*.iso|Alle Dateien (*.*)|*.*",
         {"Laufwerk-Images (*.img)", "ISO CD-Images (*.iso)", "Alle Dateien (*)"}},
        {"Key files|*.swk;*.key", {"Key files (*.swk *.key)"}},
        {"", {"*"}},
        {"Only a name", {"Only a name (*)"}},
        {"Pictures (*.bmp)|*.bmp;*.jpg|", {"Pictures (*.bmp *.jpg)", "*"}},
    };
    // Streaming c.in into the failure names the row that broke.
    for (const auto& c : cases) EXPECT_EQ(ToQtFilters(QString::fromUtf8(c.in)), c.out) << c.in;
}

}  // namespace
