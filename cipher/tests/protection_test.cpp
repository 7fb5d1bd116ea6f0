// Coder base: chain links, the stream, file, text and buffer drivers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "cipher/blowfish.h"
#include "cipher/hash_md4.h"
#include "cipher/protection.h"
#include "cipher/string_format.h"
#include "oracle_suite.h"
#include "temp_dir.h"
#include "test_util.h"

using namespace cipher;
using namespace cipher_test;

namespace {

// Records the driver's calls; XORs encoded data with 0x01 so that writes are visible.
class Recorder : public TProtection {
public:
    using TProtection::TProtection;
    std::vector<std::string> log;
    void BeginAction(TCoderAction a) override {
        log.push_back("begin " + std::to_string(a));
        TProtection::BeginAction(a);
    }
    void EndAction(TCoderAction a) override {
        log.push_back("end " + std::to_string(a));
        TProtection::EndAction(a);
    }
    void ProcessChunk(uint8_t* b, size_t n, TCoderAction a) override {
        log.push_back("chunk " + std::to_string(n));
        if (a != caCalc)
            for (size_t i = 0; i < n; ++i) b[i] ^= 1;
        TProtection::ProcessChunk(b, n, a);
    }
};

// A stream whose writes stop after a limit, as on a full disk.
class FullDiskStream : public core::Stream {
public:
    explicit FullDiskStream(size_t limit) : limit_(limit) {}
    int64_t size() const override { return inner_.size(); }
    int64_t position() const override { return inner_.position(); }
    int64_t seek(int64_t o, core::SeekOrigin w) override { return inner_.seek(o, w); }
    size_t read(void* b, size_t n) override { return inner_.read(b, n); }
    size_t write(const void* b, size_t n) override {
        const size_t room = inner_.size() >= int64_t(limit_) ? 0 : std::min(n, limit_ - size_t(inner_.size()));
        return inner_.write(b, room);
    }
    void setSize(int64_t s) override { inner_.setSize(s); }

private:
    core::MemoryStream inner_;
    size_t limit_;
};

struct ProgressLog {
    std::vector<std::pair<int64_t, int64_t>> calls;
    ProgressHookScope scope{[this](TProtection*, int64_t c, int64_t m) { calls.emplace_back(c, m); }};
};

}  // namespace

TEST(Protection, StreamIsProcessedInChunksWithProgress) {
    auto r = std::make_shared<Recorder>();
    ProgressLog progress;
    auto src = memoryOf(patternBytes(10000));
    r->ProcessStream(&src, nullptr, -1, caEncode);
    EXPECT_EQ(r->log, (std::vector<std::string>{"begin 0", "chunk 4096", "chunk 4096", "chunk 1808", "end 0"}));
    EXPECT_EQ(progress.calls, (std::vector<std::pair<int64_t, int64_t>>{
                                  {0, 10000}, {4096, 10000}, {8192, 10000}, {10000, 10000}, {0, 0}}));
    // In place (no destination): every byte was transformed where it lay.
    std::string expected = patternBytes(10000);
    for (auto& c : expected) c ^= 1;
    EXPECT_TRUE(streamBytes(src) == expected);
}

TEST(Protection, ZeroSizeAndNegativeSizeAndNoSource) {
    auto r = std::make_shared<Recorder>();
    {
        ProgressLog progress;
        auto src = memoryOf("abcdef");
        core::MemoryStream dst;
        r->ProcessStream(&src, &dst, 0, caEncode);
        EXPECT_EQ(r->log, (std::vector<std::string>{"begin 0", "end 0"}));
        EXPECT_EQ(progress.calls, (std::vector<std::pair<int64_t, int64_t>>{{0, 0}, {0, 0}}));
        EXPECT_EQ(dst.size(), 0);
    }
    r->log.clear();
    {
        auto src = memoryOf("abcdef");
        src.seek(4);
        core::MemoryStream dst;
        r->ProcessStream(&src, &dst, -1, caEncode);
        EXPECT_EQ(streamBytes(dst), "`cbedg");
    }
    r->log.clear();
    r->ProcessStream(nullptr, nullptr, 10, caEncode);
    EXPECT_TRUE(r->log.empty());
}

TEST(Protection, SourceEndingEarlyStopsWithoutError) {
    auto r = std::make_shared<Recorder>();
    ProgressLog progress;
    auto src = memoryOf(patternBytes(5000));
    core::MemoryStream dst;
    r->ProcessStream(&src, &dst, 9000, caEncode);
    EXPECT_EQ(dst.size(), 5000);
    EXPECT_EQ(progress.calls.back(), (std::pair<int64_t, int64_t>{0, 0}));
    EXPECT_EQ(progress.calls[progress.calls.size() - 2], (std::pair<int64_t, int64_t>{5000, 9000}));
}

TEST(Protection, ShortWriteIsAnErrorAndStillEndsTheAction) {
    auto r = std::make_shared<Recorder>();
    ProgressLog progress;
    auto src = memoryOf(patternBytes(10000));
    FullDiskStream dst(5000);
    EXPECT_THROW(r->ProcessStream(&src, &dst, -1, caEncode), core::StreamError);
    EXPECT_EQ(r->log.back(), "end 0");
    EXPECT_EQ(progress.calls.back(), (std::pair<int64_t, int64_t>{0, 0}));
}

TEST(Protection, CircularChainsAreRefusedAndLinksKept) {
    auto a = std::make_shared<Recorder>();
    auto b = std::make_shared<Recorder>();
    EXPECT_THROW(a->SetProtection(a), EProtection);
    EXPECT_EQ(a->Protection(), nullptr);
    b->SetProtection(a);
    try {
        a->SetProtection(b);
        FAIL();
    } catch (const EProtection& e) {
        EXPECT_STREQ(e.what(), "Circular Protection detected, Protection Object is invalid.");
    }
    EXPECT_EQ(a->Protection(), nullptr);
    EXPECT_EQ(b->Protection(), a);
}

TEST(Protection, ChainAppliesInMirrorOrder) {
    // cipher -> hash key stream: encode passes down first, decode undoes itself first.
    auto hash = std::make_shared<THash_RipeMD160>();
    auto bf = std::make_shared<TCipher_Blowfish>("chain key", hash);
    const std::string data = patternBytes(5000, 6);
    auto m = memoryOf(data);
    bf->ProcessStream(&m, nullptr, -1, caEncode);
    EXPECT_FALSE(streamBytes(m) == data);
    bf->ProcessStream(&m, nullptr, -1, caDecode);
    EXPECT_TRUE(streamBytes(m) == data);
}

TEST(Protection, HashCalcLeavesTheDigestAndKeyStreamRoundTrips) {
    const std::string data = patternBytes(9000, 12);
    THash_RipeMD256 h;
    auto m = memoryOf(data);
    h.ProcessStream(&m, nullptr, -1, caCalc);
    EXPECT_EQ(hexOf(h.Digest(), 32), hexOf(ripemd256(data)));
    EXPECT_TRUE(streamBytes(m) == data);

    h.ProcessStream(&m, nullptr, -1, caEncode);
    EXPECT_FALSE(streamBytes(m) == data);
    h.ProcessStream(&m, nullptr, -1, caDecode);
    EXPECT_TRUE(streamBytes(m) == data);
}

TEST(Protection, HashBehindKeyedCipherEndsWithItsDigestEnciphered) {
    auto bf = std::make_shared<TCipher_Blowfish>("k");
    THash_RipeMD256 h(bf);
    h.Init();
    h.Update("abc", 3);
    h.Finish();
    OracleBlowfish oracle(ripemd256("k"));
    EXPECT_EQ(hexOf(h.Digest(), 32), hexOf(ctsRule(oracle, oracle.iv(), ripemd256("abc"), false)));
}

TEST(Protection, ProcessStringFormats) {
    auto bf = std::make_shared<TCipher_Blowfish>("k");
    EXPECT_EQ(bf->ProcessString("secret text", caEncode, 0), "");
    const std::string text = bf->ProcessString("secret text", caEncode, -1);
    EXPECT_EQ(text, ConvertToFormat(suiteEncrypt("k", "secret text"), 4196));
    EXPECT_EQ(bf->ProcessString(text, caDecode, -1), "secret text");
    EXPECT_EQ(bf->ProcessString("", caEncode, -1), "");
    EXPECT_EQ(bf->ProcessString(bf->ProcessString("x", caEncode, 16), caDecode, 16), "x");
}

TEST(Protection, ProcessBufferIsOneActionWithoutProgress) {
    auto r = std::make_shared<Recorder>();
    ProgressLog progress;
    char buf[10000] = {};
    EXPECT_EQ(r->ProcessBuffer(buf, sizeof buf, caEncode), sizeof buf);
    EXPECT_EQ(r->log, (std::vector<std::string>{"begin 0", "chunk 10000", "end 0"}));
    EXPECT_TRUE(progress.calls.empty());
}

// ---- files ----

TEST(Protection, FileToSeparateDestinationReplacesItWhole) {
    testing_support::TempDir dir;
    auto bf = std::make_shared<TCipher_Blowfish>("k");
    const auto src = dir.path() / "a.txt", dst = dir.path() / "b.bin";
    writeFile(src, "short");
    writeFile(dst, std::string(10000, 'x'));  // longer old content must not survive
    bf->ProcessFile(src, dst, caEncode);
    EXPECT_EQ(readFile(dst), suiteEncrypt("k", "short"));
    EXPECT_EQ(readFile(src), "short");
    // nothing left behind besides the two files
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

TEST(Protection, BlankDestinationWorksInPlace) {
    testing_support::TempDir dir;
    auto bf = std::make_shared<TCipher_Blowfish>("k");
    const auto src = dir.path() / "a.txt";
    const std::string data = patternBytes(9999);
    writeFile(src, data);
    bf->ProcessFile(src, "  ", caEncode);
    EXPECT_TRUE(readFile(src) == suiteEncrypt("k", data));
    bf->ProcessFile(src, "", caDecode);
    EXPECT_TRUE(readFile(src) == data);
}

// Two spellings of one file (a dot segment, a hard link, a symbolic link) are the same file:
// it is processed in place and never cut before it is read.
TEST(Protection, SameFileBySpellingOrLinkIsProcessedInPlace) {
    testing_support::TempDir dir;
    auto bf = std::make_shared<TCipher_Blowfish>("k");
    const auto src = dir.path() / "a.txt";
    std::filesystem::create_directory(dir.path() / "sub");
    const std::string data = patternBytes(10000, 2);
    writeFile(src, data);
    std::filesystem::create_symlink(src, dir.path() / "soft");
    const std::filesystem::path spellings[] = {dir.path() / "sub" / ".." / "a.txt", dir.path() / "hard",
                                               dir.path() / "soft"};
    for (const auto& other : spellings) {
        SCOPED_TRACE(other.string());
        writeFile(src, data);
        // The in-place result is a new file renamed over the old one, so a hard link made
        // earlier would name the old file: link afresh for each spelling.
        std::filesystem::remove(dir.path() / "hard");
        std::filesystem::create_hard_link(src, dir.path() / "hard");
        bf->ProcessFile(src, other, caEncode);
        EXPECT_TRUE(readFile(src) == suiteEncrypt("k", data));
    }
}

TEST(Protection, SourceLetterCaseIsADifferentFileOnLinux) {
    testing_support::TempDir dir;
    auto bf = std::make_shared<TCipher_Blowfish>("k");
    writeFile(dir.path() / "a.txt", "data");
    bf->ProcessFile(dir.path() / "a.txt", dir.path() / "A.TXT", caEncode);
    EXPECT_EQ(readFile(dir.path() / "a.txt"), "data");
    EXPECT_EQ(readFile(dir.path() / "A.TXT"), suiteEncrypt("k", "data"));
}

TEST(Protection, FailureLeavesTheDestinationUntouched) {
    testing_support::TempDir dir;
    auto unkeyed = std::make_shared<TCipher_Blowfish>();
    const auto src = dir.path() / "a.txt", dst = dir.path() / "b.txt";
    writeFile(src, "plain");
    writeFile(dst, "old content");
    EXPECT_THROW(unkeyed->ProcessFile(src, dst, caEncode), ECipherException);
    EXPECT_EQ(readFile(dst), "old content");
    EXPECT_THROW(unkeyed->ProcessFile(src, "", caEncode), ECipherException);
    EXPECT_EQ(readFile(src), "plain");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
    auto bf = std::make_shared<TCipher_Blowfish>("k");
    EXPECT_THROW(bf->ProcessFile(dir.path() / "missing", dst, caEncode), core::StreamError);
    EXPECT_EQ(readFile(dst), "old content");
}

// A read-only file is never changed: neither in place (blank destination, or its own name
// once more) nor replaced as another file's destination. The call fails with the reason,
// and the file keeps its bytes and its mode.
TEST(Protection, ReadOnlyFileIsNeitherChangedInPlaceNorReplaced) {
    const struct Row {
        const char* what;
        bool inPlace;     // the read-only file is the source; else the destination
        const char* dest;  // for in place: "" (blank) or "same"
        mode_t mode;
    } rows[] = {
        {"in place, blank destination", true, "", 0444},
        {"in place, its own name", true, "same", 0444},
        {"in place, owner read only", true, "", 0400},
        {"replaced as destination", false, "", 0444},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        testing_support::TempDir dir;
        auto bf = std::make_shared<TCipher_Blowfish>("k");
        const auto locked = dir.path() / "locked.bin", other = dir.path() / "other.bin";
        const std::string kept = patternBytes(5000, 3);
        writeFile(locked, kept);
        writeFile(other, "new plain text");
        ASSERT_EQ(::chmod(locked.c_str(), r.mode), 0);
        const std::filesystem::path source = r.inPlace ? locked : other;
        const std::filesystem::path dest =
            r.inPlace ? (std::string(r.dest) == "same" ? locked : std::filesystem::path(r.dest)) : locked;
        try {
            bf->ProcessFile(source, dest, caEncode);
            ADD_FAILURE() << "a read-only file was written";
        } catch (const core::StreamError& e) {
            EXPECT_EQ(e.errorCode(), EACCES);
            EXPECT_NE(std::string(e.what()).find(locked.string()), std::string::npos) << e.what();
        }
        EXPECT_TRUE(readFile(locked) == kept);
        struct stat st {};
        ASSERT_EQ(::stat(locked.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, r.mode);
        EXPECT_EQ(readFile(other), "new plain text");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2) << "a temporary was left";
    }
}

// A source that fails while it is read (here a folder: it has a size, but reading it fails)
// is an error; what was read so far never replaces the destination, and no digest of part
// of it is reported as the file's.
TEST(Protection, ReadErrorIsAnErrorAndReplacesNothing) {
    testing_support::TempDir dir;
    const auto folder = dir.path() / "folder", dst = dir.path() / "b.txt";
    std::filesystem::create_directory(folder);
    std::filesystem::create_directory(folder / "entry");
    writeFile(dst, "old content");
    ASSERT_GT(core::FileStream(folder, core::FileStream::Mode::Read).size(), 0);
    auto bf = std::make_shared<TCipher_Blowfish>("k");
    EXPECT_THROW(bf->ProcessFile(folder, dst, caEncode), core::StreamError);
    EXPECT_EQ(readFile(dst), "old content");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
    THash_RipeMD256 h;
    EXPECT_THROW(h.ProcessFile(folder, "", caCalc), core::StreamError);
}

TEST(Protection, CalcOnAFileOnlyReads) {
    testing_support::TempDir dir;
    const auto src = dir.path() / "a.txt";
    const std::string data = patternBytes(5000);
    writeFile(src, data);
    ::chmod(src.c_str(), 0400);
    THash_RipeMD256 h;
    h.ProcessFile(src, "", caCalc);
    EXPECT_EQ(hexOf(h.Digest(), 32), hexOf(ripemd256(data)));
    EXPECT_TRUE(readFile(src) == data);
}

namespace {

// A stream far larger than memory: byte p reads as (p * 7 + p / 4096) & 0xFF, writes are
// kept per position. Reads stop at failAt so a test can end a huge run early.
class HugeStream : public core::Stream {
public:
    explicit HugeStream(int64_t size) : size_(size) {}
    int64_t size() const override { return size_; }
    int64_t position() const override { return pos_; }
    int64_t seek(int64_t o, core::SeekOrigin w) override {
        pos_ = (w == core::SeekOrigin::Begin ? 0 : w == core::SeekOrigin::Current ? pos_ : size_) + o;
        return pos_;
    }
    static uint8_t at(int64_t p) { return uint8_t(p * 7 + p / 4096); }
    size_t read(void* b, size_t n) override {
        auto* d = static_cast<uint8_t*>(b);
        size_t i = 0;
        for (; i < n && pos_ < size_; ++i, ++pos_) d[i] = at(pos_);
        return i;
    }
    size_t write(const void* b, size_t n) override {
        const auto* s = static_cast<const uint8_t*>(b);
        for (size_t i = 0; i < n; ++i) written[pos_ + int64_t(i)] = s[i];
        pos_ += int64_t(n);
        return n;
    }
    void setSize(int64_t s) override { size_ = s; }
    std::map<int64_t, uint8_t> written;

private:
    int64_t size_;
    int64_t pos_ = 0;
};

class StopAfterChunks : public TProtection {
public:
    explicit StopAfterChunks(int n) : left_(n) {}
    void ProcessChunk(uint8_t*, size_t, TCoderAction) override {
        if (left_-- == 0) throw std::runtime_error("stop");
    }

private:
    int left_;
};

}  // namespace

// Sizes and positions beyond 4 GiB are carried whole: progress reports the full size and
// data is read and written at the right 64-bit offsets.
TEST(Protection, SizesAndPositionsBeyondFourGiB) {
    const int64_t huge = (int64_t(5) << 30) + 123;
    {
        HugeStream s(huge);
        StopAfterChunks coder(2);
        ProgressLog progress;
        EXPECT_THROW(coder.ProcessStream(&s, nullptr, -1, caEncode), std::runtime_error);
        EXPECT_EQ(progress.calls, (std::vector<std::pair<int64_t, int64_t>>{{0, huge}, {4096, huge}, {8192, huge}, {0, 0}}));
    }
    {
        HugeStream src(huge);
        HugeStream dst(huge);
        const int64_t at = (int64_t(1) << 32) + 100;
        src.seek(at, core::SeekOrigin::Begin);
        dst.seek(at + 5, core::SeekOrigin::Begin);
        auto bf = std::make_shared<TCipher_Blowfish>("k");
        bf->ProcessStream(&src, &dst, 5000, caEncode);
        std::string plain(5000, '\0'), got(5000, '\0');
        for (int i = 0; i < 5000; ++i) plain[size_t(i)] = char(HugeStream::at(at + i));
        ASSERT_EQ(dst.written.size(), 5000u);
        EXPECT_EQ(dst.written.begin()->first, at + 5);
        for (int i = 0; i < 5000; ++i) got[size_t(i)] = char(dst.written[at + 5 + i]);
        EXPECT_TRUE(got == suiteEncrypt("k", plain));
    }
}
