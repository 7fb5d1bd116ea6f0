// Little- and big-endian helpers on unaligned byte buffers.
#pragma once

#include <cstdint>
#include <cstring>

namespace core {

inline uint16_t getLE16(const void* p) {
    const auto* b = static_cast<const uint8_t*>(p);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}
inline uint32_t getLE32(const void* p) {
    const auto* b = static_cast<const uint8_t*>(p);
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}
inline uint64_t getLE64(const void* p) {
    const auto* b = static_cast<const uint8_t*>(p);
    return uint64_t(getLE32(b)) | (uint64_t(getLE32(b + 4)) << 32);
}
inline void putLE16(void* p, uint16_t v) {
    auto* b = static_cast<uint8_t*>(p);
    b[0] = uint8_t(v);
    b[1] = uint8_t(v >> 8);
}
inline void putLE32(void* p, uint32_t v) {
    auto* b = static_cast<uint8_t*>(p);
    for (int i = 0; i < 4; ++i) b[i] = uint8_t(v >> (8 * i));
}
inline void putLE64(void* p, uint64_t v) {
    auto* b = static_cast<uint8_t*>(p);
    for (int i = 0; i < 8; ++i) b[i] = uint8_t(v >> (8 * i));
}
inline uint32_t getBE32(const void* p) {
    const auto* b = static_cast<const uint8_t*>(p);
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}
inline void putBE32(void* p, uint32_t v) {
    auto* b = static_cast<uint8_t*>(p);
    for (int i = 0; i < 4; ++i) b[i] = uint8_t(v >> (24 - 8 * i));
}
inline uint64_t getBE64(const void* p) {
    const auto* b = static_cast<const uint8_t*>(p);
    return (uint64_t(getBE32(b)) << 32) | getBE32(b + 4);
}
inline void putBE64(void* p, uint64_t v) {
    auto* b = static_cast<uint8_t*>(p);
    putBE32(b, uint32_t(v >> 32));
    putBE32(b + 4, uint32_t(v));
}

inline uint32_t rotl32(uint32_t x, unsigned n) { return (x << (n & 31)) | (x >> ((32 - n) & 31)); }
inline uint32_t rotr32(uint32_t x, unsigned n) { return (x >> (n & 31)) | (x << ((32 - n) & 31)); }
inline uint64_t rotl64(uint64_t x, unsigned n) { return (x << (n & 63)) | (x >> ((64 - n) & 63)); }
inline uint64_t rotr64(uint64_t x, unsigned n) { return (x >> (n & 63)) | (x << ((64 - n) & 63)); }

}  // namespace core
