// The password hashes of the key derivation: SHA-256, SHA-384, SHA-512 and RIPEMD-160,
// one-shot over a whole message. Each wipes its state before it returns.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessarin::crypto {

void sha256(const uint8_t* data, size_t length, uint8_t digest[32]) noexcept;
void sha384(const uint8_t* data, size_t length, uint8_t digest[48]) noexcept;
void sha512(const uint8_t* data, size_t length, uint8_t digest[64]) noexcept;
void ripemd160(const uint8_t* data, size_t length, uint8_t digest[20]) noexcept;

}  // namespace tessarin::crypto
