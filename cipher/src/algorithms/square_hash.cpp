// A 128-bit hash on the Square block cipher: 16-byte blocks, the state as the key, and a
// feed-forward of the block itself (so the result depends only on the data, never on how
// it was split into Update calls).
#include "cipher/hash_functions.h"
#include "core/wipe.h"
#include "detail.h"
#include "square_core.h"

namespace cipher {

// Known-answer bytes: the digest of "abc".
constexpr uint8_t kSelfTest_THash_Square[] = {
    0x06, 0x9B, 0x63, 0xAA, 0x67, 0x87, 0x31, 0x1B, 0x7F, 0xCD, 0x59, 0x83,
    0xBE, 0x9C, 0xC9, 0xDF,
};

const THashClassInfo THash_Square::ClassInfo = makeHashClassInfo<THash_Square>("THash_Square", 16, kSelfTest_THash_Square);

THash_Square::THash_Square(std::shared_ptr<TProtection> protection) : THash(std::move(protection)) {
    SetDigestBuffer(reinterpret_cast<uint8_t*>(State), sizeof State);
}

THash_Square::~THash_Square() {
    core::secureWipe(Buffer, sizeof Buffer);
    core::secureWipe(State, sizeof State);
}

void THash_Square::Init() {
    std::memset(Buffer, 0, sizeof Buffer);
    State[0] = 0x67452301;
    State[1] = 0xEFCDAB89;
    State[2] = 0x98BADCFE;
    State[3] = 0x10325476;
    Count = 0;
    THash::Init();
}

void THash_Square::Compress(const uint8_t* block) {
    algorithms::square::RoundKeys keys;
    algorithms::square::expandKey(State, keys);
    uint32_t w[4], b[4];
    for (int i = 0; i < 4; ++i) w[i] = b[i] = core::getLE32(block + 4 * i);
    algorithms::square::encrypt(keys, b);
    for (int i = 0; i < 4; ++i) State[i] = b[i] ^ w[i];
    core::secureWipe(&keys, sizeof keys);
}

void THash_Square::Update(const void* data, size_t size) {
    if (size == 0 || !data) return;
    const auto* p = static_cast<const uint8_t*>(data);
    const size_t i = size_t(Count % 16);
    Count += size;
    if (i > 0) {
        if (size < 16 - i) {
            std::memcpy(Buffer + i, p, size);
            return;
        }
        std::memcpy(Buffer + i, p, 16 - i);
        Compress(Buffer);
        p += 16 - i;
        size -= 16 - i;
    }
    for (; size >= 16; size -= 16, p += 16) Compress(p);
    if (size) std::memcpy(Buffer, p, size);
}

void THash_Square::Finish() {
    const size_t i = size_t(Count % 16);
    Buffer[i] = 0x80;
    std::memset(Buffer + i + 1, 0, 15 - i);
    if (i + 1 > 8) {
        Compress(Buffer);
        std::memset(Buffer, 0, sizeof Buffer);
    }
    core::putLE64(Buffer + 8, Count << 3);
    Compress(Buffer);
    std::memset(Buffer, 0, sizeof Buffer);
    THash::Finish();
}

}  // namespace cipher
