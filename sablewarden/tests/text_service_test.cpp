// The program's texts: one lookup by id in the language in use, the change of language
// announced once, a language file that could not be read is read again, and the named
// text ids all exist in both language files.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "app/list_files.h"
#include "app/text_service.h"
#include "program_folder.h"
#include "rsrc/resource.h"

namespace fs = std::filesystem;
using namespace sablewarden::app;

namespace {

QString fileText(const fs::path& file, uint32_t id, uint16_t language) {
    rsrc::TResource res;
    res.Open(file);
    const std::string s = res.GetString(id, language);
    res.Close();
    return QString::fromStdString(s);
}

QString q(const fs::path& p) { return QString::fromStdString(p.string()); }

class TextServiceTest : public ::testing::Test {
protected:
    void SetUp() override { testprog::copyBuilt(dir, {"Lang_DE.rsrc", "Lang_EN.rsrc"}); }
    testing_support::TempDir dir;
    TextService texts;
};

TEST_F(TextServiceTest, EveryIdFromTheLanguageFileOfTheLanguageInUse) {
    EXPECT_EQ(texts.language(), 0);
    EXPECT_TRUE(texts.text(500).isEmpty());  // no language yet
    texts.setLanguage(q(dir / "Lang_EN.rsrc"), 1033);
    EXPECT_EQ(texts.language(), 1033);
    EXPECT_EQ(texts.languageFile(), q(dir / "Lang_EN.rsrc"));
    // ids of every range the window texts come from: the old UI table, the captions, the
    // wizard's summary, single texts of pages, this program's own
    for (uint32_t id : {127u, 223u, 335u, 336u, 500u, 501u, 582u, 642u, 665u, 673u, 3000u, 3303u}) {
        const QString expected = fileText(dir / "Lang_EN.rsrc", id, 1033);
        EXPECT_FALSE(expected.isEmpty()) << id;
        EXPECT_EQ(texts.text(int(id)), expected) << id;
    }
    EXPECT_TRUE(texts.text(126).isEmpty());    // not in the file
    EXPECT_TRUE(texts.text(99999).isEmpty());
    // the other language's file
    texts.setLanguage(q(dir / "Lang_DE.rsrc"), 1031);
    EXPECT_EQ(texts.text(223), fileText(dir / "Lang_DE.rsrc", 223, 1031));
    EXPECT_NE(texts.text(223), fileText(dir / "Lang_EN.rsrc", 223, 1033));
    // the context help's bodies, by their own language
    EXPECT_FALSE(texts.richText(150, 1031).isEmpty());
    EXPECT_TRUE(texts.richText(1, 1031).isEmpty());
}

TEST_F(TextServiceTest, AFileThatCouldNotBeReadIsReadAgain) {
    const fs::path file = dir / "Lang_XX.rsrc";
    struct Case {
        const char* what;
        std::function<void()> spoil;
    };
    const Case cases[] = {
        {"damaged", [&] { std::ofstream(file, std::ios::binary | std::ios::trunc) << "not a resource container"; }},
        {"missing", [&] { fs::remove(file); }},
        {"empty", [&] { std::ofstream(file, std::ios::binary | std::ios::trunc); }},
    };
    for (const Case& c : cases) {
        TextService t;
        c.spoil();
        t.setLanguage(q(file), 1033);
        EXPECT_TRUE(t.text(500).isEmpty()) << c.what;
        EXPECT_TRUE(t.text(501).isEmpty()) << c.what;
        // the file is there now: the texts come, nothing empty was kept from before
        fs::copy_file(dir / "Lang_EN.rsrc", file, fs::copy_options::overwrite_existing);
        EXPECT_EQ(t.text(500), fileText(dir / "Lang_EN.rsrc", 500, 1033)) << c.what;
        EXPECT_EQ(t.text(501), fileText(dir / "Lang_EN.rsrc", 501, 1033)) << c.what;
    }
}

TEST_F(TextServiceTest, AChangeOfLanguageIsAnnouncedOnce) {
    std::vector<std::pair<uint16_t, QString>> seen;  // language and a text at each announcement
    QObject::connect(&texts, &TextService::languageChanged, [&] { seen.push_back({texts.language(), texts.text(223)}); });
    texts.setLanguage(q(dir / "Lang_DE.rsrc"), 1031);
    texts.setLanguage(q(dir / "Lang_DE.rsrc"), 1031);  // the same: nothing to say
    texts.setLanguage(q(dir / "Lang_EN.rsrc"), 1033);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(uint16_t(1031), fileText(dir / "Lang_DE.rsrc", 223, 1031)));
    EXPECT_EQ(seen[1], std::make_pair(uint16_t(1033), fileText(dir / "Lang_EN.rsrc", 223, 1033)));
    // texts made in memory replace the file's, and are announced too
    texts.setTexts([](int id) { return QStringLiteral("T%1").arg(id); }, 1031);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2], std::make_pair(uint16_t(1031), QStringLiteral("T223")));
    EXPECT_TRUE(texts.languageFile().isEmpty());
    EXPECT_EQ(texts.lookup()(42), QStringLiteral("T42"));
    // back to a file, even the one in use before
    texts.setLanguage(q(dir / "Lang_EN.rsrc"), 1033);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[3].second, fileText(dir / "Lang_EN.rsrc", 223, 1033));
}

TEST_F(TextServiceTest, TheLanguageChosenAgainIsReadAnewAndAnnounced) {
    const fs::path file = dir / "Lang_XX.rsrc";
    fs::copy_file(dir / "Lang_EN.rsrc", file);
    texts.setLanguage(q(file), 1033);
    EXPECT_EQ(texts.text(223), fileText(dir / "Lang_EN.rsrc", 223, 1033));
    int announced = 0;
    QObject::connect(&texts, &TextService::languageChanged, [&] { ++announced; });
    // another text under the same name: read once, the texts stay as they were read
    fs::copy_file(dir / "Lang_DE.rsrc", file, fs::copy_options::overwrite_existing);
    EXPECT_EQ(texts.text(223), fileText(dir / "Lang_EN.rsrc", 223, 1033));
    texts.reload();
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(texts.language(), 1033);
    EXPECT_EQ(texts.text(223), fileText(dir / "Lang_DE.rsrc", 223, 1031));
}

// The ids named in app/texts/*.h: each number named once, each text in both language
// files (a name that points at no text would show an empty caption).
TEST(TextIds, NamedOnceAndPresentInBothLanguages) {
    const fs::path headers = fs::path(WARDEN_SOURCE_DIR) / "sablewarden/app/texts";
    const QRegularExpression number(QStringLiteral(R"(inline constexpr int (\w+) = (\d+);)"));
    std::map<int, std::string> named;
    int files = 0;
    for (const auto& entry : fs::directory_iterator(headers)) {
        std::ifstream in(entry.path());
        const QString text = QString::fromStdString({std::istreambuf_iterator<char>(in), {}});
        ++files;
        for (auto it = number.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            const std::string name = entry.path().stem().string() + "::" + m.captured(1).toStdString();
            const auto [at, fresh] = named.insert({m.captured(2).toInt(), name});
            EXPECT_TRUE(fresh) << m.captured(2).toStdString() << " is " << at->second << " and " << name;
        }
    }
    EXPECT_GE(files, 10);
    EXPECT_GT(named.size(), 300u);
    testing_support::TempDir dir;
    testprog::copyBuilt(dir, {"Lang_DE.rsrc", "Lang_EN.rsrc"});
    for (const auto& [file, language] : {std::pair{"Lang_DE.rsrc", 1031}, std::pair{"Lang_EN.rsrc", 1033}}) {
        TextService texts;
        texts.setLanguage(q(dir / file), uint16_t(language));
        for (const auto& [id, name] : named) EXPECT_FALSE(texts.text(id).isEmpty()) << file << " " << name;
    }
}

TEST(ListFileStates, OnlyListsThatWereReadOrMissingAreWritten) {
    ListFileStates s;
    for (size_t i = 0; i < kListFileCount; ++i) EXPECT_FALSE(s.mayWrite(static_cast<ListFile>(i)));
    s.set(ListFile::Index, ListLoad::Failed);
    s.set(ListFile::ImageList, ListLoad::Loaded);
    s.set(ListFile::PasswordList, ListLoad::Missing);
    EXPECT_FALSE(s.mayWrite(ListFile::Index));
    EXPECT_TRUE(s.mayWrite(ListFile::ImageList));
    EXPECT_TRUE(s.mayWrite(ListFile::PasswordList));
    EXPECT_FALSE(s.mayWrite(ListFile::AutoMount));
    EXPECT_STREQ(ListFileName(ListFile::Index), "Index.lst");
    EXPECT_STREQ(ListFileName(ListFile::AutoMount), "Automount.lst");
}

}  // namespace
