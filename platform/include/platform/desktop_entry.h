// Freedesktop launchers (".desktop" files, freedesktop Desktop Entry rules, version 1.5): the stand-in
// for a shell shortcut. A launcher runs one program with the files dropped on it as its
// arguments; its Exec value is quoted so that any program path, also one with blanks,
// quotes, dollar signs, backslashes or percent signs, reaches the system unchanged.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform::desktop_entry {

// One argument of an Exec value: as it is when it holds no reserved character, else in
// double quotes with '"', '`', '$' and '\' escaped by a backslash; '%' is doubled either
// way. The result still needs escapeString() to become the stored value.
std::string quoteArgument(std::string_view argument);

// The escapes of a string value: '\' as "\\", line feed "\n", tab "\t", carriage return
// "\r", and a leading blank as "\s".
std::string escapeString(std::string_view value);

struct Launcher {
    std::string name;                     // Name=
    std::string comment;                  // Comment= (left out when empty)
    std::filesystem::path program;        // absolute path of the executable
    std::filesystem::path workingFolder;  // Path= (left out when empty)
    std::filesystem::path icon;           // Icon= (left out when empty)
    bool acceptsFiles = true;             // Exec= ends in %F: the dropped files, one argument each
};

// The launcher's file contents.
std::string launcherText(const Launcher& launcher);

// Writes the launcher as a new file (mode 0755, so that desktops offer to run it) that
// replaces `file` only when complete. False when it could not be written.
bool writeLauncher(const std::filesystem::path& file, const Launcher& launcher);

}  // namespace platform::desktop_entry
