// Small helpers for the tests of the further ciphers and hashes.
#pragma once

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace algorithms_test {

using Bytes = std::vector<uint8_t>;

// Spaces are removed before the digits are paired, so "0A 1B" and "0A1B" give the same two bytes.
// An odd digit count throws std::invalid_argument before any pair is read.
inline Bytes unhex(const std::string& s) {
    Bytes out;
    std::string digits;
    for (char c : s)
        if (c != ' ') digits += c;
    if (digits.size() % 2) throw std::invalid_argument("odd hex");
    for (size_t i = 0; i < digits.size(); i += 2) out.push_back(uint8_t(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

// Upper-case digits, two per byte, high nibble first. The tests compare these strings, so a
// failure prints readable bytes.
inline std::string hex(const uint8_t* p, size_t n) {
    static const char* d = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}
inline std::string hex(const Bytes& b) { return hex(b.data(), b.size()); }

inline Bytes randomBytes(std::mt19937& rng, size_t n) {
    Bytes b(n);
    // Each byte keeps the low 8 bits of one generator output, so a fixed seed always yields the
    // same bytes.
    for (auto& x : b) x = uint8_t(rng());
    return b;
}

inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Reverses the bytes of every 32-bit word (big-endian words <-> little-endian words).
inline Bytes swapWords(Bytes b) {
    // A trailing group shorter than four bytes is left in place; with 7 bytes, only bytes 0..3 are
    // reversed.
    for (size_t i = 0; i + 4 <= b.size(); i += 4) {
        std::swap(b[i], b[i + 3]);
        std::swap(b[i + 1], b[i + 2]);
    }
    return b;
}

}  // namespace algorithms_test
