// Image files encrypted, decrypted and re-keyed sector by sector: the result checked
// against OpenSSL / nettle, the progress callbacks, in-place work and its failures.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/stream.h"
#include "frame.h"
#include "fsize_limit.h"
#include "disk_oracle.h"
#include "test_files.h"
#include "runs.h"
#include "temp_dir.h"

using namespace tessarin;
using oracle::Bytes;
namespace fs = std::filesystem;

// The tests' letter table: V: names a file in a test's folder.
namespace {

using test_files::randomData;
using test_files::writeFile;
// Path that the test resolver gives for V:. Only VolumeNamedByLetter sets it, and that test clears
// it again afterwards.
std::string gVolumeV;
// Accepts the letter in either case. Any other letter gets an empty path.
std::string testVolumeOfLetter(char letter) { return letter == 'V' || letter == 'v' ? gVolumeV : std::string(); }
}  // namespace

namespace {

// Rounds up to whole 512-byte sectors, the length every output is expected to have. For example,
// 700 and 1000 both become 1024, and 0 stays 0.
Bytes padded(Bytes b) {
    b.resize((b.size() + 511) / 512 * 512, 0);
    return b;
}

// Records every callback of a run.
struct Recorder {
    // The members are static, so the functions can be passed to setCallbacks as plain function
    // pointers. The events vector is shared by all tests, so SetUp clears it before each one.
    static inline std::vector<std::string> events;
    static void start(int32_t mode, int64_t total) { events.push_back("start " + std::to_string(mode) + " " + std::to_string(total)); }
    static void progress(int32_t p) { events.push_back(std::to_string(p)); }
    static void finish(bool failed) { events.push_back(failed ? "failed" : "done"); }
    // Access mode of every open descriptor on the given file, read from /proc.
    static inline std::string watched;
    static inline std::vector<int> accessModes;
    // Runs at the start callback, while the run still has its files open. It lists /proc/self/fd
    // and keeps only descriptors whose link resolves to the watched canonical path. For each of
    // those it reads the octal "flags:" field from fdinfo and masks it with O_ACCMODE.
    static void startAndInspect(int32_t mode, int64_t total) {
        start(mode, total);
        for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            if (fs::read_symlink(e.path(), ec) != fs::path(watched)) continue;
            std::ifstream info("/proc/self/fdinfo/" + e.path().filename().string());
            std::string key, value;
            while (info >> key >> value)
                if (key == "flags:") accessModes.push_back(std::stoi(value, nullptr, 8) & O_ACCMODE);
        }
    }
};

class FileRuns : public testing::Test {
protected:
    // Resets both recorders and reinstalls the default callbacks, because earlier tests may have
    // replaced them or left events behind.
    void SetUp() override {
        Recorder::events.clear();
        Recorder::accessModes.clear();
        setCallbacks({Recorder::start, Recorder::finish, Recorder::progress});
    }
    // Clears the callbacks so the static Recorder is not called after the fixture is gone.
    void TearDown() override { setCallbacks({}); }
    testing_support::TempDir dir;
};

}  // namespace

// The size is three 64 KiB chunks plus 1000 bytes, so the run crosses chunk boundaries and ends on
// a partial sector. oracle::image with false decrypts the output independently of the code under
// test.
TEST_F(FileRuns, EveryAlgorithmMatchesTheOracleSectorBySector) {
    const Bytes plain = randomData(3 * 65536 + 1000, 1);
    for (uint16_t alg : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(alg);
        const auto src = dir / "plain.img", img = dir / ("enc" + std::to_string(alg) + ".img");
        writeFile(src, plain);
        ASSERT_TRUE(cryptFile(true, src.c_str(), img.c_str(), alg, "image password"));
        const Bytes enc = core::readWholeFile(img);
        ASSERT_EQ(enc.size(), padded(plain).size());
        EXPECT_EQ(oracle::image(alg, oracle::key(alg, "image password"), enc, false), padded(plain));
        // Algorithm 0 leaves the data as it is, so only the other algorithms must differ from the
        // padded plaintext.
        if (alg) {
            EXPECT_NE(enc, padded(plain));
        }

        const auto back = dir / "back.img";
        ASSERT_TRUE(cryptFile(false, img.c_str(), back.c_str(), alg, "image password"));
        EXPECT_EQ(core::readWholeFile(back), padded(plain));
    }
}

TEST_F(FileRuns, PasswordIsCutAtItsZero) {
    const auto src = dir / "p.img", img = dir / "e.img";
    writeFile(src, randomData(512, 2));
    ASSERT_TRUE(cryptFile(true, src.c_str(), img.c_str(), 2, "abc"));
    EXPECT_EQ(oracle::image(2, oracle::key(2, "abc"), core::readWholeFile(img), false), randomData(512, 2));
}

// Progress is measured against the 1000-byte total, but 1024 padded bytes are written. That gives
// 102.4, which rounds to the reported 102.
TEST_F(FileRuns, ProgressOfThousandBytes) {
    const auto src = dir / "s", dst = dir / "d";
    writeFile(src, randomData(1000, 3));
    ASSERT_TRUE(cryptFile(true, src.c_str(), dst.c_str(), 2, "pw"));
    EXPECT_EQ(Recorder::events, (std::vector<std::string>{"start 0 1000", "102", "102", "done"}));
    EXPECT_EQ(fs::file_size(dst), 1024u);
}

// 131072 bytes is two 64 KiB chunks, so the first chunk reports 65536/131072 = 50 and the second
// reports 100. Mode 1 marks a decryption.
TEST_F(FileRuns, ProgressOfTwoChunks) {
    const auto src = dir / "s", dst = dir / "d";
    writeFile(src, randomData(131072, 4));
    ASSERT_TRUE(cryptFile(false, src.c_str(), dst.c_str(), 1, "pw"));
    EXPECT_EQ(Recorder::events, (std::vector<std::string>{"start 1 131072", "50", "100", "100", "100", "done"}));
}

// An empty source reports a total of 1, not 0, and its progress stays at 0. The destination starts
// with two stray bytes.
TEST_F(FileRuns, EmptySource) {
    const auto src = dir / "s", dst = dir / "d";
    writeFile(src, {});
    writeFile(dst, {9, 9});
    ASSERT_TRUE(cryptFile(true, src.c_str(), dst.c_str(), 3, "pw"));
    EXPECT_EQ(Recorder::events, (std::vector<std::string>{"start 0 1", "0", "0", "done"}));
}

TEST_F(FileRuns, PercentRoundsHalfToEven) {
    // Exact halves go to the even neighbour: 0.5 becomes 0, and both 1.5 and 2.5 become 2.
    EXPECT_EQ(roundPercent(1, 200), 0);   // 0.5
    EXPECT_EQ(roundPercent(3, 200), 2);   // 1.5
    EXPECT_EQ(roundPercent(5, 200), 2);   // 2.5
    EXPECT_EQ(roundPercent(2, 3), 67);
    // Multiplying 2^62 by 100 would not fit in 64 bits, yet the result must still be exactly 100.
    EXPECT_EQ(roundPercent(uint64_t{1} << 62, uint64_t{1} << 62), 100);
}

// A destination of 5000 bytes is truncated to the 1024 bytes of the padded 700-byte source.
TEST_F(FileRuns, LongerDestinationIsCut) {
    const auto src = dir / "s", dst = dir / "d";
    writeFile(src, randomData(700, 5));
    writeFile(dst, Bytes(5000, 0xEE));
    ASSERT_TRUE(cryptFile(true, src.c_str(), dst.c_str(), 2, "pw"));
    const Bytes out = core::readWholeFile(dst);
    ASSERT_EQ(out.size(), 1024u);
    EXPECT_EQ(oracle::image(2, oracle::key(2, "pw"), out, false), padded(randomData(700, 5)));
}

TEST_F(FileRuns, SourceIsOpenedReadOnly) {
    const auto src = dir / "s", dst = dir / "d";
    writeFile(src, randomData(512, 6));
    // The path is canonical because the /proc links resolve to canonical paths. Inspection then
    // sees exactly one descriptor on the source, and it must be read-only.
    Recorder::watched = fs::canonical(src).string();
    setCallbacks({Recorder::startAndInspect, Recorder::finish, Recorder::progress});
    ASSERT_TRUE(cryptFile(true, src.c_str(), dst.c_str(), 2, "pw"));
    ASSERT_EQ(Recorder::accessModes.size(), 1u);
    EXPECT_EQ(Recorder::accessModes[0], O_RDONLY);
}

// Source and destination are the same path. The 70000 bytes must come back padded to 70144 after
// both in-place passes.
TEST_F(FileRuns, InPlaceRoundTripKeepsPadding) {
    const auto img = dir / "in.img";
    const Bytes plain = randomData(70000, 7);
    writeFile(img, plain);
    ASSERT_TRUE(cryptFile(true, img.c_str(), img.c_str(), 4, "pw"));
    const Bytes enc = core::readWholeFile(img);
    EXPECT_EQ(oracle::image(4, oracle::key(4, "pw"), enc, false), padded(plain));
    ASSERT_TRUE(cryptFile(false, img.c_str(), img.c_str(), 4, "pw"));
    EXPECT_EQ(core::readWholeFile(img), padded(plain));
}

// The image is built by the oracle under "old" (true means encrypt). Mode 2 marks a re-key, whose
// total is the image length.
TEST_F(FileRuns, ChangePasswordReKeys) {
    const auto img = dir / "k.img";
    const Bytes plain = padded(randomData(140000, 8));
    for (uint16_t alg : {1, 2, 3, 4}) {
        SCOPED_TRACE(alg);
        writeFile(img, oracle::image(alg, oracle::key(alg, "old"), plain, true));
        Recorder::events.clear();
        ASSERT_TRUE(changePassword(img.c_str(), alg, "old", "new"));
        EXPECT_EQ(Recorder::events.front(), "start 2 " + std::to_string(plain.size()));
        EXPECT_EQ(oracle::image(alg, oracle::key(alg, "new"), core::readWholeFile(img), false), plain);
        const Bytes before = core::readWholeFile(img);
        // Re-keying to the same password must leave every byte unchanged.
        ASSERT_TRUE(changePassword(img.c_str(), alg, "new", "new"));
        EXPECT_EQ(core::readWholeFile(img), before);
    }
    // Algorithm 0 and a missing old or new password are refused.
    EXPECT_FALSE(changePassword(img.c_str(), 0, "a", "b"));
    EXPECT_FALSE(changePassword(img.c_str(), 2, nullptr, "b"));
    EXPECT_FALSE(changePassword(img.c_str(), 2, "a", nullptr));
}

TEST_F(FileRuns, FailedInPlaceRunPutsTheFileBack) {
    // Three whole chunks convert, then the last chunk must grow the file to a multiple of
    // 512, and the size limit refuses that write.
    const Bytes plain = randomData(3 * 65536 + 100, 9);
    const auto img = dir / "grow.img";
    for (int variant = 0; variant < 2; ++variant) {
        SCOPED_TRACE(variant);
        // Variant 0 encrypts in place. Variant 1 re-keys an image truncated to 3*65536+100 bytes.
        // In both cases the last chunk needs growth to 196864 bytes.
        const Bytes original = variant == 0 ? plain : oracle::image(2, oracle::key(2, "old"), padded(plain), true);
        Bytes start = original;
        if (variant == 1) start.resize(plain.size());  // a re-key of a file that is not whole sectors
        writeFile(img, start);
        Recorder::events.clear();
        bool ok;
        {
            // The limit lasts only for this block, so later reads of the file are not affected by
            // it.
            FileSizeLimit limit(start.size());
            ok = variant == 0 ? cryptFile(true, img.c_str(), img.c_str(), 2, "pw")
                              : changePassword(img.c_str(), 2, "old", "new");
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(Recorder::events.back(), "failed");
        EXPECT_EQ(lastErrorText().rfind("Write Error : ", 0), 0u) << lastErrorText();
        EXPECT_NE(lastErrorText().find("put back as it was"), std::string::npos) << lastErrorText();
        // After the failure the file must equal its starting bytes exactly, including the shorter
        // length in variant 1.
        EXPECT_EQ(core::readWholeFile(img), start);
    }
}

TEST_F(FileRuns, OpeningFailuresCallNothing) {
    const auto missing = dir / "missing.img";
    // errno is cleared so the message must come from the failed open itself, not from an earlier
    // error.
    errno = 0;
    EXPECT_FALSE(cryptFile(true, missing.c_str(), (dir / "d").c_str(), 2, "pw"));
    EXPECT_EQ(lastErrorText(), missing.string() + " " + strerrordesc_np(ENOENT));
    EXPECT_TRUE(Recorder::events.empty());
    // A failed source open must not create the destination.
    EXPECT_FALSE(fs::exists(dir / "d"));

    const auto src = dir / "s";
    writeFile(src, randomData(512, 10));
    // The missing folders make the destination open fail after the source has opened. Still no
    // callback may run.
    const auto badDest = dir / "no" / "such" / "folder";
    EXPECT_FALSE(cryptFile(true, src.c_str(), badDest.c_str(), 2, "pw"));
    EXPECT_EQ(lastErrorText(), badDest.string() + " " + strerrordesc_np(ENOENT));
    EXPECT_TRUE(Recorder::events.empty());
    // A drive letter that names no volume.
    EXPECT_FALSE(cryptFile(true, "Q:", (dir / "d").c_str(), 2, "pw"));
    EXPECT_EQ(lastErrorText().rfind("Q: ", 0), 0u);
}

// Refusals happen before any file is touched, so no destination appears and no events are
// recorded. Algorithm 7 is not accepted.
TEST_F(FileRuns, NoPasswordOrUnknownAlgorithmIsRefused) {
    const auto src = dir / "s", dst = dir / "d";
    const Bytes plain = randomData(600, 11);
    writeFile(src, plain);
    EXPECT_FALSE(cryptFile(true, src.c_str(), dst.c_str(), 2, nullptr));
    EXPECT_FALSE(cryptFile(true, src.c_str(), dst.c_str(), 7, "pw"));
    EXPECT_FALSE(cryptFile(false, src.c_str(), dst.c_str(), 1, nullptr));
    EXPECT_FALSE(fs::exists(dst));
    EXPECT_TRUE(Recorder::events.empty());
    // Algorithm 0 copies, padded to whole sectors.
    EXPECT_TRUE(cryptFile(true, src.c_str(), dst.c_str(), 0, nullptr));
    EXPECT_EQ(core::readWholeFile(dst), padded(plain));
}

// A new output holds an image or decrypted data: it is made for its owner only, like an
// image, whatever the process's umask lets through.
TEST_F(FileRuns, NewOutputsAreForTheOwnerOnly) {
    const auto src = dir / "s", enc = dir / "e", dec = dir / "d";
    writeFile(src, randomData(4096, 14));
    // A 022 umask alone would leave new files at 0644. The old mask is restored before the
    // asserts, so a failure cannot leak the changed umask into later tests.
    const mode_t old = ::umask(022);
    const bool encrypted = cryptFile(true, src.c_str(), enc.c_str(), 2, "pw");
    const bool decrypted = cryptFile(false, enc.c_str(), dec.c_str(), 2, "pw");
    ::umask(old);
    ASSERT_TRUE(encrypted && decrypted) << lastErrorText();
    for (const auto& p : {enc, dec}) {
        struct stat st {};
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        // Only the permission bits are compared.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << p;
    }
    EXPECT_EQ(core::readWholeFile(dec), randomData(4096, 14));
}

TEST_F(FileRuns, NoCallbacksWorkTheSame) {
    // With no callbacks installed the result must still match the oracle.
    setCallbacks({});
    const auto src = dir / "s", dst = dir / "d";
    writeFile(src, randomData(2000, 12));
    ASSERT_TRUE(cryptFile(true, src.c_str(), dst.c_str(), 1, "pw"));
    EXPECT_EQ(oracle::image(1, oracle::key(1, "pw"), core::readWholeFile(dst), false), padded(randomData(2000, 12)));
}

TEST_F(FileRuns, VolumeNamedByLetter) {
    const auto vol = dir / "volume.bin";
    const Bytes plain = randomData(8192, 13);
    writeFile(vol, plain);
    gVolumeV = vol.string();
    setVolumeResolver(testVolumeOfLetter);
    // "V:" as both source and destination encrypts the volume file in place. The total reported is
    // its 8192 bytes.
    ASSERT_TRUE(cryptFile(true, "V:", "V:", 3, "vol pw"));
    EXPECT_EQ(Recorder::events.front(), "start 0 8192");
    EXPECT_EQ(oracle::image(3, oracle::key(3, "vol pw"), core::readWholeFile(vol), false), plain);
    const auto out = dir / "out.img";
    // The lowercase letter resolves to the same volume.
    ASSERT_TRUE(cryptFile(false, "v:", out.c_str(), 3, "vol pw"));
    EXPECT_EQ(core::readWholeFile(out), plain);
    gVolumeV.clear();
    // Without a resolver no letter names a volume.
    setVolumeResolver(nullptr);
    EXPECT_FALSE(cryptFile(false, "v:", out.c_str(), 3, "vol pw"));
    EXPECT_EQ(lastErrorText(), std::string("v: ") + strerrordesc_np(ENODEV));
}

TEST_F(FileRuns, TotalAboveFourGigabytes) {
    const auto big = dir / "big.img", dst = dir / "d";
    // 5 GiB plus 3 bytes, a total that does not fit in 32 bits. It must reach the start callback
    // unchanged.
    const int64_t size = (int64_t{5} << 30) + 3;
    {
        const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        // ftruncate extends the file without writing data, so the test does not need 5 GiB of
        // disk.
        ASSERT_EQ(::ftruncate(fd, size), 0);  // sparse
        ::close(fd);
    }
    {
        FileSizeLimit limit(0);  // the first write fails, so the run stops at once
        EXPECT_FALSE(cryptFile(true, big.c_str(), dst.c_str(), 2, "pw"));
    }
    // At least three events are expected: start, at least one more, and the final "failed".
    ASSERT_GE(Recorder::events.size(), 3u);
    EXPECT_EQ(Recorder::events.front(), "start 0 " + std::to_string(size));
    EXPECT_EQ(Recorder::events.back(), "failed");
    EXPECT_EQ(lastErrorText().rfind("Write Error : ", 0), 0u);
}

// Exactly two events are expected, start and failed. No progress is reported before the read
// error.
TEST_F(FileRuns, ReadErrorEndsTheRun) {
    // A folder opens for reading but cannot be read: the run starts and then fails.
    const auto folder = dir / "folder";
    fs::create_directory(folder);
    const auto dst = dir / "d";
    EXPECT_FALSE(cryptFile(true, folder.c_str(), dst.c_str(), 2, "pw"));
    ASSERT_EQ(Recorder::events.size(), 2u);
    EXPECT_EQ(Recorder::events.front().rfind("start 0 ", 0), 0u);
    EXPECT_EQ(Recorder::events.back(), "failed");
    EXPECT_EQ(lastErrorText(), std::string("Read error : ") + strerrordesc_np(EISDIR));
}
