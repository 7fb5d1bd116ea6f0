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

class ProcessLauncher;

// The real file types: MIME packages ("<data>/mime/packages/sablewarden-<name>.xml"), icons
// ("<data>/icons/hicolor/{scalable,48x48}/mimetypes/"), launchers ("<data>/applications/")
// in the user's data place; other programs' associations are read from the compiled MIME
// databases ("globs2") of the data place and of the system data folders, and from the
// uncompiled packages of the data place. notifyChanged runs update-mime-database and
// update-desktop-database (when installed) through the launcher.
class FreedesktopFileTypes final : public FileTypes {
public:
    FreedesktopFileTypes(std::filesystem::path dataHome, std::vector<std::filesystem::path> systemDataDirs,
                         ProcessLauncher& launcher);
    // The data place of core::places::userDataFolder() and $XDG_DATA_DIRS (default
    // /usr/local/share:/usr/share).
    explicit FreedesktopFileTypes(ProcessLauncher& launcher);

    bool RegisterExtension(const FileType& type) override;
    std::string associatedType(const std::string& extension) const override;
    bool installLauncher(const LauncherEntry& entry) override;
    void notifyChanged() override;

    const std::filesystem::path& dataHome() const { return dataHome_; }
    std::filesystem::path packageFile(const std::string& className) const;
    std::filesystem::path launcherFile(const std::string& id) const;

private:
    std::filesystem::path dataHome_;
    std::vector<std::filesystem::path> systemDataDirs_;
    ProcessLauncher& launcher_;
};

// The text of a MIME package for one type (exposed for tests).
std::string mimePackageXml(const std::string& mimeType, const FileType& type, const std::string& iconName);
// The text of a launcher entry; empty when the entry cannot be written safely (bad id,
// line breaks in texts, relative program path).
std::string desktopEntryText(const LauncherEntry& entry);
// One Exec= argument quoted by the desktop-entry rules (before the file's own escaping).
std::string quoteExecArgument(const std::string& argument);

// The MIME type name we use for a class name: "application/x-sablewarden-" + the class
// name in lower case with every run of other characters than a-z and 0-9 made one '-'.
std::string mimeTypeForClass(const std::string& className);

}  // namespace platform
