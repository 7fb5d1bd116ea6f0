// The lists of the file page and the secure-delete page without any window: the file
// entry, the folder walk of a drop with its list of dropped folders, the details of an
// entry (size, times, kind), the comparers of the columns, the time texts and type-ahead,
// and the stored lists "Data11.bin" (encryption) and "Data12.bin" (decryption).
//
// Stored list file: the whole content enciphered with the suite's cipher keyed with
// InternalKey. Plaintext: u32 volume serial, i64 volume size (the program volume's
// TDriveBinding), then the node stream: "SWFL", u32 version 1, u32 count, and per entry a
// u32 data length and the entry data: i32 length + bytes of Name, RelativePath and
// FullPath, i32 IconIndex, i64 Size, f64 Created, f64 Modified (all little-endian).
#pragma once

#include <QLocale>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/helpers.h"

namespace sablewarden::app {

// One entry of a list. Times are TDateTime values (days since 30 December 1899, local
// time of the file's own date); 0 = not read.
struct FileEntry {
    std::string name;
    std::string relativePath;  // below a dropped folder, starting with its name; "" for a file
    std::string fullPath;
    int32_t iconIndex = -1;    // -1: details not read yet
    int64_t size = -1;         // -1: unknown
    double created = 0;
    double modified = 0;
    bool operator==(const FileEntry&) const = default;
};

// Overwrites the entry's full path with zeros and empties it.
void WipeEntry(FileEntry& entry);

// Kinds of entries for the icon column (IconIndex once the details are read).
enum EntryIcon : int32_t { kIconFile = 0, kIconLink = 1, kIconOther = 2 };

// The entry of a single file (empty relative path, the given size, zero times).
FileEntry MakeFileEntry(const std::string& relativePath, const std::string& fullPath, int64_t size);

// Reads size, times and kind; false (entry unchanged) when the file cannot be reached.
// Links are described themselves, never their targets.
bool FillFileEntry(FileEntry& entry);

// Seconds since 1970 (UTC) to a local TDateTime, with the zone rules of that date.
double LocalDateTimeFromUnix(int64_t seconds, int32_t nanoseconds = 0);

// The folders walked by drops: full paths without trailing slash, most recent first,
// each once.
class DroppedFolders {
public:
    void add(const std::string& folder);
    const std::vector<std::string>& folders() const { return folders_; }
    bool empty() const { return folders_.empty(); }
    // Hands the list over and empties this one.
    std::vector<std::string> take();

private:
    std::vector<std::string> folders_;
};

// Adds every regular file below folder: relative + "/" + name, folder + "/" + name and the
// size from the walk. Sub-folders are walked too; every walked folder goes to the front
// of dropped. Symbolic links, FIFOs, devices and sockets are neither followed nor added.
void WalkFolder(const std::string& relative, const std::string& folder, std::vector<FileEntry>& list,
                DroppedFolders& dropped);

// The entries of a drop: a folder is walked under its own name, anything else is added
// as a single file of unknown size.
void AddDroppedPaths(const std::vector<std::string>& paths, std::vector<FileEntry>& list, DroppedFolders& dropped);

// ---- columns ----

enum class FileColumn { Name = 0, Path = 1, Size = 2, Created = 3, Modified = 4 };

// The folder of the full path with its trailing slash.
std::string FolderOf(const std::string& fullPath);

// Ascending order of a against b (< 0: a first). Entries whose size or time is not read
// yet are filled first through fill.
int CompareEntries(FileEntry& a, FileEntry& b, FileColumn column,
                   const std::function<void(FileEntry&)>& fill = FillFileEntry);

// Stable sort by a column and direction.
void SortEntries(std::vector<FileEntry>& list, FileColumn column, bool ascending,
                 const std::function<void(FileEntry&)>& fill = FillFileEntry);

// The text of a time column: today -> todayWord + ", h:nn", else short date + ", h:nn".
// today is the TDateTime of the current local day (any time of it).
QString TimeText(double time, double today, const QString& todayWord, const QLocale& locale = QLocale());

// The text of a cell (size through SizeText, empty for -1).
QString CellText(const FileEntry& entry, FileColumn column, double today, const QString& todayWord,
                 char decimalSeparator = '.');

// Type-ahead: keys append to the search text until about one second passes without one.
class TypeAhead {
public:
    // A key was typed; timerRunning: whether the 250 ms timer still runs.
    void key(const QString& text, bool timerRunning);
    // One timer tick; true when the search is due now (the timer stops).
    bool tick();
    const QString& text() const { return text_; }
    // The first entry whose name in upper case begins with the text; -1 when none.
    static int find(const std::vector<FileEntry>& list, const QString& text);

private:
    QString text_;
    int countdown_ = 0;
};

// ---- stored lists ----

enum class FileListLoad { Loaded, Missing, Unreadable, Damaged, OtherVolume };

// The file page's two modes, each with its own list and options.
enum class FileMode { Encrypt, Decrypt };

// "Data11.bin" for the encryption's list, "Data12.bin" for the decryption's.
std::string FileListName(FileMode mode);

// The plaintext of a list file (binding and node stream).
std::vector<uint8_t> SerializeFileList(const common::TDriveBinding& binding, const std::vector<FileEntry>& list);
// Parses a plaintext; Damaged when it does not have the form above (list untouched).
FileListLoad ParseFileList(const std::vector<uint8_t>& plain, const common::TDriveBinding& current,
                       std::vector<FileEntry>& list);

// Writes the list enciphered with key into path (replaced only when complete; mode
// 0600). false when the file cannot be written (the old one stays).
bool SaveFileList(const std::filesystem::path& path, std::string_view key,
                  const common::TDriveBinding& binding, const std::vector<FileEntry>& list);
// Reads the list from path. Any result but Loaded leaves list empty and the file as it is.
FileListLoad LoadFileList(const std::filesystem::path& path, std::string_view key,
                      const common::TDriveBinding& current, std::vector<FileEntry>& list);

}  // namespace sablewarden::app
