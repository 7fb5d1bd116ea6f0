// Secure delete: the bytes of each of its four passes as written and as read back between
// passes, links and special files, the worker's steps and cancel, the folder removal, the
// summary, and the remaining-time estimate with a clock of the test's own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "app/secure_delete.h"

using namespace sablewarden::app;
namespace fs = std::filesystem;

namespace {

// Each instance makes its own empty folder under the system temp folder. The name joins the
// process id to a counter, so two Dirs in one test, such as d and outside, never share a path.
class Dir {
public:
    Dir() {
        // remove_all runs before create_directories, so an earlier run with the same process id
        // cannot leave old entries in the new folder.
        path_ = fs::temp_directory_path() / ("sdel-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~Dir() {
        std::error_code ec;
        // Adds owner rwx to the folder itself before removal, so remove_all can list and unlink
        // its entries. The error_code overloads keep the destructor from throwing when the folder
        // is already gone.
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    // Creates any folders the name implies, such as "drop/sub/f0", and returns the full path. The
    // ofstream is a temporary, so it is flushed and closed at the end of the statement and the
    // file is complete before the path is used.
    std::string file(const std::string& name, const std::vector<uint8_t>& data) const {
        const fs::path p = path_ / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        return p.string();
    }

private:
    // Shared by every Dir and bumped on each construction; together with the pid it keeps folder
    // names unique within a process.
    static inline int counter_ = 0;
    fs::path path_;
};

// Fills the buffer with reproducible pseudo-random bytes: the same seed always gives the same
// bytes, and each byte keeps the low 8 bits of one 32-bit draw. Tests rebuild or compare originals
// this way.
std::vector<uint8_t> pattern(size_t n, uint32_t seed) {
    std::mt19937 g(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(g());
    return v;
}

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty vector.
std::vector<uint8_t> readAll(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Counts only the direct entries of d, without recursing. After a wipe, 0 shows that no file was
// left behind under any name.
size_t entriesIn(const fs::path& d) { return static_cast<size_t>(std::distance(fs::directory_iterator(d), fs::directory_iterator())); }

}  // namespace

// A file's blocks are its size divided by 65536 and rounded up; zero and negative sizes give 0.
// For example, 65537 gives 2, and 5 GiB gives 5·2^30/2^16 = 81920. Steps are four per block, one
// for each pass.
TEST(SecureDelete, BlockCounts) {
    struct Case {
        int64_t size, blocks;
    } cases[] = {{-1, 0}, {0, 0}, {1, 1}, {65535, 1}, {65536, 1}, {65537, 2}, {5LL << 30, 81920}, {(5LL << 30) + 1, 81921}};
    for (const auto& c : cases) {
        EXPECT_EQ(WipeBlocks(c.size), c.blocks) << c.size;
        EXPECT_EQ(WipeSteps(c.size), 4 * c.blocks) << c.size;
    }
}

// Every pass as written and as read back from the disk before the next one.
TEST(SecureDelete, FourPassPatternsThroughRecordingLayer) {
    // The sizes are empty, one byte, exactly one block, and two full blocks plus 17 bytes (three
    // blocks, the last one partial).
    for (size_t size : {size_t{0}, size_t{1}, size_t{65536}, size_t{65536 * 2 + 17}}) {
        Dir d;
        const auto original = pattern(size, 7);
        const std::string path = d.file("report.final.doc", original);
        std::map<int, std::vector<uint8_t>> written, onDisk;
        std::map<int, int> blocks;
        bool truncatedSeen = false;
        WipeCallbacks cb;
        // Within a pass, blocks must arrive in order: each offset equals the bytes gathered so
        // far, so the concatenation is the whole pass.
        cb.blockWritten = [&](int pass, int64_t offset, const uint8_t* data, size_t n) {
            auto& w = written[pass];
            EXPECT_EQ(static_cast<size_t>(offset), w.size());
            w.insert(w.end(), data, data + n);
            ++blocks[pass];
        };
        // Reading the file after each pass shows that the pass's bytes were already in the file
        // before the next pass began.
        cb.passDone = [&](int pass) { onDisk[pass] = readAll(path); };
        // The truncated callback must come while the file still exists under its path and has
        // length 0; fs::file_size would throw if the file were already gone.
        cb.truncated = [&] {
            truncatedSeen = true;
            EXPECT_EQ(fs::file_size(path), 0u);
        };
        const WipeResult r = SecureWipeFile(path, false, cb);
        EXPECT_EQ(r.outcome, WipeOutcome::Deleted) << size;
        EXPECT_TRUE(truncatedSeen);
        for (int pass = 1; pass <= 4; ++pass) {
            // Every pass writes exactly WipeBlocks(size) blocks. For an empty file that is 0, and
            // the pass still reports nothing written.
            EXPECT_EQ(blocks[pass], WipeBlocks(static_cast<int64_t>(size))) << pass;
            EXPECT_EQ(written[pass].size(), size);
            EXPECT_EQ(onDisk[pass], written[pass]) << "pass " << pass << " did not reach the file";
        }
        // Pass 1 is the bitwise complement of the original (0x5A becomes 0xA5). Pass 2 repeats one
        // byte value, pass 3 is random, and pass 4 is the complement of pass 3.
        const auto& p1 = written[1];
        const auto& p2 = written[2];
        const auto& p3 = written[3];
        const auto& p4 = written[4];
        for (size_t i = 0; i < size; ++i) {
            ASSERT_EQ(p1[i], static_cast<uint8_t>(~original[i])) << i;
            ASSERT_EQ(p2[i], p2[0]) << i;
            ASSERT_EQ(p4[i], static_cast<uint8_t>(~p3[i])) << i;
        }
        // Only sizes above 1000 bytes are checked, because a small sample cannot show more than
        // 200 of the 256 byte values. A constant pass, or a copy of pass 1 or of the original,
        // would fail here.
        if (size > 1000) {
            // Random bytes: no single value dominates, and they are not the earlier passes.
            std::map<uint8_t, int> counts;
            for (auto b : p3) ++counts[b];
            EXPECT_GT(counts.size(), 200u);
            EXPECT_NE(p3, p1);
            EXPECT_NE(p3, original);
        }
        EXPECT_EQ(entriesIn(d.path()), 0u) << "a file was left under some name";
    }
}

// The file is made read-only (0444), yet the wipe must still overwrite and delete it, so
// SecureWipeFile has to obtain write access by itself.
TEST(SecureDelete, ReadOnlyFileIsWiped) {
    Dir d;
    const std::string p = d.file("ro.txt", pattern(1000, 1));
    ::chmod(p.c_str(), 0444);
    EXPECT_EQ(SecureWipeFile(p).outcome, WipeOutcome::Deleted);
    EXPECT_EQ(entriesIn(d.path()), 0u);
}

// The open flags of this process's descriptor of path (-1 when none is open).
static long openFlagsOf(const fs::path& path) {
    // Scans this process's descriptor links in /proc and returns the flags of the first descriptor
    // that points at path. Linux only.
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        // Uses the error_code overload, so a descriptor that closes during the scan gives an empty
        // path and is skipped instead of throwing.
        if (fs::read_symlink(e.path(), ec) != path) continue;
        std::ifstream info("/proc/self/fdinfo/" + e.path().filename().string());
        std::string key;
        while (info >> key) {
            if (key == "flags:") {
                std::string octal;
                info >> octal;
                // The flags field in fdinfo is written in octal, so it is parsed in base 8.
                return std::stol(octal, nullptr, 8);
            }
        }
    }
    return -1;
}

// Every block reaches the disk before it is reported: the progress and the time left of
// the page count what was written through, not what the cache took in.
TEST(SecureDelete, EveryBlockIsWrittenThroughBeforeItIsReported) {
    // The file has 3·65536+10 bytes, which is four blocks. Four passes of four blocks give the 16
    // callbacks counted below, and each one must find the file open with O_DSYNC.
    Dir d;
    const std::string path = d.file("big.bin", pattern(3 * 65536 + 10, 9));
    WipeCallbacks cb;
    int blocks = 0, synced = 0;
    cb.blockWritten = [&](int, int64_t, const uint8_t*, size_t) {
        ++blocks;
        const long flags = openFlagsOf(path);
        // Testing all the O_DSYNC bits also accepts O_SYNC, which includes them on Linux. A result
        // of -1 (no descriptor open to path during the callback) counts as not synced.
        if (flags != -1 && (flags & O_DSYNC) == O_DSYNC) ++synced;
    };
    EXPECT_TRUE(SecureWipeFile(path, false, cb).deleted());
    EXPECT_EQ(blocks, 4 * 4);
    EXPECT_EQ(synced, blocks);
}

TEST(SecureDelete, LinksAndSpecialFiles) {
    Dir d;
    Dir outside;
    const auto content = pattern(5000, 3);
    const std::string target = outside.file("target.bin", content);
    const fs::path link = d.path() / "link";
    // The target lies in a separate Dir, so only the link is inside d, and the target's bytes can
    // be compared afterwards.
    fs::create_symlink(target, link);
    EXPECT_EQ(SecureWipeFile(link.string()).outcome, WipeOutcome::LinkRemoved);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    EXPECT_EQ(readAll(target), content) << "the link's target was touched";

    // A file with a second name: left alone unless allowed.
    const std::string first = d.file("first.bin", content);
    const fs::path second = d.path() / "second.bin";
    // After this, the file has two names that share one content.
    fs::create_hard_link(first, second);
    const WipeResult refused = SecureWipeFile(first);
    EXPECT_EQ(refused.outcome, WipeOutcome::HardLinked);
    EXPECT_FALSE(refused.deleted());
    EXPECT_EQ(readAll(first), content);
    EXPECT_EQ(readAll(second.string()), content);
    // The second argument true allows a file with several names. The shared content is overwritten
    // and cut to zero, so only the name first goes and second stays, now empty.
    EXPECT_EQ(SecureWipeFile(first, true).outcome, WipeOutcome::Deleted);
    EXPECT_FALSE(fs::exists(first));
    EXPECT_EQ(fs::file_size(second), 0u) << "the shared contents are overwritten and cut";

    // A FIFO never blocks the wipe and stays.
    const fs::path fifo = d.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for writing waits for a reader. Getting NotRegular back here shows the FIFO
    // is turned away without such a wait, and the FIFO itself stays.
    EXPECT_EQ(SecureWipeFile(fifo.string()).outcome, WipeOutcome::NotRegular);
    EXPECT_TRUE(fs::is_fifo(fifo));
    // A path that does not exist gives Missing.
    EXPECT_EQ(SecureWipeFile((d.path() / "none").string()).outcome, WipeOutcome::Missing);
}

// The test's text callback prints each id, so the expected string shows which text each outcome
// gets. The header line comes first, then one line per failure.
TEST(SecureDelete, SummaryNamesEachFileWithItsReason) {
    DeleteReport report;
    report.failures.push_back({"/a/b.txt", "/a/x.qzm", WipeOutcome::RemoveFailed});
    report.failures.push_back({"/a/c.txt", "", WipeOutcome::OpenFailed});
    report.failures.push_back({"/a/d.txt", "", WipeOutcome::HardLinked});
    report.failures.push_back({"/a/fifo", "", WipeOutcome::NotRegular});
    const auto text = DeleteSummaryText(report, [](int id) { return "T" + std::to_string(id); });
    // The RemoveFailed entry is listed under its second path, and the other entries under their
    // first path.
    EXPECT_EQ(text, "T2912\n/a/x.qzm (T2913)\n/a/c.txt (T2914)\n/a/d.txt (T2916)\n/a/fifo (T2915)");
    // A report with no failures gives an empty string, not even the header.
    EXPECT_EQ(DeleteSummaryText(DeleteReport{}, [](int) { return std::string("x"); }), "");
}

namespace {

// Observer that checks the run's invariants as it goes: a file's progress never exceeds the step
// count announced for that file, and the overall position never decreases. onNext lets a test act
// between files.
struct Recorder : DeleteRunObserver {
    std::vector<size_t> prepared;
    std::vector<int64_t> fileMax;
    int64_t lastOverall = 0, steps = 0, maxOverall = 0;
    int64_t fileDoneMaxOverMax = 0;
    std::function<void(size_t)> onNext;
    void prepareFile(size_t i, const TrashItem&, int64_t fileSteps) override {
        prepared.push_back(i);
        fileMax.push_back(fileSteps);
    }
    void step(int64_t fileDone, int64_t overall) override {
        ++steps;
        // fileMax.back() is the count from the most recent prepareFile, so steps for a file must
        // come after that file has been prepared.
        EXPECT_LE(fileDone, fileMax.back());
        EXPECT_GE(overall, lastOverall);
        lastOverall = overall;
        maxOverall = std::max(maxOverall, overall);
    }
    void nextFile(size_t i, const WipeResult&) override {
        if (onNext) onNext(i);
    }
};

}  // namespace

TEST(DeleteRunCore, StepsCancelAndFolders) {
    Dir d;
    std::vector<TrashItem> items;
    // File i holds 65536·i+3 bytes, which is i+1 blocks, so the five files have 1 to 5 blocks. The
    // size field is -1, yet CountSteps gives 60, so its count does not rest on that field alone.
    for (int i = 0; i < 5; ++i) items.push_back({d.file("drop/sub/f" + std::to_string(i), pattern(65536 * size_t(i) + 3, uint32_t(i))), -1});
    const int64_t total = DeleteRun::CountSteps(items);
    EXPECT_EQ(total, 4 * (1 + 2 + 3 + 4 + 5));
    {
        // Cancel during the third file: it finishes, the rest stay.
        DeleteRun run({false, {(d.path() / "drop/sub").string(), (d.path() / "drop").string()}});
        Recorder rec;
        // Cancelling from nextFile after index 2 lets the third file finish; the check that
        // follows keeps files 3 and 4 from ever being prepared.
        rec.onNext = [&](size_t i) {
            if (i == 2) run.cancel();
        };
        rec.prepared.clear();
        const DeleteReport report = run.run(items, &rec);
        EXPECT_TRUE(report.cancelled);
        EXPECT_EQ(report.deleted, (std::vector<size_t>{0, 1, 2}));
        EXPECT_EQ(rec.prepared.size(), 3u);
        // 4·(1+2+3) = 24: one step for each block of each pass of the three wiped files.
        EXPECT_EQ(rec.steps, 4 * (1 + 2 + 3));
        // f3 and f4 are still inside drop/sub, so neither folder is empty and neither is removed.
        EXPECT_TRUE(report.foldersRemoved.empty()) << "folders still hold files";
        EXPECT_TRUE(fs::exists(items[3].fullPath));
    }
    {
        // The rest: all gone, the emptied folders removed, newest first.
        std::vector<TrashItem> rest(items.begin() + 3, items.end());
        // A size counted too small must not let the overall bar pass its maximum.
        rest[0].size = 1;
        // The bound comes from the sizes the items carry, not from the files. f3 really holds four
        // blocks but counts as one here, so the reported overall position must stay within the
        // counted total even while more blocks are written.
        const int64_t max = 4 * WipeBlocks(1) + WipeSteps(rest[1].size);
        DeleteRun run({false, {(d.path() / "drop/sub").string(), (d.path() / "drop").string(), (d.path() / "elsewhere").string()}});
        // elsewhere contains kept, so it is not empty; it is on the list to show that only empty
        // folders are removed.
        fs::create_directories(d.path() / "elsewhere/kept");
        Recorder rec;
        const DeleteReport report = run.run(rest, &rec);
        EXPECT_FALSE(report.cancelled);
        EXPECT_TRUE(report.failures.empty());
        EXPECT_LE(rec.maxOverall, max);
        // The removal follows the order of the list: drop/sub goes first, and only then is drop
        // empty.
        EXPECT_EQ(report.foldersRemoved, (std::vector<std::string>{(d.path() / "drop/sub").string(), (d.path() / "drop").string()}));
        EXPECT_TRUE(fs::exists(d.path() / "elsewhere/kept")) << "a folder that is not empty stays";
    }
}

// A link to an empty folder is neither removed nor followed, and its target survives. A folder
// that does not exist is skipped without error. Neither counts as removed.
TEST(DeleteRunCore, FolderRemovalNeverFollowsLinks) {
    Dir d;
    Dir outside;
    fs::create_directories(outside.path() / "empty");
    fs::create_directory_symlink(outside.path() / "empty", d.path() / "link");
    const auto removed = RemoveEmptyDroppedFolders({(d.path() / "link").string(), (d.path() / "missing").string()});
    EXPECT_TRUE(removed.empty());
    EXPECT_TRUE(fs::exists(outside.path() / "empty"));
    EXPECT_TRUE(fs::is_symlink(d.path() / "link"));
}

// ---- the estimate, with times in days from the test's clock ----

namespace {
// One second expressed in days, since the estimate's times are in days. For example, 15 minutes is
// 900·kSec.
constexpr double kSec = 1.0 / 86400.0;
// Maps the text ids that EstimateText asks for to words. at() throws for an id not listed, so an
// unexpected id fails the test.
std::string texts(int id) {
    static const std::map<int, std::string> t = {{316, "days"}, {317, "day"}, {318, "hours"}, {319, "hour"},
                                                 {320, "minutes"}, {321, "minute"}, {322, "seconds"}, {323, "almost"}};
    return t.at(id);
}
}  // namespace

// The remaining time is elapsed·(max−pos)/pos. For example, 900 s at 10 of 100 gives 900·90/10 =
// 8100 s, which is 2:15. Above an hour it drops to a multiple of 15 minutes (6390 s becomes 1:45).
// 3:09 drops to whole minutes, while 1:39 drops to a multiple of 5 s. Days round to whole days in
// the estimate (2.6 becomes 3).
TEST(Estimate, FromElapsedTimeAndPosition) {
    struct Case {
        double elapsedSec;
        int64_t pos, max;
        const char* text;
        double estimateSec;  // < 0: whole days, checked by text only
    } cases[] = {
        {15 * 60, 10, 100, "2 hours, 15 minutes", 2 * 3600 + 15 * 60},   // the example
        {15 * 60, 11, 100, "2 hours, 0 minutes", 2 * 3600},              // 2:01:49 -> 2:00
        {600, 10, 100, "1 hour, 30 minutes", 5400},                      // 1:30
        {700, 10, 100, "1 hour, 45 minutes", 6300},                      // 1:45 exactly
        {710, 10, 100, "1 hour, 45 minutes", 6300},                      // 1:46:30 -> 1:45
        {20, 10, 100, "3 minutes", 180},                                 // 3:00
        {21, 10, 100, "3 minutes", 180},                                 // 3:09 -> 3:00
        {10, 10, 100, "1 minute, 30 seconds", 90},                       // 1:30
        {11, 10, 100, "1 minute, 35 seconds", 95},                       // 1:39 -> 1:35
        {7, 10, 60, "35 seconds", 35},                                   // 35
        {2, 50, 100, "almost", 2},                                       // 2 s
        {6, 50, 100, "5 seconds", 5},                                    // 6 s: above 5, down to a multiple of 5
        {86400 * 2.6, 50, 100, "3 days", -1},                            // 2.6 days -> 3
        {86400 * 1.2, 50, 100, "1 day", -1},
        {30, 0, 100, "almost", 0},                                       // no position yet
        {30, 120, 100, "almost", 0},                                     // past the end: never negative
    };
    for (const auto& c : cases) {
        RemainingEstimate e;
        // The clock starts at an arbitrary 1000 days; only the difference between start and update
        // matters.
        e.start(1000.0);
        e.UpdateEstimate(1000.0 + c.elapsedSec * kSec, c.pos, c.max);
        EXPECT_GE(e.estimate(), 0.0);
        EXPECT_EQ(EstimateText(e.estimate(), texts), c.text) << c.elapsedSec << " " << c.pos;
        if (c.estimateSec >= 0) {
            // Compared in seconds to within a millisecond, which absorbs floating-point error from
            // the conversion to days.
            EXPECT_NEAR(e.estimate() / kSec, c.estimateSec, 1e-3) << c.elapsedSec;
        }
    }
}

// An increase is accepted only if it is larger than a tolerance that shrinks as progress grows: 30
// % at 4 %, 15 % at 20 %, 5 % at 50 %, none at 90 %. A decrease is always accepted.
TEST(Estimate, SmallIncreasesAreIgnoredByProgress) {
    struct Case {
        int64_t pos;           // position of the second update (max 1000)
        double growth;         // remaining of the second update / first estimate
        bool kept;
    } cases[] = {
        {40, 1.29, true},     // Q 4: 30 % tolerance
        {40, 1.31, false},
        {200, 1.14, true},    // Q 20: 15 %
        {200, 1.16, false},
        {500, 1.04, true},    // Q 50: 5 %
        {500, 1.10, false},
        {900, 1.07, false},   // Q 90: none
        {500, 0.50, false},   // decreases always count
    };
    for (const auto& c : cases) {
        RemainingEstimate e;
        e.start(0);
        // First: 10 of 1000 after 10 s -> 990 s remaining -> 16 minutes.
        e.UpdateEstimate(10 * kSec, 10, 1000);
        const double first = e.estimate();
        // The first update gives 10·990/10 = 990 s remaining, dropped to whole minutes: 990 − 30 =
        // 960 s, which is 16 minutes.
        ASSERT_NEAR(first / kSec, 990 - 990 % 60, 1e-3);
        // Choose the elapsed time so that remaining = growth x first.
        const double remaining = c.growth * first;
        // Solves remaining = elapsed·(1000−pos)/pos for elapsed. For example, at pos 40 and growth
        // 1.29, remaining is 1238.4 s and elapsed is 1238.4·40/960 = 51.6 s, still in days like
        // first.
        const double elapsed = remaining * static_cast<double>(c.pos) / static_cast<double>(1000 - c.pos);
        e.UpdateEstimate(elapsed, c.pos, 1000);
        if (c.kept)
            EXPECT_DOUBLE_EQ(e.estimate(), first) << c.pos << " " << c.growth;
        else
            EXPECT_NE(e.estimate(), first) << c.pos << " " << c.growth;
    }
}

// Below 5 s the text is "almost". Minutes show seconds only when those are nonzero (60 gives "1
// minute", 65 gives "1 minute, 5 seconds"). Hours always show minutes, even 0. Days drop to whole
// days in the text, so 2.9 days reads "2 days".
TEST(Estimate, TextForms) {
    struct Case {
        double sec;
        const char* text;
    } cases[] = {{0, "almost"}, {4, "almost"}, {5, "5 seconds"}, {59, "59 seconds"}, {60, "1 minute"},
                 {65, "1 minute, 5 seconds"}, {120, "2 minutes"}, {3600, "1 hour, 0 minutes"},
                 {7200 + 900, "2 hours, 15 minutes"}, {86400, "1 day"}, {86400 * 2.9, "2 days"}};
    for (const auto& c : cases) EXPECT_EQ(EstimateText(c.sec * kSec, texts), c.text) << c.sec;
}
