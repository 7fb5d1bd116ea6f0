/*
 * Converts drive records to and from their fixed 296-byte little-endian form, and builds or reads
 * the mount list's plaintext: a 32-bit count followed by whole records. SerializeMountList writes
 * each record's toBytes output after the count. ParseMountList checks the length first, then hands
 * each 296-byte slot to fromBytes, which clamps the icon and normalises the flags. The two file
 * probes read only an image's own bytes or size, so the mount road can judge a password's outcome
 * without asking the library.
 */
#include "app/drive_record.h"

#include <cstring>
#include <fstream>

#include "core/bytes.h"

namespace sablewarden::app {

namespace {
// Byte offsets inside one record. Bytes 267..271 and 291..295 are never written by toBytes, so
// they keep the zeros of the value-initialised array; this covers the menu-entry field too.
constexpr size_t kOffLetter = 4, kOffPath = 5, kOffAlgorithm = 266, kOffTotal = 272, kOffFree = 280,
                 kOffCdRom = 288, kOffReadOnly = 289, kOffNoAutoMount = 290;
}  // namespace

TDriveRecord TDriveRecord::freeLetter(char letter) {
    TDriveRecord r;
    r.Letter = letter;
    return r;
}

QString TDriveRecord::imagePath() const {
    // strnlen stops at the first zero byte or after 260 bytes, so a path that fills all 260 bytes
    // still comes back whole without relying on the terminator element.
    return QString::fromUtf8(ImagePath.data(), qsizetype(strnlen(ImagePath.data(), kMaxImagePath)));
}

bool TDriveRecord::setImagePath(const QString& path) {
    const QByteArray bytes = path.toUtf8();
    // A 261-byte UTF-8 path returns false before anything is touched, so the old path stays
    // intact.
    if (size_t(bytes.size()) > kMaxImagePath) return false;
    // Clearing first removes the tail of a longer earlier path. The terminator element at index
    // 260 stays zero because at most 260 bytes are copied.
    ImagePath.fill(0);
    std::memcpy(ImagePath.data(), bytes.constData(), size_t(bytes.size()));
    return true;
}

std::array<uint8_t, TDriveRecord::kSize> TDriveRecord::toBytes() const {
    std::array<uint8_t, kSize> b{};
    core::putLE32(b.data(), uint32_t(Icon));
    b[kOffLetter] = uint8_t(Letter);
    // Copies exactly 260 bytes into offsets 5..264; the array's extra terminator element is not
    // part of the file form.
    std::memcpy(b.data() + kOffPath, ImagePath.data(), kMaxImagePath);  // byte 265 stays zero
    b[kOffAlgorithm] = Algorithm;
    core::putLE64(b.data() + kOffTotal, uint64_t(TotalBytes));
    core::putLE64(b.data() + kOffFree, uint64_t(FreeBytes));
    b[kOffCdRom] = CdRom;
    b[kOffReadOnly] = ReadOnly;
    b[kOffNoAutoMount] = NoAutoMount;
    return b;
}

TDriveRecord TDriveRecord::fromBytes(const uint8_t* p) {
    TDriveRecord r;
    r.Icon = int32_t(core::getLE32(p));
    // An icon outside 6..10 becomes the free icon, so kind() stays within 0..4 for any file
    // contents.
    if (r.Icon < kIconFree || r.Icon > kIconPortable) r.Icon = kIconFree;
    r.Letter = char(p[kOffLetter]);
    std::memcpy(r.ImagePath.data(), p + kOffPath, kMaxImagePath);
    // A forced terminator: path bytes without a zero still give imagePath() at most 260 bytes and
    // mounted() a defined answer.
    r.ImagePath[kMaxImagePath] = 0;
    r.Algorithm = p[kOffAlgorithm];
    r.TotalBytes = int64_t(core::getLE64(p + kOffTotal));
    r.FreeBytes = int64_t(core::getLE64(p + kOffFree));
    // Any nonzero flag byte reads as 1, so the flags in memory are always 0 or 1.
    r.CdRom = p[kOffCdRom] ? 1 : 0;
    r.ReadOnly = p[kOffReadOnly] ? 1 : 0;
    r.NoAutoMount = p[kOffNoAutoMount] ? 1 : 0;
    return r;
}

std::vector<uint8_t> SerializeMountList(std::span<const TDriveRecord> records) {
    // Two records, for example, give 4 + 2 * 296 = 596 bytes.
    std::vector<uint8_t> out(4 + records.size() * TDriveRecord::kSize);
    core::putLE32(out.data(), uint32_t(records.size()));
    for (size_t i = 0; i < records.size(); ++i) {
        const auto b = records[i].toBytes();
        std::memcpy(out.data() + 4 + i * TDriveRecord::kSize, b.data(), b.size());
    }
    return out;
}

MountListData ParseMountList(std::span<const uint8_t> plain) {
    MountListData d;
    // With 600 bytes, 596 remain, which is not a multiple of 296, so valid stays false. Exactly 4
    // bytes is valid and holds no records.
    if (plain.size() < 4 || (plain.size() - 4) % TDriveRecord::kSize != 0) return d;
    d.valid = true;
    const int32_t count = int32_t(core::getLE32(plain.data()));
    const size_t present = (plain.size() - 4) / TDriveRecord::kSize;
    // A count of 5 with 300 bytes of data finds 1 record present and reads 1. A count of 0 or -1
    // reads none.
    const size_t n = count <= 0 ? 0 : std::min(size_t(count), present);
    for (size_t i = 0; i < n; ++i) d.records.push_back(TDriveRecord::fromBytes(plain.data() + 4 + i * TDriveRecord::kSize));
    return d;
}

namespace {
bool readAt(std::ifstream& f, std::streamoff at, char* out, size_t n) {
    // clear() resets the eof and fail flags left by an earlier read that ran past the end; without
    // it the second probe's seek and read would fail.
    f.clear();
    f.seekg(at);
    return bool(f.read(out, std::streamsize(n)));
}
}  // namespace

bool LooksLikePlainFileSystem(const std::filesystem::path& image) {
    std::ifstream f(image, std::ios::binary);
    if (!f) return false;
    char iso[5];
    // A file shorter than 32774 bytes fails this read and falls through to the boot-sector test.
    if (readAt(f, 32769, iso, 5) && std::memcmp(iso, "CD001", 5) == 0) return true;
    char boot[512];
    if (!readAt(f, 0, boot, sizeof boot)) return false;
    // Without the 0x55 0xAA signature, no file-system name is checked at all.
    if (uint8_t(boot[510]) != 0x55 || uint8_t(boot[511]) != 0xAA) return false;
    return std::memcmp(boot + 3, "NTFS    ", 8) == 0 || std::memcmp(boot + 54, "FAT", 3) == 0 ||
           std::memcmp(boot + 82, "FAT", 3) == 0;
}

bool HasInfoTrailer(const std::filesystem::path& image) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(image, ec);
    // A 1,048,592-byte file is 2048 sectors of 512 bytes plus 16, so it counts. A bare
    // 1,048,576-byte image leaves remainder 0 and does not.
    return !ec && size >= 512 + 16 && size % 512 == 16;
}

}  // namespace sablewarden::app
