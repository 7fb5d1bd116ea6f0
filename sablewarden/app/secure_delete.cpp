#include "app/secure_delete.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <vector>

#include "common/file_ops.h"
#include "core/file_io.h"
#include "core/random.h"

namespace sablewarden::app {

int64_t WipeBlocks(int64_t size) {
    if (size <= 0) return 0;
    return size / kWipeBlock + (size % kWipeBlock != 0 ? 1 : 0);
}

int64_t WipeSteps(int64_t size) { return kWipePasses * WipeBlocks(size); }

std::string RandomWipeName(const std::string& path) {
    const auto slash = path.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::string renamed = path;
    for (size_t i = nameStart; i < renamed.size(); ++i)
        if (renamed[i] != '.') renamed[i] = static_cast<char>('a' + core::randomBelow(26));
    return renamed;
}

bool HasOtherHardLinks(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1;
}

namespace {

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// One pass over the open file: read each block, write it back changed.
bool overwritePass(int fd, int pass, uint8_t value, std::vector<uint8_t>& buf, const WipeCallbacks& cb) {
    int64_t offset = 0;
    for (;;) {
        const ssize_t n = core::preadFull(fd, buf.data(), buf.size(), offset);
        if (n < 0) return false;
        if (n == 0) break;
        const size_t len = static_cast<size_t>(n);
        switch (pass) {
        case 1:
        case 4:
            for (size_t i = 0; i < len; ++i) buf[i] = static_cast<uint8_t>(~buf[i]);
            break;
        case 2:
            std::fill(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(len), value);
            break;
        default:
            core::randomBytes(buf.data(), len);
            break;
        }
        if (!core::pwriteFull(fd, buf.data(), len, offset)) return false;
        if (cb.blockWritten) cb.blockWritten(pass, offset, buf.data(), len);
        offset += n;
        if (len < buf.size()) break;
    }
    return ::fdatasync(fd) == 0;
}

}  // namespace

WipeResult SecureWipeFile(const std::string& path, bool allowHardLinked, const WipeCallbacks& cb) {
    WipeResult result;
    struct stat before {};
    if (::lstat(path.c_str(), &before) != 0) {
        result.outcome = WipeOutcome::Missing;
        return result;
    }
    if (S_ISLNK(before.st_mode)) {
        // The link goes; what it points to is not ours to touch.
        result.outcome = ::unlink(path.c_str()) == 0 ? WipeOutcome::LinkRemoved : WipeOutcome::RemoveFailed;
        if (result.outcome == WipeOutcome::RemoveFailed) result.leftAs = path;
        return result;
    }
    if (!S_ISREG(before.st_mode)) {
        result.outcome = WipeOutcome::NotRegular;
        return result;
    }
    if (before.st_nlink > 1 && !allowHardLinked) {
        result.outcome = WipeOutcome::HardLinked;
        return result;
    }
    // Clear the read-only state (the owner's write permission) first.
    if ((before.st_mode & S_IWUSR) == 0)
        ::fchmodat(AT_FDCWD, path.c_str(), (before.st_mode & 07777) | S_IWUSR, 0);
    core::UniqueFd fd = core::openFd(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK);
    struct stat opened {};
    if (!fd || ::fstat(fd.get(), &opened) != 0 || !sameFile(before, opened) || !S_ISREG(opened.st_mode)) {
        result.outcome = WipeOutcome::OpenFailed;
        return result;
    }
    std::vector<uint8_t> buf(static_cast<size_t>(kWipeBlock));
    const uint8_t value = static_cast<uint8_t>(core::randomBelow(256));
    for (int pass = 1; pass <= kWipePasses; ++pass) {
        if (!overwritePass(fd.get(), pass, value, buf, cb)) {
            result.outcome = WipeOutcome::OverwriteFailed;
            return result;
        }
        if (cb.passDone) cb.passDone(pass);
    }
    std::fill(buf.begin(), buf.end(), uint8_t{0});
    if (::ftruncate(fd.get(), 0) != 0 || ::fsync(fd.get()) != 0) {
        result.outcome = WipeOutcome::OverwriteFailed;
        return result;
    }
    fd.reset();
    if (cb.truncated) cb.truncated();

    std::string current = path;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string renamed = RandomWipeName(path);
        if (renamed == path) break;  // nothing but dots
        if (core::renameNoReplace(path, renamed)) {
            current = renamed;
            break;
        }
        if (errno != EEXIST) break;
    }
    if (::unlink(current.c_str()) == 0) {
        core::syncFolderOf(current);
        result.outcome = WipeOutcome::Deleted;
    } else {
        result.outcome = WipeOutcome::RemoveFailed;
        result.leftAs = current;
    }
    return result;
}

// ---- worker core ----

int64_t DeleteRun::CountSteps(std::vector<TrashItem>& items) {
    int64_t total = 0;
    for (auto& item : items) {
        if (item.size < 0) {
            struct stat st {};
            item.size = (::lstat(item.fullPath.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ? st.st_size : 0;
        }
        total += WipeSteps(item.size);
    }
    return total;
}

DeleteReport DeleteRun::run(const std::vector<TrashItem>& items, DeleteRunObserver* observer) {
    DeleteReport report;
    int64_t overall = 0;
    for (size_t i = 0; i < items.size(); ++i) {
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
            if (observer) observer->step(std::min(fileDone, fileSteps), overall);
        };
        WipeResult r = SecureWipeFile(item.fullPath, options_.allowHardLinked, cb);
        overall = overallStart + budget;  // a file that shrank still uses up its share
        if (r.deleted())
            report.deleted.push_back(i);
        else
            report.failures.push_back(DeleteFailure{item.fullPath, r.leftAs, r.outcome});
        if (observer) observer->nextFile(i, r);
    }
    if (cancel_.load()) report.cancelled = true;
    report.foldersRemoved = RemoveEmptyDroppedFolders(options_.folders);
    return report;
}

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
    double remaining = position > 0 ? static_cast<double>(maximum) * elapsed / static_cast<double>(position) - elapsed : 0;
    if (remaining < 0) remaining = 0;
    int tolerance = 0;
    if (maximum > 0) {
        const int64_t q = position * 100 / maximum;
        tolerance = q < 5 ? 30 : q < 40 ? 15 : q < 80 ? 5 : 0;
    }
    if (remaining > estimate_ && estimate_ > 0 && (remaining - estimate_) * 100 / estimate_ < tolerance) return;
    if (remaining >= 1.0) {
        estimate_ = std::nearbyint(remaining);
        return;
    }
    Hms t = split(remaining);
    if (t.h >= 24) t = {23, 59, 59};  // rounding of the milliseconds reached a whole day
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
    using namespace delete_text;
    if (e >= 2.0) return std::to_string(static_cast<int64_t>(e)) + " " + text(kDays);
    if (e >= 1.0) return "1 " + text(kDay);
    const Hms t = split(e);
    if (t.h >= 2) return std::to_string(t.h) + " " + text(kHours) + ", " + std::to_string(t.m) + " " + text(kMinutes);
    if (t.h == 1) return "1 " + text(kHour) + ", " + std::to_string(t.m) + " " + text(kMinutes);
    if (t.m >= 2) return std::to_string(t.m) + " " + text(kMinutes);
    if (t.m == 1) {
        std::string s = "1 " + text(kMinute);
        if (t.s > 0) s += ", " + std::to_string(t.s) + " " + text(kSeconds);
        return s;
    }
    if (t.s >= 5) return std::to_string(t.s) + " " + text(kSeconds);
    return text(kAlmostDone);
}

std::string DeleteSummaryText(const DeleteReport& report, const std::function<std::string(int)>& text) {
    using namespace delete_text;
    if (report.failures.empty()) return {};
    std::string s = text(kSummary);
    for (const auto& f : report.failures) {
        s += "\n";
        if (!f.leftAs.empty()) {
            s += f.leftAs + " (" + text(kLeftAs) + ")";
        } else {
            s += f.path + " (" + text(f.outcome == WipeOutcome::NotRegular ? kNotRegular : kNotWiped) + ")";
        }
    }
    return s;
}

}  // namespace sablewarden::app
