// Tiger (R. Anderson, E. Biham, 1996): 64-bit words, three passes of eight rounds over
// 512-bit blocks, the original padding byte 0x01.
#include "cipher/hash_functions.h"
#include "core/wipe.h"
#include "detail.h"
#include "tables.h"

namespace cipher {
namespace {

const uint64_t* const t1 = algorithms::tables::kTiger;
const uint64_t* const t2 = algorithms::tables::kTiger + 256;
const uint64_t* const t3 = algorithms::tables::kTiger + 512;
const uint64_t* const t4 = algorithms::tables::kTiger + 768;

inline void round(uint64_t& a, uint64_t& b, uint64_t& c, uint64_t x, uint64_t mul) {
    c ^= x;
    a -= t1[c & 0xFF] ^ t2[(c >> 16) & 0xFF] ^ t3[(c >> 32) & 0xFF] ^ t4[(c >> 48) & 0xFF];
    b += t4[(c >> 8) & 0xFF] ^ t3[(c >> 24) & 0xFF] ^ t2[(c >> 40) & 0xFF] ^ t1[(c >> 56) & 0xFF];
    b *= mul;
}

inline void pass(uint64_t& a, uint64_t& b, uint64_t& c, const uint64_t* x, uint64_t mul) {
    round(a, b, c, x[0], mul);
    round(b, c, a, x[1], mul);
    round(c, a, b, x[2], mul);
    round(a, b, c, x[3], mul);
    round(b, c, a, x[4], mul);
    round(c, a, b, x[5], mul);
    round(a, b, c, x[6], mul);
    round(b, c, a, x[7], mul);
}

inline void keySchedule(uint64_t* x) {
    x[0] -= x[7] ^ 0xA5A5A5A5A5A5A5A5ULL;
    x[1] ^= x[0];
    x[2] += x[1];
    x[3] -= x[2] ^ ((~x[1]) << 19);
    x[4] ^= x[3];
    x[5] += x[4];
    x[6] -= x[5] ^ ((~x[4]) >> 23);
    x[7] ^= x[6];
    x[0] += x[7];
    x[1] -= x[0] ^ ((~x[7]) << 19);
    x[2] ^= x[1];
    x[3] += x[2];
    x[4] -= x[3] ^ ((~x[2]) >> 23);
    x[5] ^= x[4];
    x[6] += x[5];
    x[7] -= x[6] ^ 0x0123456789ABCDEFULL;
}

}  // namespace

// Known-answer bytes: the digest of "abc".
constexpr uint8_t kSelfTest_THash_Tiger[] = {
    0x2A, 0xAB, 0x14, 0x84, 0xE8, 0xC1, 0x58, 0xF2, 0xBF, 0xB8, 0xC5, 0xFF,
    0x41, 0xB5, 0x7A, 0x52, 0x51, 0x29, 0x13, 0x1C, 0x95, 0x7B, 0x5F, 0x93,
};

const THashClassInfo THash_Tiger::ClassInfo = makeHashClassInfo<THash_Tiger>("THash_Tiger", 24, kSelfTest_THash_Tiger);

THash_Tiger::THash_Tiger(std::shared_ptr<TProtection> protection) : THash_MD4(std::move(protection)) {}

THash_Tiger::~THash_Tiger() { core::secureWipe(Buffer, sizeof Buffer); }

void THash_Tiger::SetPasses(int n) { Passes = n < 3 || n > 32 ? 3 : n; }

void THash_Tiger::Init() {
    std::memset(Buffer, 0, sizeof Buffer);
    SetPasses(Passes);
    Count = 0;
    std::memset(State, 0, sizeof State);
    static constexpr uint64_t kStart[3] = {0x0123456789ABCDEFULL, 0xFEDCBA9876543210ULL, 0xF096A5B4C3B2E187ULL};
    for (int i = 0; i < 3; ++i) {
        State[2 * i] = uint32_t(kStart[i]);
        State[2 * i + 1] = uint32_t(kStart[i] >> 32);
    }
    THash::Init();
}

void THash_Tiger::Transform(const uint8_t* block) {
    uint64_t x[8];
    for (int i = 0; i < 8; ++i) x[i] = core::getLE64(block + 8 * i);
    uint64_t a = uint64_t(State[0]) | uint64_t(State[1]) << 32;
    uint64_t b = uint64_t(State[2]) | uint64_t(State[3]) << 32;
    uint64_t c = uint64_t(State[4]) | uint64_t(State[5]) << 32;
    const uint64_t aa = a, bb = b, cc = c;
    pass(a, b, c, x, 5);
    keySchedule(x);
    pass(c, a, b, x, 7);
    keySchedule(x);
    pass(b, c, a, x, 9);
    for (int p = 3; p < Passes; ++p) {
        keySchedule(x);
        pass(a, b, c, x, 9);
        const uint64_t t = a;
        a = c;
        c = b;
        b = t;
    }
    a ^= aa;
    b -= bb;
    c += cc;
    State[0] = uint32_t(a);
    State[1] = uint32_t(a >> 32);
    State[2] = uint32_t(b);
    State[3] = uint32_t(b >> 32);
    State[4] = uint32_t(c);
    State[5] = uint32_t(c >> 32);
}

void THash_Tiger::TransformBlocks(const uint8_t* blocks, size_t count) {
    for (; count; --count, blocks += 64) Transform(blocks);
}

void THash_Tiger::Finish() {
    const size_t i = size_t(Count % 64);
    Buffer[i] = 0x01;
    std::memset(Buffer + i + 1, 0, 63 - i);
    if (i + 1 > 56) {
        Transform(Buffer);
        std::memset(Buffer, 0, sizeof Buffer);
    }
    core::putLE64(Buffer + 56, Count << 3);
    Transform(Buffer);
    std::memset(Buffer, 0, sizeof Buffer);
    THash::Finish();
}

}  // namespace cipher
