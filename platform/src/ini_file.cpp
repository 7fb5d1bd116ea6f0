/*
 * Holds an INI file as its list of lines, each keeping its raw text, so untouched lines come back
 * from text() exactly as they were read. Lookups find the first section whose name matches without
 * ASCII case, then the first matching key before the next header. writeString edits or inserts
 * single lines in that list. save writes the whole text by rename through WriteFileReplacing,
 * which never widens an existing file's permissions.
 */
#include "platform/ini_file.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "core/file_io.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

constexpr size_t npos = static_cast<size_t>(-1);

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// Keeps only the text before the first CR or LF, so a written value cannot start a new line.
std::string oneLine(std::string_view v) {
    const size_t cut = v.find_first_of("\r\n");
    return std::string(cut == std::string_view::npos ? v : v.substr(0, cut));
}

}  // namespace

void IniFile::parse(std::string_view text) {
    lines_.clear();
    // A single CRLF anywhere makes text() end every line with CRLF.
    crlf_ = text.find("\r\n") != std::string_view::npos;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string_view raw = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        pos = end == std::string_view::npos ? text.size() : end + 1;
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        Line line;
        line.raw = std::string(raw);
        const std::string_view t = trim(raw);
        // A '[' line with no ']' is not treated as a header. Only ';' marks a comment, so "# a=b"
        // reads as key "# a", and a line whose '=' comes first is not a key.
        if (!t.empty() && t.front() == '[') {
            const size_t close = t.find(']');
            if (close != std::string_view::npos) {
                line.kind = Line::Section;
                line.section = std::string(trim(t.substr(1, close - 1)));
            }
        } else if (!t.empty() && t.front() != ';') {
            const size_t eq = t.find('=');
            if (eq != std::string_view::npos && eq > 0) {
                line.kind = Line::Key;
                line.key = std::string(trim(t.substr(0, eq)));
                std::string_view v = trim(t.substr(eq + 1));
                // One matching pair of surrounding quotes is stripped; a value with mismatched
                // quotes is kept whole.
                if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
                    v = v.substr(1, v.size() - 2);
                line.value = std::string(v);
            }
        }
        lines_.push_back(std::move(line));
    }
}

bool IniFile::load(const fs::path& path) {
    lines_.clear();
    crlf_ = false;
    std::error_code ec;
    // A missing file loads as empty and succeeds; only an error while checking for the file makes
    // this fail.
    if (!fs::exists(path, ec)) return !ec;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buf;
    buf << in.rdbuf();
    if (in.bad()) return false;
    parse(buf.str());
    return true;
}

// Every line gets a line ending, the last one included, so a file read without a final newline
// gains one on save.
std::string IniFile::text() const {
    std::string out;
    const char* eol = crlf_ ? "\r\n" : "\n";
    for (const Line& l : lines_) {
        out += l.raw;
        out += eol;
    }
    return out;
}

bool IniFile::save(const fs::path& path) const { return WriteFileReplacing(path, text()); }

// Duplicate headers are not merged: only the first is found, and keys under later copies are never
// read or written.
size_t IniFile::findSection(std::string_view section) const {
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].kind == Line::Section && sameName(lines_[i].section, trim(section))) return i;
    return npos;
}

// Gives the index of the next header, or the line count. Lines before the first header belong to
// no section that these lookups can reach.
size_t IniFile::sectionEnd(size_t s) const {
    size_t i = s + 1;
    while (i < lines_.size() && lines_[i].kind != Line::Section) ++i;
    return i;
}

size_t IniFile::findKey(size_t s, std::string_view key) const {
    const size_t end = sectionEnd(s);
    for (size_t i = s + 1; i < end; ++i)
        if (lines_[i].kind == Line::Key && sameName(lines_[i].key, trim(key))) return i;
    return npos;
}

bool IniFile::sectionExists(std::string_view section) const { return findSection(section) != npos; }

std::optional<std::string> IniFile::value(std::string_view section, std::string_view key) const {
    const size_t s = findSection(section);
    if (s == npos) return std::nullopt;
    const size_t k = findKey(s, key);
    if (k == npos) return std::nullopt;
    return lines_[k].value;
}

bool IniFile::valueExists(std::string_view section, std::string_view key) const {
    return value(section, key).has_value();
}

std::string IniFile::readString(std::string_view section, std::string_view key, std::string_view def) const {
    auto v = value(section, key);
    return v ? *v : std::string(def);
}

// The digit caps keep v within 64 bits. Hex values of up to eight digits are read as signed
// 32-bit, so "0x80000000" gives -2147483648; longer values must fit int64_t. The sign is applied
// last, so "-$FFFFFFFF" gives 1.
std::optional<int64_t> IniFile::parseInteger(std::string_view text) {
    std::string_view t = trim(text);
    bool negative = false;
    if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    int base = 10;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        base = 16;
        t.remove_prefix(2);
    } else if (t.size() > 1 && t[0] == '$') {
        base = 16;
        t.remove_prefix(1);
    }
    if (t.empty() || t.size() > (base == 16 ? 16u : 19u)) return std::nullopt;
    uint64_t v = 0;
    for (char c : t) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && lower(c) >= 'a' && lower(c) <= 'f') d = lower(c) - 'a' + 10;
        else return std::nullopt;
        v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    }
    int64_t n;
    if (base == 16 && t.size() <= 8) {
        n = static_cast<int32_t>(static_cast<uint32_t>(v));  // "$FFFFFFFF" is -1, as 32-bit values were
    } else {
        if (v > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
        n = static_cast<int64_t>(v);
    }
    return negative ? -n : n;
}

int64_t IniFile::readInteger(std::string_view section, std::string_view key, int64_t def) const {
    auto v = value(section, key);
    if (!v) return def;
    auto n = parseInteger(*v);
    return n ? *n : def;
}

// Every nonzero integer is true; text that is not an integer, such as "true", gives the default.
bool IniFile::readBool(std::string_view section, std::string_view key, bool def) const {
    return readInteger(section, key, def ? 1 : 0) != 0;
}

// A missing section is appended at the end of the file together with the key. A new key in an
// existing section goes after its last key line, or directly after the header if there are none.
void IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
    const std::string sec(trim(section));
    const std::string k(trim(key));
    const std::string v = oneLine(value);
    Line keyLine;
    keyLine.kind = Line::Key;
    keyLine.key = k;
    keyLine.value = std::string(trim(v));
    // raw keeps the untrimmed value exactly as text() will write it, while value holds the trimmed
    // form that a later read returns.
    keyLine.raw = k + "=" + v;
    size_t s = findSection(sec);
    if (s == npos) {
        Line header;
        header.kind = Line::Section;
        header.section = sec;
        header.raw = "[" + sec + "]";
        lines_.push_back(std::move(header));
        lines_.push_back(std::move(keyLine));
        return;
    }
    const size_t k0 = findKey(s, k);
    if (k0 != npos) {
        keyLine.key = lines_[k0].key;  // the spelling it was first written with
        keyLine.raw = keyLine.key + "=" + v;
        lines_[k0] = std::move(keyLine);
        return;
    }
    // after the section's last key line (blank lines and comments at its end stay below)
    size_t insert = s + 1;
    const size_t end = sectionEnd(s);
    for (size_t i = s + 1; i < end; ++i)
        if (lines_[i].kind == Line::Key) insert = i + 1;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insert), std::move(keyLine));
}

void IniFile::writeInteger(std::string_view section, std::string_view key, int64_t value) {
    writeString(section, key, std::to_string(value));
}

void IniFile::writeBool(std::string_view section, std::string_view key, bool value) {
    writeString(section, key, value ? "1" : "0");
}

bool WriteFileReplacing(const fs::path& path, std::string_view bytes, unsigned mode) {
    // an existing file keeps its permissions, never more open than the caller's mode
    struct stat old {};
    // Example: an existing 0600 file written with mode 0644 stays 0600, and an existing 0666 file
    // becomes 0644. A new file gets the mode as given.
    if (::stat(path.c_str(), &old) == 0) mode &= old.st_mode & 07777;
    try {
        core::replaceFileContents(path, bytes.data(), bytes.size(), static_cast<mode_t>(mode));
        return true;
    } catch (const std::exception&) {
        return false;  // the old file stays as it was
    }
}

}  // namespace platform
