#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <numeric>
#include <vector>

#include "core/stream.h"
#include "temp_dir.h"

using core::FileStream;
using core::MemoryStream;
using core::SeekOrigin;
using core::Stream;
using core::StreamError;

namespace {

std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    return v;
}

// Both implementations must behave alike; the parameter makes a fresh empty stream.
class StreamContract : public ::testing::TestWithParam<const char*> {
protected:
    std::unique_ptr<Stream> make() {
        if (std::string(GetParam()) == "memory") return std::make_unique<MemoryStream>();
        return std::make_unique<FileStream>(dir.path() / "s.bin", FileStream::Mode::Create);
    }
    testing_support::TempDir dir;
};

TEST_P(StreamContract, WriteThenReadBack) {
    auto s = make();
    auto data = pattern(10000);
    EXPECT_EQ(s->write(data.data(), data.size()), data.size());
    EXPECT_EQ(s->size(), 10000);
    EXPECT_EQ(s->position(), 10000);
    s->seek(0);
    std::vector<uint8_t> back(10000);
    EXPECT_EQ(s->read(back.data(), back.size()), back.size());
    EXPECT_EQ(back, data);
    // A read at the end is short, not an error.
    EXPECT_EQ(s->read(back.data(), 10), 0u);
    EXPECT_THROW(s->readBuffer(back.data(), 1), StreamError);
}

TEST_P(StreamContract, SeekOriginsAndNegativeSeekRefused) {
    auto s = make();
    auto data = pattern(100);
    s->writeBuffer(data.data(), data.size());
    EXPECT_EQ(s->seek(-10, SeekOrigin::End), 90);
    EXPECT_EQ(s->seek(5, SeekOrigin::Current), 95);
    EXPECT_EQ(s->seek(3), 3);
    EXPECT_THROW(s->seek(-4, SeekOrigin::Current), StreamError);
    EXPECT_EQ(s->position(), 3);
}

TEST_P(StreamContract, WritePastEndLeavesZeroGap) {
    auto s = make();
    const uint8_t x[3] = {1, 2, 3};
    s->writeBuffer(x, 3);
    s->seek(10);
    EXPECT_EQ(s->size(), 3);  // seeking alone does not extend
    uint8_t y = 9;
    EXPECT_EQ(s->read(&y, 1), 0u);
    s->writeBuffer(x, 3);
    EXPECT_EQ(s->size(), 13);
    std::vector<uint8_t> all(13);
    s->seek(0);
    s->readBuffer(all.data(), all.size());
    EXPECT_EQ(all, (std::vector<uint8_t>{1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3}));
}

TEST_P(StreamContract, SetSizeSmallerAndLarger) {
    auto s = make();
    auto data = pattern(1000);
    s->writeBuffer(data.data(), data.size());
    s->setSize(400);
    EXPECT_EQ(s->size(), 400);
    EXPECT_EQ(s->position(), 400);  // position pulled back to the new end
    s->seek(100);
    s->setSize(600);
    EXPECT_EQ(s->size(), 600);
    EXPECT_EQ(s->position(), 100);  // position kept
    std::vector<uint8_t> all(600);
    s->seek(0);
    s->readBuffer(all.data(), all.size());
    EXPECT_TRUE(std::equal(all.begin(), all.begin() + 400, data.begin()));
    EXPECT_TRUE(std::all_of(all.begin() + 400, all.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_THROW(s->setSize(-1), StreamError);
}

TEST_P(StreamContract, CopyFromWithCountAndWhole) {
    MemoryStream src(pattern(300000));
    auto s = make();
    src.seek(1000);
    EXPECT_EQ(s->copyFrom(src, 70000), 70000);
    EXPECT_EQ(src.position(), 71000);
    std::vector<uint8_t> got(70000);
    s->seek(0);
    s->readBuffer(got.data(), got.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), src.data().begin() + 1000));

    // Count 0 copies the whole source from its start, whatever its position.
    auto whole = make();
    src.seek(12345);
    EXPECT_EQ(whole->copyFrom(src, 0), 300000);
    EXPECT_EQ(whole->size(), 300000);

    // A source that ends before the count is an error, not a silent short copy.
    src.seek(299990);
    EXPECT_THROW(s->copyFrom(src, 20), StreamError);
}

INSTANTIATE_TEST_SUITE_P(Both, StreamContract, ::testing::Values("memory", "file"));

TEST(FileStream, FailingWriteReportsError) {
    // /dev/full fails every write with ENOSPC: a disk that is full.
    FileStream full("/dev/full", FileStream::Mode::ReadWrite);
    auto data = pattern(4096);
    EXPECT_LT(full.write(data.data(), data.size()), data.size());
    EXPECT_EQ(full.lastError(), ENOSPC);
    // The raised error carries the system's reason, also through a copy, so that a caller
    // can say why ("No space left on device").
    try {
        full.writeBuffer(data.data(), data.size());
        FAIL() << "a write to a full disk succeeded";
    } catch (const StreamError& e) {
        EXPECT_EQ(e.errorCode(), ENOSPC);
    }
    MemoryStream src(pattern(5000));
    try {
        full.copyFrom(src, 0);
        FAIL() << "a copy to a full disk succeeded";
    } catch (const StreamError& e) {
        EXPECT_EQ(e.errorCode(), ENOSPC);
    }
    // A short read at the end is no failure: no reason left over from the writes.
    testing_support::TempDir dir;
    {
        FileStream f(dir / "short", FileStream::Mode::Create);
        f.writeBuffer("abc", 3);
    }
    FileStream shortFile(dir / "short", FileStream::Mode::Read);
    char four[4];
    EXPECT_EQ(shortFile.write("x", 1), 0u);  // refused: read only
    EXPECT_EQ(shortFile.read(four, 4), 3u);
    EXPECT_EQ(shortFile.lastError(), 0);
    shortFile.setPosition(0);
    try {
        shortFile.readBuffer(four, 4);
        FAIL() << "read four bytes of three";
    } catch (const StreamError& e) {
        EXPECT_EQ(e.errorCode(), 0);
    }
}

TEST(FileStream, ReadOnlyRefusesWritesAndMissingFileThrows) {
    testing_support::TempDir dir;
    {
        FileStream f(dir / "a", FileStream::Mode::Create);
        f.writeBuffer("abc", 3);
    }
    FileStream ro(dir / "a", FileStream::Mode::Read);
    EXPECT_EQ(ro.write("x", 1), 0u);
    EXPECT_EQ(core::readWholeFile(dir / "a"), (std::vector<uint8_t>{'a', 'b', 'c'}));
    try {
        FileStream missing(dir / "nope", FileStream::Mode::Read);
        FAIL() << "opened a missing file";
    } catch (const StreamError& e) {
        EXPECT_EQ(e.errorCode(), ENOENT);
    }
    EXPECT_THROW(FileStream(dir / "a", FileStream::Mode::CreateNew), StreamError);
}

TEST(FileStream, SizesBeyondFourGiBAreExact) {
    testing_support::TempDir dir;
    FileStream f(dir / "big", FileStream::Mode::Create);
    const int64_t big = (int64_t(5) << 30) + 7;  // sparse: takes no disk space
    f.setSize(big);
    EXPECT_EQ(f.size(), big);
    f.seek(-1, SeekOrigin::End);
    EXPECT_EQ(f.position(), big - 1);
    f.writeBuffer("z", 1);
    f.seek(big - 1);
    char c = 0;
    f.readBuffer(&c, 1);
    EXPECT_EQ(c, 'z');
}

}  // namespace
