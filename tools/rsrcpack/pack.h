// Building resource containers from plain sources: string tables, bitmaps, icons, texts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace rsrcpack {

// A source error with the place it was found ("file:line: message").
class PackError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A string table: id -> text (UTF-8). One line per text: the id in decimal, a TAB, the
// text. Escapes in the text: \n line feed, \r carriage return, \t tab, \\ backslash; any
// other backslash sequence is an error. Empty lines and lines starting with '#' are ignored.
using StringTable = std::map<uint32_t, std::string>;
StringTable parseStringTable(std::string_view source, const std::string& fileName);
StringTable readStringTable(const std::filesystem::path& path);

// The placeholders of a text, in order: format specifiers such as %s, %d, %.0n, %0:s, and
// numbered ones such as %1 (listed after the others, sorted). "%%" is no placeholder.
std::vector<std::string> placeholders(std::string_view text);

// Compares the tables of several languages: every table must have the same ids, and each
// text the same placeholders. Returns one message per difference (empty: consistent).
std::vector<std::string> checkLanguages(const std::vector<std::pair<std::string, StringTable>>& tables);

// One resource to store.
struct Entry {
    uint32_t type;  // first character in the most significant byte
    uint32_t id;
    uint16_t language;
    std::vector<uint8_t> data;
};

// The container bytes: header (rfCrc set), reserved bytes, data area at 256, map and CRC
// trailer. Types keep the order of their first entry; entries of a type are sorted by id
// (entries of one id keep their order). Raises PackError for a duplicate type/id/language.
std::vector<uint8_t> buildContainer(const std::vector<Entry>& entries);

// A bitmap file image of w x h pixels, 24 bits, bottom-up. Pixels are 0xRRGGBB, top-down.
std::vector<uint8_t> encodeBmp24(int width, int height, const std::vector<uint32_t>& rgb);
// A 1-bit bitmap file image (colour table black, white); bits top-down, true = 1.
std::vector<uint8_t> encodeBmp1(int width, int height, const std::vector<bool>& bits);

// Pixels of an uncompressed 24- or 32-bit bitmap file (32 bits: the fourth byte or the
// alpha mask is the alpha channel). Pixels are 0xAARRGGBB, top-down; 24-bit pixels are opaque.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;
};
Picture decodeBmp(const std::vector<uint8_t>& file, const std::string& fileName);
// Checks that bytes are a well-formed bitmap file image (header sizes within the file).
void validateBmp(const std::vector<uint8_t>& file, const std::string& fileName);

// An 'ICON' block from a picture: 20-byte head (icon flag 1, hot spot 0, 0), a 1-bit mask
// (1 where alpha < 128) and a 24-bit colour image (black where the mask is set).
std::vector<uint8_t> makeIcon(const Picture& picture);

// A manifest: one resource (or table) per line, paths relative to the manifest's folder.
//   strings <language> <table file>          every text as 'STR ' <id> <language>
//   texts   <language> <table file>          every text as 'TEXT' <id> <language>
//   text    <id> <language> <file>           'TEXT', the file's bytes (RTF, INI, plain)
//   bitmap  <id> <language> <file.bmp>       'BMAP', the bitmap file stored verbatim
//   icon    <id> <language> <file.bmp>       'ICON' from a 24- or 32-bit bitmap (alpha)
//   raw     '<type>' <id> <language> <file>  any type code, the file's bytes
// '#' starts a comment line. Returns the entries and every file read.
struct Manifest {
    std::vector<Entry> entries;
    std::vector<std::filesystem::path> inputs;
};
Manifest readManifest(const std::filesystem::path& path);

// Writes bytes to path through a temporary file renamed over it when complete.
void writeFileSafely(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

std::vector<uint8_t> readBinaryFile(const std::filesystem::path& path);

}  // namespace rsrcpack
