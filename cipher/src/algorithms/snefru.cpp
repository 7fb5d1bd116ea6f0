// Snefru-256: Merkle's compression function with 8 passes over 32-byte blocks, chained
// the library's way (see the class comment).
#include "cipher/hash_functions.h"
#include "core/wipe.h"
#include "detail.h"
#include "tables.h"

namespace cipher {

// Known-answer bytes: the digest of "abc".
constexpr uint8_t kSelfTest_THash_Snefru[] = {
    0xFF, 0x2A, 0x50, 0x14, 0x7D, 0xD8, 0x74, 0x8D, 0xF3, 0xD1, 0xD3, 0x27,
    0x2A, 0xE2, 0x34, 0x8F, 0xE6, 0xC9, 0x9E, 0xFE, 0xDA, 0x7F, 0x89, 0xAE,
    0x8C, 0x84, 0xAD, 0xD3, 0x92, 0x91, 0x1A, 0xB2,
};

const THashClassInfo THash_Snefru::ClassInfo = makeHashClassInfo<THash_Snefru>("THash_Snefru", 32, kSelfTest_THash_Snefru);

THash_Snefru::THash_Snefru(std::shared_ptr<TProtection> protection) : THash(std::move(protection)) {
    // The digest is the first 32 bytes of State, which are words 0..7; Compress leaves the
    // chaining value there after each block.
    SetDigestBuffer(reinterpret_cast<uint8_t*>(State), 32);
}

THash_Snefru::~THash_Snefru() {
    core::secureWipe(Buffer, sizeof Buffer);
    core::secureWipe(State, sizeof State);
}

void THash_Snefru::Init() {
    std::memset(State, 0, sizeof State);
    std::memset(Buffer, 0, sizeof Buffer);
    // Compress reads 512 table words per pass, so 8 passes use all 4096 entries of kSnefru.
    Passes = 8;
    Count = 0;
    THash::Init();
}

void THash_Snefru::Compress(const uint8_t* block) {
    static constexpr int kShift[4] = {16, 8, 16, 24};
    uint32_t* s = State;
    // Words 0..7 bring the chaining value in, and words 8..15 take the new 32-byte block as
    // little-endian words.
    for (int i = 0; i < 8; ++i) s[8 + i] = core::getLE32(block + 4 * i);
    for (int p = 0; p < Passes; ++p) {
        const uint32_t* boxes = algorithms::tables::kSnefru + 512 * p;
        for (int shift : kShift) {
            for (int i = 0; i < 16; ++i) {
                // Bit 1 of i picks this pass's first or second 256-entry box (i = 0,1 the first,
                // 2,3 the second, and so on). The low byte of word i indexes that box, and the
                // value is XORed into both of word i's neighbours, wrapping mod 16.
                const uint32_t v = boxes[256 * ((i >> 1) & 1) + (s[i] & 0xFF)];
                s[(i + 1) & 15] ^= v;
                s[(i + 15) & 15] ^= v;
            }
            for (int i = 0; i < 16; ++i) s[i] = RotateRight32(s[i], unsigned(shift));
        }
    }
    // Folds the 16 mixed words into the 8-word result: word i gains word 15 - i.
    for (int i = 0; i < 8; ++i) s[i] ^= s[15 - i];
}

void THash_Snefru::Update(const void* data, size_t size) {
    if (size == 0 || !data) return;
    const auto* p = static_cast<const uint8_t*>(data);
    // i is how many bytes already wait in Buffer; Count is the running total of all bytes.
    const size_t i = size_t(Count % 32);
    Count += size;
    if (i > 0) {
        // Too little to complete the block, so the bytes stay buffered (e.g. i = 30 and size = 1).
        if (size < 32 - i) {
            std::memcpy(Buffer + i, p, size);
            return;
        }
        std::memcpy(Buffer + i, p, 32 - i);
        Compress(Buffer);
        p += 32 - i;
        size -= 32 - i;
    }
    for (; size >= 32; size -= 32, p += 32) Compress(p);
    if (size) std::memcpy(Buffer, p, size);
}

void THash_Snefru::Finish() {
    const size_t i = size_t(Count % 32);
    std::memset(Buffer + i, 0, 32 - i);
    // With 24 or more bytes pending (i + 1 > 24), the zero-padded buffer is compressed first and
    // the length goes into a fresh zero block; e.g. Count = 60 gives i = 28 and two compressions.
    if (i + 1 > 24) {
        Compress(Buffer);
        std::memset(Buffer, 0, sizeof Buffer);
    }
    // The length is written in bits, little-endian, in the last 8 bytes; Count = 3 stores 24.
    core::putLE64(Buffer + 24, Count << 3);
    Compress(Buffer);
    std::memset(Buffer, 0, sizeof Buffer);
    THash::Finish();
}

}  // namespace cipher
