// How Flingseal finds its language file: "Warden.ini" first, then the scan of the program
// folder by the user's language.
#include <gtest/gtest.h>

#include <QProcess>
#include <fstream>

#include "common/warden_ini.h"
#include "language.h"
#include "temp_dir.h"
#include "rsrc/resource.h"

namespace fs = std::filesystem;

namespace {

// Each test gets a fresh temporary folder. Language files are built into "prog", and Warden.ini is
// written into "system".
class FlingsealLanguageTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(program);
        fs::create_directories(system);
    }
    // A language file built by the build's container tool: 'STR ' 2 holds idText.
    void makeLanguageFile(const std::string& name, const std::string& idText, const std::string& okText = "OK") {
        // Each file name gets its own source folder under dir, so several files built in one test
        // do not overwrite each other's inputs.
        const fs::path src = dir / ("src-" + name);
        fs::create_directories(src);
        // Ids 1, 2 and 500, tab-separated. Entry 2 carries the language id text, and 500 carries
        // the text that TextsOfTheChosenFile reads back.
        std::ofstream(src / "strings.txt") << "1\tName\n2\t" << idText << "\n500\t" << okText << "\n";
        // The container tool insists that 'STR ' 2 names the file's language; a file whose
        // id text is no number gets it changed afterwards.
        const bool number = !idText.empty() && idText.find_first_not_of("0123456789") == std::string::npos;
        std::ofstream(src / "pack") << "strings " << (number ? idText : std::string("1033")) << " strings.txt\n";
        if (!number) std::ofstream(src / "strings.txt") << "1\tName\n2\t1033\n500\t" << okText << "\n";
        QProcess p;
        p.start(QStringLiteral(WARDEN_BIN_DIR "/rsrcpack"),
                {QStringLiteral("build"), QString::fromStdString((src / "pack").string()),
                 QString::fromStdString((program / name).string())});
        ASSERT_TRUE(p.waitForFinished(30000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        // For a non-numeric id, the built file is reopened and its 'STR ' 2 entry for 1033 is
        // replaced by the raw id text. A second open confirms the change was saved.
        if (!number) {
            rsrc::TResource res;
            res.Open(program / name);
            ASSERT_TRUE(res.IsOpen());
            ASSERT_TRUE(res.Change("STR ", 2, 1033, std::vector<uint8_t>(idText.begin(), idText.end())));
            ASSERT_TRUE(res.Close());
            rsrc::TResource check;
            check.Open(program / name);
            ASSERT_EQ(check.GetString(2, 0), idText);
        }
    }

    testing_support::TempDir dir;
    // Members are initialised in declaration order, so dir exists before program and system are
    // derived from it.
    fs::path program = dir / "prog";
    fs::path system = dir / "system";
};

TEST_F(FlingsealLanguageTest, ScanByTheUsersLanguage) {
    makeLanguageFile("Lang_DE.rsrc", "1031");
    makeLanguageFile("Lang_EN.rsrc", "1033");
    makeLanguageFile("Lang_FR.rsrc", "1036");
    makeLanguageFile("Lang_XX.rsrc", "not a number");
    struct Row {
        uint16_t user;
        std::string file;
    };
    // For 1040 and 2057 no file matches, so the 1033 file EN is taken. 1036 and 1031 match
    // exactly. Lang_XX never takes part, because its id text is no number. Every row expects
    // languageId to be the user's language.
    for (const Row& r : {Row{1040, "Lang_EN.rsrc"}, Row{1036, "Lang_FR.rsrc"}, Row{1031, "Lang_DE.rsrc"},
                         Row{2057, "Lang_EN.rsrc"}}) {
        const auto c = flingseal::FindLanguageFile(program, system, r.user);
        EXPECT_EQ(c.fileName, r.file) << r.user;
        EXPECT_EQ(c.languageId, r.user);
    }
}

TEST_F(FlingsealLanguageTest, WithoutEnglishTheFirstFileIsTaken) {
    makeLanguageFile("Lang_FR.rsrc", "1036");
    makeLanguageFile("Lang_DE.rsrc", "1031");
    // FR was built first, yet DE comes first in name order and is taken.
    EXPECT_EQ(flingseal::FindLanguageFile(program, system, 1040).fileName, "Lang_DE.rsrc");
    fs::remove(program / "Lang_DE.rsrc");
    fs::remove(program / "Lang_FR.rsrc");
    // With no language file left, the file name is empty.
    EXPECT_EQ(flingseal::FindLanguageFile(program, system, 1040).fileName, "");
}

TEST_F(FlingsealLanguageTest, WardenIniWinsWhenItsFileIsThere) {
    makeLanguageFile("Lang_DE.rsrc", "1031");
    makeLanguageFile("Lang_EN.rsrc", "1033");
    ASSERT_TRUE(common::WriteWardenIni(system, {1031, "Lang_DE.rsrc"}));
    auto c = flingseal::FindLanguageFile(program, system, 1033);
    EXPECT_EQ(c.fileName, "Lang_DE.rsrc");
    EXPECT_EQ(c.languageId, 1031);

    // A name missing from the program folder: the folder is scanned instead.
    ASSERT_TRUE(common::WriteWardenIni(system, {1036, "Lang_FR.rsrc"}));
    c = flingseal::FindLanguageFile(program, system, 1033);
    EXPECT_EQ(c.fileName, "Lang_EN.rsrc");
    EXPECT_EQ(c.languageId, 1033);

    // A name that leads out of the program folder is not followed.
    makeLanguageFile("../Lang_ES.rsrc", "3082");
    ASSERT_TRUE(common::WriteWardenIni(system, {3082, "../Lang_ES.rsrc"}));
    // Lang_ES really exists one level up, in dir, so only the form of its name keeps it from being
    // chosen. The scan for user 1031 then picks DE.
    EXPECT_EQ(flingseal::FindLanguageFile(program, system, 1031).fileName, "Lang_DE.rsrc");
}

TEST_F(FlingsealLanguageTest, TextsOfTheChosenFile) {
    makeLanguageFile("Lang_EN.rsrc", "1033", "Fine");
    // Id 501 is not in strings.txt, so it is absent from the map rather than present as an empty
    // text. Id 2 reads back the id text itself.
    const auto texts = flingseal::ReadLanguageTexts(program / "Lang_EN.rsrc", {2, 500, 501});
    EXPECT_EQ(texts.at(2), "1033");
    EXPECT_EQ(texts.at(500), "Fine");
    EXPECT_EQ(texts.count(501), 0u);
}

}  // namespace
