// The plain bytes of a password list (".swl") and of the list history
// ("PasswordList.lst"), before the disk library's encrypted stream wraps them.
//
// List file, little-endian, every text a u32 byte count and its UTF-8 bytes:
//   list name, i32 number of entries, then per entry: stored name, type, value,
//   f64 created, f64 changed, comment.
// The stored name carries the entry's category: "\\$CAT:" + category + "\" + name, or the
// bare name for the default category.
//
// History: i32 number of items, then per item the list name and the path.
//
// Reading never trusts a count or a length: each is checked against the bytes that
// remain, and a list that does not fit is refused as a whole. No Qt here, so the fuzz
// target and the seed maker use exactly this code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/wipe.h"

namespace sablewarden::app::pwfile {

inline constexpr uint16_t kListTag = 0x80;      // a ".swl" stream
inline constexpr uint16_t kHistoryTag = 0x40;   // "PasswordList.lst"
inline constexpr uint16_t kAlgorithm = 2;       // the disk library's AES-256 streams
inline constexpr const char* kHistoryFileName = "PasswordList.lst";
inline constexpr const char* kTypesFileName = "Types.lst";

// Two backslashes, "$CAT:" — seven characters.
inline constexpr std::string_view kCategoryMarker = "\\\\$CAT:";
// What ends the category inside a stored name; a category name must not contain it.
inline constexpr char kCategorySeparator = '\\';

// The smallest entry: four empty texts and two dates.
inline constexpr size_t kMinEntrySize = 4 * 4 + 2 * 8;

struct StoredEntry {
    core::SecureString storedName;
    core::SecureString type;
    core::SecureString value;
    double created = 0;
    double changed = 0;
    core::SecureString comment;
};

struct ListContents {
    core::SecureString listName;
    std::vector<StoredEntry> entries;
};

// A stored name split into category and entry name. marked: it carried the marker.
struct SplitName {
    bool marked = false;
    core::SecureString category;  // empty: the default category
    core::SecureString name;
};
SplitName SplitStoredName(std::string_view stored);

// The stored name of an entry. bare: the entry belongs to a default category that is
// written without the marker; a name that itself begins with the marker is still written
// with it (an empty category), so it never reads back as another category.
core::SecureString JoinStoredName(bool bare, std::string_view category, std::string_view name);

// Whether a category name can be stored (it must not contain the separator).
bool ValidCategoryName(std::string_view category);

core::SecureBytes WriteList(const ListContents& list);

enum class ReadError {
    None,
    Truncated,   // a length or the entry count reaches past the end
    BadCount,    // a negative entry count
};
// Reads a whole list; nullopt (error set) when any count or length does not fit.
// Bytes after the last entry are ignored.
std::optional<ListContents> ReadList(std::span<const uint8_t> bytes, ReadError* error = nullptr);

// Whether bytes (the start of a list's plain bytes, possibly cut anywhere) begin as a list
// does: a list name of at most kLongestText bytes, of which what is there is UTF-8 text
// without control characters; then, where they are there, an entry count of at most
// kMostEntries and a first stored name of at most kLongestText bytes. At least eight bytes
// after the name's length must be there to judge by. The start of a list whose end was
// cut off or damaged passes; bytes deciphered with a wrong password pass about once in
// 2^25 tries or less.
inline constexpr uint32_t kLongestText = 1u << 17;
inline constexpr uint32_t kMostEntries = 1u << 20;
bool LooksLikeListStart(std::span<const uint8_t> bytes);

struct HistoryItem {
    std::string name;
    std::string path;  // empty: the item names no file
};
std::vector<uint8_t> WriteHistory(const std::vector<HistoryItem>& items);
// Reads the items that fit: a length beyond the remaining bytes ends the reading, the
// items before it are kept.
std::vector<HistoryItem> ReadHistory(std::span<const uint8_t> bytes);

// TDateTime (days since 30 December 1899) of a Unix time in milliseconds, and back.
double DateTimeFromUnixMs(int64_t ms);
// nullopt for values that are no date (NaN, infinite, before year 1 or after 9999).
std::optional<int64_t> UnixMsFromDateTime(double dateTime);

}  // namespace sablewarden::app::pwfile
