// The MD4 line: MD4, MD5, RIPEMD-128/160/256/320, SHA (1993) and SHA-1 on one block engine.
// The byte count is 64-bit, so digests follow the standards for every input length.
#pragma once

#include "cipher/hash.h"

namespace cipher {

class THash_MD4 : public THash {
public:
    WARDEN_HASH_CLASS()
    explicit THash_MD4(std::shared_ptr<TProtection> protection = nullptr);

    void Init() override;
    void Update(const void* data, size_t size) override;
    void Finish() override;
    uint8_t* Digest() override { return reinterpret_cast<uint8_t*>(State); }

    // Compresses one 64-byte block into State; never writes the block.
    virtual void Transform(const uint8_t* block);
    // Compresses count consecutive blocks (the engine passes whole runs at once).
    virtual void TransformBlocks(const uint8_t* blocks, size_t count);

    uint64_t Count = 0;       // bytes absorbed since Init
    uint8_t Buffer[64] = {};  // partial block
    uint32_t State[10] = {};  // chaining values; the digest after Finish

protected:
    // Buffer, start values and count, without informing the chain.
    void ResetEngine();
    // Pads and compresses the last block; bigEndianLength for the SHA family.
    void FinishBlocks(bool bigEndianLength);
};

class THash_MD5 : public THash_MD4 {
public:
    WARDEN_HASH_CLASS()
    using THash_MD4::THash_MD4;
    void Transform(const uint8_t* block) override;
    void TransformBlocks(const uint8_t* blocks, size_t count) override;
};

class THash_RipeMD128 : public THash_MD4 {
public:
    WARDEN_HASH_CLASS()
    using THash_MD4::THash_MD4;
    void Transform(const uint8_t* block) override;
    void TransformBlocks(const uint8_t* blocks, size_t count) override;
};

class THash_RipeMD160 : public THash_MD4 {
public:
    WARDEN_HASH_CLASS()
    using THash_MD4::THash_MD4;
    void Transform(const uint8_t* block) override;
    void TransformBlocks(const uint8_t* blocks, size_t count) override;
};

class THash_RipeMD256 : public THash_MD4 {
public:
    WARDEN_HASH_CLASS()
    using THash_MD4::THash_MD4;
    void Init() override;
    void Transform(const uint8_t* block) override;
    void TransformBlocks(const uint8_t* blocks, size_t count) override;
};

class THash_RipeMD320 : public THash_MD4 {
public:
    WARDEN_HASH_CLASS()
    using THash_MD4::THash_MD4;
    void Transform(const uint8_t* block) override;
    void TransformBlocks(const uint8_t* blocks, size_t count) override;
};

class THash_SHA : public THash_RipeMD160 {
public:
    WARDEN_HASH_CLASS()
    using THash_RipeMD160::THash_RipeMD160;
    void Finish() override;
    void Transform(const uint8_t* block) override;
    void TransformBlocks(const uint8_t* blocks, size_t count) override;

    bool RotateExpansion = false;  // false: SHA (1993); true: SHA-1
};

class THash_SHA1 : public THash_SHA {
public:
    WARDEN_HASH_CLASS()
    using THash_SHA::THash_SHA;
    void Init() override;
};

// Fills the 80-word SHA message schedule; rotate selects SHA-1's one-bit rotation.
void ExpandSHABlock(uint32_t* w, const uint8_t* block, bool rotate) noexcept;

}  // namespace cipher
