// Twofish (Schneier et al.) with key-dependent S-boxes computed in full at key setup,
// and its sector forms: CBC per 512-byte sector with an all-zero initial vector.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessarin::crypto {

struct TwofishKey {
    uint32_t s[4][256];  // S-boxes combined with the MDS matrix
    uint32_t k[40];      // whitening and round subkeys
};

// Key of `length` bytes (1..32); shorter keys than 16, 24 or 32 bytes are completed with
// zero bytes to the next of these sizes, as the cipher's definition prescribes.
void twofishSetKey(TwofishKey& key, const uint8_t* bytes, size_t length) noexcept;
void twofishEncryptBlock(const TwofishKey& key, const uint8_t in[16], uint8_t out[16]) noexcept;
void twofishDecryptBlock(const TwofishKey& key, const uint8_t in[16], uint8_t out[16]) noexcept;

// CBC with a zero initial vector over `blocks` blocks in place.
void twofishEncryptChain(const TwofishKey& key, uint8_t* data, size_t blocks) noexcept;
void twofishDecryptChain(const TwofishKey& key, uint8_t* data, size_t blocks) noexcept;
// `count` 512-byte sectors, each its own zero-vector chain (interleaved).
void twofishEncryptSectors(const TwofishKey& key, uint8_t* data, size_t count) noexcept;
void twofishDecryptSectors(const TwofishKey& key, uint8_t* data, size_t count) noexcept;

}  // namespace tessarin::crypto
