// The rules of the drive-creation page and road that need no window: the size limits of
// the file systems, the volume-label rules, the formatter's command line, image keys and
// passwords as the disk library receives them, free space and the proposed size, the
// remaining-time estimate of a long run and the speed test's rate.
#pragma once

#include <QLocale>
#include <QString>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/disk_library.h"

namespace platform {
class ProcessLauncher;
}

namespace sablewarden::app {

// ---- file systems (by the index of the format list, never by its text) ----

enum class FormatChoice : int { None = 0, Fat = 1, Fat32 = 2, Ntfs = 3 };
std::optional<FormatChoice> formatChoiceOf(int index);

// The smallest FAT volume is the smallest one the formatter makes: mkfs.fat refuses fewer
// than 50 blocks of 1 KiB ("Too few blocks for viable filesystem"), so an image below
// 51,200 bytes would be created and then fail to format.
inline constexpr int64_t kFatMin = 51200, kFatMax = 0x80000000LL;
inline constexpr int64_t kFat32Min = 0x1FFF000, kFat32Max = 0x800000000LL;
inline constexpr int64_t kNtfsMin = 0x277800;

// The four arguments of the refusal message ("FAT", "FAT", "50KB", "2GB").
struct SizeRefusal {
    QString name1, name2, minimum, maximum;
};
// nullopt when the size suits the file system. An ISO image is never refused: it is read
// from a disc and not formatted.
std::optional<SizeRefusal> checkFormatSizeLimits(int formatIndex, int64_t size, bool isoImage);

enum class LabelProblem { None, TooLong, BadCharacter };
// FAT and FAT32: at most 11 bytes of printable ASCII without " * + , . / : ; < = > ? [ \ ] |;
// NTFS: at most 32 UTF-16 units without control characters and without the characters
// Windows refuses in NTFS labels (" * / : < > ? \ |). No formatting: any label is ignored.
LabelProblem checkVolumeLabel(int formatIndex, const QString& label);
// The label as the formatter gets it (FAT labels in upper case, as the system shows them).
QString formatterLabel(int formatIndex, const QString& label);

// The formatter's program and arguments for a device; nullopt for "no formatting" or when
// the program is not installed. The label is one argument of its own.
struct FormatCommand {
    std::filesystem::path program;
    std::vector<std::string> arguments;
};
std::optional<FormatCommand> formatCommand(int formatIndex, const std::filesystem::path& device,
                                           const QString& label, int64_t size);

struct FormatResult {
    bool ok = false;     // the formatter ran and exited with 0
    QString details;     // what it reported on failure
};
FormatResult runFormat(platform::ProcessLauncher& launcher, const FormatCommand& command);

// ---- keys and passwords ----

inline constexpr size_t kImageKeyLength = 60;
// The library takes image keys as zero-terminated text: a 60-byte random key drawn from
// the bytes 1 to 255 so that nothing cuts it short. False when the random source failed.
bool makeImageKey(DiskLibrary& library, std::span<unsigned char, kImageKeyLength> key);

enum class PasswordProblem { None, Empty, TooLong, ZeroByte };
// An image password is handed over as UTF-8 text: at most 60 bytes (not characters) and
// no zero byte, which would end it early.
PasswordProblem checkImagePassword(std::string_view utf8);

// ---- sizes and free space ----

enum class SizeUnit : int { KB = 0, MB = 1, GB = 2 };
int64_t unitBytes(SizeUnit unit);
// The size in bytes of value units (GetImageSize); 0 for a negative value.
int64_t imageSize(int64_t value, SizeUnit unit);
// The largest value of the size edit for the free bytes, capped at 2,147,483,647.
int64_t maxSizeValue(int64_t freeBytes, SizeUnit unit);
// The proposed size for free bytes: 10 MB, 1 MB, 100 KB or 0 (value, unit).
std::pair<int64_t, SizeUnit> defaultSize(int64_t freeBytes);

// Free space for a new file: of the nearest folder of its path that exists.
struct FreeSpace {
    bool known = false;
    int64_t bytes = 0;
    QString folder;    // the folder that was asked
};
FreeSpace freeSpaceFor(const QString& imagePath);
// Whether the path names a file (has a file name) in a folder that exists.
bool targetFolderExists(const QString& imagePath);

// ---- remaining time ----

// The remaining-time estimate of a long run, with the tolerance that keeps a small rise
// from showing, rounded the way the display wants it. Times in seconds; never negative.
class RemainingTime {
public:
    void start(double nowSeconds);
    // Updates and returns the estimate for the percent reached at nowSeconds.
    double estimate(int percent, double nowSeconds);
    double last() const { return last_; }

    // Rounding of a raw estimate (days whole above one day, minutes to 15 or 5, ...).
    static double rounded(double seconds);
    // The parts of the text for the estimate and the percent: the table of the display.
    struct Words {
        QString days, day, hours, hour, minutes, minute, seconds, almostDone;
    };
    static QString text(double estimateSeconds, int percent, const Words& words);

private:
    double start_ = 0;
    double last_ = 0;
};

// ---- speed test ----

// Bytes per second of a run that processed `bytes` in `seconds`; a run faster than the
// clock can tell (0 seconds) counts as one microsecond.
int64_t rateOf(uint64_t bytes, double seconds);
// The speed test's figure for one algorithm: `bytes` of test data encrypted and decrypted
// again through the library's stream runs, in bytes per second through the ciphers. One
// untimed pass comes first (the first run of a process or of a cipher pays for setting
// things up, which would make the cipher tested first look slow), then the fastest of three
// timed passes counts. 0 when the library refused a run.
int64_t speedTestRate(DiskLibrary& library, AlgorithmId algorithm, size_t bytes,
                      std::span<const unsigned char> password);
// "%.*f %s/s": GB, MB, KB with 2 decimals, Byte with none.
QString rateText(int64_t rate, const QLocale& locale = QLocale::c());
// Width of a result bar: rate * full / best, 0 for a zero rate or no best.
int barWidth(int64_t rate, int64_t best, int full);

}  // namespace sablewarden::app
