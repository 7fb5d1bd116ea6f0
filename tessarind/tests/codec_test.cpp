// The daemon's sector codec and the helper threads that share large requests: every
// sector of a request is transformed once, with its own number, whatever piece it falls
// in and however many requests run at once. Checked against OpenSSL and nettle.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <random>
#include <vector>

#include "codec.h"
#include "disk_oracle.h"
#include "workers.h"

namespace {

using tessarind::SectorWorkers;

std::vector<uint8_t> randomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(gen());
    return v;
}

// The sector format with numbers from `first` on, as OpenSSL and nettle make it.
std::vector<uint8_t> oracleSectors(uint16_t alg, const std::vector<uint8_t>& key, const std::vector<uint8_t>& data,
                                   uint64_t first, bool encrypt) {
    std::vector<uint8_t> out;
    for (size_t s = 0; s * 512 < data.size(); ++s) {
        const auto p = oracle::piece(alg, key, first + s, data.data() + 512 * s, 512, encrypt);
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

TEST(SectorCodec, LargeRequestsShareTheirSectorsAndMatchTheCipher) {
    struct Case { uint16_t algorithm; size_t keyLength; };
    // A request of one sector, one just below a piece, and several with a short last piece;
    // first sector numbers past 32 bits reach the vector's upper bytes (AES).
    struct Request { size_t sectors; uint64_t first; };
    for (Case c : {Case{1, 20}, Case{2, 32}, Case{3, 16}, Case{4, 24}}) {
        const auto key = randomBytes(c.keyLength, c.algorithm);
        int error = -1;
        auto codec = tessarind::makeCodec(c.algorithm, key.data(), key.size(), &error);
        ASSERT_TRUE(codec) << error;
        for (Request r : {Request{1, 7}, Request{63, 0}, Request{2051, (uint64_t(1) << 32) + 5}, Request{640, 1000}}) {
            SCOPED_TRACE(::testing::Message() << "algorithm " << c.algorithm << ", " << r.sectors << " sectors");
            const auto plain = randomBytes(r.sectors * 512, static_cast<unsigned>(r.sectors));
            auto data = plain;
            codec->encrypt(data.data(), r.sectors, r.first);
            EXPECT_EQ(data, oracleSectors(c.algorithm, key, plain, r.first, true));
            codec->decrypt(data.data(), r.sectors, r.first);
            EXPECT_EQ(data, plain);
        }
    }
}

TEST(SectorCodec, RequestsAtTheSameTimeGetTheirOwnSectors) {
    const auto key = randomBytes(32, 9);
    int error = -1;
    auto codec = tessarind::makeCodec(2, key.data(), key.size(), &error);
    ASSERT_TRUE(codec);
    std::vector<std::future<bool>> runs;
    for (unsigned t = 0; t < 6; ++t) {
        runs.push_back(std::async(std::launch::async, [&, t] {
            const size_t sectors = 700 + 97 * t;
            const uint64_t first = 100000ull * t;
            const auto plain = randomBytes(sectors * 512, 30 + t);
            const auto expected = oracleSectors(2, key, plain, first, false);
            bool same = true;
            for (int round = 0; round < 10 && same; ++round) {
                auto data = plain;
                codec->decrypt(data.data(), sectors, first);
                same = data == expected;
            }
            return same;
        }));
    }
    for (auto& r : runs) EXPECT_TRUE(r.get());
}

TEST(SectorWorkers, EveryItemIsDoneOnceAndRunsWaitForAllTheirPieces) {
    SectorWorkers workers(3);
    struct Counts {
        std::vector<std::atomic<int>> items;
        explicit Counts(size_t n) : items(n) {}
    };
    auto count = [](void* context, size_t first, size_t n) {
        auto& c = *static_cast<Counts*>(context);
        for (size_t i = first; i < first + n; ++i) c.items[i].fetch_add(1);
    };
    // Several callers at once, more than there are helpers; sizes not multiples of the piece.
    std::vector<std::future<bool>> callers;
    for (size_t t = 0; t < 6; ++t) {
        callers.push_back(std::async(std::launch::async, [&, t] {
            for (int round = 1; round <= 50; ++round) {
                Counts c(1000 + 37 * t);
                workers.run(c.items.size(), 7 + t, count, &c);
                // The run has returned: every piece is done, none twice.
                for (auto& i : c.items) {
                    if (i.load() != 1) return false;
                }
            }
            return true;
        }));
    }
    for (auto& c : callers) EXPECT_TRUE(c.get());
    // One piece, or nothing at all, stays with the caller.
    Counts one(5);
    workers.run(5, 64, count, &one);
    for (auto& i : one.items) EXPECT_EQ(i.load(), 1);
    workers.run(0, 64, count, nullptr);
}

}  // namespace
