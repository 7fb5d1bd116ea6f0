// Containers assembled field by field in the tests, independently of any writer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace restest {

struct Bytes {
    std::vector<uint8_t> v;
    Bytes& u8(uint8_t x) { v.push_back(x); return *this; }
    Bytes& u16(uint16_t x) { return u8(uint8_t(x)).u8(uint8_t(x >> 8)); }
    Bytes& u32(uint32_t x) { return u16(uint16_t(x)).u16(uint16_t(x >> 16)); }
    Bytes& str(const std::string& s) { v.insert(v.end(), s.begin(), s.end()); return *this; }
    Bytes& zeros(size_t n) { v.insert(v.end(), n, 0); return *this; }
    // A type code as the file holds it: the four characters in reverse order.
    Bytes& code(const char* four) { return u8(uint8_t(four[3])).u8(uint8_t(four[2])).u8(uint8_t(four[1])).u8(uint8_t(four[0])); }
};

// The lookup fixture: 'STR ' 10 in German, English and (behind id 11) French, an empty
// 'STR ' 11, 'STR ' 12 without data, 'TEXT' 127 in German, and an unknown type 'XXXX'.
// Offsets written out by hand; see fixture.cpp for the layout.
std::vector<uint8_t> lookupFixture(uint32_t flags);

// Appends zero padding to a multiple of 4 and the CRC trailer computed with zlib.
void appendZlibTrailer(std::vector<uint8_t>& file);

uint32_t le32(const std::vector<uint8_t>& b, size_t off);
void setLe32(std::vector<uint8_t>& b, size_t off, uint32_t v);

void writeFile(const std::filesystem::path& p, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> readFile(const std::filesystem::path& p);

// Fixed positions in lookupFixture (file offsets).
inline constexpr size_t kDataStart = 256;
inline constexpr uint32_t kDataLength = 46;
inline constexpr size_t kMapStart = kDataStart + kDataLength;  // 302
inline constexpr uint32_t kMapLength = 36 + 3 * 12 + 7 * 24;     // 240
inline constexpr size_t kTypeList = kMapStart + 36;
inline constexpr size_t kRefs = kTypeList + 36;

}  // namespace restest
