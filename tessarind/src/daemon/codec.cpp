#include "codec.h"

#include <cerrno>

#include "diskcrypto/sector_cipher.h"

namespace tessarind {

namespace {

class PlainCodec final : public SectorCodec {
public:
    void encrypt(uint8_t*, size_t, uint64_t) const override {}
    void decrypt(uint8_t*, size_t, uint64_t) const override {}
};

class CipherCodec final : public SectorCodec {
public:
    bool init(uint16_t algorithm, const uint8_t* key, size_t keyLength) {
        return cipher_.setKey(algorithm, key, keyLength) && cipher_.transforms();
    }
    void encrypt(uint8_t* data, size_t sectors, uint64_t first) const override {
        cipher_.encryptSectors(data, sectors, first);
    }
    void decrypt(uint8_t* data, size_t sectors, uint64_t first) const override {
        cipher_.decryptSectors(data, sectors, first);
    }

private:
    tessarin::SectorCipher cipher_;
};

}  // namespace

std::unique_ptr<SectorCodec> makeCodec(uint16_t algorithm, const uint8_t* key, size_t keyLength,
                                       int* error) {
    *error = 0;
    if (algorithm == 0) return std::make_unique<PlainCodec>();
    size_t expected = tessarin::keyLength(algorithm);
    if (expected == 0 || keyLength != expected) {
        *error = EINVAL;
        return nullptr;
    }
    auto codec = std::make_unique<CipherCodec>();
    if (!codec->init(algorithm, key, keyLength)) {
        *error = EINVAL;
        return nullptr;
    }
    return codec;
}

}  // namespace tessarind
