/*
 * Gathers files into lists of FileEntry, fills in their sizes, dates and icon kinds when needed,
 * sorts and formats them for columns, and stores a list enciphered on disk. Dropped paths go
 * through AddDroppedPaths, which walks folders depth first in name order and records every folder
 * it visits in DroppedFolders. A dropped plain file gets size -1, so FillFileEntry asks the file
 * system later. Dates are doubles counting days from 30 December 1899 in local time, and a date of
 * 0 counts as not yet filled. SaveFileList serializes the list behind a drive binding and
 * enciphers it; LoadFileList deciphers it and ParseFileList accepts it only for the same drive and
 * a fully consistent layout.
 */
#include "app/file_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/crypt_cipher.h"
#include "core/file_io.h"
#include "core/stream.h"

namespace sablewarden::app {

namespace {

constexpr double kUnixEpochDays = 25569.0;  // 1 January 1970 as a TDateTime

// Returns the part after the last '/', or the whole string when there is none; "a/b/" would give
// an empty name, so callers strip trailing slashes first.
std::string baseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Keeps a lone "/" so the root stays a path; "/data//" becomes "/data".
std::string withoutSlash(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

}  // namespace

// Overwrites the full path's characters before clearing it, so its text does not linger in the
// string's buffer; the other fields are kept.
void WipeEntry(FileEntry& entry) {
    std::fill(entry.fullPath.begin(), entry.fullPath.end(), '\0');
    entry.fullPath.clear();
}

// Only the name is derived, as the last component of the full path; a size of -1 marks an entry
// whose size is still unknown.
FileEntry MakeFileEntry(const std::string& relativePath, const std::string& fullPath, int64_t size) {
    FileEntry e;
    e.name = baseName(fullPath);
    e.relativePath = relativePath;
    e.fullPath = fullPath;
    e.size = size;
    return e;
}

// Adds the local UTC offset in force at that instant before converting seconds to days. Example:
// 86400 seconds with an offset of 3600 gives 25569 + 90000/86400 = 25570.0417, which is 1:00 on 2
// January 1970.
double LocalDateTimeFromUnix(int64_t seconds, int32_t nanoseconds) {
    // The offset in force at that instant (summer or winter time of the file's own date).
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    const int offset = utc.toLocalTime().offsetFromUtc();
    return kUnixEpochDays + (static_cast<double>(seconds + offset) + nanoseconds / 1e9) / 86400.0;
}

// Does not follow a final link, so a link is described as itself; returns false and leaves the
// entry unchanged when statx fails, and a size the kernel did not report becomes 0.
bool FillFileEntry(FileEntry& entry) {
    struct statx sx {};
    if (::statx(AT_FDCWD, entry.fullPath.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return false;
    entry.size = (sx.stx_mask & STATX_SIZE) ? static_cast<int64_t>(sx.stx_size) : 0;
    entry.modified = LocalDateTimeFromUnix(sx.stx_mtime.tv_sec, static_cast<int32_t>(sx.stx_mtime.tv_nsec));
    // Not every file system keeps a creation time; the last change stands in for it.
    const auto& born = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_ctime;
    entry.created = LocalDateTimeFromUnix(born.tv_sec, static_cast<int32_t>(born.tv_nsec));
    const mode_t m = sx.stx_mode;
    // Only regular files and links get their own icon; every other kind shares kIconOther.
    entry.iconIndex = S_ISREG(m) ? kIconFile : S_ISLNK(m) ? kIconLink : kIconOther;
    return true;
}

// ---- drops ----

void DroppedFolders::add(const std::string& folder) {
    const std::string f = withoutSlash(folder);
    // A folder already recorded (compared after trailing slashes are stripped) is not added twice;
    // new folders go to the front, so take() returns the latest first.
    if (std::find(folders_.begin(), folders_.end(), f) == folders_.end()) folders_.insert(folders_.begin(), f);
}

// Hands over the recorded folders and leaves none behind, so each folder is reported once.
std::vector<std::string> DroppedFolders::take() {
    std::vector<std::string> out;
    out.swap(folders_);
    return out;
}

// Records the folder in dropped before opening it, so a folder that cannot be opened is still
// recorded. Relative paths grow under relative: "Photos" plus file "a.jpg" gives "Photos/a.jpg".
void WalkFolder(const std::string& relative, const std::string& folder, std::vector<FileEntry>& list,
                DroppedFolders& dropped) {
    const std::string dir = withoutSlash(folder);
    dropped.add(dir);
    // O_NOFOLLOW: a folder that was swapped for a link after the caller looked is not entered.
    core::UniqueFd fd = core::openFd(dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!fd) return;
    DIR* d = ::fdopendir(fd.get());
    if (!d) return;
    // From here the DIR owns the descriptor and closedir closes it; releasing it stops UniqueFd
    // from closing it a second time.
    fd.release();
    struct Item {
        std::string name;
        bool isDir;
        int64_t size;
    };
    std::vector<Item> items;
    while (dirent* ent = ::readdir(d)) {
        const std::string name = ent->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        // Stats relative to the open directory without following links, so a link is left out
        // below rather than entered; an entry that vanished in the meantime is skipped.
        if (::fstatat(::dirfd(d), ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode))
            items.push_back({name, true, 0});
        else if (S_ISREG(st.st_mode))
            items.push_back({name, false, static_cast<int64_t>(st.st_size)});
        // links, FIFOs, devices and sockets are left out
    }
    ::closedir(d);
    // Orders names byte by byte, not caselessly: "B" sorts before "a".
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.name < b.name; });
    // Avoids a double slash when the root itself is walked.
    const std::string base = dir == "/" ? dir : dir + "/";
    for (const auto& it : items) {
        if (it.isDir)
            WalkFolder(relative + "/" + it.name, base + it.name, list, dropped);
        else
            list.push_back(MakeFileEntry(relative + "/" + it.name, base + it.name, it.size));
    }
}

// Judges each path with lstat, so a link to a folder is taken as a file. A folder is walked with
// its own name as the relative root. Anything else, even a path that does not exist, becomes an
// entry with an empty relative path and size -1.
void AddDroppedPaths(const std::vector<std::string>& paths, std::vector<FileEntry>& list, DroppedFolders& dropped) {
    for (const auto& raw : paths) {
        const std::string p = withoutSlash(raw);
        struct stat st {};
        if (::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            WalkFolder(baseName(p), p, list, dropped);
        else
            list.push_back(MakeFileEntry({}, p, -1));
    }
}

// ---- columns ----

std::string FolderOf(const std::string& fullPath) {
    // Keeps the trailing slash, so "/a/b.txt" gives "/a/"; a path without any slash gives an empty
    // folder.
    const auto slash = fullPath.rfind('/');
    return slash == std::string::npos ? std::string() : fullPath.substr(0, slash + 1);
}

namespace {

int caseless(const std::string& a, const std::string& b) {
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive);
}

template <typename T>
int ascending(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

// Returns a negative, zero or positive value for a before, equal to or after b in the column. With
// a fill step, an entry whose size is -1 or whose date for the column is 0 is filled first, which
// is why the entries are taken by non-const reference.
int CompareEntries(FileEntry& a, FileEntry& b, FileColumn column, const std::function<void(FileEntry&)>& fill) {
    switch (column) {
    case FileColumn::Name:
        return caseless(a.name, b.name);
    case FileColumn::Path:
        return caseless(FolderOf(a.fullPath), FolderOf(b.fullPath));
    case FileColumn::Size:
        if (fill) {
            if (a.size == -1) fill(a);
            if (b.size == -1) fill(b);
        }
        return ascending(a.size, b.size);
    case FileColumn::Created:
    case FileColumn::Modified: {
        const bool created = column == FileColumn::Created;
        if (fill) {
            if ((created ? a.created : a.modified) == 0) fill(a);
            if ((created ? b.created : b.modified) == 0) fill(b);
        }
        return created ? ascending(a.created, b.created) : ascending(a.modified, b.modified);
    }
    }
    // Reached only for a column value outside the enumerators.
    return 0;
}

// Skips filling for the name and path columns, which need no metadata. stable_sort keeps the
// earlier order among equal keys, and descending order flips the comparison rather than reversing
// the list, so ties stay in their previous order either way.
void SortEntries(std::vector<FileEntry>& list, FileColumn column, bool asc, const std::function<void(FileEntry&)>& fill) {
    // Fill first, so that the comparer never changes an entry during the sort.
    if (fill && column != FileColumn::Name && column != FileColumn::Path)
        for (auto& e : list)
            if (e.size == -1 || e.created == 0 || e.modified == 0) fill(e);
    std::stable_sort(list.begin(), list.end(), [&](const FileEntry& a, const FileEntry& b) {
        // Without a fill step the comparer changes nothing.
        const int c = CompareEntries(const_cast<FileEntry&>(a), const_cast<FileEntry&>(b), column, nullptr);
        return asc ? c < 0 : c > 0;
    });
}

namespace {

// Splits the value into whole days from 30 December 1899 and the fraction as milliseconds of that
// day; 25570.5 gives 2 January 1970, 12:00, with no zone conversion, since the value is already
// local.
QDateTime fromTDateTime(double t) {
    const double day = std::floor(t);
    const auto ms = static_cast<int64_t>(std::llround((t - day) * 86400000.0));
    const QDate date = QDate(1899, 12, 30).addDays(static_cast<qint64>(day));
    return QDateTime(date, QTime(0, 0)).addMSecs(ms);
}

}  // namespace

QString TimeText(double time, double today, const QString& todayWord, const QLocale& locale) {
    const QDateTime dt = fromTDateTime(time);
    const QString hm = dt.time().toString(QStringLiteral("h:mm"));
    // A time on the same whole day as today shows todayWord instead of the date, followed by ",
    // h:mm".
    if (std::floor(time) == std::floor(today)) return todayWord + QStringLiteral(", ") + hm;
    return locale.toString(dt.date(), QLocale::ShortFormat) + QStringLiteral(", ") + hm;
}

QString CellText(const FileEntry& e, FileColumn column, double today, const QString& todayWord, char sep) {
    switch (column) {
    case FileColumn::Name:
        return QString::fromStdString(e.name);
    case FileColumn::Path:
        return QString::fromStdString(FolderOf(e.fullPath));
    case FileColumn::Size:
        return QString::fromStdString(common::SizeText(e.size, sep));
    case FileColumn::Created:
        return TimeText(e.created, today, todayWord);
    case FileColumn::Modified:
        return TimeText(e.modified, today, todayWord);
    }
    return {};
}

// A key pressed while the timer still runs extends the search text; otherwise a new search starts.
// The text is kept upper case for find, and the countdown restarts at three ticks.
void TypeAhead::key(const QString& text, bool timerRunning) {
    if (!timerRunning) text_.clear();
    text_ += text.toUpper();
    countdown_ = 3;
}

// Returns true once three ticks have passed since the last key; until then each tick counts down
// and returns false.
bool TypeAhead::tick() {
    if (countdown_ > 0) {
        --countdown_;
        return false;
    }
    return true;
}

// Returns the index of the first entry, in list order, whose upper-cased name starts with text, or
// -1 when none does; text must already be upper case, as key() keeps it.
int TypeAhead::find(const std::vector<FileEntry>& list, const QString& text) {
    for (size_t i = 0; i < list.size(); ++i)
        if (QString::fromStdString(list[i].name).toUpper().startsWith(text)) return static_cast<int>(i);
    return -1;
}

// ---- stored lists ----

std::string FileListName(FileMode mode) { return mode == FileMode::Encrypt ? "Data11.bin" : "Data12.bin"; }

namespace {

// Written after the drive binding and checked on load together with kVersion; any other version
// makes the list Damaged.
constexpr char kMagic[4] = {'S', 'W', 'F', 'L'};
constexpr uint32_t kVersion = 1;

// Writes the least significant byte first, whatever the host's byte order; Reader::u32 reads the
// same order.
void putU32(std::vector<uint8_t>& o, uint32_t v) {
    for (int i = 0; i < 4; ++i) o.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void putU64(std::vector<uint8_t>& o, uint64_t v) {
    for (int i = 0; i < 8; ++i) o.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void putText(std::vector<uint8_t>& o, const std::string& s) {
    putU32(o, static_cast<uint32_t>(s.size()));
    o.insert(o.end(), s.begin(), s.end());
}
// Stores the double's bit pattern, so the value comes back exactly.
void putDouble(std::vector<uint8_t>& o, double d) {
    uint64_t v;
    std::memcpy(&v, &d, 8);
    putU64(o, v);
}

// Reads from a bounded buffer. The first read past the end sets ok to false and every later read
// fails too, so a caller can read a whole record and check ok once; failed reads yield zeros or
// empty text.
struct Reader {
    const uint8_t* p;
    size_t left;
    bool ok = true;
    bool take(void* out, size_t n) {
        if (!ok || n > left) return ok = false;
        std::memcpy(out, p, n);
        p += n;
        left -= n;
        return true;
    }
    uint32_t u32() {
        uint8_t b[4] = {};
        take(b, 4);
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    uint64_t u64() {
        const uint64_t lo = u32();
        return lo | uint64_t(u32()) << 32;
    }
    std::string text() {
        // Reads the length as signed, so a length of 2^31 or more counts as negative and fails, as
        // does one longer than the bytes left.
        const int32_t n = static_cast<int32_t>(u32());
        if (!ok || n < 0 || static_cast<size_t>(n) > left) {
            ok = false;
            return {};
        }
        std::string s(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
        p += n;
        left -= static_cast<size_t>(n);
        return s;
    }
    double f64() {
        const uint64_t v = u64();
        double d;
        std::memcpy(&d, &v, 8);
        return d;
    }
};

}  // namespace

// The layout is the binding's bytes, the magic, the version and the entry count, then for each
// entry its byte length and its record. The length prefix lets the reader check that each record
// is used up exactly.
std::vector<uint8_t> SerializeFileList(const common::TDriveBinding& binding, const std::vector<FileEntry>& list) {
    std::vector<uint8_t> out;
    const auto b = binding.toBytes();
    out.insert(out.end(), b.begin(), b.end());
    out.insert(out.end(), kMagic, kMagic + 4);
    putU32(out, kVersion);
    putU32(out, static_cast<uint32_t>(list.size()));
    for (const auto& e : list) {
        std::vector<uint8_t> data;
        putText(data, e.name);
        putText(data, e.relativePath);
        putText(data, e.fullPath);
        putU32(data, static_cast<uint32_t>(e.iconIndex));
        putU64(data, static_cast<uint64_t>(e.size));
        putDouble(data, e.created);
        putDouble(data, e.modified);
        putU32(out, static_cast<uint32_t>(data.size()));
        out.insert(out.end(), data.begin(), data.end());
        // The temporary record also holds the full path, so it is zeroed before it is freed.
        std::fill(data.begin(), data.end(), uint8_t{0});
    }
    return out;
}

// Checks the drive binding before anything else and returns OtherVolume when it is not the current
// drive's. list is replaced, with its old entries wiped, only when every record parsed and no
// bytes remain; otherwise it stays untouched.
FileListLoad ParseFileList(const std::vector<uint8_t>& plain, const common::TDriveBinding& current,
                       std::vector<FileEntry>& list) {
    if (plain.size() < common::TDriveBinding::kSize) return FileListLoad::Damaged;
    const auto stored = common::TDriveBinding::fromBytes(plain.data());
    if (!common::SameDriveId(current, stored.serial, stored.totalBytes)) return FileListLoad::OtherVolume;
    Reader r{plain.data() + common::TDriveBinding::kSize, plain.size() - common::TDriveBinding::kSize};
    char magic[4] = {};
    r.take(magic, 4);
    if (!r.ok || std::memcmp(magic, kMagic, 4) != 0 || r.u32() != kVersion) return FileListLoad::Damaged;
    const uint32_t count = r.u32();
    std::vector<FileEntry> out;
    for (uint32_t i = 0; r.ok && i < count; ++i) {
        const uint32_t len = r.u32();
        if (!r.ok || len > r.left) return FileListLoad::Damaged;
        // Reads each record through its own Reader limited to its length, so a bad field cannot
        // read into the next record.
        Reader d{r.p, len};
        r.p += len;
        r.left -= len;
        FileEntry e;
        e.name = d.text();
        e.relativePath = d.text();
        e.fullPath = d.text();
        e.iconIndex = static_cast<int32_t>(d.u32());
        e.size = static_cast<int64_t>(d.u64());
        e.created = d.f64();
        e.modified = d.f64();
        // Every text may be empty (the writer stores length 0 for it): an entry whose path
        // is empty is kept, as it was saved, rather than costing the whole list.
        if (!d.ok || d.left != 0 || e.size < -1) return FileListLoad::Damaged;
        out.push_back(std::move(e));
    }
    if (!r.ok || r.left != 0) return FileListLoad::Damaged;
    for (auto& e : list) WipeEntry(e);
    list = std::move(out);
    return FileListLoad::Loaded;
}

// Writes the enciphered list to a new file with mode 0600. commitReplace is reached only when
// serializing and enciphering finished without an exception; any exception gives false.
bool SaveFileList(const std::filesystem::path& path, std::string_view key, const common::TDriveBinding& binding,
                  const std::vector<FileEntry>& list) {
    try {
        core::MemoryStream plain(SerializeFileList(binding, list));
        auto cipher = common::makeCryptCipher();
        cipher->initKey(key);
        core::NewFile file(path, 0600);
        cipher->encipherStream(plain, file.stream(), -1);
        file.commitReplace();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Empties list first, wiping the full paths, so every result but Loaded leaves it empty. Returns
// Missing when the file does not exist or its existence cannot be checked, Unreadable when opening
// or deciphering throws, and otherwise ParseFileList's result.
FileListLoad LoadFileList(const std::filesystem::path& path, std::string_view key, const common::TDriveBinding& current,
                      std::vector<FileEntry>& list) {
    for (auto& e : list) WipeEntry(e);
    list.clear();
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return FileListLoad::Missing;
    core::MemoryStream plain;
    try {
        core::FileStream in(path, core::FileStream::Mode::Read);
        auto cipher = common::makeCryptCipher();
        cipher->initKey(key);
        cipher->decipherStream(in, plain, -1);
    } catch (const std::exception&) {
        return FileListLoad::Unreadable;
    }
    return ParseFileList(plain.data(), current, list);
}

}  // namespace sablewarden::app
