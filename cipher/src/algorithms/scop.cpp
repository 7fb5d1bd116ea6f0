// SCOP: the SCOP key stream generator (S. Kuehn) as a 128-byte block cipher. Each block's
// 32 little-endian words are offset by key-stream words; the stream's table evolves from
// block to block and is restored from a copy at every chain restart.
#include "cipher/block_ciphers.h"
#include "core/wipe.h"
#include "detail.h"

namespace cipher {
namespace {

constexpr int kHalfWords = 388;  // 1552 bytes

struct ScopSchedule {
    uint32_t work[kHalfWords];  // 0: start of i, 1: start of j, 3: start of t, 4..: V, 132..: T
    uint32_t copy[kHalfWords];
};
static_assert(sizeof(ScopSchedule) == 3104);

// The key register: 48 bytes; bytes 32..47 are the four generator words.
struct Generator {
    uint8_t b[48];

    uint32_t word(int k) const { return core::getLE32(b + 32 + 4 * k); }

    // One generator step; out receives four words.
    void step(uint32_t* out) {
        uint32_t u[4];
        for (int k = 0; k < 4; ++k) {
            const int c = 2 * k;
            const uint32_t g = word(k);
            const uint32_t h = g >> 16, l = g & 0xFFFF;
            const uint32_t hi = (((uint32_t(b[4 * c]) * h + b[4 * c + 1]) * h + b[4 * c + 2]) * h + b[4 * c + 3]) * h + 1;
            const uint32_t lo = (((uint32_t(b[4 * c + 4]) * l + b[4 * c + 9]) * l + b[4 * c + 14]) * l + b[4 * c + 19]) * l + 1;
            out[k] = (hi << 16) | (lo & 0xFFFF);
            u[k] = (hi & 0xFFFF0000u) | (lo >> 16);
        }
        core::putLE32(b + 32, (u[0] >> 16) | (u[3] << 16));
        core::putLE32(b + 36, (u[0] << 16) | (u[1] >> 16));
        core::putLE32(b + 40, (u[1] << 16) | (u[2] >> 16));
        core::putLE32(b + 44, (u[2] << 16) | (u[3] >> 16));
    }
};

void scopCode(uint32_t* st, uint8_t* block, bool decrypt) {
    uint32_t i = st[0] & 0xFF, j = st[1] & 0xFF, t = st[3];
    uint32_t* v = st + 4;
    uint32_t* tt = st + 132;
    for (int k = 0; k < 32; ++k) {
        const uint32_t x = tt[j];
        j = (j + (t & 0xFF)) & 0xFF;
        const uint32_t y = v[i];
        const uint32_t z = tt[j];
        i = (i + 1) & 0xFF;
        t = y + z;
        tt[j] = t;
        j = (j + (z & 0xFF)) & 0xFF;
        uint8_t* w = block + 4 * k;
        core::putLE32(w, decrypt ? core::getLE32(w) - x - z : core::getLE32(w) + x + z);
    }
}

}  // namespace

// Known-answer bytes: the encryption of the block 00 01 02 .. under the raw key 00 01 02 .. of the
// class's maximum length.
constexpr uint8_t kSelfTest_TCipher_SCOP[] = {
    0xDC, 0x19, 0x1F, 0x9A, 0x4E, 0x5D, 0x0F, 0x57, 0x40, 0xE1, 0x1A, 0x54,
    0x44, 0x8E, 0xE6, 0x59, 0x0D, 0xCC, 0xD8, 0xC3, 0x50, 0xBF, 0x8E, 0xA8,
    0x51, 0x1C, 0x6C, 0xA2, 0x17, 0x0D, 0xF5, 0x2A, 0x7D, 0x5C, 0xF2, 0x6A,
    0xD6, 0x09, 0xC2, 0xD0, 0x34, 0x4C, 0x59, 0x86, 0x92, 0x0C, 0xE0, 0xC5,
    0x76, 0x56, 0x2E, 0x7E, 0x2A, 0xDC, 0xD7, 0x78, 0x0B, 0xC6, 0x73, 0x52,
    0x19, 0x42, 0x4F, 0x47, 0x19, 0x0E, 0x1A, 0x5D, 0xEA, 0xF9, 0x2C, 0xEE,
    0x34, 0xA2, 0x1A, 0x4E, 0x5F, 0x11, 0x36, 0x6D, 0xB1, 0x6D, 0xC5, 0x14,
    0x99, 0xA8, 0x62, 0xB5, 0x09, 0x6D, 0xE1, 0xB3, 0x83, 0xB0, 0x4D, 0x0D,
    0x73, 0x68, 0x83, 0x03, 0x2E, 0xC5, 0x8D, 0xC2, 0x9C, 0x5A, 0x93, 0x39,
    0xC5, 0x9B, 0xCC, 0xEC, 0x01, 0x33, 0x97, 0x6B, 0xF8, 0x86, 0xFD, 0x97,
    0x71, 0xEA, 0xD9, 0xBE, 0xDD, 0x15, 0x6C, 0xF2,
};

const TCipherClassInfo TCipher_SCOP::ClassInfo =
    makeCipherClassInfo<TCipher_SCOP>("TCipher_SCOP", 128, 48, 3104, kSelfTest_TCipher_SCOP);

TCipher_SCOP::TCipher_SCOP(std::string_view key, std::shared_ptr<TProtection> protection)
    : TCipher(&ClassInfo, std::move(protection)) {
    if (!key.empty()) InitKey(key);
}
TCipher_SCOP::~TCipher_SCOP() = default;

void TCipher_SCOP::Init(const void* key, int size, const void* ivector) {
    ClipKeySize(size);
    auto& s = algorithms::schedule<ScopSchedule>(Context());
    Generator g{};
    if (size > 0) {
        std::memcpy(g.b, key, size_t(size));
        // Every byte after the key is the sum of two earlier ones. Both lie inside the
        // register; an empty key leaves it all zero (nothing to extend from).
        for (int n = size; n < 48; ++n) g.b[n] = uint8_t(g.b[n - size] + g.b[n - size + 1]);
    }
    uint8_t next = 1;
    for (int n = 0; n < 32; ++n)
        if (g.b[n] == 0) g.b[n] = next++;

    uint32_t out[4];
    for (int n = 0; n < 8; ++n) g.step(out);
    uint32_t* w = s.work + 3;
    for (int round = 0; round < 12; ++round) {
        for (int n = 0; n < 8; ++n, w += 4) g.step(w);
        g.step(out);
    }
    g.step(out);
    const uint32_t v = out[3];
    s.work[3 + (v & 0x7F)] |= 1;
    s.work[0] = v >> 24;
    s.work[1] = v >> 16;
    s.work[2] = v >> 8;
    core::secureWipe(&g, sizeof g);
    core::secureWipe(out, sizeof out);
    SetInitVector(ivector);
    std::memcpy(s.copy, s.work, sizeof s.copy);
}

void TCipher_SCOP::RestartChain() {
    TCipher::RestartChain();
    auto& s = algorithms::schedule<ScopSchedule>(Context());
    std::memcpy(s.work, s.copy, sizeof s.work);
}

void TCipher_SCOP::EncryptBlock(void* block) {
    scopCode(algorithms::schedule<ScopSchedule>(Context()).work, static_cast<uint8_t*>(block), false);
}

void TCipher_SCOP::DecryptBlock(void* block) {
    scopCode(algorithms::schedule<ScopSchedule>(Context()).work, static_cast<uint8_t*>(block), true);
}

}  // namespace cipher
