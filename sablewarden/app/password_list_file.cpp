/*
 * Encodes and decodes the binary password-list and history files: little-endian 32-bit lengths and
 * counts, length-prefixed byte texts, and 8-byte doubles for dates. WriteList and WriteHistory
 * build the bytes with putU32, putText and putF64, and ReadList and ReadHistory walk them with
 * Reader, which refuses any step that would run past the end. Stored entry names may carry a
 * category behind kCategoryMarker and kCategorySeparator, split and joined by SplitStoredName and
 * JoinStoredName. LooksLikeListStart judges from the first bytes whether data could be a list, and
 * the last two functions convert day-count dates to and from Unix milliseconds.
 */
#include "app/password_list_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/bytes.h"

namespace sablewarden::app::pwfile {

namespace {

// Reads from a byte span; every step checks what remains first.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    size_t remaining() const { return bytes_.size() - pos_; }
    bool u32(uint32_t& v) {
        if (remaining() < 4) return false;
        v = core::getLE32(bytes_.data() + pos_);
        pos_ += 4;
        return true;
    }
    bool f64(double& v) {
        if (remaining() < 8) return false;
        const uint64_t bits = core::getLE64(bytes_.data() + pos_);
        std::memcpy(&v, &bits, sizeof v);
        pos_ += 8;
        return true;
    }
    // S is any string type with assign(pointer, count). The length is checked against what remains
    // after the prefix, so a damaged length fails here instead of reading past the end, and the
    // position stays unmoved by the text.
    template <class S>
    bool text(S& out) {
        uint32_t n = 0;
        if (!u32(n)) return false;
        if (n > remaining()) return false;
        out.assign(reinterpret_cast<const char*>(bytes_.data() + pos_), n);
        pos_ += n;
        return true;
    }

private:
    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
};

// Buffer is any container with insert at its end; it is used with both the secure byte buffer and
// a plain vector.
template <class Buffer>
void putU32(Buffer& out, uint32_t v) {
    uint8_t b[4];
    core::putLE32(b, v);
    out.insert(out.end(), b, b + 4);
}

template <class Buffer>
void putText(Buffer& out, std::string_view s) {
    putU32(out, static_cast<uint32_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
}

template <class Buffer>
void putF64(Buffer& out, double v) {
    uint64_t bits;
    // memcpy carries the double's exact bit pattern into the integer, so the file holds the IEEE
    // bits in little-endian order; Reader::f64 reverses this.
    std::memcpy(&bits, &v, sizeof bits);
    uint8_t b[8];
    core::putLE64(b, bits);
    out.insert(out.end(), b, b + 8);
}

std::string_view view(const core::SecureString& s) { return {s.data(), s.size()}; }

// Whether the bytes are UTF-8 text without control characters; with mayBeCut the last
// character may lack its end.
bool isText(std::span<const uint8_t> b, bool mayBeCut) {
    for (size_t i = 0; i < b.size();) {
        const uint8_t c = b[i];
        size_t n = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7F) return false;
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3, cp = c & 0x07;
        } else {
            return false;
        }
        // have clamps the continuation bytes to those present, so a lead byte near the end never
        // reads beyond the span. For example, a last byte C3 gives n = 1 and have = 0.
        const size_t have = std::min(n, b.size() - i - 1);
        for (size_t k = 1; k <= have; ++k) {
            if ((b[i + k] & 0xC0) != 0x80) return false;
            cp = cp << 6 | (b[i + k] & 0x3F);
        }
        // A cut character can only be the last one, so returning here ends the check for the whole
        // span.
        if (have < n) return mayBeCut;  // the text ends inside this character
        static constexpr uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        // This rejects overlong forms (C0 80 would encode 0, below the least 0x80), surrogates,
        // values beyond 0x10FFFF, and the control range 0x80 to 0x9F.
        if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || (cp >= 0x80 && cp < 0xA0)) return false;
        i += n + 1;
    }
    return true;
}

constexpr double kUnixEpochDays = 25569.0;  // 1 January 1970 as TDateTime
constexpr double kMsPerDay = 86400000.0;
constexpr double kFirstDay = -693593.0;     // 1 January 0001
constexpr double kLastDay = 2958466.0;      // 1 January 10000

}  // namespace

SplitName SplitStoredName(std::string_view stored) {
    SplitName s;
    // For example, marker + "Mail" + separator + "Inbox" gives category "Mail", name "Inbox",
    // marked. Only the first separator splits, so a name may contain it but a category may not,
    // which ValidCategoryName enforces.
    if (stored.substr(0, kCategoryMarker.size()) != kCategoryMarker) {
        s.name.assign(stored.data(), stored.size());
        return s;
    }
    s.marked = true;
    std::string_view rest = stored.substr(kCategoryMarker.size());
    const size_t sep = rest.find(kCategorySeparator);
    if (sep == std::string_view::npos) {
        // No separator: the default category, and all of it is the name.
        s.name.assign(rest.data(), rest.size());
        return s;
    }
    s.category.assign(rest.data(), sep);
    rest.remove_prefix(sep + 1);
    s.name.assign(rest.data(), rest.size());
    return s;
}

core::SecureString JoinStoredName(bool bare, std::string_view category, std::string_view name) {
    core::SecureString out;
    // A bare name is written alone unless it begins with the marker itself. Then marker +
    // separator + name is written, which SplitStoredName reads back as an empty category and the
    // unchanged name.
    if (bare && name.substr(0, kCategoryMarker.size()) != kCategoryMarker) {
        out.assign(name.data(), name.size());
        return out;
    }
    out.reserve(kCategoryMarker.size() + (bare ? 0 : category.size()) + 1 + name.size());
    out.append(kCategoryMarker.data(), kCategoryMarker.size());
    if (!bare) out.append(category.data(), category.size());
    out.push_back(kCategorySeparator);
    out.append(name.data(), name.size());
    return out;
}

bool ValidCategoryName(std::string_view category) {
    return category.find(kCategorySeparator) == std::string_view::npos;
}

core::SecureBytes WriteList(const ListContents& list) {
    core::SecureBytes out;
    size_t size = 8 + list.listName.size();
    for (const auto& e : list.entries)
        size += kMinEntrySize + e.storedName.size() + e.type.size() + e.value.size() + e.comment.size();
    out.reserve(size);  // one block: nothing is copied and left behind while it grows
    putText(out, view(list.listName));
    putU32(out, static_cast<uint32_t>(list.entries.size()));
    for (const auto& e : list.entries) {
        putText(out, view(e.storedName));
        putText(out, view(e.type));
        putText(out, view(e.value));
        putF64(out, e.created);
        putF64(out, e.changed);
        putText(out, view(e.comment));
    }
    return out;
}

std::optional<ListContents> ReadList(std::span<const uint8_t> bytes, ReadError* error) {
    auto fail = [error](ReadError e) -> std::optional<ListContents> {
        if (error) *error = e;
        return std::nullopt;
    };
    if (error) *error = ReadError::None;
    Reader r(bytes);
    ListContents list;
    if (!r.text(list.listName)) return fail(ReadError::Truncated);
    uint32_t raw = 0;
    if (!r.u32(raw)) return fail(ReadError::Truncated);
    // The count is read as signed, so a raw value of 2^31 or more becomes negative and is reported
    // as BadCount rather than as a huge count.
    const auto count = static_cast<int32_t>(raw);
    if (count < 0) return fail(ReadError::BadCount);
    // Each entry takes at least kMinEntrySize bytes: a count beyond that is damage, found
    // before anything is reserved for it.
    if (static_cast<size_t>(count) > r.remaining() / kMinEntrySize) return fail(ReadError::Truncated);
    list.entries.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        StoredEntry e;
        if (!r.text(e.storedName) || !r.text(e.type) || !r.text(e.value) || !r.f64(e.created) ||
            !r.f64(e.changed) || !r.text(e.comment))
            return fail(ReadError::Truncated);
        list.entries.push_back(std::move(e));
    }
    return list;
}

bool LooksLikeListStart(std::span<const uint8_t> bytes) {
    if (bytes.size() < 12) return false;  // too little to judge by
    const uint32_t nameLength = core::getLE32(bytes.data());
    if (nameLength > kLongestText) return false;
    const size_t nameThere = std::min<size_t>(nameLength, bytes.size() - 4);
    if (!isText(bytes.subspan(4, nameThere), nameThere < nameLength)) return false;
    size_t at = 4 + nameThere;
    // When the name runs past the given bytes, or fewer than 4 bytes follow it, only the name is
    // judged. For example, 12 bytes with a name length of 20 give nameThere = 8, and 8 readable
    // text bytes are enough.
    if (nameThere < nameLength || bytes.size() - at < 4) return nameThere >= 8;
    const uint32_t count = core::getLE32(bytes.data() + at);
    if (count > kMostEntries) return false;
    at += 4;
    // When entries follow, the first entry's stored-name length must also be plausible.
    if (count > 0 && bytes.size() - at >= 4 && core::getLE32(bytes.data() + at) > kLongestText) return false;
    return true;
}

std::vector<uint8_t> WriteHistory(const std::vector<HistoryItem>& items) {
    std::vector<uint8_t> out;
    putU32(out, static_cast<uint32_t>(items.size()));
    for (const auto& item : items) {
        putText(out, item.name);
        putText(out, item.path);
    }
    return out;
}

std::vector<HistoryItem> ReadHistory(std::span<const uint8_t> bytes) {
    Reader r(bytes);
    std::vector<HistoryItem> items;
    uint32_t raw = 0;
    if (!r.u32(raw)) return items;
    // The history is read leniently. Items read whole before the damage are kept, a raw count of
    // 2^31 or more turns negative and yields no items, and the loop also stops when the bytes run
    // out.
    for (int32_t count = static_cast<int32_t>(raw); count > 0 && r.remaining() > 0; --count) {
        HistoryItem item;
        if (!r.text(item.name) || !r.text(item.path)) break;
        items.push_back(std::move(item));
    }
    return items;
}

// For example, 0 ms gives 25569.0, and 86400000 ms gives 25570.0, one day later.
double DateTimeFromUnixMs(int64_t ms) { return kUnixEpochDays + static_cast<double>(ms) / kMsPerDay; }

std::optional<int64_t> UnixMsFromDateTime(double dateTime) {
    // NaN, infinities and dates outside years 1 to 9999 give nullopt before the multiplication, so
    // the llround result always fits an int64_t. For example, 25570.5 gives 1.5 days, which is
    // 129600000 ms.
    if (!std::isfinite(dateTime) || dateTime < kFirstDay || dateTime >= kLastDay) return std::nullopt;
    return static_cast<int64_t>(std::llround((dateTime - kUnixEpochDays) * kMsPerDay));
}

}  // namespace sablewarden::app::pwfile
