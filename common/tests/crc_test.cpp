#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <thread>
#include <vector>

#include "common/crc.h"
#include "core/random.h"
#include "core/stream.h"

namespace {

uint32_t zlibOfPadded(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> padded = data;
    while (padded.size() % 4) padded.push_back(0);
    return static_cast<uint32_t>(crc32(0L, padded.data(), static_cast<uInt>(padded.size())));
}

uint32_t ours(const std::vector<uint8_t>& data) {
    core::MemoryStream s{std::vector<uint8_t>(data)};
    return common::StreamCrc(s);
}

TEST(StreamCrc, ComplementOfStandardCrcOfPaddedDataAgainstZlib) {
    for (size_t len : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 63u, 64u, 65u, 4095u, 65537u, 200001u}) {
        std::vector<uint8_t> data(len);
        if (len) core::randomBytes(data.data(), len);
        EXPECT_EQ(ours(data), ~zlibOfPadded(data)) << "length " << len;
    }
}

TEST(StreamCrc, PublishedCrc32Values) {
    // CRC-32 (IEEE 802.3) of 32 zero bytes, of 32 bytes 0xFF and of the bytes 0..31;
    // lengths that are multiples of 4 need no padding.
    std::vector<uint8_t> zeros(32, 0), ones(32, 0xFF), ramp(32);
    for (int i = 0; i < 32; ++i) ramp[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(~ours(zeros), 0x190A55ADu);
    EXPECT_EQ(~ours(ones), 0xFF6CAB0Bu);
    EXPECT_EQ(~ours(ramp), 0x91267E8Au);
    // "123456789" (check value 0xCBF43926) is 9 bytes: the variant pads it with three zeros.
    const std::string check = "123456789";
    std::vector<uint8_t> nine(check.begin(), check.end());
    EXPECT_NE(~ours(nine), 0xCBF43926u);
    EXPECT_EQ(~ours(nine), zlibOfPadded(nine));
}

TEST(StreamCrc, PaddingAndEmptyStreamAndPosition) {
    EXPECT_EQ(ours({}), 0xFFFFFFFFu);
    EXPECT_EQ(ours({'a', 'b', 'c'}), ours({'a', 'b', 'c', 0}));
    EXPECT_NE(ours({'a', 'b', 'c'}), ours({'a', 'b', 'c', 1}));
    core::MemoryStream s{std::vector<uint8_t>{1, 2, 3, 4, 5, 6}};
    s.setPosition(3);  // starts from position 0 whatever the position was
    const uint32_t c = common::StreamCrc(s);
    EXPECT_EQ(c, ours({1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(s.position(), 6);
    EXPECT_EQ(s.data(), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
}

TEST(PasswordCrc, EqualsStreamCrcOfTheBytesAndZlib) {
    for (const std::string& pw : {std::string(), std::string("a"), std::string("secret"),
                                 std::string("pass word 12"), std::string("\xC3\xA4\xC3\xB6\xC3\xBC")}) {
        std::vector<uint8_t> bytes(pw.begin(), pw.end());
        EXPECT_EQ(common::PasswordCrc(pw), ~zlibOfPadded(bytes)) << pw;
    }
    EXPECT_EQ(common::PasswordCrc(""), 0xFFFFFFFFu);
}

TEST(PasswordCrc, SafeFromSeveralThreadsAtOnce) {
    std::vector<std::string> pws;
    std::vector<uint32_t> expected;
    for (int i = 0; i < 64; ++i) {
        pws.push_back("password-" + std::to_string(i * 7919));
        std::vector<uint8_t> b(pws.back().begin(), pws.back().end());
        expected.push_back(~zlibOfPadded(b));
    }
    std::vector<std::thread> threads;
    std::vector<int> bad(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round)
                for (size_t i = 0; i < pws.size(); ++i)
                    if (common::PasswordCrc(pws[i]) != expected[i]) ++bad[t];
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(bad[t], 0);
}

}  // namespace
