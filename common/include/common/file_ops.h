// File and folder operations of the encrypting runs: creating target folders, removing
// folders that a run emptied, renaming without replacing, and the folder walk that builds
// work lists. None of them follows a symbolic link. Wiping a source is common/file_wipe.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace common {

// Creates every missing folder of path, each with mode 0700 whatever the umask (folders
// that exist keep theirs); false as soon as one cannot be created or a piece exists but is
// not a folder (errno tells why).
bool ForceFolders(const std::string& path);

// While relative is not empty and folder can be removed (it is empty): folder := its
// parent, relative := its parent part. Removes at most as many levels as relative holds.
void RemoveEmptyFolders(const std::string& relative, const std::string& folder);

// Renames without ever replacing an existing name; false (errno set) when the name is
// taken or the rename fails.
bool RenameNoReplace(const std::string& from, const std::string& to);

// Adds every file below folder: callback(relative + name, folder + name, size). Folders
// are entered depth first; symbolic links (to files or folders) are not followed and
// not listed. relative and folder get a trailing '/'. A folder that cannot be read (or
// read to its end), and an entry whose kind cannot be told, are passed to failed with
// the system's reason (errno), so that nothing is left out without a word.
using WalkCallback = std::function<void(const std::string& relative, const std::string& full,
                                        int64_t size)>;
using WalkFailure = std::function<void(const std::string& path, int error)>;
void WalkFolder(const std::string& relative, const std::string& folder, const WalkCallback& add,
                const WalkFailure& failed = {});

}  // namespace common
