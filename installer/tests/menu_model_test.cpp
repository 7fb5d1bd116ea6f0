/*
 * Pins down how menu description ini text becomes a TMenuDescription and a list of TInstallEntry.
 * It covers integers in decimal, 0x and $ forms, and keys and sections matched in any case where
 * the first occurrence wins. It also covers which component sections are kept, how Name and Link
 * make an entry local, a download or unavailable, when the hint button shows, and how the bitmap
 * attribute bits decode. Existence checks are passed in as functions, so no file is touched.
 */
#include <gtest/gtest.h>

#include <QSet>

#include "installer/menu_model.h"

using namespace installer;

// Surrounding blanks, one sign, $ and 0x are accepted. Hex is read as 32 bits, so $FFFFFFFF gives
// -1 and $80000000 gives INT32_MIN. Decimal outside the int range, hex longer than 32 bits,
// trailing text, a doubled sign and a prefix without digits all give nullopt.
TEST(IniInteger, WindowsFormsAndGarbage) {
    struct Case {
        const char* text;
        std::optional<int> want;
    } cases[] = {
        {"12", 12},          {"-1", -1},          {"+7", 7},         {"$FF", 255},   {"$ff", 255},
        {"0x10", 16},        {"0X1f", 31},        {" 42 ", 42},      {"$FFFFFF", 0xFFFFFF},
        {"$FFFFFFFF", -1},   {"", std::nullopt},  {"abc", std::nullopt}, {"12abc", std::nullopt},
        {"0x", std::nullopt}, {"$", std::nullopt}, {"1.5", std::nullopt}, {"99999999999", std::nullopt},
        {"$G1", std::nullopt}, {"--1", std::nullopt},
        {"$80000000", INT32_MIN}, {"2147483647", INT32_MAX}, {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt}, {"0x1FFFFFFFF", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parseIniInteger(QString::fromUtf8(c.text)), c.want) << c.text;
}

namespace {
// An existence check that finds nothing.
bool never(const QString&) { return false; }
}  // namespace

TEST(MenuModel, DescriptionsAsATable) {
    struct Case {
        const char* ini;
        TMenuDescription want;
        std::vector<int> sections;  // shown component sections in order
    };
    // A default TMenuDescription is the expected result for every field the ini leaves out. with()
    // starts from one and changes only the fields it names.
    TMenuDescription defaults;
    auto with = [](auto f) {
        TMenuDescription m;
        f(m);
        return m;
    };
    // Traces: ICON=$10 wins over the later icon=5, giving 16. With Count=4, section 1 has Icon=-1
    // and section 3 has no Icon, so only 2 and 4 remain. Bitmap=7 lets BitmapColor be read, while
    // BitmapAttrib=zz keeps its default.
    const Case cases[] = {
        {"", defaults, {}},
        {"[Install]\nTitle=Suite 2\nWelcome=Hallo\nHint=Bitte wählen\n",
         with([](TMenuDescription& m) { m.title = "Suite 2"; m.welcome = "Hallo"; m.hint = "Bitte wählen"; }), {}},
        // Keys and sections are found whatever their case; the first occurrence wins.
        {"[install]\nICON=$10\nicon=5\ncount=0x2\n[FILE1]\nIcon=1\n[file2]\nIcon=2\n",
         with([](TMenuDescription& m) { m.icon = 16; m.count = 2; }), {1, 2}},
        // Skipped icons leave no gap: the later sections still appear.
        {"[Install]\nCount=4\n[File1]\nIcon=-1\n[File2]\nIcon=3\n[File3]\n[File4]\nIcon=$4\n",
         with([](TMenuDescription& m) { m.count = 4; }), {2, 4}},
        // Garbage integers take their defaults.
        {"[Install]\nIcon=x1\nBitmap=7\nBitmapAttrib=zz\nBitmapColor=$00FF00\nGradientColor=0x0000FF\nCount=many\n",
         with([](TMenuDescription& m) { m.bitmap = 7; m.bitmapColor = 0xFF00; m.gradientColor = 0xFF; }), {}},
        // The bitmap keys are read only with a bitmap.
        {"[Install]\nBitmapAttrib=$FF\nBitmapColor=1\n", defaults, {}},
        {"[Install]\nInternalStore=1\nInstallInfo=128\n",
         with([](TMenuDescription& m) { m.internalStore = true; m.installInfoId = 128; }), {}},
        {"[Install]\nInternalStore=0\nInstallInfo=\\Hinweise.rtf\n",
         with([](TMenuDescription& m) { m.installInfoFile = "\\Hinweise.rtf"; }), {}},
        {"[Install]\nInternalStore=yes\nInstallInfo=5\n", with([](TMenuDescription& m) { m.installInfoFile = "5"; }), {}},
        // Comments, quotes and blanks around values.
        {"; comment\n[Install]\r\n Title = \"Mit Blanks \" \r\n;Count=3\n", with([](TMenuDescription& m) { m.title = "Mit Blanks "; }), {}},
        {"[Install]\nWelcome='Hallo'\nHint=\"a'\n", with([](TMenuDescription& m) { m.welcome = "Hallo"; m.hint = "\"a'"; }), {}},
        // A repeated section is not read, as on Windows: only the first [Install] counts.
        {"[Install]\nTitle=Erste\n[INSTALL]\nTitle=Zweite\nCount=1\n[File1]\nIcon=1\n",
         with([](TMenuDescription& m) { m.title = "Erste"; }), {}},
    };
    // Each field is compared on its own, so a failure names the field, and SCOPED_TRACE adds the
    // ini text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        const TMenuDescription m = parseMenuDescription(QString::fromUtf8(c.ini));
        EXPECT_EQ(m.icon, c.want.icon);
        EXPECT_EQ(m.bitmap, c.want.bitmap);
        EXPECT_EQ(m.bitmapAttrib, c.want.bitmapAttrib);
        EXPECT_EQ(m.bitmapColor, c.want.bitmapColor);
        EXPECT_EQ(m.gradientColor, c.want.gradientColor);
        EXPECT_EQ(m.internalStore, c.want.internalStore);
        EXPECT_EQ(m.installInfoId, c.want.installInfoId);
        EXPECT_EQ(m.installInfoFile, c.want.installInfoFile);
        EXPECT_EQ(m.count, c.want.count);
        EXPECT_EQ(m.title, c.want.title);
        EXPECT_EQ(m.welcome, c.want.welcome);
        EXPECT_EQ(m.hint, c.want.hint);
        std::vector<int> got;
        for (const auto& comp : m.components) got.push_back(comp.section);
        EXPECT_EQ(got, c.sections);
    }
}

// Values are kept as written: Name keeps its leading backslash, and the short SHA256 value ABCDEF
// is stored as given.
TEST(MenuModel, ComponentKeysIncludingDigest) {
    const auto m = parseMenuDescription(
        "[Install]\nCount=1\n[File1]\nIcon=130\nInfo=Das Programm\nName=\\Setup.zip\nLink=https://x.example/s.zip\n"
        "Execute=install.sh\nSHA256=ABCDEF\n");
    ASSERT_EQ(m.components.size(), 1u);
    const auto& c = m.components[0];
    EXPECT_EQ(c.icon, 130);
    EXPECT_EQ(c.info, "Das Programm");
    EXPECT_EQ(c.name, "\\Setup.zip");
    EXPECT_EQ(c.link, "https://x.example/s.zip");
    EXPECT_EQ(c.execute, "install.sh");
    EXPECT_EQ(c.sha256, "ABCDEF");
}

// Name must start with a backslash and stay inside the program folder. files also lists
// NoSlash.zip and Outside.zip, so entries 4 and 5 are unavailable because of their names, not
// because files are missing. A present file gets the path ./Here.zip and keeps its link. A missing
// file with a link takes the link as its path and becomes a download.
TEST(MenuModel, LocalDownloadAndDisabledEntries) {
    const auto m = parseMenuDescription(
        "[Install]\nCount=5\n"
        "[File1]\nIcon=1\nName=\\Here.zip\nLink=https://e.example/h.zip\n"  // present: local, keeps its link
        "[File2]\nIcon=2\nName=\\Gone.zip\nLink=https://e.example/g.zip\n"  // missing with link: download
        "[File3]\nIcon=3\nName=\\Gone.exe\n"                                // missing, no link: unavailable
        "[File4]\nIcon=4\nName=NoSlash.zip\n"                               // no leading backslash: not a file name
        "[File5]\nIcon=5\nName=\\..\\Outside.zip\n");                       // leaves the folder: not a file
    const QSet<QString> files{"/Prog Folder/Here.zip", "/Prog Folder/NoSlash.zip", "/Outside.zip"};
    // The folder is given with a trailing slash, and the check must still be asked for paths with
    // a single slash.
    const auto entries = makeEntries(m, "/Prog Folder/", [&](const QString& p) { return files.contains(p); });
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].path, "./Here.zip");
    EXPECT_FALSE(entries[0].download);
    EXPECT_EQ(entries[0].state, TInstallEntry::State::Available);
    EXPECT_EQ(entries[0].link, "https://e.example/h.zip");
    EXPECT_EQ(entries[1].path, "https://e.example/g.zip");
    EXPECT_TRUE(entries[1].download);
    EXPECT_EQ(entries[1].state, TInstallEntry::State::Available);
    for (int i : {2, 3, 4}) {
        EXPECT_EQ(entries[size_t(i)].state, TInstallEntry::State::Unavailable) << i;
        EXPECT_FALSE(entries[size_t(i)].download) << i;
    }
}

// The backslash becomes a slash, and neither the folder nor the file name changes case.
TEST(MenuModel, ProgramFolderKeepsItsCase) {
    const auto m = parseMenuDescription("[Install]\nCount=1\n[File1]\nIcon=1\nName=\\Setup.ZIP\n");
    QString asked;
    makeEntries(m, "/Home/User/Suite", [&](const QString& p) { asked = p; return true; });
    EXPECT_EQ(asked, "/Home/User/Suite/Setup.ZIP");
}

// An internal hint shows whenever its id is not -1 ($80 reads as 128), whatever the file check
// says. A file hint shows only when the check finds it and the name is not empty and stays inside
// the folder.
TEST(MenuModel, InfoVisibility) {
    struct Case {
        const char* ini;
        bool fileThere;
        bool visible;
    } cases[] = {
        {"[Install]\nInternalStore=1\nInstallInfo=128\n", false, true},
        {"[Install]\nInternalStore=1\nInstallInfo=-1\n", true, false},
        {"[Install]\nInternalStore=1\n", true, false},  // default -1
        {"[Install]\nInternalStore=1\nInstallInfo=$80\n", false, true},
        {"[Install]\nInstallInfo=Hinweise.rtf\n", true, true},
        {"[Install]\nInstallInfo=Hinweise.rtf\n", false, false},
        {"[Install]\nInstallInfo=\n", true, false},            // the folder itself is no hint file
        {"[Install]\nInstallInfo=../../etc/passwd\n", true, false},
    };
    for (const Case& c : cases) {
        const auto m = parseMenuDescription(QString::fromUtf8(c.ini));
        EXPECT_EQ(hintButtonVisible(m, "/p/", [&](const QString&) { return c.fileThere; }), c.visible) << c.ini;
    }
    // An empty description shows no hint button.
    EXPECT_FALSE(hintButtonVisible(parseMenuDescription(""), "/p/", never));
}

// The two masks share no bit between them. Each must turn on exactly its own flags and none of the
// other's.
TEST(MenuModel, BitmapAttribBits) {
    const auto a = decodeBitmapAttrib(0x01 | 0x08 | 0x40);
    EXPECT_TRUE(a.transparent && a.stretch && a.gradient);
    EXPECT_FALSE(a.centerVertical || a.centerHorizontal || a.keepAspectRatio || a.halftone || a.horizontal);
    const auto b = decodeBitmapAttrib(0x02 | 0x04 | 0x10 | 0x20 | 0x80);
    EXPECT_TRUE(b.centerVertical && b.centerHorizontal && b.keepAspectRatio && b.halftone && b.horizontal);
    EXPECT_FALSE(b.transparent || b.stretch || b.gradient);
}
