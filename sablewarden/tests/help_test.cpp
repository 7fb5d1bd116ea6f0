// The help files of the build: one per language in the program folder, each with an anchor
// for every topic a page of the main window opens, and the same topics in both languages.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <filesystem>

#include "app/help_topics.h"
#include "platform/fakes.h"

using namespace sablewarden::app;

namespace {

// Collects the value of every id attribute in the file as its anchor set, and on the way checks
// that each in-page href="#..." target is one of them; a file that cannot be opened fails the
// first expectation and reads as empty, so its set is empty and every later topic check fails too.
QSet<QString> anchorsOf(const QString& file) {
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
    const QString html = QString::fromUtf8(f.readAll());
    QSet<QString> ids;
    // The pattern needs whitespace right before id, so an attribute such as data-id="..." is not
    // taken for an anchor.
    static const QRegularExpression id(QStringLiteral("\\sid=\"([^\"]+)\""));
    for (auto it = id.globalMatch(html); it.hasNext();) ids.insert(it.next().captured(1));
    // Every in-page link leads to an anchor of the file.
    static const QRegularExpression link(QStringLiteral("href=\"#([^\"]+)\""));
    for (auto it = link.globalMatch(html); it.hasNext();) {
        const QString target = it.next().captured(1);
        EXPECT_TRUE(ids.contains(target)) << file.toStdString() << " #" << target.toStdString();
    }
    return ids;
}

TEST(Help, FileNamesByLanguageCode) {
    struct Case {
        const char* code;
        const char* name;
    } cases[] = {{"DE", "Sablewarden.html"}, {"de", "Sablewarden.html"}, {"", "Sablewarden.html"},
                 {"EN", "Sablewarden_EN.html"}, {"FR", "Sablewarden_FR.html"}};
    // Lowercase "de" and the empty code both give the German file without suffix, while EN and FR
    // get "_" plus the code.
    for (const auto& c : cases) EXPECT_EQ(HelpFileName(QString::fromLatin1(c.code)), QString::fromLatin1(c.name));
}

TEST(Help, TopicOfEveryPage) {
    // Page N expects the character at index N-1: page 5 gives '4' and page 10 gives '6'. The
    // result is compared with a char here, dereferenced in the other tests and false outside pages
    // 1 to 11, so it acts like an optional character.
    const char expected[] = "22334581167";
    for (int page = 1; page <= 11; ++page) EXPECT_EQ(HelpTopicForPage(page), expected[page - 1]) << page;
    EXPECT_FALSE(HelpTopicForPage(0));
    EXPECT_FALSE(HelpTopicForPage(12));
}

TEST(Help, BothLanguagesHaveEveryTopicInTheProgramFolder) {
    const QString folder = QStringLiteral(WARDEN_BIN_DIR "/");
    const QSet<QString> de = anchorsOf(folder + HelpFileName(QStringLiteral("DE")));
    const QSet<QString> en = anchorsOf(folder + HelpFileName(QStringLiteral("EN")));
    for (int page = 1; page <= 11; ++page) {
        const QString topic(QChar::fromLatin1(*HelpTopicForPage(page)));
        EXPECT_TRUE(de.contains(topic)) << "DE page " << page;
        EXPECT_TRUE(en.contains(topic)) << "EN page " << page;
    }
    // Beyond the page topics, both files must hold exactly the same anchors, so an anchor present
    // in only one language fails here.
    EXPECT_EQ(de, en);
}

TEST(Help, ViewerOpensTheFileAtThePagesTopic) {
    platform::RecordingShellOpener opener;
    platform::ShellHelpViewer viewer(opener);
    const std::filesystem::path file = std::filesystem::path(WARDEN_BIN_DIR) / "Sablewarden_EN.html";
    ASSERT_TRUE(viewer.showHelp(file, std::string(1, *HelpTopicForPage(10))));
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(opener.opened[0], "file://" + file.string() + "#6");
}

}  // namespace
