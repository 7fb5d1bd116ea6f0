#include "codec.h"

#include <cerrno>
#include <cstring>

#include "diskcrypto/sector_cipher.h"
#include "workers.h"

namespace tessarind {

namespace {

class PlainCodec final : public SectorCodec {
public:
    void encrypt(uint8_t*, size_t, uint64_t) const override {}
    void decrypt(uint8_t*, size_t, uint64_t) const override {}
    void encryptFrom(const uint8_t* source, uint8_t* out, size_t sectors, uint64_t) const override {
        std::memcpy(out, source, sectors * kSector);
    }
};

// Sectors are independent, so a large request (a write-back) is shared
// out in pieces among the cores. Pieces of 128 KiB: a request of the kernel's read-ahead
// stays on its thread, as several of those are served at once anyway, and a piece is
// worth far more than handing it to another thread costs.
constexpr size_t kPieceSectors = 256;

class CipherCodec final : public SectorCodec {
public:
    bool init(uint16_t algorithm, const uint8_t* key, size_t keyLength) {
        return cipher_.setKey(algorithm, key, keyLength) && cipher_.transforms();
    }
    void encrypt(uint8_t* data, size_t sectors, uint64_t first) const override {
        transform(data, sectors, first, true);
    }
    void decrypt(uint8_t* data, size_t sectors, uint64_t first) const override {
        transform(data, sectors, first, false);
    }
    // Each piece is copied and encrypted by the same thread while it is in its cache.
    void encryptFrom(const uint8_t* source, uint8_t* out, size_t sectors, uint64_t first) const override {
        Job job{&cipher_, out, first, true, source};
        SectorWorkers::shared().run(sectors, kPieceSectors, piece, &job);
    }

private:
    struct Job {
        const tessarin::SectorCipher* cipher;
        uint8_t* data;
        uint64_t first;
        bool encrypt;
        const uint8_t* source = nullptr;  // copied into `data` first (else in place)
    };
    static void piece(void* context, size_t from, size_t count) {
        const Job& j = *static_cast<const Job*>(context);
        uint8_t* at = j.data + from * kSector;
        if (j.source != nullptr) std::memcpy(at, j.source + from * kSector, count * kSector);
        if (j.encrypt) {
            j.cipher->encryptSectors(at, count, j.first + from);
        } else {
            j.cipher->decryptSectors(at, count, j.first + from);
        }
    }
    void transform(uint8_t* data, size_t sectors, uint64_t first, bool encrypt) const {
        Job job{&cipher_, data, first, encrypt};
        SectorWorkers::shared().run(sectors, kPieceSectors, piece, &job);
    }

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
