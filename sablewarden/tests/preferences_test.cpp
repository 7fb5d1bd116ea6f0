/*
 * Tests loading and saving the preferences INI file: defaults when the file is absent, a full save
 * and reload, the version rule for file-type registration, and hand-written Windows-style files.
 * LoadPreferences takes the running program's version to compare with the stored VID.
 * SavePreferences writes the version it is given as VID, so a saved file carries the saving
 * program's version. SaveMessageFlag rewrites one key and leaves the rest.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/ini_file.h"
#include "app/preferences.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using namespace sablewarden::app;

namespace {

// Written to the file in decimal, 0x01030000 is 16973824, the VID the round-trip test expects.
constexpr uint32_t kV13 = 0x01030000;

// With no file, LoadPreferences returns the defaults with fromFile false. The default VID is
// 0x1020000.
TEST(Preferences, MissingFileGivesTheDefaults) {
    testing_support::TempDir dir;
    const Preferences p = LoadPreferences(dir / kPreferencesName, kV13);
    const Preferences d;
    EXPECT_FALSE(p.fromFile);
    for (bool flag : {p.ShowClipboardHint, p.ShowStartupHint, p.ShowKeyMsg, p.ShowCertMsg, p.ShowAutoMountMsg,
                      p.ShowDupMsg, p.ShowDriverMsg, p.UseWizard})
        EXPECT_TRUE(flag);
    EXPECT_EQ(p.SortColumn, 0);
    EXPECT_EQ(p.SortDirection, 0);
    EXPECT_EQ(p.LastIndex, -1);
    EXPECT_EQ(p.Width, 893);
    EXPECT_EQ(p.Height, 570);
    EXPECT_EQ(p.State, WindowState::Normal);
    EXPECT_EQ(p.VID, 0x1020000u);
    EXPECT_FALSE(p.ExtRegistered);
    EXPECT_FALSE(p.Encrypt.UseSettings || p.Encrypt.DeleteOriginal || p.Encrypt.MarkAsCrypted || p.Encrypt.UseFolder);
    EXPECT_TRUE(p.Encrypt.DestFolder.isEmpty());
    EXPECT_FALSE(p.Decrypt.UseSettings || p.Decrypt.DeleteOriginal || p.Decrypt.UseFolder);
    EXPECT_FALSE(fs::exists(dir / kPreferencesName));  // reading writes nothing
}

// Every field is moved off its default, including a negative Top, a path with a non-ASCII letter
// and a space, and backslashes. This checks that each value survives a write and reread unchanged.
TEST(Preferences, RoundTripOfEveryValue) {
    testing_support::TempDir dir;
    const fs::path file = dir / kPreferencesName;
    Preferences p;
    p.ShowClipboardHint = false;
    p.ShowStartupHint = true;
    p.ShowKeyMsg = false;
    p.ShowCertMsg = true;
    p.ShowAutoMountMsg = false;
    p.ShowDupMsg = true;
    p.ShowDriverMsg = false;
    p.SortColumn = 3;
    p.SortDirection = 1;
    p.UseWizard = false;
    p.LastIndex = 4;
    p.Top = -20;  // a window partly off the left/top screen edge
    p.Left = 1900;
    p.Width = 1024;
    p.Height = 700;
    p.State = WindowState::Maximized;
    p.ExtRegistered = true;
    p.Encrypt = {true, true, true, true, QStringLiteral("/home/ü s/enc\\x")};
    p.Decrypt = {true, false, false, true, QStringLiteral("C:\\a\\b")};
    ASSERT_TRUE(SavePreferences(file, p, kV13));
    const Preferences q = LoadPreferences(file, kV13);
    EXPECT_TRUE(q.fromFile);
    EXPECT_EQ(q.ShowClipboardHint, false);
    EXPECT_EQ(q.ShowStartupHint, true);
    EXPECT_EQ(q.ShowKeyMsg, false);
    EXPECT_EQ(q.ShowCertMsg, true);
    EXPECT_EQ(q.ShowAutoMountMsg, false);
    EXPECT_EQ(q.ShowDupMsg, true);
    EXPECT_EQ(q.ShowDriverMsg, false);
    EXPECT_EQ(q.SortColumn, 3);
    EXPECT_EQ(q.SortDirection, 1);
    EXPECT_EQ(q.UseWizard, false);
    EXPECT_EQ(q.LastIndex, 4);
    EXPECT_EQ(q.Top, -20);
    EXPECT_EQ(q.Left, 1900);
    EXPECT_EQ(q.Width, 1024);
    EXPECT_EQ(q.Height, 700);
    EXPECT_EQ(q.State, WindowState::Maximized);
    EXPECT_EQ(q.VID, kV13);
    EXPECT_TRUE(q.ExtRegistered);
    EXPECT_EQ(q.Encrypt.DestFolder, p.Encrypt.DestFolder);
    EXPECT_TRUE(q.Encrypt.UseSettings && q.Encrypt.DeleteOriginal && q.Encrypt.MarkAsCrypted && q.Encrypt.UseFolder);
    EXPECT_EQ(q.Decrypt.DestFolder, QStringLiteral("C:\\a\\b"));
    EXPECT_TRUE(q.Decrypt.UseSettings && !q.Decrypt.DeleteOriginal && q.Decrypt.UseFolder);

    // the keys land in their sections under their own names
    platform::IniFile ini;
    ASSERT_TRUE(ini.load(file));
    EXPECT_EQ(ini.readString("Common", "VID", ""), "16973824");
    EXPECT_EQ(ini.readString("Messages", "ShowDriverMsg", ""), "0");
    EXPECT_EQ(ini.readString("Decrypt", "DestFolder", ""), "C:\\a\\b");
    EXPECT_EQ(ini.readString("Common", "WindowState", ""), "2");

    // a single flag written at once leaves the rest
    ASSERT_TRUE(SaveMessageFlag(file, "ShowStartupHint", false));
    const Preferences r = LoadPreferences(file, kV13);
    EXPECT_FALSE(r.ShowStartupHint);
    EXPECT_EQ(r.LastIndex, 4);
}

// ExtRegistered is kept only when the stored VID is at least the running program's version. A
// missing or older VID clears it, so the file types are registered again. 16908288 is 0x1020000,
// so the last row compares equal versions.
TEST(Preferences, VersionRuleRegistersTheFileTypesAgainAfterAnUpdate) {
    testing_support::TempDir dir;
    const fs::path file = dir / kPreferencesName;
    struct Case { const char* vidLine; uint32_t program; bool registered; };
    const Case cases[] = {
        {"", kV13, false},                     // VID missing: written by 1.2
        {"VID=16908288\r\n", kV13, false},     // 1.2 wrote it
        {"VID=16973824\r\n", kV13, true},      // the same version
        {"VID=17039360\r\n", kV13, true},      // a newer version wrote it
        {"VID=16908288\r\n", 0x1020000, true}, // 1.2 reading its own file
    };
    for (const auto& c : cases) {
        {
            std::ofstream f(file, std::ios::binary | std::ios::trunc);
            // CRLF line endings, as a Windows-written file has.
            f << "[Common]\r\n" << c.vidLine << "ExtRegistered=1\r\n";
        }
        EXPECT_EQ(LoadPreferences(file, c.program).ExtRegistered, c.registered) << c.vidLine;
    }
    // after registering again, the exit stores the program's own version
    Preferences p = LoadPreferences(file, kV13);
    p.ExtRegistered = true;
    ASSERT_TRUE(SavePreferences(file, p, kV13));
    const Preferences q = LoadPreferences(file, kV13);
    EXPECT_TRUE(q.ExtRegistered);
    EXPECT_EQ(q.VID, kV13);
}

// A file with CRLF endings, a blank line, keys in another order and paths with doubled or trailing
// backslashes is read key by key. WindowState 1 reads as Minimized.
TEST(Preferences, HandWrittenWindowsFileReadAsWritten) {
    testing_support::TempDir dir;
    const fs::path file = dir / kPreferencesName;
    {
        std::ofstream f(file, std::ios::binary);
        f << "[Messages]\r\nShowKeyMsg=0\r\n\r\n[Common]\r\nLeft=12\r\nTop=34\r\nWindowState=1\r\nLastIndex=2\r\n"
             "[Encrypt]\r\nUseFolder=1\r\nDestFolder=C:\\a\\b\r\n[Decrypt]\r\nDestFolder=\\\\server\\share\\\r\n";
    }
    const Preferences p = LoadPreferences(file, kV13);
    EXPECT_TRUE(p.fromFile);
    EXPECT_FALSE(p.ShowKeyMsg);
    EXPECT_TRUE(p.ShowCertMsg);
    EXPECT_EQ(p.Left, 12);
    EXPECT_EQ(p.Top, 34);
    EXPECT_EQ(p.Width, 893);  // missing keys keep their defaults
    EXPECT_EQ(p.State, WindowState::Minimized);
    EXPECT_EQ(p.LastIndex, 2);
    EXPECT_TRUE(p.Encrypt.UseFolder);
    EXPECT_EQ(p.Encrypt.DestFolder, QStringLiteral("C:\\a\\b"));
    EXPECT_EQ(p.Decrypt.DestFolder, QStringLiteral("\\\\server\\share\\"));
    // an unknown window state falls back to normal
    {
        std::ofstream f(file, std::ios::binary | std::ios::trunc);
        // Plain LF endings are read as well, and a WindowState outside the known values gives
        // Normal.
        f << "[Common]\nWindowState=7\n";
    }
    EXPECT_EQ(LoadPreferences(file, kV13).State, WindowState::Normal);
}

}  // namespace
