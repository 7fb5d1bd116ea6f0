#include "codec.h"

#include <cerrno>

#ifdef TESSARIND_WITH_CIPHERS
#include "tessarin/sector_cipher.h"
#endif

namespace tessarind {

namespace {

class PlainCodec final : public SectorCodec {
public:
    void encrypt(uint8_t*, size_t, uint64_t) const override {}
    void decrypt(uint8_t*, size_t, uint64_t) const override {}
};

#ifdef TESSARIND_WITH_CIPHERS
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
#endif

}  // namespace

std::unique_ptr<SectorCodec> makeCodec(uint16_t algorithm, const uint8_t* key, size_t keyLength,
                                       int* error) {
    *error = 0;
    if (algorithm == 0) return std::make_unique<PlainCodec>();
#ifdef TESSARIND_WITH_CIPHERS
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
#else
    (void)key;
    (void)keyLength;
    *error = algorithm <= 4 ? ENOSYS : EINVAL;
    return nullptr;
#endif
}

}  // namespace tessarind
