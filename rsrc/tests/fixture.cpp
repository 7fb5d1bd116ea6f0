#include "fixture.h"

#include <zlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace restest {

std::vector<uint8_t> lookupFixture(uint32_t flags) {
    Bytes f;
    // Header: flags, reserved, data offset 256, map offset 302, data length 46, map length 240.
    f.u32(flags).u32(0x5A5A5A5A).u32(256).u32(302).u32(46).u32(240);
    f.zeros(232);
    // Data area (offsets from its start):
    f.u32(5).str("Hallo");    //  0: 'STR ' 10 / 1031
    f.u32(5).str("Hello");    //  9: 'STR ' 10 / 1033
    f.u32(0);                 // 18: 'STR ' 11 / 1031, empty
    f.u32(3).str("abc");      // 22: 'TEXT' 127 / 1031
    f.u32(2).str("zz");       // 29: 'XXXX' 1 / 1031
    f.u32(7).str("Bonjour");  // 35: 'STR ' 10 / 1036, behind id 11
    if (f.v.size() != 256 + 46) throw std::logic_error("data area layout");
    // Map: header copy (flags deliberately different: the header's flags count).
    f.u32(0).u32(0x5A5A5A5A).u32(256).u32(302).u32(46).u32(240);
    f.u32(36).u32(240).u32(3);  // type list at 36, entries end at 240, three types
    // Type list: code, count, offset of the first entry from the type list.
    f.code("STR ").u32(5).u32(36);
    f.code("TEXT").u32(1).u32(36 + 5 * 24);
    f.code("XXXX").u32(1).u32(36 + 6 * 24);
    // Reference entries: id, two unread fields, data offset, attributes, language, handle.
    auto ref = [&](uint32_t id, int32_t off, uint16_t lang) {
        f.u32(id).u32(0xDEADBEEF).u32(0xCAFEBABE).u32(uint32_t(off)).u16(0).u16(lang).u32(0x12345678);
    };
    ref(10, 0, 1031);
    ref(10, 9, 1033);
    ref(11, 18, 1031);
    ref(10, 35, 1036);
    ref(12, -1, 1031);
    ref(127, 22, 1031);
    ref(1, 29, 1031);
    if (f.v.size() != 302 + 240) throw std::logic_error("map layout");
    return f.v;
}

void appendZlibTrailer(std::vector<uint8_t>& file) {
    while (file.size() % 4) file.push_back(0);
    // zlib's crc32 is the inverted register; the trailer holds the register itself.
    const uint32_t reg = ~uint32_t(crc32(0L, file.data(), uInt(file.size())));
    Bytes t;
    t.u32(reg);
    file.insert(file.end(), t.v.begin(), t.v.end());
}

uint32_t le32(const std::vector<uint8_t>& b, size_t off) {
    return uint32_t(b.at(off)) | uint32_t(b.at(off + 1)) << 8 | uint32_t(b.at(off + 2)) << 16 |
           uint32_t(b.at(off + 3)) << 24;
}

void setLe32(std::vector<uint8_t>& b, size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.at(off + i) = uint8_t(v >> (8 * i));
}

void writeFile(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

std::vector<uint8_t> readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace restest
