// Text formats of byte data and their registry.
#include "cipher/string_format.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

namespace cipher {

namespace {

using namespace std::string_view_literals;

// The first 16 characters are the digits, in value order. The characters after them are accepted
// only by IsValid when checking text; FormatToBinary skips them.
constexpr std::string_view kHexTable =
    "0123456789ABCDEF" "X$" " " "abcdefhHx()[]{},;:-_/" "\\*+\"'" "\t\n\r"sv;
// Same layout as kHexTable, but with lowercase digits first. FormatFromBinary therefore writes
// lowercase, while FormatToBinary still accepts either case.
constexpr std::string_view kHexLTable =
    "0123456789abcdef" "X$" " " "ABCDEFhHx()[]{},;:-_/" "\\*+\"'" "\t\n\r"sv;
// The first 64 characters are the digit values 0 to 63, which is what DigitMap relies on. They are
// followed by '=' padding and separator characters that IsValid tolerates.
constexpr std::string_view kMimeTable =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/" "=" " " "$()[]{},;:-_"
    "\\*\"'" "\t\n\r"sv;
// Digit value 0 is the first character, so a UU line's length character is the table entry at its
// byte count. The trailing whitespace is allowed in text but maps to -1.
constexpr std::string_view kUUTable =
    "`!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_" " \t\n\r"sv;
constexpr std::string_view kXXTable =
    "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz" " \"()[]'" "\t\n\r"sv;

// FormatFromBinary indexes only the first 16 entries. DigitMap reads the first 64, so every table
// used with it must hold at least that many.
static_assert(kHexTable.size() == 48 && kHexLTable.size() == 48);
static_assert(kMimeTable.size() == 85 && kUUTable.size() == 68 && kXXTable.size() == 74);

// Replaces only the first "%s" in pattern; any later one stays literal.
std::string fmt(const char* pattern, const std::string& arg) {
    std::string s = pattern;
    s.replace(s.find("%s"), 2, arg);
    return s;
}

// Builds a 256-entry membership set from the table, then checks each input byte against it. Empty
// input returns true.
bool allInTable(const uint8_t* value, size_t size, std::string_view table) {
    bool present[256] = {};
    for (char c : table) present[uint8_t(c)] = true;
    for (size_t i = 0; i < size; ++i)
        if (!present[value[i]]) return false;
    return true;
}

// value of each of the first 64 table characters, -1 for others
struct DigitMap {
    // Indexed by byte value, so lookups need no range check.
    int v[256];
    explicit DigitMap(std::string_view table) {
        std::fill(std::begin(v), std::end(v), -1);
        // Later characters in the table (padding, separators, whitespace) keep -1 and so count as
        // non-digits to every decoder.
        for (int i = 0; i < 64; ++i) v[uint8_t(table[size_t(i)])] = i;
    }
};

// Guards gFormats; every caller of formatsLocked takes this lock first.
std::mutex gFormatsMutex;
std::vector<TStringFormatClass>* gFormats = nullptr;

// Builds the list of six built-in formats on first use, with gFormats pointing at the
// function-local static. Must be called with gFormatsMutex held.
std::vector<TStringFormatClass>& formatsLocked() {
    if (!gFormats) {
        static std::vector<TStringFormatClass> list{
            &TStringFormat::Instance(),      &TStringFormat_HEX::Instance(), &TStringFormat_HEXL::Instance(),
            &TStringFormat_MIME64::Instance(), &TStringFormat_UU::Instance(), &TStringFormat_XX::Instance()};
        gFormats = &list;
    }
    return *gFormats;
}

}  // namespace

// ---- copy ----

std::string TStringFormat::FormatToBinary(const uint8_t* value, size_t size) const {
    return std::string(reinterpret_cast<const char*>(value), size);
}
std::string TStringFormat::FormatFromBinary(const uint8_t* value, size_t size) const {
    return std::string(reinterpret_cast<const char*>(value), size);
}
std::string TStringFormat::FormatName() const { return "copy Input to Output"; }
int TStringFormat::FormatId() const { return 1; }
bool TStringFormat::IsValid(const uint8_t*, size_t, bool) const { return true; }
std::string_view TStringFormat::CharTable() const { return {}; }
const TStringFormat& TStringFormat::Instance() {
    static const TStringFormat f;
    return f;
}

// ---- hexadecimal ----

std::string TStringFormat_HEX::FormatToBinary(const uint8_t* value, size_t size) const {
    // Digits and the prefix characters X and $ count, ignoring case; everything else is
    // skipped. The first prefix discards what came before it.
    const std::string_view table = CharTable();
    // Both cases of each digit map to its value, so HEX and HEXL decode "aF" and "Af" alike.
    int digit[256];
    std::fill(std::begin(digit), std::end(digit), -1);
    for (int i = 0; i < 16; ++i) {
        const char c = table[size_t(i)];
        digit[uint8_t(std::toupper(uint8_t(c)))] = i;
        digit[uint8_t(std::tolower(uint8_t(c)))] = i;
    }
    std::string out;
    out.reserve(size / 2);
    bool prefixSeen = false;
    int high = -1;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t c = value[i];
        // Only the first prefix resets. For example, "12$34x56" clears 0x12 at '$' and yields 0x34
        // 0x56.
        if (c == 'X' || c == 'x' || c == '$') {
            if (!prefixSeen) {
                prefixSeen = true;
                out.clear();
                high = -1;
            }
            continue;
        }
        const int d = digit[c];
        if (d < 0) continue;
        if (high < 0) {
            high = d;
        } else {
            // High nibble first: '1' then 'A' gives 0x1A. An unpaired digit left at the end is
            // never written.
            out.push_back(char((high << 4) | d));
            high = -1;
        }
    }
    return out;
}

std::string TStringFormat_HEX::FormatFromBinary(const uint8_t* value, size_t size) const {
    const std::string_view table = CharTable();
    // Each byte becomes exactly two characters, so the output length is fixed in advance.
    std::string out(size * 2, '\0');
    for (size_t i = 0; i < size; ++i) {
        out[2 * i] = table[value[i] >> 4];
        out[2 * i + 1] = table[value[i] & 15];
    }
    return out;
}

std::string TStringFormat_HEX::FormatName() const { return "Hexadecimal"; }
int TStringFormat_HEX::FormatId() const { return 16; }
bool TStringFormat_HEX::IsValid(const uint8_t* value, size_t size, bool textInput) const {
    // Any binary input can be encoded, so only text bound for decoding is checked.
    return !textInput || allInTable(value, size, CharTable());
}
std::string_view TStringFormat_HEX::CharTable() const { return kHexTable; }
const TStringFormat_HEX& TStringFormat_HEX::Instance() {
    static const TStringFormat_HEX f;
    return f;
}

std::string TStringFormat_HEXL::FormatName() const { return "Hexadecimal lowercase"; }
int TStringFormat_HEXL::FormatId() const { return 1016; }
std::string_view TStringFormat_HEXL::CharTable() const { return kHexLTable; }
const TStringFormat_HEXL& TStringFormat_HEXL::Instance() {
    static const TStringFormat_HEXL f;
    return f;
}

// ---- MIME Base 64 ----

std::string TStringFormat_MIME64::FormatToBinary(const uint8_t* value, size_t size) const {
    // Only the 64 digits and '=' are significant; any other character is skipped and,
    // unlike a plain length rule, adds no bytes to the result.
    static const DigitMap map(kMimeTable);
    // Keeps only significant characters, then pads to whole groups of four with '='. Input "QQ"
    // becomes "QQ==", which decodes to one byte.
    std::string sig;
    sig.reserve(size + 3);
    for (size_t i = 0; i < size; ++i)
        if (map.v[value[i]] >= 0 || value[i] == '=') sig.push_back(char(value[i]));
    while (sig.size() % 4) sig.push_back('=');
    // Each group gives three bytes less one per '=' in it: a group of padding only gives
    // none, however many '=' the text holds.
    std::string out;
    out.reserve(sig.size() / 4 * 3);
    for (size_t g = 0; g < sig.size(); g += 4) {
        uint32_t v = 0;
        int bytes = 3;
        for (size_t k = 0; k < 4; ++k) {
            const uint8_t c = uint8_t(sig[g + k]);
            v <<= 6;
            if (c == '=') {
                if (bytes > 0) --bytes;
            } else {
                // A '=' still shifts v by six zero bits, so the data digits stay aligned at the
                // top of the 24-bit group.
                v |= uint32_t(map.v[c]);
            }
        }
        // Takes bytes from bit 16 down: k=0 gives bits 16..23, k=2 gives bits 0..7.
        for (int k = 0; k < bytes; ++k) out.push_back(char(v >> (16 - 8 * k)));
    }
    return out;
}

std::string TStringFormat_MIME64::FormatFromBinary(const uint8_t* value, size_t size) const {
    const std::string_view t = kMimeTable;
    std::string out;
    // Output is 4 characters per started 3-byte group; 5 input bytes give 8 characters.
    out.reserve((size + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const uint32_t v = (uint32_t(value[i]) << 16) | (uint32_t(value[i + 1]) << 8) | value[i + 2];
        out.push_back(t[v >> 18]);
        out.push_back(t[(v >> 12) & 63]);
        out.push_back(t[(v >> 6) & 63]);
        out.push_back(t[v & 63]);
    }
    // One leftover byte, e.g. 0x4D: v=0x4D0000 gives indices 19 and 16, then "==".
    if (size - i == 1) {
        const uint32_t v = uint32_t(value[i]) << 16;
        out.push_back(t[v >> 18]);
        out.push_back(t[(v >> 12) & 63]);
        out += "==";
    } else if (size - i == 2) {
        const uint32_t v = (uint32_t(value[i]) << 16) | (uint32_t(value[i + 1]) << 8);
        out.push_back(t[v >> 18]);
        out.push_back(t[(v >> 12) & 63]);
        out.push_back(t[(v >> 6) & 63]);
        out.push_back('=');
    }
    return out;
}

std::string TStringFormat_MIME64::FormatName() const { return "MIME Base 64"; }
int TStringFormat_MIME64::FormatId() const { return 4196; }
std::string_view TStringFormat_MIME64::CharTable() const { return kMimeTable; }
const TStringFormat_MIME64& TStringFormat_MIME64::Instance() {
    static const TStringFormat_MIME64 f;
    return f;
}

// ---- UU and XX ----

std::string TStringFormat_UU::FormatToBinary(const uint8_t* value, size_t size) const {
    // The digit values come from CharTable(), so the count and the data digits share one alphabet.
    const DigitMap map(CharTable());
    const std::string invalid = fmt("Input is not an valid %s Format.", FormatName());
    std::string out;
    size_t i = 0;
    while (i < size) {
        // Each line starts with its byte count as a digit. Values above 45 exceed the longest line
        // FormatFromBinary writes.
        const int count = map.v[value[i++]];
        if (count < 0 || count > 45) throw EStringFormat(invalid);
        int need = count;
        while (need > 0) {
            uint32_t v = 0;
            int got = 0;
            // Non-digit characters such as line breaks are skipped. Text that ends before four
            // digits are collected throws.
            while (got < 4) {
                if (i >= size) throw EStringFormat(invalid);
                const int d = map.v[value[i++]];
                if (d < 0) continue;
                v = (v << 6) | uint32_t(d);
                ++got;
            }
            // The last group of a line yields only the bytes still needed, so a count of 5 takes
            // two groups but writes five bytes.
            for (int k = 0; k < 3 && need > 0; ++k, --need) out.push_back(char(v >> (16 - 8 * k)));
        }
    }
    return out;
}

std::string TStringFormat_UU::FormatFromBinary(const uint8_t* value, size_t size) const {
    const std::string_view t = CharTable();
    std::string out;
    // Each full line is 1 count character plus 60 digits. For 50 bytes: 61 + 65 = 126 reserved,
    // and 70 are used (a 45-byte line, then a 5-byte line of 9 characters).
    out.reserve(size / 45 * 61 + 65);
    for (size_t line = 0; line < size; line += 45) {
        const size_t n = std::min<size_t>(45, size - line);
        out.push_back(t[n]);
        for (size_t g = 0; g < n; g += 3) {
            uint32_t v = uint32_t(value[line + g]) << 16;
            // A short final group reads zeros past the data; the digits still encode them, and the
            // count tells the decoder to drop them.
            if (g + 1 < n) v |= uint32_t(value[line + g + 1]) << 8;
            if (g + 2 < n) v |= value[line + g + 2];
            out.push_back(t[v >> 18]);
            out.push_back(t[(v >> 12) & 63]);
            out.push_back(t[(v >> 6) & 63]);
            out.push_back(t[v & 63]);
        }
    }
    return out;
}

std::string TStringFormat_UU::FormatName() const { return "UU Coding"; }
int TStringFormat_UU::FormatId() const { return 21845; }

bool TStringFormat_UU::IsValid(const uint8_t* value, size_t size, bool textInput) const {
    if (!textInput) return true;
    const std::string_view table = CharTable();
    if (!allInTable(value, size, table)) return false;
    const DigitMap map(table);
    size_t i = 0;
    while (i < size) {
        const int count = map.v[value[i++]];
        if (count < 0 || count > 45) return false;
        // Digits needed are 4 per started group of 3: count 5 needs 8. Count 0 needs none, so a
        // lone count character is a valid line.
        int digits = 4 * ((count + 2) / 3);
        while (digits > 0) {
            if (i >= size) return false;
            if (map.v[value[i++]] >= 0) --digits;
        }
    }
    return true;
}

std::string_view TStringFormat_UU::CharTable() const { return kUUTable; }
const TStringFormat_UU& TStringFormat_UU::Instance() {
    static const TStringFormat_UU f;
    return f;
}

std::string TStringFormat_XX::FormatName() const { return "XX Coding"; }
int TStringFormat_XX::FormatId() const { return 22616; }
std::string_view TStringFormat_XX::CharTable() const { return kXXTable; }
const TStringFormat_XX& TStringFormat_XX::Instance() {
    static const TStringFormat_XX f;
    return f;
}

// ---- registry and conversions ----

void RegisterStringFormats(const std::vector<TStringFormatClass>& classes) {
    std::lock_guard lock(gFormatsMutex);
    auto& list = formatsLocked();
    for (TStringFormatClass f : classes) {
        // Null entries and id -1 are skipped. The value -1 is what FindStringFormat reads as "use
        // the default".
        if (!f || f->FormatId() == -1) continue;
        auto it = std::find_if(list.begin(), list.end(), [&](TStringFormatClass g) { return g->FormatId() == f->FormatId(); });
        // A format with an id already listed replaces that entry in place, keeping the list order.
        if (it != list.end()) *it = f;
        else list.push_back(f);
    }
}

std::vector<TStringFormatClass> StringFormatList() {
    std::lock_guard lock(gFormatsMutex);
    // Returns a copy, so the caller can iterate it without holding the lock.
    return formatsLocked();
}

TStringFormatClass FindStringFormat(int id) {
    // The id is resolved before the lock is taken, then matched by FormatId.
    if (id == -1) id = DefaultStringFormat;
    std::lock_guard lock(gFormatsMutex);
    for (TStringFormatClass f : formatsLocked())
        if (f->FormatId() == id) return f;
    return nullptr;
}

namespace {

std::string convert(const void* value, int64_t size, int formatId, bool toText) {
    // Null input or format id 0 gives an empty result without any lookup.
    if (!value || formatId == 0) return {};
    const auto* bytes = static_cast<const uint8_t*>(value);
    // A negative size means the input is a NUL-terminated string.
    if (size < 0) size = int64_t(std::strlen(static_cast<const char*>(value)));
    // Empty input returns before the lookup, so even an unknown id does not throw here.
    if (size == 0) return {};
    TStringFormatClass f = FindStringFormat(formatId);
    if (!f) throw EStringFormat("String Format \"" + std::to_string(formatId) + "\" not exists.");
    if (toText) {
        // toText means binary to text: validity is checked with textInput false, and
        // FormatFromBinary encodes.
        if (!f->IsValid(bytes, size_t(size), false))
            throw EStringFormat(fmt("Input can not be convert to %s Format.", f->FormatName()));
        return f->FormatFromBinary(bytes, size_t(size));
    }
    if (!f->IsValid(bytes, size_t(size), true))
        throw EStringFormat(fmt("Input is not an valid %s Format.", f->FormatName()));
    return f->FormatToBinary(bytes, size_t(size));
}

}  // namespace

std::string ConvertToFormat(const void* value, int64_t size, int formatId) {
    return convert(value, size, formatId, true);
}
std::string ConvertToFormat(std::string_view value, int formatId) {
    // The view's own size is passed, never -1, so strlen is not used and embedded NUL bytes are
    // kept.
    return convert(value.data() ? value.data() : "", int64_t(value.size()), formatId, true);
}
std::string ConvertFromFormat(const void* value, int64_t size, int formatId) {
    return convert(value, size, formatId, false);
}
std::string ConvertFromFormat(std::string_view value, int formatId) {
    return convert(value.data() ? value.data() : "", int64_t(value.size()), formatId, false);
}

int FindChar(char c, std::string_view table, size_t count) {
    // Searches only the first count characters, clamped to the table length. Returns -1 when c is
    // absent.
    count = std::min(count, table.size());
    for (size_t i = 0; i < count; ++i)
        if (table[i] == c) return int(i);
    return -1;
}

}  // namespace cipher
