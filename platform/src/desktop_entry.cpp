/*
 * Builds and writes freedesktop launcher (.desktop) files. launcherText first quotes the program
 * path by the Exec= rules (quoteArgument), then escapes the whole Exec value like every other
 * value (escapeString), so quoting always comes before escaping. writeLauncher writes the text
 * with WriteFileReplacing and then forces mode 0755.
 */
#include "platform/desktop_entry.h"

#include <sys/stat.h>

#include "platform/ini_file.h"

namespace platform::desktop_entry {

namespace {

bool reserved(char c) {
    switch (c) {
        case ' ': case '\t': case '\n': case '"': case '\'': case '\\': case '>': case '<':
        case '~': case '|': case '&': case ';': case '$': case '*': case '?': case '#':
        case '(': case ')': case '`':
            return true;
        default:
            return false;
    }
}

}  // namespace

std::string quoteArgument(std::string_view argument) {
    // An empty argument is quoted so it stays one argument; any reserved character quotes the
    // whole argument.
    bool quote = argument.empty();
    for (char c : argument) quote = quote || reserved(c);
    std::string out;
    if (quote) out += '"';
    for (char c : argument) {
        // A '%' is doubled even outside quotes, since Exec= reads "%x" as a field code: "50%"
        // becomes "50%%".
        if (c == '%') {
            out += "%%";
            continue;
        }
        // Inside quotes only '"', '`', '$' and '\' take a backslash: a\b becomes "a\\b", which
        // escapeString then writes as "a\\\\b".
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
        out += c;
    }
    if (quote) out += '"';
    return out;
}

std::string escapeString(std::string_view value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            // Only a leading space becomes \s, so it is not lost as blank space after '='.
            case ' ': out += i == 0 ? "\\s" : " "; break;
            default: out += c;
        }
    }
    return out;
}

std::string launcherText(const Launcher& l) {
    std::string exec = quoteArgument(l.program.string());
    if (l.acceptsFiles) exec += " %F";
    std::string t = "[Desktop Entry]\nType=Application\n";
    t += "Name=" + escapeString(l.name) + "\n";
    if (!l.comment.empty()) t += "Comment=" + escapeString(l.comment) + "\n";
    t += "Exec=" + escapeString(exec) + "\n";
    if (!l.workingFolder.empty()) t += "Path=" + escapeString(l.workingFolder.string()) + "\n";
    if (!l.icon.empty()) t += "Icon=" + escapeString(l.icon.string()) + "\n";
    t += "Terminal=false\n";
    return t;
}

bool writeLauncher(const std::filesystem::path& file, const Launcher& launcher) {
    const std::string text = launcherText(launcher);
    if (!WriteFileReplacing(file, text, 0755)) return false;
    // An existing file keeps its bits; a launcher must stay runnable.
    return ::chmod(file.c_str(), 0755) == 0;
}

}  // namespace platform::desktop_entry
