// Helpers shared by the cipher library tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "core/stream.h"

namespace cipher_test {

inline std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
inline void writeFile(const std::filesystem::path& p, std::string_view data) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(data.data(), std::streamsize(data.size()));
}
inline std::string streamBytes(const core::MemoryStream& m) {
    return std::string(reinterpret_cast<const char*>(m.data().data()), m.data().size());
}
inline core::MemoryStream memoryOf(std::string_view s) {
    return core::MemoryStream(std::vector<uint8_t>(s.begin(), s.end()));
}

inline std::string hexOf(const void* data, size_t size) {
    static const char* digits = "0123456789abcdef";
    const auto* p = static_cast<const uint8_t*>(data);
    std::string s;
    for (size_t i = 0; i < size; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}
inline std::string hexOf(std::string_view s) { return hexOf(s.data(), s.size()); }

inline std::string unhex(std::string_view hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(char(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

// Deterministic pseudo-random bytes for test data.
inline std::string patternBytes(size_t n, uint32_t seed = 0x9E3779B9u) {
    std::string s(n, '\0');
    uint32_t x = seed;
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s[i] = char(x >> 24);
    }
    return s;
}

}  // namespace cipher_test
