// INI files as the suite's settings files have always been read and written on Windows:
//
// - Lines end in LF or CR LF; a file written back keeps the line ending it was read with
//   (a new file gets LF).
// - "[section]" starts a section; "key=value" lines belong to the last section above them.
//   Lines before the first section, empty lines, comment lines (";") and lines without "="
//   are kept as they stand when the file is written back.
// - Sections and keys are found without regard to ASCII case and keep the spelling they
//   were first written with. When a section or a key stands more than once, the first one
//   wins: keys of a later section of the same name are not seen. Names and values are
//   trimmed of blanks and tabs; a value in a pair of double or single quotes loses them.
// - No escaping at all: a backslash is an ordinary character ("C:\a\b" stays as it is).
//   A value cannot hold a line break; one handed in is cut at its first CR or LF.
// - Texts are UTF-8 bytes, taken as they are.
// - Integers: optional sign, decimal digits, or "0x"/"$" followed by hex digits; anything
//   else gives the default. Booleans are written as 1 and 0; any integer other than 0
//   reads as true, a text that is no integer gives the default.
//
// Saving writes a new file beside the target and renames it over the target only when it
// is complete, so a failed save leaves the previous file as it was.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class IniFile {
public:
    IniFile() = default;

    // Reads `path`. A missing file gives an empty INI file and true; a file that cannot be
    // read gives false (and an empty INI file).
    bool load(const std::filesystem::path& path);
    // Parses text as a file's contents.
    void parse(std::string_view text);
    // Writes the whole file safely (see above). False when it could not be written; the
    // previous file is then unchanged.
    bool save(const std::filesystem::path& path) const;
    std::string text() const;

    bool sectionExists(std::string_view section) const;
    bool valueExists(std::string_view section, std::string_view key) const;
    std::optional<std::string> value(std::string_view section, std::string_view key) const;

    std::string readString(std::string_view section, std::string_view key, std::string_view def) const;
    int64_t readInteger(std::string_view section, std::string_view key, int64_t def) const;
    bool readBool(std::string_view section, std::string_view key, bool def) const;

    // Replaces the key's value, or adds the key at the end of its section, or adds the
    // section at the end of the file.
    void writeString(std::string_view section, std::string_view key, std::string_view value);
    void writeInteger(std::string_view section, std::string_view key, int64_t value);
    void writeBool(std::string_view section, std::string_view key, bool value);

    // The integer rule of readInteger on one text.
    static std::optional<int64_t> parseInteger(std::string_view text);

private:
    struct Line {
        std::string raw;      // the line as read (without its line end)
        std::string section;  // for a section line: its name
        std::string key;      // for a key line: its name
        std::string value;    // for a key line: its value (trimmed, quotes removed)
        enum Kind { Other, Section, Key } kind = Other;
    };
    // Index of the section's header line, or npos.
    size_t findSection(std::string_view section) const;
    // Index of the key's line within the section starting at header `s`, or npos.
    size_t findKey(size_t s, std::string_view key) const;
    size_t sectionEnd(size_t s) const;

    std::vector<Line> lines_;
    bool crlf_ = false;
};

// Writes `bytes` to `path` with the core's replace-by-rename (core/file_io.h): a new file
// beside it, flushed, renamed over the target only when complete, the folder flushed. A
// new file gets `mode`; an existing file keeps only those of its permission bits that `mode`
// allows too (a settings file made writable by others becomes the owner's again). False when
// it could not be written; the old file is then unchanged.
bool WriteFileReplacing(const std::filesystem::path& path, std::string_view bytes, unsigned mode = 0600);

}  // namespace platform
