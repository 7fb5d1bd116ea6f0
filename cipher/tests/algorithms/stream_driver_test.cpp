// The stream and file drivers read and write in large blocks but hand the coder 4096-byte
// pieces: every mode's output, for a 12-byte-block cipher whose pieces end in partial
// blocks as well as for 8- and 16-byte ones, against the coder driven piece by piece; a
// report that raises in the middle leaves the streams as a piece-by-piece loop leaves them.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>

#include "cipher/blowfish.h"
#include "cipher/block_ciphers.h"
#include "helpers.h"
#include "temp_dir.h"

using namespace cipher;
using algorithms_test::Bytes;

namespace {

using Factory = std::function<std::shared_ptr<TCipher>()>;

struct CipherCase {
    const char* name;
    Factory make;
};

const CipherCase kCiphers[] = {
    {"3-Way", [] { return std::make_shared<TCipher_3Way>("stream driver key"); }},
    {"Blowfish", [] { return std::make_shared<TCipher_Blowfish>("stream driver key"); }},
    {"Square", [] { return std::make_shared<TCipher_Square>("stream driver key"); }},
};

// Around the piece size, and across several of the driver's 256 KiB blocks.
const size_t kSizes[] = {0, 5, 4096, 4097, 3 * 4096 + 11, (512u << 10) + 4096 + 11};

// The reference: one action, the coder given 4096-byte pieces one after the other.
Bytes codedPieceByPiece(TCipher& c, Bytes data, TCoderAction action) {
    c.BeginAction(action);
    for (size_t off = 0; off < data.size(); off += kChunkSize)
        c.ProcessChunk(data.data() + off, std::min(kChunkSize, data.size() - off), action);
    c.EndAction(action);
    return data;
}

Bytes bytesOf(const core::MemoryStream& m) { return Bytes(m.data().begin(), m.data().end()); }

TEST(StreamDriver, EveryModeCodesAsPieceByPiece) {
    std::mt19937 rng(23);
    for (const auto& [name, make] : kCiphers) {
        for (int mode = cmCTS; mode <= cmCFBMAC; ++mode) {
            for (size_t size : kSizes) {
                SCOPED_TRACE(std::string(name) + ", mode " + std::to_string(mode) + ", " + std::to_string(size) + " bytes");
                const Bytes plain = algorithms_test::randomBytes(rng, size);
                for (TCoderAction action : {caEncode, caDecode}) {
                    auto ref = make();
                    ref->Mode = TCipherMode(mode);
                    auto c = make();
                    c->Mode = TCipherMode(mode);
                    core::MemoryStream src(plain), dst;
                    Bytes expected;
                    try {
                        expected = codedPieceByPiece(*ref, plain, action);
                    } catch (const ECipherException&) {
                        // Pieces that are not whole blocks, refused in ECB: refused alike.
                        EXPECT_THROW(c->ProcessStream(&src, &dst, int64_t(size), action), ECipherException);
                        continue;
                    }
                    // Separate streams, and in place on one stream.
                    c->ProcessStream(&src, &dst, int64_t(size), action);
                    EXPECT_EQ(bytesOf(dst), expected);
                    core::MemoryStream same(plain);
                    c->ProcessStream(&same, nullptr, -1, action);
                    EXPECT_EQ(bytesOf(same), expected);
                }
            }
        }
    }
}

TEST(StreamDriver, FilesCodeAsPieceByPiece) {
    testing_support::TempDir dir;
    std::mt19937 rng(24);
    const Bytes plain = algorithms_test::randomBytes(rng, (3u << 20) + 4096 * 5 + 9);
    const auto src = dir / "plain.bin", dst = dir / "coded.bin";
    {
        core::FileStream f(src, core::FileStream::Mode::Create);
        f.writeBuffer(plain.data(), plain.size());
    }
    for (const auto& [name, make] : kCiphers) {
        SCOPED_TRACE(name);
        auto ref = make();
        const Bytes expected = codedPieceByPiece(*ref, plain, caEncode);
        make()->ProcessFile(src, dst, caEncode);
        core::FileStream out(dst, core::FileStream::Mode::Read);
        Bytes got(size_t(out.size()));
        out.readBuffer(got.data(), got.size());
        EXPECT_EQ(got, expected);
    }
}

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
    Bytes bytes() const { return Bytes(inner_.data().begin(), inner_.data().end()); }

private:
    core::MemoryStream inner_;
    size_t limit_;
};

TEST(StreamDriver, WriteFailingBlocksLaterRaisesAndKeepsWhatWasWritten) {
    // Blocks are written while the next is coded: a write that falls short in the third
    // block still raises from the driver, ends the action, and what was written is right.
    std::mt19937 rng(26);
    const Bytes plain = algorithms_test::randomBytes(rng, (2u << 20) + 77);
    auto ref = std::make_shared<TCipher_Square>("stream driver key");
    const Bytes expected = codedPieceByPiece(*ref, plain, caEncode);
    for (size_t limit : {size_t(0), size_t(5000), size_t(600000), plain.size() - 1}) {
        SCOPED_TRACE(limit);
        std::vector<std::pair<int64_t, int64_t>> reports;
        ProgressHookScope hook([&](TProtection*, int64_t c, int64_t m) { reports.emplace_back(c, m); });
        auto c = std::make_shared<TCipher_Square>("stream driver key");
        core::MemoryStream src(plain);
        FullDiskStream dst(limit);
        EXPECT_THROW(c->ProcessStream(&src, &dst, -1, caEncode), core::StreamError);
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back(), (std::pair<int64_t, int64_t>{0, 0}));
        const Bytes written = dst.bytes();
        ASSERT_EQ(written.size(), limit);
        EXPECT_TRUE(std::equal(written.begin(), written.end(), expected.begin()));
    }
}

// A source that raises on a read that reaches past a limit (a failing device).
class FailingSource : public core::Stream {
public:
    FailingSource(Bytes data, size_t limit) : inner_(std::move(data)), limit_(limit) {}
    int64_t size() const override { return inner_.size(); }
    int64_t position() const override { return inner_.position(); }
    int64_t seek(int64_t o, core::SeekOrigin w) override { return inner_.seek(o, w); }
    size_t read(void* b, size_t n) override {
        if (size_t(inner_.position()) + n > limit_) throw core::StreamError("device failed", 5);
        return inner_.read(b, n);
    }
    size_t write(const void* b, size_t n) override { return inner_.write(b, n); }
    void setSize(int64_t s) override { inner_.setSize(s); }

private:
    core::MemoryStream inner_;
    size_t limit_;
};

TEST(StreamDriver, SourceEndingEarlyAcrossBlocksCodesWhatIsThere) {
    // Blocks are read ahead of the coding: a source shorter than the size asked for still
    // gives exactly its own bytes coded, the reports up to them, and leaves the source at
    // its end.
    std::mt19937 rng(27);
    const int64_t asked = int64_t(2u << 20);
    for (size_t have : {size_t(300u << 10), size_t(512u << 10), size_t((600u << 10) + 5)}) {
        SCOPED_TRACE(have);
        const Bytes plain = algorithms_test::randomBytes(rng, have);
        auto ref = std::make_shared<TCipher_Blowfish>("stream driver key");
        const Bytes expected = codedPieceByPiece(*ref, plain, caEncode);
        std::vector<std::pair<int64_t, int64_t>> reports;
        ProgressHookScope hook([&](TProtection*, int64_t c, int64_t m) { reports.emplace_back(c, m); });
        auto c = std::make_shared<TCipher_Blowfish>("stream driver key");
        core::MemoryStream src(plain), dst;
        c->ProcessStream(&src, &dst, asked, caEncode);
        EXPECT_EQ(bytesOf(dst), expected);
        EXPECT_EQ(src.position(), int64_t(have));
        ASSERT_GE(reports.size(), 2u);
        EXPECT_EQ(reports[reports.size() - 2], (std::pair<int64_t, int64_t>{int64_t(have), asked}));
        EXPECT_EQ(reports.back(), (std::pair<int64_t, int64_t>{0, 0}));
    }
}

TEST(StreamDriver, SourceFailingLaterRaisesAndKeepsWhatWasCoded) {
    // The read of the third block raises (on the driver's other thread): the driver raises
    // it, ends the action, and the blocks before it are coded and written.
    std::mt19937 rng(28);
    const Bytes plain = algorithms_test::randomBytes(rng, (2u << 20) + 99);
    auto ref = std::make_shared<TCipher_Blowfish>("stream driver key");
    const Bytes expected = codedPieceByPiece(*ref, plain, caEncode);
    std::vector<std::pair<int64_t, int64_t>> reports;
    ProgressHookScope hook([&](TProtection*, int64_t c, int64_t m) { reports.emplace_back(c, m); });
    auto c = std::make_shared<TCipher_Blowfish>("stream driver key");
    FailingSource src(plain, (600u << 10));
    core::MemoryStream dst;
    EXPECT_THROW(c->ProcessStream(&src, &dst, -1, caEncode), core::StreamError);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), (std::pair<int64_t, int64_t>{0, 0}));
    const Bytes written = bytesOf(dst);
    ASSERT_EQ(written.size(), size_t(512u << 10));
    EXPECT_TRUE(std::equal(written.begin(), written.end(), expected.begin()));
}

struct Stop {};

TEST(StreamDriver, ReportThatRaisesLeavesTheStreamsAsAfterThatPiece) {
    // The k-th report raises: the first k pieces are coded and written, the source stands
    // right after them, whether the report falls inside the first I/O block or a later one.
    std::mt19937 rng(25);
    const Bytes plain = algorithms_test::randomBytes(rng, (2u << 20) + 1000);
    for (int k : {1, 7, 256, 300}) {
        SCOPED_TRACE(k);
        const size_t codedBytes = size_t(k) * kChunkSize;
        auto ref = std::make_shared<TCipher_3Way>("stream driver key");
        Bytes expected = codedPieceByPiece(*ref, plain, caEncode);
        expected.resize(codedBytes);
        for (bool inPlace : {false, true}) {
            SCOPED_TRACE(inPlace);
            int reports = 0;
            ProgressHookScope hook([&](TProtection*, int64_t current, int64_t) {
                if (current > 0 && ++reports == k) throw Stop{};
            });
            auto c = std::make_shared<TCipher_3Way>("stream driver key");
            core::MemoryStream src(plain), dst;
            EXPECT_THROW(c->ProcessStream(&src, inPlace ? nullptr : &dst, -1, caEncode), Stop);
            EXPECT_EQ(src.position(), int64_t(codedBytes));
            if (inPlace) {
                Bytes left = bytesOf(src);
                EXPECT_TRUE(std::equal(expected.begin(), expected.end(), left.begin()));
                EXPECT_TRUE(std::equal(plain.begin() + ptrdiff_t(codedBytes), plain.end(), left.begin() + ptrdiff_t(codedBytes)));
            } else {
                EXPECT_EQ(bytesOf(dst), expected);
            }
        }
    }
}

}  // namespace
