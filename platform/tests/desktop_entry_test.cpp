// Quoting of launcher values by the freedesktop Desktop Entry rules.
#include <gtest/gtest.h>

#include "platform/desktop_entry.h"

namespace de = platform::desktop_entry;

// quoteArgument leaves an argument bare unless it holds a space or a reserved character, or is
// empty. Then it wraps it in double quotes and puts a backslash before $, `, " and \, while '
// stays as it is. A percent sign is doubled in both forms: "/100%" becomes "/100%%", and "/1 00%"
// becomes "\"/1 00%%\"".
TEST(DesktopEntry, QuoteArgumentTable) {
    const std::pair<std::string, std::string> cases[] = {
        {"/usr/bin/prog", "/usr/bin/prog"},
        {"/opt/my prog/run", "\"/opt/my prog/run\""},
        {"/a$b", "\"/a\\$b\""},
        {"/a`b", "\"/a\\`b\""},
        {"/a\"b", "\"/a\\\"b\""},
        {"/a\\b", "\"/a\\\\b\""},
        {"/a'b", "\"/a'b\""},
        {"/100%", "/100%%"},
        {"/1 00%", "\"/1 00%%\""},
        {"", "\"\""},
        {"/a(b)|c&d;e<f>g~h*i?j#k", "\"/a(b)|c&d;e<f>g~h*i?j#k\""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(de::quoteArgument(in), out) << in;
}

// escapeString doubles a backslash and writes newline, tab and carriage return as \n, \t and \r.
// Only a leading space becomes \s; inner and trailing spaces stay.
TEST(DesktopEntry, EscapeStringTable) {
    EXPECT_EQ(de::escapeString("a\\b"), "a\\\\b");
    EXPECT_EQ(de::escapeString(" lead and inner "), "\\slead and inner ");
    EXPECT_EQ(de::escapeString("x\ny\tz\r"), "x\\ny\\tz\\r");
    // The Exec rule needs four backslashes for one inside quotes.
    EXPECT_EQ(de::escapeString(de::quoteArgument("/a b\\c")), "\"/a b\\\\\\\\c\"");
}

// launcherText writes the keys in this fixed order. Exec gets the quoted program and then the %F
// field code, while Path holds the working folder unquoted even though it has a space.
TEST(DesktopEntry, LauncherText) {
    de::Launcher l;
    l.name = "Flingseal";
    l.program = "/opt/Suite Folder/Flingseal";
    l.workingFolder = "/opt/Suite Folder";
    EXPECT_EQ(de::launcherText(l),
              "[Desktop Entry]\nType=Application\nName=Flingseal\nExec=\"/opt/Suite Folder/Flingseal\" %F\n"
              "Path=/opt/Suite Folder\nTerminal=false\n");
}
