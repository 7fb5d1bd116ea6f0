// The sector transform of one mounted image: whole 512-byte sectors, numbered from the
// image's first byte, decrypted on the way out and encrypted on the way in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tessarind {

inline constexpr size_t kSector = 512;

class SectorCodec {
public:
    virtual ~SectorCodec() = default;
    // `sectors` whole sectors in place; the first is sector number `first`.
    virtual void encrypt(uint8_t* data, size_t sectors, uint64_t first) const = 0;
    virtual void decrypt(uint8_t* data, size_t sectors, uint64_t first) const = 0;
    // `sectors` whole sectors of `source` encrypted into `out` (which may not overlap it).
    virtual void encryptFrom(const uint8_t* source, uint8_t* out, size_t sectors, uint64_t first) const = 0;
};

// The codec of an algorithm id keyed with `key` (keyLength bytes of key slot 0).
// Algorithm 0 passes data unchanged and takes no key. Returns nullptr and sets *error
// (EINVAL: unknown algorithm or a key of the wrong length; ENOSYS: no cipher built in).
// The caller wipes its copy of the key; the codec wipes its schedule when destroyed.
std::unique_ptr<SectorCodec> makeCodec(uint16_t algorithm, const uint8_t* key, size_t keyLength,
                                       int* error);

}  // namespace tessarind
