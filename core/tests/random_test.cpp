#include <gtest/gtest.h>

#include <array>
#include <set>
#include <thread>
#include <vector>

#include "core/random.h"
#include "core/wipe.h"

TEST(Random, OutputsDiffer) {
    std::set<std::array<uint8_t, 16>> seen;
    for (int i = 0; i < 1000; ++i) {
        std::array<uint8_t, 16> b{};
        core::randomBytes(b.data(), b.size());
        EXPECT_TRUE(seen.insert(b).second) << "repeated 128-bit output";
    }
}

TEST(Random, ByteValuesAreSpread) {
    std::vector<uint8_t> buf(1 << 16);
    core::randomBytes(buf.data(), buf.size());
    std::array<int, 256> count{};
    for (uint8_t b : buf) ++count[b];
    // Expected 256 per value; a generator stuck on few values fails this by far.
    for (int c : count) {
        EXPECT_GT(c, 150);
        EXPECT_LT(c, 380);
    }
}

TEST(Random, ThreadsGetDistinctStreams) {
    constexpr int kThreads = 8, kEach = 200;
    std::vector<std::vector<uint64_t>> out(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                uint64_t v;
                core::randomBytes(&v, sizeof v);
                out[t].push_back(v);
            }
        });
    for (auto& th : threads) th.join();
    std::set<uint64_t> all;
    for (auto& v : out) all.insert(v.begin(), v.end());
    EXPECT_EQ(all.size(), size_t(kThreads * kEach));
}

TEST(Random, BelowStaysInRange) {
    for (uint32_t bound : {1u, 2u, 3u, 10u, 1000u, 0x80000001u})
        for (int i = 0; i < 200; ++i) EXPECT_LT(core::randomBelow(bound), bound);
}

TEST(Wipe, ZeroesBuffer) {
    std::vector<uint8_t> v(100, 0xAB);
    core::secureWipe(v);
    for (uint8_t b : v) EXPECT_EQ(b, 0);
    std::string s = "secret";
    core::secureWipe(s);
    EXPECT_EQ(s, std::string(6, '\0'));
}
