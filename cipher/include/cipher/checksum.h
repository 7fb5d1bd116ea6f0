// Checksums with the hash interface: XOR-16, XOR-32, CRC-32, CRC-16 CCITT, CRC-16 Standard.
// The digest is the state word, least significant byte first.
#pragma once

#include "cipher/hash.h"

namespace cipher {

// Base of the checksums; never instantiated.
class TChecksum : public THash {
public:
    using THash::THash;
};

class THash_XOR16 : public TChecksum {
public:
    WARDEN_HASH_CLASS()
    explicit THash_XOR16(std::shared_ptr<TProtection> protection = nullptr);
    void Init() override;
    void Update(const void* data, size_t size) override;
    uint16_t Value() const;  // the state

protected:
    uint8_t state_[2] = {};
};

class THash_XOR32 : public TChecksum {
public:
    WARDEN_HASH_CLASS()
    explicit THash_XOR32(std::shared_ptr<TProtection> protection = nullptr);
    void Init() override;
    void Update(const void* data, size_t size) override;
    uint32_t Value() const;  // the state

protected:
    uint8_t state_[4] = {};
};

class THash_CRC32 : public THash_XOR32 {
public:
    WARDEN_HASH_CLASS()
    using THash_XOR32::THash_XOR32;
    void Init() override;
    void Update(const void* data, size_t size) override;
    void Finish() override;
};

class THash_CRC16_CCITT : public THash_XOR16 {
public:
    WARDEN_HASH_CLASS()
    using THash_XOR16::THash_XOR16;
    void Init() override;
    void Update(const void* data, size_t size) override;
};

class Thash_CRC16_Standard : public THash_XOR16 {
public:
    WARDEN_HASH_CLASS()
    using THash_XOR16::THash_XOR16;
    void Update(const void* data, size_t size) override;
};

}  // namespace cipher
