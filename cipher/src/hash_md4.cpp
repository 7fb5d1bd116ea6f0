// The MD4 line of hashes on one block engine with a 64-bit byte count.
#include "cipher/hash_md4.h"

#include "cipher/cpu_paths.h"
#include "cpu_kernels.h"

#include <bit>
#include <cstring>

namespace cipher {

static_assert(std::endian::native == std::endian::little, "the block engine loads words little-endian");

namespace {

// n must be 1..31; 0 would shift by 32, which C++ leaves undefined.
inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

#include "md4_line_rounds.inc"

// Known-answer bytes: the digest of the three ASCII bytes "abc".
constexpr uint8_t kMD4Abc[16] = {0xa4, 0x48, 0x01, 0x7a, 0xaf, 0x21, 0xd8, 0x52,
                                 0x5f, 0xc1, 0x0a, 0xe8, 0x7a, 0xa6, 0x72, 0x9d};
constexpr uint8_t kMD5Abc[16] = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                                 0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
constexpr uint8_t kRmd128Abc[16] = {0xc1, 0x4a, 0x12, 0x19, 0x9c, 0x66, 0xe4, 0xba,
                                    0x84, 0x63, 0x6b, 0x0f, 0x69, 0x14, 0x4c, 0x77};
constexpr uint8_t kRmd160Abc[20] = {0x8e, 0xb2, 0x08, 0xf7, 0xe0, 0x5d, 0x98, 0x7a, 0x9b, 0x04,
                                    0x4a, 0x8e, 0x98, 0xc6, 0xb0, 0x87, 0xf1, 0x5a, 0x0b, 0xfc};
constexpr uint8_t kRmd256Abc[32] = {0xaf, 0xbd, 0x6e, 0x22, 0x8b, 0x9d, 0x8c, 0xbb, 0xce, 0xf5, 0xca,
                                    0x2d, 0x03, 0xe6, 0xdb, 0xa1, 0x0a, 0xc0, 0xbc, 0x7d, 0xcb, 0xe4,
                                    0x68, 0x0e, 0x1e, 0x42, 0xd2, 0xe9, 0x75, 0x45, 0x9b, 0x65};
constexpr uint8_t kRmd320Abc[40] = {0xde, 0x4c, 0x01, 0xb3, 0x05, 0x4f, 0x89, 0x30, 0xa7, 0x9d,
                                    0x09, 0xae, 0x73, 0x8e, 0x92, 0x30, 0x1e, 0x5a, 0x17, 0x08,
                                    0x5b, 0xef, 0xfd, 0xc1, 0xb8, 0xd1, 0x16, 0x71, 0x3e, 0x74,
                                    0xf8, 0x2f, 0xa9, 0x42, 0xd6, 0x4c, 0xdb, 0xc4, 0x68, 0x2d};
constexpr uint8_t kShaAbc[20] = {0x01, 0x64, 0xb8, 0xa9, 0x14, 0xcd, 0x2a, 0x5e, 0x74, 0xc4,
                                 0xf7, 0xff, 0x08, 0x2c, 0x4d, 0x97, 0xf1, 0xed, 0xf8, 0x80};
constexpr uint8_t kSha1Abc[20] = {0xa9, 0x99, 0x3e, 0x36, 0x47, 0x06, 0x81, 0x6a, 0xba, 0x3e,
                                  0x25, 0x71, 0x78, 0x50, 0xc2, 0x6c, 0x9c, 0xd0, 0xd8, 0x9d};

}  // namespace

// Each class record carries its name, its digest size in bytes and its known-answer digest.
const THashClassInfo THash_MD4::ClassInfo = makeHashClassInfo<THash_MD4>("THash_MD4", 16, kMD4Abc);
const THashClassInfo THash_MD5::ClassInfo = makeHashClassInfo<THash_MD5>("THash_MD5", 16, kMD5Abc);
const THashClassInfo THash_RipeMD128::ClassInfo =
    makeHashClassInfo<THash_RipeMD128>("THash_RipeMD128", 16, kRmd128Abc);
const THashClassInfo THash_RipeMD160::ClassInfo =
    makeHashClassInfo<THash_RipeMD160>("THash_RipeMD160", 20, kRmd160Abc);
const THashClassInfo THash_RipeMD256::ClassInfo =
    makeHashClassInfo<THash_RipeMD256>("THash_RipeMD256", 32, kRmd256Abc);
const THashClassInfo THash_RipeMD320::ClassInfo =
    makeHashClassInfo<THash_RipeMD320>("THash_RipeMD320", 40, kRmd320Abc);
const THashClassInfo THash_SHA::ClassInfo = makeHashClassInfo<THash_SHA>("THash_SHA", 20, kShaAbc);
const THashClassInfo THash_SHA1::ClassInfo = makeHashClassInfo<THash_SHA1>("THash_SHA1", 20, kSha1Abc);

// ---- engine ----

THash_MD4::THash_MD4(std::shared_ptr<TProtection> protection) : THash(std::move(protection)) {
    // The digest buffer is the chaining state itself, so Digest() reads the words left by the last
    // compression and the base destructor wipes all of State.
    SetDigestBuffer(reinterpret_cast<uint8_t*>(State), sizeof State);
}

// One start table serves the whole line; hashes with fewer chaining words leave the extra ones
// unused.
void THash_MD4::ResetEngine() {
    static constexpr uint32_t kStart[10] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0,
                                            0x76543210, 0xFEDCBA98, 0x89ABCDEF, 0x01234567, 0x3C2D1E0F};
    std::memset(Buffer, 0, sizeof Buffer);
    std::memcpy(State, kStart, sizeof State);
    // Count is the total number of message bytes; FinishBlocks turns it into the bit length.
    Count = 0;
}

void THash_MD4::Init() {
    ResetEngine();
    // The engine is reset before the chain notice, so a chained TMAC XORs into the fresh starting
    // state.
    THash::Init();
}

void THash_MD4::Update(const void* data, size_t size) {
    if (size == 0 || !data) return;
    const auto* p = static_cast<const uint8_t*>(data);
    // i is the number of bytes waiting in Buffer. Example: Count 60 and 10 new bytes: 4 bytes
    // complete the block, it is compressed, and 6 bytes stay, matching 70 mod 64.
    const size_t i = size_t(Count % 64);
    Count += size;
    if (i > 0) {
        if (size < 64 - i) {
            std::memcpy(Buffer + i, p, size);
            return;
        }
        std::memcpy(Buffer + i, p, 64 - i);
        Transform(Buffer);
        p += 64 - i;
        size -= 64 - i;
    }
    if (size >= 64) {
        // Whole blocks are compressed straight from the input without copying.
        TransformBlocks(p, size / 64);
        p += size & ~size_t(63);
        size &= 63;
    }
    if (size) std::memcpy(Buffer, p, size);
}

// Pads with 0x80 and zeros and writes the bit count into the last 8 bytes, low byte first or, for
// SHA, high byte first. Example: with 60 bytes pending the marker lands at 60, the length no
// longer fits, and an extra zero block carries it; with 55 pending it still fits.
void THash_MD4::FinishBlocks(bool bigEndianLength) {
    const size_t i = size_t(Count % 64);
    Buffer[i] = 0x80;
    std::memset(Buffer + i + 1, 0, 63 - i);
    if (i + 1 > 56) {
        Transform(Buffer);
        std::memset(Buffer, 0, sizeof Buffer);
    }
    // The shift keeps the bit count modulo 2^64.
    const uint64_t bits = Count << 3;
    for (int k = 0; k < 8; ++k) {
        const uint8_t b = uint8_t(bits >> (8 * k));
        if (bigEndianLength) Buffer[63 - k] = b;
        else Buffer[56 + k] = b;
    }
    Transform(Buffer);
    // The padded block is cleared so no message bytes stay in the engine.
    std::memset(Buffer, 0, sizeof Buffer);
}

void THash_MD4::Finish() {
    // Length little-endian, then the chain sees the finished digest.
    FinishBlocks(false);
    THash::Finish();
}

void THash_MD4::Transform(const uint8_t* block) { md4Compress(State, block); }
void THash_MD4::TransformBlocks(const uint8_t* blocks, size_t count) {
    for (; count; --count, blocks += 64) Transform(blocks);
}

// Defines both block methods of a class from one compression function.
#define WARDEN_BLOCKS(Class, call)                                          \
    void Class::Transform(const uint8_t* block) { call(State, block); }     \
    void Class::TransformBlocks(const uint8_t* blocks, size_t count) {      \
        for (; count; --count, blocks += 64) call(State, blocks);           \
    }

WARDEN_BLOCKS(THash_MD5, md5Compress)
WARDEN_BLOCKS(THash_RipeMD128, rmd128Compress)
WARDEN_BLOCKS(THash_RipeMD160, rmd160Compress)
WARDEN_BLOCKS(THash_RipeMD256, rmd256Compress)
WARDEN_BLOCKS(THash_RipeMD320, rmd320Compress)
#undef WARDEN_BLOCKS

void THash_RipeMD256::Init() {
    ResetEngine();
    // The second line starts from its own values (only words 0 to 7 are used).
    State[4] = 0x76543210;
    State[5] = 0xFEDCBA98;
    State[6] = 0x89ABCDEF;
    State[7] = 0x01234567;
    // The chain is notified only after the start values are final, for the same reason as in
    // THash_MD4::Init.
    THash::Init();
}

// ---- SHA and SHA-1 ----

void ExpandSHABlock(uint32_t* w, const uint8_t* block, bool rotate) noexcept {
    // Loads 16 big-endian words and expands them to 80, so w needs room for 80; rotate selects the
    // expansion with a one-bit rotation, without it the earlier SHA form.
    for (int t = 0; t < 16; ++t) {
        uint32_t v;
        std::memcpy(&v, block + 4 * t, 4);
        w[t] = __builtin_bswap32(v);
    }
    if (rotate) {
        for (int t = 16; t < 80; ++t) w[t] = rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    } else {
        for (int t = 16; t < 80; ++t) w[t] = w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16];
    }
}

// Single blocks go through TransformBlocks so both share the instruction-path choice.
void THash_SHA::Transform(const uint8_t* block) { TransformBlocks(block, 1); }
void THash_SHA::TransformBlocks(const uint8_t* blocks, size_t count) {
    // SHA-1 (with the rotating expansion) has processor instructions; the first SHA does not.
    if (RotateExpansion && Sha1UsesShaExtensions()) {
        kernels::sha1BlocksShaNi(State, blocks, count);
        return;
    }
    // Portable path, one block at a time.
    for (; count; --count, blocks += 64) shaCompress(State, blocks, RotateExpansion);
}

void THash_SHA::Finish() {
    FinishBlocks(true);
    // Puts the five chaining words into big-endian byte order on this little-endian host, so
    // Digest() reads the standard byte sequence.
    SwapBytes32Buffer(State, State, 5);
    THash::Finish();
}

void THash_SHA1::Init() {
    // The flag is set on every Init, so every block of this hash uses the rotating expansion.
    RotateExpansion = true;
    THash_MD4::Init();
}

}  // namespace cipher
