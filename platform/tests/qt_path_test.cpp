// File names between Qt's texts and paths: names with letters beyond ASCII, blanks and
// shell characters come back as the same bytes.
#include <gtest/gtest.h>

#include <QDir>
#include <fstream>

#include "platform/qt_path.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

TEST(QtPath, NamesComeBackAsTheSameBytes) {
    testing_support::TempDir dir;
    const std::string names[] = {"plain.txt", "Gr\xC3\xBC\xC3\x9F" "e mit Leerzeichen.img", "\xE2\x82\xAC;$(x) 'q'.bin"};
    for (const std::string& name : names) std::ofstream(dir.path() / name) << name;
    // As a file dialog or a folder listing hands them over: Qt's texts of the folder.
    const QStringList listed = QDir(platform::toQString(dir.path())).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(listed.size(), 3);
    std::vector<std::string> back;
    for (const QString& entry : listed) {
        const fs::path p = platform::toPath(platform::toQString(dir.path()) + QLatin1Char('/') + entry);
        ASSERT_TRUE(fs::exists(p)) << p;
        std::ifstream in(p);
        std::string text;
        std::getline(in, text);
        EXPECT_EQ(text, p.filename().string());
        back.push_back(p.filename().string());
    }
    std::sort(back.begin(), back.end());
    std::vector<std::string> expected(std::begin(names), std::end(names));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(back, expected);
    // Readable names are the texts a user sees.
    EXPECT_EQ(platform::toQString(fs::path("/a/Gr\xC3\xBC\xC3\x9F" "e.txt")), QStringLiteral("/a/Gr\u00FC\u00DFe.txt"));
    EXPECT_EQ(platform::toPath(QStringLiteral("/a/\u20AC.bin")), fs::path("/a/\xE2\x82\xAC.bin"));
    EXPECT_TRUE(platform::toPath(QString()).empty());
    EXPECT_TRUE(platform::toQString(fs::path()).isEmpty());
}
