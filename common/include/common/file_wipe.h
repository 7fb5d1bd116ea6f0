// The one wipe of a file: overwrite passes, cut to 0 bytes, a random name, removal. The
// source wipe of the encrypting runs ("delete original") and the secure-delete page use it
// with their own pass patterns; an in-place encryption uses the passes over an open file.
//
// Contract:
// - Only a regular file is overwritten, through a descriptor opened without following a
//   link and checked to be the file that was looked at. A symbolic link is never followed:
//   it is refused, or removed as a link when the caller asks for that (its target stays).
//   FIFOs, devices, sockets and folders are never opened and are left in place.
// - A file with other names (hard links) is refused unless the caller allows it:
//   overwriting it would destroy what those names hold.
// - Each pass reaches the disk before the next one starts. The file is cut to 0 bytes and
//   synced, then renamed (never over another name) and removed.
// - The result says what happened, so a caller can tell "not wiped, and why".
// - Overwriting cannot guarantee erasure on SSDs or on copy-on-write or journaling file
//   systems.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace common {

// What one pass writes over every byte of the file.
enum class WipePass : uint8_t {
    Invert,  // every byte as it is now, inverted
    Value,   // one random byte value, the same for the whole wipe
    Random,  // random bytes
};

using WipePasses = std::span<const WipePass>;

// The source wipe of the encrypting runs.
inline constexpr WipePass kSourceWipePasses[] = {WipePass::Invert, WipePass::Value, WipePass::Random};
// The secure-delete page's four passes.
inline constexpr WipePass kSecureDeletePasses[] = {WipePass::Invert, WipePass::Value, WipePass::Random,
                                                   WipePass::Invert};
// Plain contents released by an in-place encryption.
inline constexpr WipePass kReleasePasses[] = {WipePass::Random};

// Bytes written per block.
inline constexpr size_t kWipeBlockSize = 64 * 1024;

enum class WipeOutcome {
    Deleted,          // overwritten, cut, renamed and removed
    LinkRemoved,      // a symbolic link the caller asked to remove: gone, its target untouched
    Missing,          // nothing under that name
    SymbolicLink,     // a symbolic link: left alone
    NotRegular,       // FIFO, device, socket or folder: left alone
    HardLinked,       // other names share the contents: left alone
    OpenFailed,       // could not be opened for writing: untouched
    OverwriteFailed,  // a read, write or sync failed (the passes done so far stay)
    RemoveFailed,     // overwritten and cut, but not removed: see leftAs
};

struct WipeResult {
    WipeOutcome outcome = WipeOutcome::OpenFailed;
    std::string leftAs;  // the name an emptied file is left under when it could not be removed
    int error = 0;       // the system's reason (errno) of a failed open, write or removal; 0 if none
    bool deleted() const { return outcome == WipeOutcome::Deleted || outcome == WipeOutcome::LinkRemoved; }
    // Whether the file is still there with its contents as they were.
    bool untouched() const {
        return outcome == WipeOutcome::SymbolicLink || outcome == WipeOutcome::NotRegular ||
               outcome == WipeOutcome::HardLinked || outcome == WipeOutcome::OpenFailed;
    }
};

struct WipeCallbacks {
    // The file of size bytes is open and about to be overwritten (not called when it is
    // refused).
    std::function<void(int64_t size)> opened;
    // After every block written: pass 1.., offset, the bytes as written.
    std::function<void(int pass, int64_t offset, const uint8_t* data, size_t size)> blockWritten;
    // After a pass has reached the disk.
    std::function<void(int pass)> passDone;
    // Once the file is cut to 0 bytes, before the rename.
    std::function<void()> truncated;
};

struct WipeOptions {
    WipePasses passes = kSourceWipePasses;
    bool allowHardLinked = false;  // overwrite a file with other names too
    bool removeLinks = false;      // remove a symbolic link itself instead of refusing it
    // every block reaches the disk before the next is written (and before it is reported),
    // not only each pass as a whole
    bool writeThrough = false;
};

// Wipes path as the contract says. A read-only file is made writable for its owner first.
WipeResult WipeFile(const std::string& path, const WipeOptions& options = {},
                    const WipeCallbacks& callbacks = {});

// The passes over the first size bytes of an open descriptor, each synced. False on a
// read, write or sync error.
bool OverwriteOpenFile(int fd, int64_t size, WipePasses passes, const WipeCallbacks& callbacks = {});

// The file-name part of path with every character but a dot replaced by a random letter
// "a" to "z" (folder and length kept).
std::string RandomWipeName(const std::string& path);

// Whether path is a regular file with more than one name.
bool HasOtherHardLinks(const std::string& path);

// Language strings (main table) that say why a file was not wiped.
namespace wipe_text {
inline constexpr int kLeftAs = 2913, kNotWiped = 2914, kNotRegular = 2915, kHardLinked = 2916;
}  // namespace wipe_text

// The line that reports a file that was not wiped: "name (reason)", where name is the one
// an emptied file was left under, else path.
std::string NotWipedLine(const std::string& path, const WipeResult& result,
                         const std::function<std::string(int)>& text);

}  // namespace common
