// The pipelined chunk loop of the file runs against the plain chunk-by-chunk loop: the
// same output bytes, the same callbacks, the same error text and the same file after a
// write that fails in the middle, for every algorithm, for sizes around the chunk and
// block edges and for several block sizes and thread counts.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/stream.h"
#include "fsize_limit.h"
#include "frame.h"
#include "disk_oracle.h"
#include "run_pipeline.h"
#include "runs.h"
#include "temp_dir.h"
#include "test_files.h"

using namespace tessarin;
using oracle::Bytes;
using test_files::randomData;
using test_files::writeFile;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> gEvents;
void onStart(int32_t mode, int64_t total) { gEvents.push_back("start " + std::to_string(mode) + " " + std::to_string(total)); }
void onProgress(int32_t p) { gEvents.push_back(std::to_string(p)); }
void onFinish(bool failed) { gEvents.push_back(failed ? "failed" : "done"); }

constexpr size_t kBlock = 3 * kChunkSize;  // small blocks, so that small files span several

struct Shape {
    const char* name;
    PipelineShape shape;
};
const Shape kShapes[] = {
    {"chunk loop", {kChunkSize, 1, true}},
    {"3-chunk blocks, 1 coder", {kBlock, 1, false}},
    {"3-chunk blocks, 3 coders", {kBlock, 3, false}},
    {"1 MiB blocks, 8 coders", {1u << 20, 8, false}},
    {"chunks written behind", {0, 0, false, 0, 0, 0, true}},
    {"default", {}},
};

// Sizes at and around the chunk, sector and block edges.
const size_t kSizes[] = {0, 1000, kBlock, 7 * kChunkSize + 3 * 512 + 7, (1u << 20) + kChunkSize};

// What one run leaves: the callbacks, the error text, the bytes of the output file.
struct Outcome {
    bool ok;
    std::vector<std::string> events;
    std::string error;
    Bytes output;
    bool operator==(const Outcome&) const = default;
};

class Pipeline : public testing::Test {
protected:
    void SetUp() override { setCallbacks({onStart, onFinish, onProgress}); }
    void TearDown() override {
        setCallbacks({});
        setPipelineShape({});
    }

    enum class Op { Encrypt, Decrypt, EncryptInPlace, ChangePassword };

    // Runs op on a fresh copy of `input` with the given shape and optional size limit.
    Outcome run(const PipelineShape& shape, Op op, uint16_t alg, const Bytes& input, rlim_t limit = RLIM_INFINITY) {
        setPipelineShape(shape);
        const auto src = dir / "src.img", dst = dir / "dst.img";
        fs::remove(dst);
        writeFile(src, input);
        gEvents.clear();
        setLastErrorText({});
        bool ok = false;
        {
            FileSizeLimit fsize(limit);
            switch (op) {
                case Op::Encrypt: ok = cryptFile(true, src.c_str(), dst.c_str(), alg, "pipeline pw"); break;
                case Op::Decrypt: ok = cryptFile(false, src.c_str(), dst.c_str(), alg, "pipeline pw"); break;
                case Op::EncryptInPlace: ok = cryptFile(true, src.c_str(), src.c_str(), alg, "pipeline pw"); break;
                case Op::ChangePassword: ok = changePassword(src.c_str(), alg, "pipeline pw", "new pw"); break;
            }
        }
        const bool toDest = op == Op::Encrypt || op == Op::Decrypt;
        return {ok, gEvents, lastErrorText(), core::readWholeFile(toDest ? dst : src)};
    }

    testing_support::TempDir dir;
};

Bytes padded(Bytes b) {
    b.resize((b.size() + 511) / 512 * 512, 0);
    return b;
}

TEST_F(Pipeline, EveryShapeGivesTheChunkLoopsBytesAndCallbacks) {
    for (uint16_t alg : {0, 1, 2, 3, 4}) {
        for (size_t size : kSizes) {
            SCOPED_TRACE("algorithm " + std::to_string(alg) + ", " + std::to_string(size) + " bytes");
            const Bytes plain = randomData(size, static_cast<uint32_t>(size + alg));
            const Bytes image = oracle::image(alg, oracle::key(alg, "pipeline pw"), padded(plain), true);
            const Outcome encRef = run(kShapes[0].shape, Op::Encrypt, alg, plain);
            const Outcome decRef = run(kShapes[0].shape, Op::Decrypt, alg, image);
            const Outcome inPlaceRef = run(kShapes[0].shape, Op::EncryptInPlace, alg, plain);
            ASSERT_TRUE(encRef.ok && decRef.ok && inPlaceRef.ok);
            // The reference itself against the outside implementation.
            ASSERT_EQ(encRef.output, image);
            ASSERT_EQ(decRef.output, padded(plain));
            ASSERT_EQ(inPlaceRef.output, image);
            const Outcome rekeyRef = alg ? run(kShapes[0].shape, Op::ChangePassword, alg, image) : Outcome{};
            if (alg) {
                ASSERT_TRUE(rekeyRef.ok);
                ASSERT_EQ(rekeyRef.output, oracle::image(alg, oracle::key(alg, "new pw"), padded(plain), true));
            }
            for (const auto& [name, shape] : kShapes) {
                SCOPED_TRACE(name);
                EXPECT_EQ(run(shape, Op::Encrypt, alg, plain), encRef);
                EXPECT_EQ(run(shape, Op::Decrypt, alg, image), decRef);
                EXPECT_EQ(run(shape, Op::EncryptInPlace, alg, plain), inPlaceRef);
                if (alg) {
                    EXPECT_EQ(run(shape, Op::ChangePassword, alg, image), rekeyRef);
                }
            }
        }
    }
}

TEST(PipelineBlocks, BlockSizeFollowsTheRunInWholeChunks) {
    // A 64th of the run, rounded up to whole chunks, between 256 KiB and 1 MiB.
    const struct {
        uint64_t total;
        size_t block;
    } cases[] = {
        {0, 256u << 10},
        {1, 256u << 10},
        {16u << 20, 256u << 10},
        {(16u << 20) + 64, 320u << 10},
        {(48u << 20) + 64, (768u << 10) + kChunkSize},
        {64u << 20, 1u << 20},
        {(64u << 20) + 512, 1u << 20},
        {256u << 20, 1u << 20},
        {uint64_t(1) << 40, 1u << 20},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(blockSizeFor(c.total), c.block) << c.total;
        EXPECT_EQ(blockSizeFor(c.total) % kChunkSize, 0u) << c.total;
    }
}

TEST(PipelineBlocks, CodersFollowWhatCodingCostsAgainstReadingAndWriting) {
    // Costs in nanoseconds per byte: coding on one thread, and the slower of reading and
    // writing. Enough threads that coding takes at most two thirds of the I/O's time.
    const struct {
        double code, io;
        unsigned available, coders;
    } cases[] = {
        {0, 0, 8, 8},        // nothing measured yet: every core
        {0.2, 0, 8, 8},      // the I/O not measured yet
        {0, 0.5, 8, 8},      // coding not measured yet
        {0.23, 0.52, 8, 1},  // AES decrypting into tmpfs: the caller's thread alone
        {0.4, 0.5, 8, 2},    // re-keying: two ciphers per byte
        {1, 1.5, 8, 1},      // exactly two thirds
        {1.01, 1.5, 8, 2},   // just above
        {1e-9, 10, 8, 1},    // never fewer than one
        {6.3, 0.6, 8, 8},    // Twofish: every core, and no more than there are
        {6.3, 0.6, 32, 16},
        {6.3, 0.6, 1, 1},
        {0, 0, 1, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(codersFor(c.code, c.io, c.available), c.coders) << c.code << " " << c.io << " " << c.available;
}

TEST_F(Pipeline, CodingThreadsAndBlocksFollowTheCostsToTheEnd) {
    // What a run decides from the costs it measures, with the costs set (nanoseconds per
    // byte; measured ones depend on the machine and its load): a cipher that costs far more
    // than reading and writing codes every block after the first on every core the process
    // may run on, in the large blocks; a cheap one codes on the caller's thread alone, in
    // the ordinary blocks. The bytes are right whatever the run decided.
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    const unsigned cores = static_cast<unsigned>(CPU_COUNT(&set));
    const Bytes plain = randomData(12u << 20, 12);
    // Reading and writing cost the same, so that what a block finds does not depend on
    // how many writes the run has counted when it is coded.
    const struct {
        const char* name;
        double io, code;
        unsigned coders;  // of the last block
    } cases[] = {
        {"costly (Twofish against tmpfs)", 0.6, 6.3, cores},
        {"cheap (AES with the processor's instructions)", 0.52, 0.23, 1},
        {"just above two thirds of the I/O", 1.5, 1.01, std::min(cores, 2u)},
    };
    for (const auto& c : cases) {
        // Large blocks while coding needs every thread there is.
        const size_t largest = blockSizeFor(plain.size()) * (c.coders >= cores ? kLargeBlockFactor : 1);
        for (uint16_t alg : {1, 2}) {
            SCOPED_TRACE(std::string(c.name) + ", algorithm " + std::to_string(alg));
            PipelineShape shape;
            shape.readCost = shape.writeCost = c.io;
            shape.codeCost = c.code;
            const Outcome o = run(shape, Op::Encrypt, alg, plain);
            ASSERT_TRUE(o.ok);
            EXPECT_TRUE(o.output == oracle::image(alg, oracle::key(alg, "pipeline pw"), plain, true));
            EXPECT_EQ(lastPipelineRun().lastBlockCoders, c.coders);
            EXPECT_EQ(lastPipelineRun().largestBlock, largest);
        }
    }
}

TEST_F(Pipeline, CheapCodingIsWrittenBehindTheChunkLoop) {
    // With the shape left open, a run whose coding costs next to nothing (no cipher)
    // reads and codes chunk by chunk and writes behind; a shape that sets the blocks and
    // threads keeps the pipeline. The bytes are the same either way.
    const Bytes plain = randomData((3u << 20) + 1000, 21);
    const struct {
        const char* name;
        PipelineShape shape;
        size_t largest;
    } cases[] = {
        {"open", {}, kChunkSize},
        {"3-chunk blocks", {kBlock, 2, false}, kBlock},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = run(c.shape, Op::Encrypt, 0, plain);
        ASSERT_TRUE(o.ok);
        EXPECT_EQ(o.output, padded(plain));
        EXPECT_EQ(lastPipelineRun().largestBlock, c.largest);
    }
}

TEST_F(Pipeline, WriteFailingAfterTheBlocksGrewEndsAsInTheChunkLoop) {
    // A run whose coding costs more than four threads can keep up with reads large blocks
    // once it has measured its coding; a write that fails among them leaves what the chunk
    // loop leaves: callbacks, error, file (in place: put back).
    const Bytes plain = randomData((12u << 20) + 3000, 13);
    const rlim_t limit = (9u << 20) + kChunkSize + 1000;
    for (Op op : {Op::Encrypt, Op::EncryptInPlace}) {
        SCOPED_TRACE(op == Op::Encrypt ? "to another file" : "in place");
        const Outcome ref = run(kShapes[0].shape, op, 1, plain, limit);
        ASSERT_FALSE(ref.ok);
        PipelineShape shape;
        shape.coders = 4;
        shape.readCost = shape.writeCost = 0.6;
        shape.codeCost = 6.3;
        const Outcome o = run(shape, op, 1, plain, limit);
        EXPECT_EQ(lastPipelineRun().largestBlock, blockSizeFor(plain.size()) * kLargeBlockFactor);
        EXPECT_TRUE(o == ref) << o.error << " / " << ref.error;
    }
}

TEST_F(Pipeline, ProgressIsPerChunkAcrossBlocks) {
    // 7 whole chunks and a short one, in blocks of 3 chunks: 8 reports and the closing one.
    const size_t size = 7 * kChunkSize + 1000;
    const Outcome o = run({kBlock, 2, false}, Op::Encrypt, 2, randomData(size, 5));
    std::vector<std::string> expected{"start 0 " + std::to_string(size)};
    for (uint64_t c = 1; c <= 7; ++c) expected.push_back(std::to_string(roundPercent(c * kChunkSize, size)));
    expected.push_back(std::to_string(roundPercent(7 * kChunkSize + 1024, size)));
    expected.push_back(expected.back());
    expected.push_back("done");
    EXPECT_EQ(o.events, expected);
}

TEST_F(Pipeline, WriteFailingInTheMiddleEndsAsInTheChunkLoop) {
    // The size limit falls inside a chunk, on a chunk edge, on a block edge, inside the
    // first chunk of the second group that the written-behind loop reads in one call, and
    // just before the end; out of place, in place (put back) and for a re-key.
    const size_t size = 3 * kBlock + 2 * kChunkSize + 700;
    const Bytes plain = randomData(size, 77);
    for (uint16_t alg : {1, 4}) {
        const Bytes image = oracle::image(alg, oracle::key(alg, "pipeline pw"), padded(plain), true);
        for (rlim_t limit : {rlim_t{0}, rlim_t{kChunkSize / 2 + 3}, rlim_t{kBlock}, rlim_t{4 * kChunkSize + 100},
                             rlim_t{2 * kBlock + kChunkSize + 4096}, rlim_t{size}}) {
            SCOPED_TRACE("algorithm " + std::to_string(alg) + ", limit " + std::to_string(limit));
            const Outcome ref = run(kShapes[0].shape, Op::Encrypt, alg, plain, limit);
            ASSERT_FALSE(ref.ok);
            ASSERT_EQ(ref.events.back(), "failed");
            ASSERT_EQ(ref.error.rfind("Write Error : ", 0), 0u) << ref.error;
            const Outcome refInPlace = run(kShapes[0].shape, Op::EncryptInPlace, alg, plain, limit);
            const Outcome refRekey = run(kShapes[0].shape, Op::ChangePassword, alg, image, limit);
            // In place only the growth of the last chunk to whole sectors can fail.
            if (limit == size) {
                ASSERT_FALSE(refInPlace.ok);
                EXPECT_EQ(refInPlace.output, plain);
                EXPECT_NE(refInPlace.error.find("put back as it was"), std::string::npos) << refInPlace.error;
            }
            for (const auto& [name, shape] : kShapes) {
                SCOPED_TRACE(name);
                EXPECT_EQ(run(shape, Op::Encrypt, alg, plain, limit), ref);
                EXPECT_EQ(run(shape, Op::EncryptInPlace, alg, plain, limit), refInPlace);
                EXPECT_EQ(run(shape, Op::ChangePassword, alg, image, limit), refRekey);
            }
        }
    }
}

TEST_F(Pipeline, InPlaceFailureAfterManyBlocksPutsTheFileBack) {
    // The image grows in its last chunk; everything before was converted in blocks of
    // 1 MiB on several threads and must be converted back.
    const size_t size = 5 * (1u << 20) + 300;
    const Bytes start = randomData(size, 8);
    for (const auto& [name, shape] : kShapes) {
        SCOPED_TRACE(name);
        const Outcome o = run(shape, Op::EncryptInPlace, 3, start, size);
        EXPECT_FALSE(o.ok);
        EXPECT_NE(o.error.find("put back as it was"), std::string::npos) << o.error;
        EXPECT_EQ(o.output, start);
    }
}

}  // namespace
