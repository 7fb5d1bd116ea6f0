// The hashes besides the MD4 line and the checksums: HAVAL (five sizes), Snefru, Tiger,
// the Sapphire II hash (seven sizes) and the Square hash. Every byte counter is 64 bits
// wide, so length fields are exact for any input length.
#pragma once

#include <cstdint>

#include "cipher/hash.h"
#include "cipher/hash_md4.h"

namespace cipher {

// HAVAL (Zheng, Pieprzyk, Seberry) with 3, 4 or 5 passes; the digest is the first
// DigestSize bytes of the eight state words after the published output folding.
class THash_Haval256 : public THash {
public:
    WARDEN_HASH_CLASS()
    explicit THash_Haval256(std::shared_ptr<TProtection> protection = nullptr);
    ~THash_Haval256() override;

    void Init() override;
    void Update(const void* data, size_t size) override;
    void Finish() override;
    uint8_t* Digest() override { return reinterpret_cast<uint8_t*>(State); }

    // N outside 3..5: 5 for digests above 28 bytes, 4 above 20, else 3.
    void SetPasses(int n);

    uint64_t Count = 0;
    uint8_t Buffer[128] = {};
    uint32_t State[8] = {};
    int Passes = 0;

private:
    void (*compress_)(uint32_t* state, const uint8_t* block) = nullptr;
};

#define WARDEN_HAVAL(Name)                            \
    class Name : public THash_Haval256 {              \
    public:                                           \
        WARDEN_HASH_CLASS()                           \
        using THash_Haval256::THash_Haval256;         \
    };
WARDEN_HAVAL(THash_Haval224)
WARDEN_HAVAL(THash_Haval192)
WARDEN_HAVAL(THash_Haval160)
WARDEN_HAVAL(THash_Haval128)
#undef WARDEN_HAVAL

// The Snefru compression function (Merkle) with 8 passes, in this library's chaining:
// little-endian words, the output step State[i] ^= State[15 - i] after the passes, and
// the bit count in the last eight bytes of the final block.
class THash_Snefru : public THash {
public:
    WARDEN_HASH_CLASS()
    explicit THash_Snefru(std::shared_ptr<TProtection> protection = nullptr);
    ~THash_Snefru() override;

    void Init() override;
    void Update(const void* data, size_t size) override;
    void Finish() override;
    uint8_t* Digest() override { return reinterpret_cast<uint8_t*>(State); }

    void Compress(const uint8_t* block);

    int Passes = 8;
    uint64_t Count = 0;
    uint32_t State[16] = {};
    uint8_t Buffer[32] = {};
};

// Tiger (Anderson and Biham), 3 passes, the original padding byte 0x01.
class THash_Tiger : public THash_MD4 {
public:
    WARDEN_HASH_CLASS()
    explicit THash_Tiger(std::shared_ptr<TProtection> protection = nullptr);
    ~THash_Tiger() override;

    void Init() override;
    void Finish() override;
    void Transform(const uint8_t* block) override;
    void TransformBlocks(const uint8_t* blocks, size_t count) override;

    // N outside 3..32 becomes 3.
    void SetPasses(int n);
    int Passes = 0;
};

// A byte-wise hash on the Sapphire II stream cipher (Johnson); 40 digest bytes at most.
class THash_Sapphire320 : public THash {
public:
    WARDEN_HASH_CLASS()
    explicit THash_Sapphire320(std::shared_ptr<TProtection> protection = nullptr);
    ~THash_Sapphire320() override;

    void Init() override;
    void Update(const void* data, size_t size) override;
    void Finish() override;
    uint8_t* Digest() override { return DigestBytes; }

    uint64_t Count = 0;
    uint8_t Rotor = 0, Ratchet = 0, Avalanche = 0, LastPlain = 0, LastCipher = 0;
    uint8_t Cards[256] = {};
    uint8_t DigestBytes[40] = {};

private:
    void absorb(uint8_t b) noexcept;
};

#define WARDEN_SAPPHIRE(Name)                          \
    class Name : public THash_Sapphire320 {            \
    public:                                            \
        WARDEN_HASH_CLASS()                            \
        using THash_Sapphire320::THash_Sapphire320;    \
    };
WARDEN_SAPPHIRE(THash_Sapphire288)
WARDEN_SAPPHIRE(THash_Sapphire256)
WARDEN_SAPPHIRE(THash_Sapphire224)
WARDEN_SAPPHIRE(THash_Sapphire192)
WARDEN_SAPPHIRE(THash_Sapphire160)
WARDEN_SAPPHIRE(THash_Sapphire128)
#undef WARDEN_SAPPHIRE

// A 128-bit hash on the Square block cipher: each 16-byte block is encrypted under the
// state as key, and the result XORed with the block becomes the new state.
class THash_Square : public THash {
public:
    WARDEN_HASH_CLASS()
    explicit THash_Square(std::shared_ptr<TProtection> protection = nullptr);
    ~THash_Square() override;

    void Init() override;
    void Update(const void* data, size_t size) override;
    void Finish() override;
    uint8_t* Digest() override { return reinterpret_cast<uint8_t*>(State); }

    void Compress(const uint8_t* block);

    uint64_t Count = 0;
    uint8_t Buffer[16] = {};
    uint32_t State[4] = {};
};

}  // namespace cipher
