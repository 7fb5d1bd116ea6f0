/*
 * Reads and rewrites the typed ".rsrc" container: a 24-byte header, a data area of length-prefixed
 * blocks, and a map made of type entries and 24-byte reference entries. OpenFile opens the file
 * read-only, and readMap checks the whole layout before filling map_, refs_, types_ and
 * typeCounts_: the optional CRC trailer, the offsets and counts, and overlapping blocks. preload
 * then loads the entries marked for it. Find and its wrappers load the other blocks on demand into
 * cells_, which holds one cached shared cell per entry. Change only swaps a cell and marks its
 * entry. CloseFile builds a complete new file image through flush, writeData, compact and
 * writeMap, adds a CRC if asked, hands the image to commit, and then reset clears all state.
 */
#include "rsrc/resource.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <sys/stat.h>

#include "cipher/protection.h"
#include "core/bytes.h"
#include "core/file_io.h"
#include "core/stream.h"

namespace rsrc {

namespace {

// Process-wide file reference counter: the first open container gets 1024.
std::atomic<int> g_fileRefCounter{1023};

// These four tests cover the only types loadData and Change turn into cells; loadData returns no
// cell for any other type code.
bool isBitmapType(uint32_t t) { return t == resourceTypeCode("BMAP"); }
bool isImageListType(uint32_t t) {
    return t == resourceTypeCode("BMP#") || t == resourceTypeCode("ICN#") || t == resourceTypeCode("IMG#");
}
bool isIconType(uint32_t t) {
    return t == resourceTypeCode("ICON") || t == resourceTypeCode("icl4") || t == resourceTypeCode("icl8") ||
           t == resourceTypeCode("ics4") || t == resourceTypeCode("ics8");
}
bool isTextType(uint32_t t) { return t == resourceTypeCode("STR ") || t == resourceTypeCode("TEXT"); }

// Offsets inside the map.
constexpr size_t kMapTypeListOffset = 24;
// The name list offset also marks the end of the reference entries, and the type count gives the
// number of 12-byte type entries that start at the type list offset.
constexpr size_t kMapNameListOffset = 28;
constexpr size_t kMapTypeCount = 32;

// Offsets inside a reference entry.
constexpr size_t kRefId = 0;
// The data offset is read as signed, and a negative value means the entry has no block. The handle
// field is zeroed when a file is opened.
constexpr size_t kRefDataOffset = 12;
constexpr size_t kRefAttributes = 16;
constexpr size_t kRefLanguage = 18;
constexpr size_t kRefHandle = 20;

// Grows the image with zero bytes when a write runs past its end. This lets writeData append
// blocks and CloseFile append the trailer simply by writing at image.size().
void putBytes(std::vector<uint8_t>& image, uint64_t pos, const void* src, size_t n) {
    if (pos + n > image.size()) image.resize(pos + n, 0);
    if (n) std::memcpy(image.data() + pos, src, n);
}

void putU32(std::vector<uint8_t>& image, uint64_t pos, uint32_t v) {
    uint8_t b[4];
    core::putLE32(b, v);
    putBytes(image, pos, b, 4);
}

// Codes are lowercase and use '_'. languageIdFromLocale first tries the full "language_country"
// name against the table, then the bare language part.
struct LangEntry {
    const char* code;
    uint16_t id;
};

// Language part (and optional country) of a locale name to the system's language identifier.
constexpr LangEntry kLanguages[] = {
    {"de_ch", 0x0807}, {"de_at", 0x0C07}, {"de_lu", 0x1007}, {"de_li", 0x1407}, {"de", 0x0407},
    {"en_gb", 0x0809}, {"en_au", 0x0C09}, {"en_ca", 0x1009}, {"en_nz", 0x1409}, {"en_ie", 0x1809},
    {"en", 0x0409},    {"fr_be", 0x080C}, {"fr_ca", 0x0C0C}, {"fr_ch", 0x100C}, {"fr", 0x040C},
    {"es_mx", 0x080A}, {"es", 0x0C0A},    {"it_ch", 0x0810}, {"it", 0x0410},    {"nl_be", 0x0813},
    {"nl", 0x0413},    {"pt_br", 0x0416}, {"pt", 0x0816},    {"zh_tw", 0x0404}, {"zh", 0x0804},
    {"ar", 0x0401},    {"bg", 0x0402},    {"ca", 0x0403},    {"cs", 0x0405},    {"da", 0x0406},
    {"el", 0x0408},    {"fi", 0x040B},    {"he", 0x040D},    {"hu", 0x040E},    {"is", 0x040F},
    {"ja", 0x0411},    {"ko", 0x0412},    {"nb", 0x0414},    {"no", 0x0414},    {"pl", 0x0415},
    {"ro", 0x0418},    {"ru", 0x0419},    {"hr", 0x041A},    {"sk", 0x041B},    {"sv", 0x041D},
    {"th", 0x041E},    {"tr", 0x041F},    {"uk", 0x0422},    {"sl", 0x0424},    {"et", 0x0425},
    {"lv", 0x0426},    {"lt", 0x0427},
};

}  // namespace

// Continues the register passed in, so a file can be fed through in chunks, as readMap does.
uint32_t resourceCrc(const void* data, size_t size, uint32_t reg) {
    return cipher::UpdateCRC32(reg, data, static_cast<int64_t>(size));
}

// Trace: "de-AT.UTF-8" becomes "de_at" and matches that entry exactly. "de_DE.UTF-8@euro" becomes
// "de_de", which is not listed, so the second pass matches "de".
uint16_t languageIdFromLocale(std::string_view locale) {
    // "de_DE.UTF-8@euro" -> "de_de"
    std::string name;
    for (char c : locale) {
        if (c == '.' || c == '@') break;
        name += char(std::tolower(static_cast<unsigned char>(c == '-' ? '_' : c)));
    }
    // An empty string, or one like ".UTF-8" that starts with a cut character, leaves no name and
    // yields 0.
    if (name.empty()) return 0;
    for (const auto& e : kLanguages)
        if (name == e.code) return e.id;
    // Without a '_', find gives npos and the whole name is used.
    const std::string lang = name.substr(0, name.find('_'));
    for (const auto& e : kLanguages)
        if (lang == e.code) return e.id;
    return 0;
}

// Only the first non-empty variable counts. LC_ALL="C" gives 1033 even when LANG names a known
// language, because an unknown value does not fall through to the next variable.
uint16_t systemLanguageId() {
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v) {
            const uint16_t id = languageIdFromLocale(v);
            return id ? id : 1033;
        }
    }
    return 1033;
}

// maskLen_ and colourLen_ were checked against bytes_ when the cell was built, so both ranges lie
// inside the block.
std::vector<uint8_t> ResourceCell::iconMask() const {
    if (kind_ != Kind::Icon) return {};
    return std::vector<uint8_t>(bytes_.begin() + 20, bytes_.begin() + 20 + maskLen_);
}

std::vector<uint8_t> ResourceCell::iconColour() const {
    if (kind_ != Kind::Icon) return {};
    const auto start = bytes_.begin() + 20 + maskLen_;
    return std::vector<uint8_t>(start, start + colourLen_);
}

TResource::TResource() = default;

// Closing here writes back any changes, so destroying an object with a changed, open file rewrites
// that file.
TResource::~TResource() { Close(); }

uint32_t TResource::mapField(size_t off) const { return core::getLE32(map_.data() + off); }
void TResource::setMapField(size_t off, uint32_t v) { core::putLE32(map_.data() + off, v); }

// After readMap, offset 0 of map_ holds the header's flags, and writeMap may change them.
uint32_t TResource::Flags() const noexcept { return file_ ? core::getLE32(map_.data()) : 0; }

// Drops the stream and every cached cell of this object. Handles already given to callers stay
// valid.
void TResource::reset() {
    file_.reset();
    map_.clear();
    refs_.clear();
    types_.clear();
    typeCounts_.clear();
    cells_.clear();
    fileName_.clear();
    fileRef_ = -1;
    fileSize_ = 0;
    modified_ = headerChanged_ = gaps_ = false;
}

void TResource::Open(const std::filesystem::path& fileName) { OpenFile(fileName, true); }

void TResource::OpenFile(const std::filesystem::path& fileName, bool checkCrc) {
    // Opening a second file first closes the current one, including its write-back.
    if (file_) Close();
    std::filesystem::path name = fileName;
    // "Lang_DE" becomes "Lang_DE.rsrc". A name with any extension is used as given.
    if (!name.has_extension()) name += ".rsrc";
    try {
        // Read-only: a container on read-only media or open in another program is usable.
        file_ = std::make_unique<core::FileStream>(name, core::FileStream::Mode::Read);
        // A folder (or device) of that name is no container file: it cannot be opened.
        struct stat st {};
        // fstat on the opened descriptor checks the very file that was opened.
        if (::fstat(file_->fd(), &st) != 0 || !S_ISREG(st.st_mode))
            throw core::StreamError("not a regular file");
    } catch (const core::StreamError&) {
        // An unopenable file ends silently: the container is closed and only LastError reports it.
        reset();
        lastError_ = reOpenFailed;
        return;
    }
    fileName_ = name;
    try {
        readMap(checkCrc);
    } catch (const EFileDamage&) {
        reset();
        lastError_ = reDamaged;
        // The reset happens before the rethrow, so the caller sees a closed container.
        throw;
    } catch (const core::StreamError&) {
        // The file could not be read through (it shrank or a read failed): damaged.
        reset();
        lastError_ = reDamaged;
        throw EFileDamage();
    }
    // This is set before preload, so a block that fails to load there leaves reDamaged behind
    // while the file stays open.
    lastError_ = reNoError;
    preload();
}

void TResource::readMap(bool checkCrc) {
    // Every later size check compares against this size taken at open.
    fileSize_ = file_->size();
    if (fileSize_ < int64_t(kResourceHeaderSize)) throw EFileDamage();
    uint8_t header[kResourceHeaderSize];
    file_->setPosition(0);
    file_->readBuffer(header, sizeof header);
    const uint32_t flags = core::getLE32(header);
    const uint64_t dataOff = core::getLE32(header + 8);
    const uint64_t mapOff = core::getLE32(header + 12);
    const uint64_t dataLen = core::getLE32(header + 16);
    const uint64_t mapLen = core::getLE32(header + 20);

    // With checkCrc false the trailer goes unchecked, but the rfCrc flag still changes the
    // expected file length below.
    const bool crcWanted = checkCrc && (flags & rfCrc);
    if (crcWanted) {
        std::vector<uint8_t> buf(1 << 16);
        uint32_t reg = 0xFFFFFFFFu;
        file_->setPosition(0);
        int64_t left = fileSize_;
        while (left > 0) {
            const size_t n = size_t(std::min<int64_t>(left, int64_t(buf.size())));
            file_->readBuffer(buf.data(), n);
            reg = resourceCrc(buf.data(), n, reg);
            left -= int64_t(n);
        }
        // The trailer holds the register over the padded image, stored little-endian. Running the
        // register on through the trailer therefore ends at 0 for an intact file.
        if (reg != 0) throw EFileDamage();
    }
    // The data area must be followed directly by the map.
    if (dataOff + dataLen != mapOff) throw EFileDamage();
    uint64_t expected = mapOff + mapLen;
    int64_t compared = fileSize_;
    if (flags & rfCrc) {
        // Example: map end 1001 is padded to 1004, plus the 4-byte trailer, so the file must be
        // exactly 1008 bytes long.
        expected = (expected + 3) & ~uint64_t(3);
        compared -= 4;
    }
    if (compared < 0 || uint64_t(compared) != expected) throw EFileDamage();

    // Structure of the map: every offset and count must lie inside the map, every data
    // block inside the data area, before anything is used.
    if (dataOff < kResourceHeaderSize || mapLen < kMapFixedSize) throw EFileDamage();
    // mapLen is at least 36 here, so the fixed fields at offsets 24, 28 and 32 can be read.
    map_.resize(size_t(mapLen));
    file_->setPosition(int64_t(mapOff));
    file_->readBuffer(map_.data(), map_.size());
    // The header copy at the start of the map must describe the same layout.
    if (std::memcmp(map_.data() + 8, header + 8, 16) != 0) throw EFileDamage();

    const uint64_t typeListOff = mapField(kMapTypeListOffset);
    const uint64_t nameListOff = mapField(kMapNameListOffset);
    const uint64_t typeCount = mapField(kMapTypeCount);
    // The reference entries start right after the type entries.
    const uint64_t refStart = typeListOff + kTypeEntrySize * typeCount;
    // The order must hold: fixed part, type list, reference entries, name list, all inside the
    // map.
    if (typeListOff < kMapFixedSize || refStart > nameListOff || nameListOff > mapLen) throw EFileDamage();
    // Example: 48 bytes between refStart and the name list give 2 entries, while 50 bytes mean
    // damage.
    if ((nameListOff - refStart) % kRefEntrySize != 0) throw EFileDamage();
    const uint64_t refCount = (nameListOff - refStart) / kRefEntrySize;

    types_.clear();
    typeCounts_.clear();
    for (uint64_t t = 0; t < typeCount; ++t) {
        const size_t e = size_t(typeListOff + kTypeEntrySize * t);
        const uint32_t code = mapField(e);
        const uint64_t count = mapField(e + 4);
        const uint64_t refListOff = mapField(e + 8);  // from the start of the type list
        // A type's reference list offset counts from the start of the type list, not from the
        // start of the map.
        const uint64_t first = typeListOff + refListOff;
        if (first < refStart || (first - refStart) % kRefEntrySize != 0) throw EFileDamage();
        // All entries of a type must be contiguous and end before the name list.
        if (first + kRefEntrySize * count > nameListOff) throw EFileDamage();
        types_.emplace_back(code, size_t((first - refStart) / kRefEntrySize));
        typeCounts_.push_back(size_t(count));
    }

    refs_.clear();
    refs_.reserve(size_t(refCount));
    // Every entry starts with type 0. One that no type claims keeps it, so loadData never builds a
    // cell for it.
    for (uint64_t r = 0; r < refCount; ++r) refs_.push_back(Ref{0, size_t(refStart + kRefEntrySize * r)});
    // Every entry belongs to one type at most: with two types claiming it, a lookup by one
    // type and a change by the other would mean different entries.
    std::vector<bool> claimed(refs_.size(), false);
    for (size_t t = 0; t < types_.size(); ++t) {
        for (size_t k = 0; k < typeCounts_[t]; ++k) {
            const size_t idx = types_[t].second + k;
            if (claimed[idx]) throw EFileDamage();
            claimed[idx] = true;
            refs_[idx].type = types_[t].first;
        }
    }

    // Every block: its length field and its bytes inside the data area, and no two blocks
    // overlapping (a block shared by two entries is allowed).
    std::vector<std::pair<uint64_t, uint64_t>> blocks;  // (start, end) inside the data area
    for (const Ref& ref : refs_) {
        const int32_t off = int32_t(mapField(ref.mapPos + kRefDataOffset));
        // An entry without a block has no length field to check.
        if (off < 0) continue;
        if (uint64_t(off) + 4 > dataLen) throw EFileDamage();
        uint8_t lenBytes[4];
        file_->setPosition(int64_t(dataOff + uint64_t(off)));
        file_->readBuffer(lenBytes, 4);
        const int32_t len = int32_t(core::getLE32(lenBytes));
        // A zero or negative length counts as an empty block of just its 4-byte length field.
        const uint64_t end = uint64_t(off) + 4 + uint64_t(len > 0 ? len : 0);
        if (end > dataLen) throw EFileDamage();
        blocks.emplace_back(uint64_t(off), end);
    }
    std::sort(blocks.begin(), blocks.end());
    for (size_t i = 1; i < blocks.size(); ++i) {
        // Two entries with the same offset read the same length field and so give equal pairs.
        // That is the allowed shared block.
        if (blocks[i] == blocks[i - 1]) continue;
        // Example: blocks (0,10) and (8,20) overlap, so the file is damaged. Blocks (0,10) and
        // (10,20) are fine.
        if (blocks[i].first < blocks[i - 1].second) throw EFileDamage();
    }

    // The copy now carries the header's flags; the stored handle fields mean nothing here,
    // and nor does a stored "changed" mark: it marks a change made since this open, and only
    // such a change is written back.
    core::putLE32(map_.data(), flags);
    for (const Ref& ref : refs_) {
        setMapField(ref.mapPos + kRefHandle, 0);
        const size_t attr = ref.mapPos + kRefAttributes;
        core::putLE16(map_.data() + attr, uint16_t(core::getLE16(map_.data() + attr) & ~raChanged));
    }
    // No cell is loaded yet; preload fills the ones marked for it.
    cells_.assign(refs_.size(), nullptr);
    // The atomic pre-increment from 1023 gives the first open 1024 and each later one the next
    // number, even across threads.
    fileRef_ = ++g_fileRefCounter;
}

void TResource::preload() {
    for (size_t t = 0; t < types_.size(); ++t) {
        for (size_t k = 0; k < typeCounts_[t]; ++k) {
            const size_t idx = types_[t].second + k;
            const size_t pos = refs_[idx].mapPos + kRefAttributes;
            uint16_t attr = core::getLE16(map_.data() + pos);
            // A locked entry also counts as protected, so Change refuses it. This bit lives in
            // map_ and reaches the file only if the map is written back.
            if (attr & raLocked) attr |= raProtected;
            core::putLE16(map_.data() + pos, attr);
            if (attr & raPreload)
                cells_[idx] = std::const_pointer_cast<ResourceCell>(loadData(idx));
            else
                cells_[idx] = nullptr;
        }
    }
}

// Builds the cell of one entry from its block, caches it in cells_ and returns it. On a failure it
// returns nullptr and sets reDamaged.
ResourceHandle TResource::loadData(size_t idx) {
    const Ref& ref = refs_[idx];
    const int32_t off = int32_t(mapField(ref.mapPos + kRefDataOffset));
    if (off < 0) return nullptr;
    const uint32_t type = ref.type;
    // Other types return no cell and leave LastError as it was.
    if (!isBitmapType(type) && !isImageListType(type) && !isIconType(type) && !isTextType(type)) return nullptr;

    auto cell = std::shared_ptr<ResourceCell>(new ResourceCell());
    cell->type_ = type;
    cell->id_ = mapField(ref.mapPos + kRefId);
    cell->language_ = core::getLE16(map_.data() + ref.mapPos + kRefLanguage);
    try {
        uint8_t lenBytes[4];
        file_->setPosition(int64_t(uint64_t(dataOffset()) + uint64_t(off)));
        file_->readBuffer(lenBytes, 4);
        const int32_t len = int32_t(core::getLE32(lenBytes));
        // A length of 0 or less leaves bytes_ empty, so a text cell's text() is nullptr.
        if (len > 0) {
            // Checked again: the file may have changed since it was opened.
            if (uint64_t(off) + 4 + uint64_t(len) > dataLength()) {
                lastError_ = reDamaged;
                return nullptr;
            }
            cell->bytes_.resize(size_t(len));
            file_->readBuffer(cell->bytes_.data(), cell->bytes_.size());
        }
    } catch (const core::StreamError&) {
        lastError_ = reDamaged;
        return nullptr;
    }

    if (isBitmapType(type)) {
        cell->kind_ = ResourceCell::Kind::Bitmap;
    } else if (isImageListType(type)) {
        cell->kind_ = ResourceCell::Kind::ImageList;
    } else if (isIconType(type)) {
        cell->kind_ = ResourceCell::Kind::Icon;
        const auto& b = cell->bytes_;
        // The 20-byte icon head holds five u32 fields: the flag, the hot spot x and y, the mask
        // length and the colour length.
        if (b.size() < 20) {
            lastError_ = reDamaged;
            return nullptr;
        }
        cell->iconFlag_ = core::getLE32(b.data());
        cell->hotX_ = core::getLE32(b.data() + 4);
        cell->hotY_ = core::getLE32(b.data() + 8);
        cell->maskLen_ = core::getLE32(b.data() + 12);
        cell->colourLen_ = core::getLE32(b.data() + 16);
        // The sum is done in 64 bits so two large u32 lengths cannot wrap past the check.
        if (uint64_t(20) + cell->maskLen_ + cell->colourLen_ > b.size()) {
            lastError_ = reDamaged;
            return nullptr;
        }
    } else {
        cell->kind_ = ResourceCell::Kind::Text;
        cell->textZ_.assign(cell->bytes_.begin(), cell->bytes_.end());
    }
    // Later Find calls return this same cell without reading the file again.
    cells_[idx] = cell;
    return cell;
}

ResourceHandle TResource::Find(std::string_view type, uint32_t id, uint16_t languageId) {
    if (!file_) {
        lastError_ = reNoFile;
        return nullptr;
    }
    lastError_ = reNoError;
    // The environment is read on every call with language 0. It is not cached.
    if (languageId == 0) languageId = systemLanguageId();
    const uint32_t code = resourceTypeCode(type);
    size_t t = 0;
    while (t < types_.size() && (types_[t].first != code || type.size() != 4)) ++t;
    if (t == types_.size()) {
        lastError_ = reNotFound;
        return nullptr;
    }
    size_t found = SIZE_MAX;
    // Example: the entries (5, 1031) and (5, 1033) asked for (5, 1033). The first sets found as a
    // fallback, the second matches the language and stops the loop. Asked for language 1036, the
    // result is the (5, 1031) entry.
    for (size_t k = 0; k < typeCounts_[t]; ++k) {
        const size_t idx = types_[t].second + k;
        const size_t pos = refs_[idx].mapPos;
        const uint32_t entryId = mapField(pos + kRefId);
        if (entryId == id) {
            if (found == SIZE_MAX) found = idx;
            if (core::getLE16(map_.data() + pos + kRefLanguage) == languageId) {
                found = idx;
                break;
            }
        } else if (found != SIZE_MAX) {
            break;  // entries of one id are adjacent
        }
    }
    if (found == SIZE_MAX) {
        lastError_ = reNotFound;
        return nullptr;
    }
    // A cell that is already cached, whether preloaded, loaded earlier or set by Change, is
    // returned as is.
    if (cells_[found]) return cells_[found];
    return loadData(found);
}

ResourceHandle TResource::GetText(std::string& text, uint32_t id, uint16_t languageId) {
    ResourceHandle cell = Find("TEXT", id, languageId);
    if (cell) text = cell->textCopy();
    return cell;
}

std::string TResource::GetString(uint32_t id, uint16_t languageId) {
    ResourceHandle cell = Find("STR ", id, languageId);
    return cell ? cell->textCopy() : std::string();
}

std::string ResStr(TResource& res, uint32_t id, uint16_t languageId) { return res.GetString(id, languageId); }

// Matches only the exact language. Unlike Find, it neither maps 0 to the system language nor falls
// back to another language.
bool TResource::Change(std::string_view type, uint32_t id, uint16_t languageId, std::vector<uint8_t> data) {
    if (!file_) {
        lastError_ = reNoFile;
        return false;
    }
    // A read-only file returns false without setting LastError.
    if (Flags() & rfReadOnly) return false;
    const uint32_t code = resourceTypeCode(type);
    size_t t = 0;
    while (t < types_.size() && types_[t].first != code) ++t;
    if (t == types_.size() || type.size() != 4) {
        lastError_ = reNotFound;
        return false;
    }
    for (size_t k = 0; k < typeCounts_[t]; ++k) {
        const size_t idx = types_[t].second + k;
        const size_t pos = refs_[idx].mapPos;
        if (mapField(pos + kRefId) != id || core::getLE16(map_.data() + pos + kRefLanguage) != languageId) continue;
        uint16_t attr = core::getLE16(map_.data() + pos + kRefAttributes);
        // Protected also covers entries that preload marked because they are locked.
        if (attr & raProtected) return false;
        auto cell = std::shared_ptr<ResourceCell>(new ResourceCell());
        cell->type_ = code;
        cell->id_ = id;
        cell->language_ = languageId;
        cell->bytes_ = std::move(data);
        if (isTextType(code)) {
            cell->kind_ = ResourceCell::Kind::Text;
            cell->textZ_.assign(cell->bytes_.begin(), cell->bytes_.end());
        } else if (isIconType(code)) {
            cell->kind_ = ResourceCell::Kind::Icon;
            const auto& b = cell->bytes_;
            // A bad icon head returns false with LastError and the cached cell unchanged.
            if (b.size() < 20) return false;
            cell->iconFlag_ = core::getLE32(b.data());
            cell->hotX_ = core::getLE32(b.data() + 4);
            cell->hotY_ = core::getLE32(b.data() + 8);
            cell->maskLen_ = core::getLE32(b.data() + 12);
            cell->colourLen_ = core::getLE32(b.data() + 16);
            if (uint64_t(20) + cell->maskLen_ + cell->colourLen_ > b.size()) return false;
        } else {
            cell->kind_ = isBitmapType(code) ? ResourceCell::Kind::Bitmap : ResourceCell::Kind::ImageList;
        }
        // Handles that callers already hold keep the old cell. Later Find calls return the new
        // one.
        cells_[idx] = std::move(cell);
        core::putLE16(map_.data() + pos + kRefAttributes, uint16_t(attr | raChanged));
        modified_ = true;
        lastError_ = reNoError;
        return true;
    }
    lastError_ = reNotFound;
    return false;
}

// Lists entries in map order. An entry no type claims shows type 0, and a negative data offset
// means no block.
std::vector<TResource::EntryInfo> TResource::Entries() const {
    std::vector<EntryInfo> out;
    for (const Ref& ref : refs_) {
        out.push_back(EntryInfo{ref.type, mapField(ref.mapPos + kRefId),
                                core::getLE16(map_.data() + ref.mapPos + kRefLanguage),
                                core::getLE16(map_.data() + ref.mapPos + kRefAttributes),
                                int32_t(mapField(ref.mapPos + kRefDataOffset))});
    }
    return out;
}

// Keeps the file as it is with regard to the CRC: it gets a trailer if and only if it had one.
bool TResource::Close() {
    if (!file_) return true;
    return CloseFile((Flags() & rfCrc) != 0);
}

bool TResource::CloseFile(bool writeCrc) {
    if (!file_) return true;
    bool ok = true;
    std::vector<uint8_t> image;
    bool headerRewritten = false;
    try {
        const bool writeNeeded = flush(writeCrc, image, headerRewritten);
        if (writeNeeded) {
            if (writeCrc && headerRewritten) {
                // The image is padded to a multiple of 4 first, so a 1001-byte image becomes 1004
                // bytes and the trailer fills 1004 to 1007. This matches the length readMap
                // expects.
                image.resize((image.size() + 3) & ~size_t(3), 0);
                const uint32_t reg = resourceCrc(image.data(), image.size());
                putU32(image, image.size(), reg);
            }
            ok = commit(image);
        }
    } catch (const core::StreamError&) {
        ok = false;
    }
    // The container is closed both after success and after a failed write-back.
    reset();
    return ok;
}

// Applies the write-back to a copy of the whole file; returns whether the file must be
// replaced by image.
bool TResource::flush(bool crcWanted, std::vector<uint8_t>& image, bool& headerRewritten) {
    const uint32_t flags = Flags();
    // Adding or removing the CRC trailer alone forces a rewrite, even with no changed entry.
    headerChanged_ = ((flags & rfCrc) != 0) != crcWanted;
    // A read-only file is never rewritten.
    if (flags & rfReadOnly) return false;
    if (!modified_ && !headerChanged_ && !gaps_) return false;

    // All edits go into this in-memory copy, so the file on disk is untouched until commit.
    image.resize(size_t(fileSize_));
    file_->setPosition(0);
    file_->readBuffer(image.data(), image.size());

    if (modified_) {
        for (size_t t = 0; t < types_.size(); ++t) {
            for (size_t k = 0; k < typeCounts_[t]; ++k) {
                const size_t idx = types_[t].second + k;
                const size_t pos = refs_[idx].mapPos + kRefAttributes;
                uint16_t attr = core::getLE16(map_.data() + pos);
                // Only entries that Change marked are written. The protected test repeats the rule
                // Change already applies.
                if (!(attr & raChanged) || (attr & raProtected)) continue;
                // This clears the changed and protected bits and keeps only the preload, locked
                // and 0x20 bits.
                attr &= (raPreload | raLocked | 0x20);
                core::putLE16(map_.data() + pos, attr);
                if (const auto& cell = cells_[idx]) {
                    std::vector<uint8_t> data;
                    if (cell->kind_ == ResourceCell::Kind::Icon) {
                        // An icon is stored as its head, rebuilt from the cell's fields, and
                        // its two bitmaps; bytes that followed them in the block it was given
                        // are not part of it.
                        data.assign(cell->bytes_.begin(),
                                    cell->bytes_.begin() + 20 + cell->maskLen_ + cell->colourLen_);
                        core::putLE32(data.data(), cell->iconFlag_);
                        core::putLE32(data.data() + 4, cell->hotX_);
                        core::putLE32(data.data() + 8, cell->hotY_);
                        core::putLE32(data.data() + 12, cell->maskLen_);
                        core::putLE32(data.data() + 16, cell->colourLen_);
                    } else {
                        data = cell->bytes_;
                    }
                    // Throwing makes CloseFile return false without replacing the file.
                    if (!writeData(image, idx, data)) throw core::StreamError("resource data too large");
                }
            }
        }
    }
    // Compacting runs after every block is written, so it also closes gaps that this write-back
    // left.
    if (gaps_) compact(image);
    writeMap(image, crcWanted);
    headerRewritten = true;
    return true;
}

// Writes one entry's new block into the image. It returns false when the block or the grown file
// would exceed the 32-bit limits of the format.
bool TResource::writeData(std::vector<uint8_t>& image, size_t idx, const std::vector<uint8_t>& data) {
    // This cap keeps the length, and the length plus 4, within a positive int32.
    if (data.size() > 0x7FFFFFF0u) return false;
    const size_t pos = refs_[idx].mapPos + kRefDataOffset;
    const int32_t off = int32_t(mapField(pos));
    const uint64_t area = dataOffset();
    const uint32_t newLen = uint32_t(data.size());
    if (off >= 0) {
        // The old length is taken from the image, which still holds the file's bytes at this
        // point.
        const int32_t oldLenSigned = int32_t(core::getLE32(image.data() + area + uint64_t(off)));
        const uint32_t oldLen = oldLenSigned > 0 ? uint32_t(oldLenSigned) : 0;
        // A block shared with another entry is never rewritten in place: that entry would
        // change too. The changed entry gets a block of its own instead.
        bool shared = false;
        for (size_t r = 0; r < refs_.size() && !shared; ++r)
            shared = r != idx && int32_t(mapField(refs_[r].mapPos + kRefDataOffset)) == off;
        // A shorter block leaves unused bytes in place. A longer one leaves the old block
        // orphaned. Either way compact must run. Example: old length 10 and new length 6 are
        // written in place and leave 4 bytes unused.
        if (newLen != oldLen && !shared) gaps_ = true;
        if (newLen <= oldLen && !shared) {
            putU32(image, area + uint64_t(off), newLen);
            putBytes(image, area + uint64_t(off) + 4, data.data(), data.size());
            return true;
        }
    }
    // A longer block, or the first block of a resource: at the end of the data area.
    const uint64_t grow = uint64_t(newLen) + 4;
    // The moved map plus a possible 4-byte trailer must stay addressable with u32 offsets.
    if (uint64_t(mapOffset()) + mapLength() + grow + 4 > 0xFFFFFFFFull) return false;
    // The new block starts where the map used to be. The map is moved back by grow, and writeMap
    // writes it at its new place.
    const uint32_t newOff = dataLength();
    if (newOff > 0x7FFFFFFFu) return false;
    putU32(image, area + newOff, newLen);
    putBytes(image, area + newOff + 4, data.data(), data.size());
    setMapField(pos, newOff);
    // The data length grows first, because the map offset below must stay equal to data offset
    // plus data length.
    setMapField(16, uint32_t(dataLength() + grow));
    setMapField(12, uint32_t(mapOffset() + grow));
    return true;
}

// Packs all blocks to the start of the data area in offset order. It then sets the new data length
// and map offset, which drops the gaps that writeData left.
void TResource::compact(std::vector<uint8_t>& image) {
    // All entries, sorted by data offset (Shell sort, gaps 1, 4, 13, 40, ...).
    std::vector<size_t> order(refs_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    auto key = [&](size_t i) { return int32_t(mapField(refs_[i].mapPos + kRefDataOffset)); };
    size_t gap = 1;
    while (gap * 3 + 1 <= order.size()) gap = gap * 3 + 1;
    for (; gap > 0; gap /= 3) {
        for (size_t i = gap; i < order.size(); ++i) {
            const size_t v = order[i];
            size_t j = i;
            while (j >= gap && key(order[j - gap]) > key(v)) {
                order[j] = order[j - gap];
                j -= gap;
            }
            order[j] = v;
        }
    }
    const uint64_t area = dataOffset();
    uint32_t position = 0;
    int32_t lastOld = -1;
    uint32_t lastNew = 0;
    for (size_t i : order) {
        const int32_t off = key(i);
        // Entries without a block sort first and are skipped.
        if (off < 0) continue;
        // A shared block has already been moved with the previous entry. This entry just takes its
        // new offset.
        if (off == lastOld) {  // a block shared with the previous entry moves with it
            setMapField(refs_[i].mapPos + kRefDataOffset, lastNew);
            continue;
        }
        const int32_t lenSigned = int32_t(core::getLE32(image.data() + area + uint64_t(off)));
        const uint32_t blockSize = 4 + uint32_t(lenSigned > 0 ? lenSigned : 0);
        // In ascending order, position never passes off, so each block moves toward the start.
        // memmove handles ranges that overlap.
        if (uint32_t(off) != position) {
            std::memmove(image.data() + area + position, image.data() + area + uint64_t(off), blockSize);
            setMapField(refs_[i].mapPos + kRefDataOffset, position);
        }
        lastOld = off;
        lastNew = position;
        position += blockSize;
    }
    setMapField(16, position);
    // This keeps the rule that the map directly follows the data area.
    setMapField(12, uint32_t(dataOffset() + position));
    gaps_ = false;
}

void TResource::writeMap(std::vector<uint8_t>& image, bool crcWanted) {
    uint32_t flags = Flags();
    // The header's flags now state whether a trailer follows.
    flags = crcWanted ? (flags | rfCrc) : (flags & ~rfCrc);
    setMapField(0, flags);
    // Cuts or extends the image to the new end of the map. The trailer is added afterwards by
    // CloseFile.
    image.resize(size_t(uint64_t(mapOffset()) + mapLength()), 0);
    // The first 24 bytes of map_ are the header copy: the flags and the four layout fields.
    putBytes(image, 0, map_.data(), kResourceHeaderSize);
    // The reserved bytes behind the header, as far as the data area leaves them.
    const uint64_t reservedEnd = std::min<uint64_t>(kResourceHeaderSize + kResourceReservedSize, dataOffset());
    // The reserved bytes are cleared only up to the start of the data area, so a data area that
    // starts early is never overwritten.
    std::fill(image.begin() + kResourceHeaderSize, image.begin() + ptrdiff_t(reservedEnd), 0);
    // Unless something changed, the map bytes already in the image are kept.
    if (modified_) putBytes(image, mapOffset(), map_.data(), map_.size());
}

bool TResource::commit(const std::vector<uint8_t>& image) {
    // The new file is complete and flushed before it replaces the old one.
    std::error_code ec;
    const auto perms = std::filesystem::status(fileName_, ec).permissions();
    // The new file gets the old file's permission bits, or 0644 when they cannot be read.
    const unsigned mode = ec ? 0644u : unsigned(perms) & 0777u;
    try {
        core::replaceFileContents(fileName_, image.data(), image.size(), mode);
    } catch (const core::StreamError&) {
        return false;
    }
    return true;
}

std::vector<LanguageFileInfo> findLanguageFiles(const std::filesystem::path& folder,
                                                std::vector<std::string>* skipped) {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // "Lang_" plus two characters plus ".rsrc" makes 12 characters. The prefix and extension
        // are compared without regard to case.
        if (name.size() != 12) continue;
        std::string lower;
        for (char c : name) lower += char(std::tolower(static_cast<unsigned char>(c)));
        if (lower.compare(0, 5, "lang_") != 0 || lower.compare(7, 5, ".rsrc") != 0) continue;
        names.push_back(name);
    }
    // Sorting is by plain byte order, so upper and lower case sort apart.
    std::sort(names.begin(), names.end());
    std::vector<LanguageFileInfo> out;
    for (const auto& name : names) {
        TResource res;
        try {
            res.Open(folder / name);
        } catch (const EFileDamage&) {
            if (skipped) skipped->push_back(name);
            continue;
        }
        if (!res.IsOpen()) {
            if (skipped) skipped->push_back(name);
            continue;
        }
        LanguageFileInfo info;
        info.fileName = name;
        info.languageName = res.GetString(1, 0);
        // A file without a language name is left out, but it is not reported in skipped.
        if (info.languageName.empty()) continue;
        // The id must be a decimal number of 16 bits; a file with any other id text is
        // skipped like a damaged one instead of standing for language 0 or a cut number.
        const std::string idText = res.GetString(2, 0);
        unsigned long id = 0;
        // At most five digits means at most 99999, so the sum cannot overflow. A value such as
        // 70000 is then refused by the 0xFFFF test.
        bool valid = !idText.empty() && idText.size() <= 5;
        for (char c : idText) {
            if (c < '0' || c > '9') valid = false;
            else id = id * 10 + static_cast<unsigned long>(c - '0');
        }
        if (!valid || id > 0xFFFF) {
            if (skipped) skipped->push_back(name);
            continue;
        }
        info.languageId = uint16_t(id);
        // A missing flag leaves flag empty and does not skip the file.
        if (auto flag = res.GetBitmap(127, 0)) info.flag = flag->bytes();
        out.push_back(std::move(info));
    }
    return out;
}

}  // namespace rsrc
