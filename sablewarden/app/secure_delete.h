// Secure delete without any window: block counting, the four overwrite passes of one
// file (over the one wipe of common/), the worker core that wipes a list of files and
// reports every block, the removal of dropped folders that became empty, and the
// remaining-time estimate.
//
// Contract:
// - Only regular files are overwritten. A symbolic link is removed as a link (its target
//   is untouched); FIFOs, devices and sockets are never opened and are left in place.
// - A file that has other hard links is overwritten only when the caller allows it
//   (overwriting would change the other names' contents too).
// - Progress counts one step per 64 KiB block written, so a file's steps are exactly
//   4 x ceil(size / 65,536) and an overall bar never passes its maximum.
// - Overwriting cannot guarantee erasure on SSDs or on copy-on-write or journaling file
//   systems; the confirmation says so.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "common/file_wipe.h"

namespace sablewarden::app {

inline constexpr int64_t kWipeBlock = static_cast<int64_t>(common::kWipeBlockSize);
inline constexpr int kWipePasses = static_cast<int>(std::size(common::kSecureDeletePasses));

// Blocks of a file of size bytes (size < 0 counts as 0).
int64_t WipeBlocks(int64_t size);
// Steps of one file over all passes: 4 x WipeBlocks(size).
int64_t WipeSteps(int64_t size);

// The wipe itself is common's (common/file_wipe.h); this page uses its four passes.
using common::HasOtherHardLinks;
using common::RandomWipeName;
using common::WipeCallbacks;
using common::WipeOutcome;
using common::WipeResult;

// Wipes path with the page's four passes (1 and 4: every byte inverted, 2: one random byte
// value, 3: random bytes), every block written through to the disk, then cuts, renames and
// removes it. A symbolic link is removed as a link; a file with other names is left alone
// unless allowHardLinked.
WipeResult SecureWipeFile(const std::string& path, bool allowHardLinked = false,
                          const WipeCallbacks& callbacks = {});

// ---- the worker core ----

struct TrashItem {
    std::string fullPath;
    int64_t size = -1;  // bytes; -1: read from the file before counting
};

struct DeleteFailure {
    std::string path;     // the entry's path
    std::string leftAs;   // the random name a file is left under ("" if none)
    WipeOutcome outcome = WipeOutcome::OpenFailed;
    int error = 0;        // the system's reason, 0 if none
};

struct DeleteReport {
    std::vector<size_t> deleted;          // indices of the entries that are gone
    std::vector<DeleteFailure> failures;  // entries that could not be wiped or removed
    std::vector<std::string> foldersRemoved;
    bool cancelled = false;
};

class DeleteRunObserver {
public:
    virtual ~DeleteRunObserver() = default;
    virtual void prepareFile(size_t /*index*/, const TrashItem& /*item*/, int64_t /*fileSteps*/) {}
    // One block written: the file's and the run's step counts.
    virtual void step(int64_t /*fileDone*/, int64_t /*overallDone*/) {}
    virtual void nextFile(size_t /*index*/, const WipeResult& /*result*/) {}
};

class DeleteRun {
public:
    struct Options {
        bool allowHardLinked = false;
        std::vector<std::string> folders;  // dropped folders, most recent first
    };
    explicit DeleteRun(Options options) : options_(std::move(options)) {}

    // Sizes of -1 are read from the files (0 when the file cannot be read); returns the
    // overall maximum 4 x the sum of the blocks.
    static int64_t CountSteps(std::vector<TrashItem>& items);
    // The same for one item: its size read when it is -1, its blocks x 4 returned.
    static int64_t CountSteps(TrashItem& item);

    // Wipes the items in order on the calling thread; after the last one (or a cancel)
    // removes the folders that are empty.
    DeleteReport run(const std::vector<TrashItem>& items, DeleteRunObserver* observer);

    // From any thread: the current file is finished, no further one starts.
    void cancel() noexcept { cancel_.store(true); }
    bool cancelRequested() const noexcept { return cancel_.load(); }

private:
    Options options_;
    std::atomic<bool> cancel_{false};
};

// Removes each folder of the list (in order) when it is empty; a link or anything that
// is not a folder is left alone. Returns the folders removed.
std::vector<std::string> RemoveEmptyDroppedFolders(const std::vector<std::string>& folders);

// ---- remaining time ----

// The estimate of the remaining time in days; 0 = none yet. Times are in days.
class RemainingEstimate {
public:
    void start(double now) {
        start_ = now;
        estimate_ = 0;
    }
    // position and maximum of the overall bar.
    void UpdateEstimate(double now, int64_t position, int64_t maximum);
    double estimate() const { return estimate_; }

private:
    double start_ = 0;
    double estimate_ = 0;
};

// Texts of the estimate; lookup gives the language strings 316 to 323.
std::string EstimateText(double estimate, const std::function<std::string(int)>& lookup);

// The end-of-run summary ("" when nothing failed): headline, then one line per failure.
std::string DeleteSummaryText(const DeleteReport& report, const std::function<std::string(int)>& lookup);

}  // namespace sablewarden::app
