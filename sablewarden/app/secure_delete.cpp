/*
 * Counts, runs and reports the secure deletion of a list of files, and turns its progress into a
 * remaining-time text. CountSteps fixes each item's size, and with it its step budget, before the
 * run. run then wipes the items one by one through SecureWipeFile, reports every written block to
 * the observer for a file bar and an overall bar, and at the end removes dropped folders that
 * became empty. RemainingEstimate turns the overall bar's position into a rounded estimate in
 * days, which EstimateText puts into words.
 */
#include "app/secure_delete.h"
#include "app/texts/files.h"
#include "app/texts/shared.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace sablewarden::app {

// Zero and negative sizes give no blocks; otherwise the division rounds up, so a size of two
// blocks plus one byte gives 3.
int64_t WipeBlocks(int64_t size) {
    if (size <= 0) return 0;
    return size / kWipeBlock + (size % kWipeBlock != 0 ? 1 : 0);
}

int64_t WipeSteps(int64_t size) { return kWipePasses * WipeBlocks(size); }

WipeResult SecureWipeFile(const std::string& path, bool allowHardLinked, const WipeCallbacks& callbacks) {
    common::WipeOptions options;
    options.passes = common::kSecureDeletePasses;
    options.allowHardLinked = allowHardLinked;
    options.removeLinks = true;
    // Written through block by block, so the progress (and the time left) follows what
    // has reached the disk, not what the cache took in.
    options.writeThrough = true;
    return common::WipeFile(path, options, callbacks);
}

// ---- worker core ----

int64_t DeleteRun::CountSteps(TrashItem& item) {
    // Only a negative size is read, and the value read is stored in the item, so run later uses it
    // as the budget. lstat does not follow links, so a symbolic link, a folder or a file that
    // cannot be read counts 0 steps.
    if (item.size < 0) {
        struct stat st {};
        item.size = (::lstat(item.fullPath.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ? st.st_size : 0;
    }
    return WipeSteps(item.size);
}

// Fills in every unknown size of items as a side effect. run relies on these sizes: an item still
// at -1 gets a budget of 0 and adds nothing to the overall bar.
int64_t DeleteRun::CountSteps(std::vector<TrashItem>& items) {
    int64_t total = 0;
    for (auto& item : items) total += CountSteps(item);
    return total;
}

DeleteReport DeleteRun::run(const std::vector<TrashItem>& items, DeleteRunObserver* observer) {
    DeleteReport report;
    int64_t overall = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        // Checked only between files, so a cancel during a file lets that file finish.
        if (cancel_.load()) {
            report.cancelled = true;
            break;
        }
        const TrashItem& item = items[i];
        // The file's own bar counts the blocks of the file as it is now.
        struct stat st {};
        const int64_t size = (::lstat(item.fullPath.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ? st.st_size : 0;
        const int64_t fileSteps = WipeSteps(size);
        // The overall bar may only receive the steps this item was counted with.
        const int64_t budget = WipeSteps(item.size);
        const int64_t overallStart = overall;
        if (observer) observer->prepareFile(i, item, fileSteps);
        int64_t fileDone = 0;
        WipeCallbacks cb;
        cb.blockWritten = [&](int, int64_t, const uint8_t*, size_t) {
            ++fileDone;
            if (overall - overallStart < budget) ++overall;
            // fileDone is capped at fileSteps for the file's bar, in case more blocks are written
            // than lstat saw.
            if (observer) observer->step(std::min(fileDone, fileSteps), overall);
        };
        WipeResult r = SecureWipeFile(item.fullPath, options_.allowHardLinked, cb);
        overall = overallStart + budget;  // a file that shrank still uses up its share
        if (r.deleted())
            report.deleted.push_back(i);
        else
            report.failures.push_back(DeleteFailure{item.fullPath, r.leftAs, r.outcome, r.error});
        if (observer) observer->nextFile(i, r);
    }
    // A cancel that came during the last file still marks the report, and the folders are removed
    // after a cancel as well.
    if (cancel_.load()) report.cancelled = true;
    report.foldersRemoved = RemoveEmptyDroppedFolders(options_.folders);
    return report;
}

// rmdir removes only an empty folder, so each folder is removed only when it is empty at its turn;
// a parent listed before its emptied subfolder stays. lstat skips links to folders.
std::vector<std::string> RemoveEmptyDroppedFolders(const std::vector<std::string>& folders) {
    std::vector<std::string> removed;
    for (const auto& folder : folders) {
        struct stat st {};
        if (folder.empty() || ::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        if (::rmdir(folder.c_str()) == 0) removed.push_back(folder);
    }
    return removed;
}

// ---- remaining time ----

namespace {

struct Hms {
    int64_t h, m, s;
};

Hms split(double days) {
    const int64_t ms = std::llround(days * 86400000.0);
    const int64_t secs = ms / 1000;
    return {secs / 3600, (secs / 60) % 60, secs % 60};
}

}  // namespace

void RemainingEstimate::UpdateEstimate(double now, int64_t position, int64_t maximum) {
    if (position > maximum) position = maximum;  // a bar past its end would turn the time negative
    const double elapsed = now - start_;
    // A linear projection, total time = elapsed x maximum / position. For example, 0.01 days
    // elapsed at 25 of 100 steps gives 0.04 - 0.01 = 0.03 days left. With no position yet the
    // result is 0.
    double remaining = position > 0 ? static_cast<double>(maximum) * elapsed / static_cast<double>(position) - elapsed : 0;
    if (remaining < 0) remaining = 0;
    int tolerance = 0;
    if (maximum > 0) {
        const int64_t q = position * 100 / maximum;
        // The share done decides how far a new estimate may rise above the last one and still be
        // ignored: 30 % under 5 % done, 15 % under 40 %, 5 % under 80 %, and none after that.
        tolerance = q < 5 ? 30 : q < 40 ? 15 : q < 80 ? 5 : 0;
    }
    // Only rises are damped; a lower estimate is always taken. At 20 % done, a rise from 0.010 to
    // 0.011 days (10 %) keeps 0.010.
    if (remaining > estimate_ && estimate_ > 0 && (remaining - estimate_) * 100 / estimate_ < tolerance) return;
    // A day or more is kept as whole days, without the finer rounding below.
    if (remaining >= 1.0) {
        estimate_ = std::nearbyint(remaining);
        return;
    }
    Hms t = split(remaining);
    if (t.h >= 24) t = {23, 59, 59};  // rounding of the milliseconds reached a whole day
    // The longer the time, the coarser it is rounded down: 2 h 37 m 12 s becomes 2 h 30 m, 1 h 23
    // m becomes 1 h 20 m, and 1 m 48 s becomes 1 m 45 s. Five seconds or less stay as they are.
    if (t.h >= 2) {
        t.m -= t.m % 15;
        t.s = 0;
    } else if (t.h == 1) {
        t.m -= t.m % 5;
        t.s = 0;
    } else if (t.m >= 2) {
        t.s = 0;
    } else if (t.m == 1) {
        t.s -= t.s % 5;
    } else if (t.s > 5) {
        t.s -= t.s % 5;
    }
    estimate_ = (static_cast<double>(t.h) * 3600 + static_cast<double>(t.m) * 60 + static_cast<double>(t.s)) / 86400.0;
}

std::string EstimateText(double e, const std::function<std::string(int)>& text) {
    // Days are truncated, so 2.9 days reads as 2 days.
    if (e >= 2.0) return std::to_string(static_cast<int64_t>(e)) + " " + text(txt::shared::Days);
    if (e >= 1.0) return "1 " + text(txt::shared::Day);
    const Hms t = split(e);
    if (t.h >= 2) return std::to_string(t.h) + " " + text(txt::shared::Hours) + ", " + std::to_string(t.m) + " " + text(txt::shared::Minutes);
    if (t.h == 1) return "1 " + text(txt::shared::Hour) + ", " + std::to_string(t.m) + " " + text(txt::shared::Minutes);
    if (t.m >= 2) return std::to_string(t.m) + " " + text(txt::shared::Minutes);
    if (t.m == 1) {
        std::string s = "1 " + text(txt::shared::Minute);
        if (t.s > 0) s += ", " + std::to_string(t.s) + " " + text(txt::shared::Seconds);
        return s;
    }
    // Under five seconds, only the almost-done text is shown.
    if (t.s >= 5) return std::to_string(t.s) + " " + text(txt::shared::Seconds);
    return text(txt::shared::AlmostDone);
}

std::string DeleteSummaryText(const DeleteReport& report, const std::function<std::string(int)>& text) {
    if (report.failures.empty()) return {};
    std::string s = text(txt::files::Summary);
    for (const auto& f : report.failures)
        s += "\n" + common::NotWipedLine(f.path, WipeResult{f.outcome, f.leftAs, f.error}, text);
    return s;
}

}  // namespace sablewarden::app
