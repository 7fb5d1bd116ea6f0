// The typed resource container (".rsrc"): every text, picture and flag of the suite.
//
// A container is found by a four-character type code ("STR ", "TEXT", "BMAP", "ICON", ...),
// a numeric id and a 16-bit language id. This core is Qt-free: bitmaps and icons are
// handed out as their stored bytes; rsrc/resource_qt.h turns them into Qt pictures.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace core {
class FileStream;
}

namespace rsrc {

// Header flags.
inline constexpr uint32_t rfReadOnly = 0x10000;  // never written back
inline constexpr uint32_t rfCrc = 0x20000;       // ends with a CRC trailer

// Attributes of a reference entry.
inline constexpr uint16_t raChanged = 0x02;
inline constexpr uint16_t raPreload = 0x04;
inline constexpr uint16_t raProtected = 0x08;
inline constexpr uint16_t raLocked = 0x10;

// Values of TResource::LastError().
inline constexpr int reNoError = 0;
inline constexpr int reNotFound = -192;
inline constexpr int reOpenFailed = -193;
inline constexpr int reNoFile = -197;
inline constexpr int reDamaged = -198;

// Fixed layout sizes.
inline constexpr uint32_t kResourceHeaderSize = 24;
inline constexpr uint32_t kResourceReservedSize = 232;  // bytes 24..255
inline constexpr uint32_t kMapFixedSize = 36;           // header copy + three u32
inline constexpr uint32_t kTypeEntrySize = 12;
inline constexpr uint32_t kRefEntrySize = 24;

// Raised by TResource::Open / OpenFile when a container fails its checks.
class EFileDamage : public std::runtime_error {
public:
    EFileDamage() : std::runtime_error("Resource file is damaged!") {}
};

// A type code as stored: the first character is the most significant byte.
// Returns 0 for a string that is not exactly four characters long.
constexpr uint32_t resourceTypeCode(std::string_view fourChars) {
    if (fourChars.size() != 4) return 0;
    return (uint32_t(uint8_t(fourChars[0])) << 24) | (uint32_t(uint8_t(fourChars[1])) << 16) |
           (uint32_t(uint8_t(fourChars[2])) << 8) | uint32_t(uint8_t(fourChars[3]));
}

// The CRC register used by the container trailer: the cipher library's CRC-32 (reflected,
// 0xEDB88320), started at 0xFFFFFFFF, no final inversion. Pass the previous register to
// continue.
uint32_t resourceCrc(const void* data, size_t size, uint32_t reg = 0xFFFFFFFFu);

// The user's default language identifier (1031 German, 1033 English, ...), taken from
// LC_ALL, LC_MESSAGES or LANG in that order; 1033 when none names a known language.
uint16_t systemLanguageId();
// The language identifier of a locale name such as "de_DE.UTF-8", "en_GB" or "fr";
// 0 when the language is not known.
uint16_t languageIdFromLocale(std::string_view locale);

// What a loaded resource holds. A cell stays valid after its container is closed for as
// long as the caller keeps the pointer.
class ResourceCell {
public:
    enum class Kind {
        Bitmap,     // 'BMAP': a bitmap file image ("BM" ...)
        ImageList,  // 'BMP#', 'ICN#', 'IMG#': the stored image-list stream, kept as bytes
        Icon,       // 'ICON', 'icl4', 'icl8', 'ics4', 'ics8'
        Text,       // 'STR ', 'TEXT'
    };

    Kind kind() const noexcept { return kind_; }
    uint32_t type() const noexcept { return type_; }
    uint32_t id() const noexcept { return id_; }
    uint16_t language() const noexcept { return language_; }

    // The stored block (without its length field). For an icon: the whole block, head included.
    const std::vector<uint8_t>& bytes() const noexcept { return bytes_; }

    // Text resources: the zero-terminated text, or nullptr when the block was empty.
    const char* text() const noexcept { return (kind_ == Kind::Text && !bytes_.empty()) ? textZ_.c_str() : nullptr; }
    // The text as a copy (empty for an empty block or a resource that is not a text).
    std::string textCopy() const { return text() ? textZ_ : std::string(); }

    // Icons: the fields of the 20-byte head and the two bitmap file images.
    bool isIcon() const noexcept { return iconFlag_ == 1; }
    uint32_t hotSpotX() const noexcept { return hotX_; }
    uint32_t hotSpotY() const noexcept { return hotY_; }
    std::vector<uint8_t> iconMask() const;
    std::vector<uint8_t> iconColour() const;

private:
    friend class TResource;
    ResourceCell() = default;
    Kind kind_ = Kind::Text;
    uint32_t type_ = 0;
    uint32_t id_ = 0;
    uint16_t language_ = 0;
    std::vector<uint8_t> bytes_;
    std::string textZ_;
    uint32_t iconFlag_ = 0, hotX_ = 0, hotY_ = 0, maskLen_ = 0, colourLen_ = 0;
};

using ResourceHandle = std::shared_ptr<const ResourceCell>;

// One open container file. Not thread safe; one object can open several files one after
// the other.
class TResource {
public:
    TResource();
    ~TResource();  // closes an open file
    TResource(const TResource&) = delete;
    TResource& operator=(const TResource&) = delete;

    // OpenFile(fileName, true).
    void Open(const std::filesystem::path& fileName);
    // Appends ".rsrc" when the name has no extension and opens the file read-only. A file
    // that cannot be opened sets LastError to reOpenFailed (no exception). A file that fails
    // its checks raises EFileDamage and sets LastError to reDamaged. The container stays
    // closed in both cases.
    void OpenFile(const std::filesystem::path& fileName, bool checkCrc);

    // Looks a resource up. type: the four characters in reading order ("STR "). Language 0
    // means the system's default language. The first entry with the id and the language
    // wins, else the first entry with the id. Returns nullptr when nothing is found
    // (LastError reNotFound), no file is open (reNoFile), or the resource has no data or a
    // type whose data is never loaded (LastError stays 0). An empty text block is found: the
    // cell is returned and its text() is nullptr.
    ResourceHandle Find(std::string_view type, uint32_t id, uint16_t languageId);

    // 'TEXT' id: when found, text := its characters; otherwise text is left unchanged.
    ResourceHandle GetText(std::string& text, uint32_t id, uint16_t languageId);
    // 'STR ' id as a copy, empty when missing.
    std::string GetString(uint32_t id, uint16_t languageId);
    // 'BMAP' id: the cell holding the bitmap file image, or nullptr.
    ResourceHandle GetBitmap(uint32_t id, uint16_t languageId) { return Find("BMAP", id, languageId); }
    // 'ICON' id: the cell holding the icon, or nullptr.
    ResourceHandle GetIcon(uint32_t id, uint16_t languageId) { return Find("ICON", id, languageId); }

    // Replaces the stored data of the entry with exactly this type, id and language and marks
    // it changed; it is written back when the file is closed. Returns false when no file is
    // open, the entry does not exist or is protected, or the file is marked read-only.
    bool Change(std::string_view type, uint32_t id, uint16_t languageId, std::vector<uint8_t> data);

    // CloseFile with the file's current CRC flag.
    bool Close();
    // Writes back what changed (safely: a complete new file replaces the old one), with or
    // without a CRC trailer, then closes. Returns false when writing back failed; the file
    // on disk is then unchanged. Nothing happens when no file is open.
    bool CloseFile(bool writeCrc);

    int LastError() const noexcept { return lastError_; }
    bool IsOpen() const noexcept { return file_ != nullptr; }
    // The file reference number (-1 while closed); every successful open takes the next
    // number of a process-wide counter that starts at 1024.
    int FileRef() const noexcept { return fileRef_; }
    const std::filesystem::path& FileName() const noexcept { return fileName_; }
    // Flags of the open file (the header's), 0 while closed.
    uint32_t Flags() const noexcept;

    // Number of reference entries and their fields, for tools and tests.
    struct EntryInfo {
        uint32_t type;
        uint32_t id;
        uint16_t language;
        uint16_t attributes;
        int32_t dataOffset;
    };
    std::vector<EntryInfo> Entries() const;

private:
    struct Ref {
        uint32_t type;
        size_t mapPos;  // offset of the 24-byte entry in map_
    };

    void readMap(bool checkCrc);
    void preload();
    ResourceHandle loadData(size_t refIndex);
    void reset();
    bool flush(bool crcWanted, std::vector<uint8_t>& image, bool& headerRewritten);
    bool writeData(std::vector<uint8_t>& image, size_t refIndex, const std::vector<uint8_t>& data);
    void compact(std::vector<uint8_t>& image);
    void writeMap(std::vector<uint8_t>& image, bool crcWanted);
    bool commit(const std::vector<uint8_t>& image);

    uint32_t mapField(size_t off) const;
    void setMapField(size_t off, uint32_t v);
    uint32_t dataOffset() const { return mapField(8); }
    uint32_t mapOffset() const { return mapField(12); }
    uint32_t dataLength() const { return mapField(16); }
    uint32_t mapLength() const { return mapField(20); }

    int lastError_ = reNoError;
    int fileRef_ = -1;
    std::unique_ptr<core::FileStream> file_;
    int64_t fileSize_ = 0;
    std::vector<uint8_t> map_;
    std::vector<Ref> refs_;
    std::vector<std::pair<uint32_t, size_t>> types_;  // (code, index of first ref)
    std::vector<size_t> typeCounts_;
    std::vector<std::shared_ptr<ResourceCell>> cells_;  // in-memory handle of each entry
    std::filesystem::path fileName_;
    bool modified_ = false;
    bool headerChanged_ = false;
    bool gaps_ = false;
};

// The text of 'STR ' id in the given language from an open container, empty when missing.
std::string ResStr(TResource& res, uint32_t id, uint16_t languageId);

// One usable language file of a program folder (see findLanguageFiles).
struct LanguageFileInfo {
    uint16_t languageId = 0;        // 'STR ' 2 read as a decimal number
    std::string fileName;           // bare name, e.g. "Lang_DE.rsrc"
    std::string languageName;       // 'STR ' 1
    std::vector<uint8_t> flag;      // 'BMAP' 127, a bitmap file image (may be empty)
};

// Lists every "Lang_??.rsrc" of a folder, in name order, with a non-empty language name.
// A damaged or unreadable file is skipped (its name goes to *skipped when given) and does
// not stop the others from being found.
std::vector<LanguageFileInfo> findLanguageFiles(const std::filesystem::path& folder,
                                                std::vector<std::string>* skipped = nullptr);

}  // namespace rsrc
