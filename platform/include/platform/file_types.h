// File types and launcher entries as freedesktop MIME types: a file type is a MIME type
// of our own ("application/x-sablewarden-<name>") with a glob on its extension and an icon,
// kept as a MIME package in the user's data place; the program itself gets a launcher
// entry (".desktop") there that opens those types.
//
// Registration keeps what others registered: an extension that another program's MIME
// type already claims keeps that type, and nothing is written for it (the Windows rule of
// an extension key that already names a class).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace platform {

struct FileType {
    std::string extension;             // ".img": longer than one character, starts with '.'
    std::string className;             // "Image File"; the MIME type is made from it
    std::string description;           // shown by file managers (may be empty)
    std::filesystem::path icon;        // PNG or SVG icon file (may be empty)
};

struct LauncherEntry {
    std::string id;                    // file name without ".desktop", e.g. "sablewarden"
    std::string name;                  // Name=
    std::string comment;               // Comment= (may be empty)
    std::filesystem::path program;     // absolute path of the executable
    std::vector<std::string> arguments;// fixed arguments before the opened files
    std::filesystem::path icon;        // may be empty
    std::vector<std::string> mimeTypes;// types it opens
    bool acceptsFiles = true;          // adds %F to Exec=
};

class FileTypes {
public:
    virtual ~FileTypes() = default;
    // Registers one type; true when our type now stands for the extension with the given
    // description and icon. False (nothing written) for an invalid extension or class, and
    // when the extension already belongs to another program's type.
    virtual bool RegisterExtension(const FileType& type) = 0;
    // The MIME type the extension is registered with in the user's data place (ours or
    // another's), empty when none.
    virtual std::string associatedType(const std::string& extension) const = 0;
    // Writes the launcher entry (replacing our own earlier one); true on success.
    virtual bool installLauncher(const LauncherEntry& entry) = 0;
    // Tells the desktop that associations changed (rebuilds the MIME cache).
    virtual void notifyChanged() = 0;
};

// The MIME type name we use for a class name: "application/x-sablewarden-" + the class
// name in lower case with every run of other characters than a-z and 0-9 made one '-'.
std::string mimeTypeForClass(const std::string& className);

}  // namespace platform
