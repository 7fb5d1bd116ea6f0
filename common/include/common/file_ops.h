// File and folder operations of the encrypting runs: wiping a source, creating target
// folders, removing folders that a run emptied, renaming without replacing, and the
// folder walk that builds work lists. None of them follows a symbolic link.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace common {

// Progress of a wipe: done and total bytes over all passes.
struct WipeHooks {
    std::function<void()> start;                                   // file opened
    std::function<void(int64_t done, int64_t total)> progress;     // after each block
    std::function<void()> end;                                     // overwriting over
};

// Overwrites the file three times (inverted bytes, one random byte value, random bytes;
// each pass reaches the disk before the next), cuts it to 0 bytes, renames it to random
// lower-case letters (folder and dots kept) and deletes it. Returns true only when the
// file was overwritten and is gone. A symbolic link or anything but a regular file is
// refused (false, untouched); so is a file that cannot be opened.
bool WipeFile(const std::string& path, const WipeHooks& hooks = {});

// Overwrite passes over the first size bytes of an open descriptor: inverted bytes, one
// random byte value, random bytes (passes 1 to 3 of them; one pass writes random bytes).
// Returns false on a write or sync error.
bool OverwriteOpenFile(int fd, int64_t size, const WipeHooks& hooks = {}, int passes = 3);

// Creates every missing folder of path (a trailing '/' is added); false as soon as one
// cannot be created or a piece exists but is not a folder (errno tells why).
bool ForceFolders(const std::string& path);

// While relative is not empty and folder can be removed (it is empty): folder := its
// parent, relative := its parent part. Removes at most as many levels as relative holds.
void RemoveEmptyFolders(const std::string& relative, const std::string& folder);

// Renames without ever replacing an existing name; false (errno set) when the name is
// taken or the rename fails.
bool RenameNoReplace(const std::string& from, const std::string& to);

// Adds every file below folder: callback(relative + name, folder + name, size). Folders
// are entered depth first; symbolic links (to files or folders) are not followed and
// not listed. relative and folder get a trailing '/'.
using WalkCallback = std::function<void(const std::string& relative, const std::string& full,
                                        int64_t size)>;
void WalkFolder(const std::string& relative, const std::string& folder, const WalkCallback& add);

}  // namespace common
