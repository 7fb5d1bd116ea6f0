/*
 * Tests IniFile, whose INI text is filled by parse or load, queried by the read functions with
 * case-insensitive section and key names, edited in place by the write functions and written to
 * disk by save. The first spelling and the first occurrence of a section or key win. Integers
 * accept decimal and hex forms, and booleans are stored and read as integers. Saving keeps the
 * file's own line ends and leaves no other file in the folder. The result is never open to other
 * users, and a failed save keeps the old file as it was.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "platform/ini_file.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using platform::IniFile;

namespace {

// Binary mode keeps CR LF pairs as they are on disk, so line-end checks compare the real bytes.
std::string readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeBytes(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

TEST(IniFile, WindowsStyleFileReadAsWritten) {
    IniFile ini;
    // The input mixes CR LF ends, blanks around a value ("1 "), a quoted value ending in a
    // backslash, an empty value and a lower-case section name.
    ini.parse("; settings\r\n[Encrypt]\r\nDestFolder=C:\\a\\b\r\nUseFolder = 1 \r\n"
              "[decrypt]\r\ndestfolder=\"D:\\x y\\\"\r\nEmpty=\r\n\r\n[Common]\r\nVID=16908288\r\n");
    EXPECT_EQ(ini.readString("Encrypt", "DestFolder", "?"), "C:\\a\\b");
    EXPECT_TRUE(ini.readBool("Encrypt", "UseFolder", false));
    // sections and keys found whatever their case; quotes removed, backslashes kept
    EXPECT_EQ(ini.readString("Decrypt", "DestFolder", "?"), "D:\\x y\\");
    EXPECT_EQ(ini.readString("DECRYPT", "Empty", "?"), "");
    EXPECT_TRUE(ini.valueExists("Decrypt", "Empty"));
    EXPECT_EQ(ini.readString("Decrypt", "Missing", "dflt"), "dflt");
    EXPECT_EQ(ini.readInteger("Common", "VID", 0), 16908288);
    EXPECT_FALSE(ini.sectionExists("Messages"));
    // no line of a CR LF file keeps its CR in a value
    for (const char* k : {"DestFolder", "UseFolder"})
        EXPECT_EQ(ini.readString("Encrypt", k, "").find('\r'), std::string::npos);
}

TEST(IniFile, FirstSectionAndFirstKeyWinAndQuotesGo) {
    IniFile ini;
    // "a=second" repeats a key and "[MAIN]" repeats a section, so both are ignored when reading.
    ini.parse("[Main]\nA=first\na=second\n[Other]\nA=other\n[MAIN]\nA=third\nB=later\n"
              "[Q]\nD=\"dq\"\nS='sq'\nMixed=\"x'\nLone='\nInner=a 'b' c\n");
    EXPECT_EQ(ini.readString("main", "a", "?"), "first");
    // a repeated section is not read: its keys stay unseen
    EXPECT_EQ(ini.readString("Main", "B", "?"), "?");
    EXPECT_FALSE(ini.valueExists("Main", "B"));
    EXPECT_EQ(ini.readString("Other", "A", "?"), "other");
    // a matching pair of double or single quotes goes; anything else stays as written
    EXPECT_EQ(ini.readString("Q", "D", "?"), "dq");
    EXPECT_EQ(ini.readString("Q", "S", "?"), "sq");
    EXPECT_EQ(ini.readString("Q", "Mixed", "?"), "\"x'");
    EXPECT_EQ(ini.readString("Q", "Lone", "?"), "'");
    EXPECT_EQ(ini.readString("Q", "Inner", "?"), "a 'b' c");
}

TEST(IniFile, IntegersAndBooleans) {
    struct Case { const char* text; int64_t expected; };
    // "$FF" and "0x10" are hex forms. "$FFFFFFFF" is expected to read as -1, not 4294967295.
    // INT64_MAX is the largest value accepted, and the 20-digit value overflows, so it gets the
    // default.
    const Case cases[] = {
        {"0", 0}, {"-1", -1}, {"+7", 7}, {" 42 ", 42}, {"$FF", 255}, {"0x10", 16},
        {"$FFFFFFFF", -1}, {"16908288", 16908288}, {"9223372036854775807", INT64_MAX},
        {"abc", -99}, {"", -99}, {"1.5", -99}, {"12x", -99}, {"$", -99}, {"99999999999999999999", -99},
    };
    for (const auto& c : cases) {
        IniFile ini;
        // Each value goes in through writeString, so only readInteger's parsing is under test, and
        // -99 marks a fallback to the default.
        ini.writeString("S", "K", c.text);
        EXPECT_EQ(ini.readInteger("S", "K", -99), c.expected) << c.text;
    }
    IniFile ini;
    ini.writeBool("S", "On", true);
    ini.writeBool("S", "Off", false);
    ini.writeString("S", "Two", "2");
    ini.writeString("S", "Word", "true");
    EXPECT_EQ(ini.readString("S", "On", ""), "1");
    EXPECT_EQ(ini.readString("S", "Off", ""), "0");
    EXPECT_TRUE(ini.readBool("S", "On", false));
    EXPECT_FALSE(ini.readBool("S", "Off", true));
    // "2" reads true, so any non-zero integer counts as true, not only 1.
    EXPECT_TRUE(ini.readBool("S", "Two", false));
    EXPECT_FALSE(ini.readBool("S", "Word", false));  // not an integer: the default
    EXPECT_TRUE(ini.readBool("S", "Word", true));
}

TEST(IniFile, WritingKeepsOtherLinesAndTheFirstSpelling) {
    IniFile ini;
    ini.parse("top line\n[Common]\n; a comment\nLang_ID=1031\n\n[Other]\nx=1\n");
    // The lower-case names find Common/Lang_ID, and the line keeps its first spelling "Lang_ID".
    ini.writeString("common", "lang_id", "1033");
    // A new key goes after the section's last key, before the blank line that ends it.
    ini.writeString("Common", "Res_Name", "Lang_EN.rsrc");
    // A new section is added at the end, and a value with a trailing backslash is written
    // unquoted.
    ini.writeString("New", "Key", "C:\\path\\");
    EXPECT_EQ(ini.text(),
              "top line\n[Common]\n; a comment\nLang_ID=1033\nRes_Name=Lang_EN.rsrc\n\n[Other]\nx=1\n"
              "[New]\nKey=C:\\path\\\n");
    // a value cannot carry a line into the file
    ini.writeString("Other", "x", "a\nInjected=1");
    // The value is cut at its line break, so "Injected=1" never becomes a line of its own.
    EXPECT_EQ(ini.readString("Other", "x", ""), "a");
    EXPECT_FALSE(ini.valueExists("Other", "Injected"));
}

TEST(IniFile, SaveRoundTripKeepsLineEndsAndReplacesSafely) {
    testing_support::TempDir dir;
    const fs::path file = dir / "Preferences.prf";
    // missing file: empty and fine
    IniFile missing;
    EXPECT_TRUE(missing.load(file));
    EXPECT_FALSE(missing.sectionExists("Common"));

    writeBytes(file, "[Encrypt]\r\nDestFolder=C:\\a\\b\r\n");
    ::chmod(file.c_str(), 0640);
    IniFile ini;
    ASSERT_TRUE(ini.load(file));
    ini.writeBool("Encrypt", "UseFolder", true);
    ASSERT_TRUE(ini.save(file));
    EXPECT_EQ(readBytes(file), "[Encrypt]\r\nDestFolder=C:\\a\\b\r\nUseFolder=1\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // a settings file is the owner's alone
    // nothing but the file is left in the folder
    int entries = 0;
    // Counting entries catches any extra file left next to the saved one.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(IniFile, SavedFilesAreNeverOpenToOthers) {
    // (mode of the file before the save, or -1 for none; mode after)
    const struct {
        int before;
        unsigned after;
    } cases[] = {{-1, 0600}, {0666, 0600}, {0644, 0600}, {0600, 0600}, {0400, 0400}};
    for (const auto& c : cases) {
        testing_support::TempDir dir;
        const fs::path file = dir / "Warden.ini";
        if (c.before >= 0) {
            writeBytes(file, "[Language]\r\nCode=DE\r\n");
            ASSERT_EQ(::chmod(file.c_str(), mode_t(c.before)), 0);
        }
        IniFile ini;
        ini.writeString("Language", "Code", "EN");
        ASSERT_TRUE(ini.save(file)) << c.before;
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.after) << "before: " << std::oct << c.before;
    }
}

TEST(IniFile, AFailedSaveLeavesTheOldFile) {
    testing_support::TempDir dir;
    const fs::path sub = dir / "ro";
    fs::create_directories(sub);
    const fs::path file = sub / "Warden.ini";
    writeBytes(file, "[Common]\nLang_ID=1031\n");
    ::chmod(sub.c_str(), 0500);
    IniFile ini;
    ASSERT_TRUE(ini.load(file));
    ini.writeInteger("Common", "Lang_ID", 1033);
    const bool saved = ini.save(file);
    ::chmod(sub.c_str(), 0700);
    // Root ignores folder permissions and may save anyway, so the failure is only checked for
    // other users.
    if (::geteuid() != 0) {
        EXPECT_FALSE(saved);
        EXPECT_EQ(readBytes(file), "[Common]\nLang_ID=1031\n");
    }
    // a folder in the way of the file: no save, the folder stays
    fs::create_directories(dir / "taken");
    EXPECT_FALSE(ini.save(dir / "taken"));
    EXPECT_TRUE(fs::is_directory(dir / "taken"));
}

}  // namespace
