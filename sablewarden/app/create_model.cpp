/*
 * Implements the window-free rules of drive creation. Every file-system decision first passes the
 * list index through formatChoiceOf. formatCommand reuses checkVolumeLabel and formatterLabel
 * before it builds the mkntfs or mkfs.fat arguments, and runFormat hands those arguments to the
 * process launcher. Image keys come from the disk library's random source, and the password check
 * matches the zero-terminated text the library takes. RemainingTime keeps its start and last
 * estimate between calls, so start must come before estimate. The speed test times
 * encrypt-and-decrypt round trips through the library's stream calls.
 */
#include "app/create_model.h"

#include <sys/statvfs.h>

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "core/stream.h"
#include "core/wipe.h"
#include "platform/process_launcher.h"
#include "platform/qt_path.h"

namespace sablewarden::app {

// Only the indices 0 to 3 map to a FormatChoice; any other index gives nullopt, which every caller
// here treats like no formatting.
std::optional<FormatChoice> formatChoiceOf(int index) {
    if (index < 0 || index > 3) return std::nullopt;
    return static_cast<FormatChoice>(index);
}

// ISO images and no formatting are never refused. Example: FAT32 with 16,777,216 bytes is below
// kFat32Min (33,550,336), so the refusal carries "32MB" and "32GB".
std::optional<SizeRefusal> checkFormatSizeLimits(int formatIndex, int64_t size, bool isoImage) {
    if (isoImage) return std::nullopt;
    auto choice = formatChoiceOf(formatIndex);
    if (!choice || *choice == FormatChoice::None) return std::nullopt;
    switch (*choice) {
        case FormatChoice::Fat:
            if (size >= kFatMin && size <= kFatMax) return std::nullopt;
            return SizeRefusal{"FAT", "FAT", "50KB", "2GB"};
        case FormatChoice::Fat32:
            if (size >= kFat32Min && size <= kFat32Max) return std::nullopt;
            return SizeRefusal{"FAT32", "FAT32", "32MB", "32GB"};
        case FormatChoice::Ntfs:
            // NTFS is checked against its minimum only; the "2TB" is text for the message and
            // limits nothing.
            if (size >= kNtfsMin) return std::nullopt;
            return SizeRefusal{"NTFS", "NTFS", "2526KB", "2TB"};
        case FormatChoice::None: break;
    }
    return std::nullopt;
}

// An empty label always passes. NTFS measures length before characters, while FAT checks
// characters first, so a 12-character FAT label with a comma reports BadCharacter, not TooLong.
// Sizes are in UTF-16 units.
LabelProblem checkVolumeLabel(int formatIndex, const QString& label) {
    auto choice = formatChoiceOf(formatIndex);
    if (!choice || *choice == FormatChoice::None || label.isEmpty()) return LabelProblem::None;
    if (*choice == FormatChoice::Ntfs) {
        if (label.size() > 32) return LabelProblem::TooLong;
        for (QChar c : label) {
            if (c.unicode() < 0x20 || c.unicode() == 0x7F || QStringView(u"\"*/:<>?\\|").contains(c))
                return LabelProblem::BadCharacter;
        }
        return LabelProblem::None;
    }
    for (QChar c : label) {
        const char16_t u = c.unicode();
        // Refusing every unit at 0x7F or above leaves plain ASCII, so the 11-unit limit below is
        // also an 11-byte limit.
        if (u < 0x20 || u >= 0x7F || QStringView(u"\"*+,./:;<=>?[\\]|").contains(c))
            return LabelProblem::BadCharacter;
    }
    if (label.size() > 11) return LabelProblem::TooLong;
    return LabelProblem::None;
}

// Only FAT and FAT32 labels are upper-cased; NTFS labels and any other index pass unchanged.
QString formatterLabel(int formatIndex, const QString& label) {
    if (formatIndex == static_cast<int>(FormatChoice::Fat) || formatIndex == static_cast<int>(FormatChoice::Fat32))
        return label.toUpper();
    return label;
}

std::optional<FormatCommand> formatCommand(int formatIndex, const std::filesystem::path& device,
                                           const QString& label, int64_t size) {
    auto choice = formatChoiceOf(formatIndex);
    if (!choice || *choice == FormatChoice::None) return std::nullopt;
    // A label that checkVolumeLabel refuses yields no command at all, never a command with the
    // label dropped.
    if (checkVolumeLabel(formatIndex, label) != LabelProblem::None) return std::nullopt;
    const std::string text = formatterLabel(formatIndex, label).toStdString();
    FormatCommand c;
    if (*choice == FormatChoice::Ntfs) {
        c.program = platform::findExecutable("mkntfs");
        // quick, and allowed on a file that is not a block device
        c.arguments = {"-Q", "-F"};
        if (!text.empty()) c.arguments.insert(c.arguments.end(), {"-L", text});
    } else {
        c.program = platform::findExecutable("mkfs.fat");
        // "FAT" is FAT12 or FAT16 by size, as the system's formatter chooses it
        const char* bits = *choice == FormatChoice::Fat32 ? "32" : size < 16 * 1024 * 1024 ? "12" : "16";
        c.arguments = {"-F", bits};
        if (!text.empty()) c.arguments.insert(c.arguments.end(), {"-n", text});
    }
    // An empty program path means findExecutable found nothing; the caller reports this as the
    // formatter not being installed.
    if (c.program.empty()) return std::nullopt;
    // The device path goes last, after the label arguments, as a single argument.
    c.arguments.push_back(device.string());
    return c;
}

// Waits up to 30 minutes. On failure the details name the cause: the program did not start, it
// timed out, or the text it printed, preferring its error output over its standard output.
FormatResult runFormat(platform::ProcessLauncher& launcher, const FormatCommand& command) {
    platform::ProcessRequest r;
    r.program = command.program;
    r.arguments = command.arguments;
    const auto res = launcher.run(r, std::chrono::minutes(30));
    FormatResult out;
    out.ok = res.started && !res.timedOut && res.exitCode == 0;
    if (!out.ok) {
        if (!res.started) out.details = QStringLiteral("%1 could not be started.").arg(platform::toQString(command.program));
        else if (res.timedOut) out.details = QStringLiteral("%1 did not finish in time.").arg(platform::toQString(command.program));
        else out.details = QString::fromStdString(res.errors.empty() ? res.output : res.errors).trimmed();
    }
    return out;
}

// Each round draws 64 bytes and keeps only the non-zero ones until 60 are filled. A round that
// yields 63 non-zero bytes fills the key, and the rest are discarded. The draw buffer is wiped in
// every case, and on failure the key is wiped too, so no partial key is ever returned.
bool makeImageKey(DiskLibrary& library, std::span<unsigned char, kImageKeyLength> key) {
    size_t filled = 0;
    std::array<unsigned char, 64> draw{};
    // Zero bytes are dropped and drawn again; 256 rounds without 60 non-zero bytes mean a
    // broken random source.
    for (int round = 0; round < 256 && filled < key.size(); ++round) {
        // A refusal from the library ends the drawing early; the unfilled key then returns false.
        if (!library.GetRandomPswd(draw)) break;
        for (unsigned char b : draw) {
            if (b != 0 && filled < key.size()) key[filled++] = b;
        }
    }
    core::secureWipe(draw.data(), draw.size());
    if (filled < key.size()) {
        core::secureWipe(key.data(), key.size());
        return false;
    }
    return true;
}

// The order of checks decides the report: a 70-byte text that holds a zero byte reports ZeroByte,
// not TooLong.
PasswordProblem checkImagePassword(std::string_view utf8) {
    if (utf8.empty()) return PasswordProblem::Empty;
    if (utf8.find('\0') != std::string_view::npos) return PasswordProblem::ZeroByte;
    if (utf8.size() > kImageKeyLength) return PasswordProblem::TooLong;
    return PasswordProblem::None;
}

int64_t unitBytes(SizeUnit unit) {
    switch (unit) {
        case SizeUnit::KB: return 1024;
        case SizeUnit::MB: return 1048576;
        case SizeUnit::GB: return 1073741824;
    }
    return 1024;
}

int64_t imageSize(int64_t value, SizeUnit unit) {
    if (value <= 0) return 0;
    const int64_t u = unitBytes(unit);
    // Saturates instead of wrapping: for GB, any value above about 8,589,934,591 gives INT64_MAX.
    if (value > std::numeric_limits<int64_t>::max() / u) return std::numeric_limits<int64_t>::max();
    return value * u;
}

// Example: 5 GiB free in KB gives 5,242,880. The cap keeps the value inside the edit's int range.
int64_t maxSizeValue(int64_t freeBytes, SizeUnit unit) {
    if (freeBytes <= 0) return 0;
    return std::min<int64_t>(freeBytes / unitBytes(unit), 2147483647);
}

// The thresholds are strict: exactly 10,485,760 free bytes proposes 1 MB.
std::pair<int64_t, SizeUnit> defaultSize(int64_t freeBytes) {
    if (freeBytes > 10485760) return {10, SizeUnit::MB};
    if (freeBytes > 1048576) return {1, SizeUnit::MB};
    if (freeBytes > 102400) return {100, SizeUnit::KB};
    return {0, SizeUnit::KB};
}

FreeSpace freeSpaceFor(const QString& imagePath) {
    FreeSpace out;
    if (imagePath.isEmpty()) return out;
    // A relative path is resolved against the current directory, and the folder of the file is
    // taken, not the file itself.
    QString folder = QFileInfo(QDir::cleanPath(QDir::current().absoluteFilePath(imagePath))).absolutePath();
    // The nearest folder that exists: the new file's folder may not be there yet.
    while (!folder.isEmpty() && !QFileInfo(folder).isDir()) {
        const QString up = QFileInfo(folder).absolutePath();
        // At the root, absolutePath returns the folder itself; stopping there prevents an endless
        // loop.
        if (up == folder) break;
        folder = up;
    }
    struct statvfs st {};
    if (folder.isEmpty() || ::statvfs(QFile::encodeName(folder).constData(), &st) != 0) return out;
    out.known = true;
    // Free space for unprivileged users is f_bavail multiplied by the fragment size.
    out.bytes = static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
    out.folder = folder;
    return out;
}

bool targetFolderExists(const QString& imagePath) {
    if (imagePath.isEmpty() || imagePath.endsWith(u'/')) return false;
    const QFileInfo fi(imagePath);
    // A path ending in a slash, or naming "." or "..", has no file name, so it is refused before
    // any folder is checked.
    if (fi.fileName().isEmpty() || fi.fileName() == u"." || fi.fileName() == u"..") return false;
    return QFileInfo(fi.absolutePath()).isDir();
}

void RemainingTime::start(double nowSeconds) {
    // Clearing last_ stops the tolerance in estimate from holding back the first figure of a new
    // run.
    start_ = nowSeconds;
    last_ = 0;
}

// Examples: 7,000 s (1 h 56 m 40 s) becomes 6,900 s, with minutes cut to a multiple of 5. 150 s
// becomes 120 s. 47 s becomes 45 s. 1.5 days rounds to 2 whole days.
double RemainingTime::rounded(double seconds) {
    if (seconds <= 0) return 0;
    constexpr double kDay = 86400;
    if (seconds >= kDay) return std::round(seconds / kDay) * kDay;
    int64_t total = static_cast<int64_t>(seconds);
    int64_t h = total / 3600, m = (total / 60) % 60, s = total % 60;
    if (h >= 2) {
        m -= m % 15;
        s = 0;
    } else if (h == 1) {
        m -= m % 5;
        s = 0;
    } else if (m >= 2) {
        s = 0;
    } else {
        s -= s % 5;
    }
    return static_cast<double>(h * 3600 + m * 60 + s);
}

double RemainingTime::estimate(int percent, double nowSeconds) {
    const double elapsed = std::max(0.0, nowSeconds - start_);
    // Past 100 % (the last chunk's padding) nothing remains; never a negative time.
    double remaining = percent > 0 ? std::max(0.0, elapsed * 100.0 / percent - elapsed) : 0.0;
    const double tolerance = percent < 5 ? 15 : percent < 40 ? 10 : 5;
    // A rise smaller than the tolerance keeps the previous figure. Example: last 60, raw 64 at 30
    // % is a 6.7 % rise under 10 %, so 60 stays. Any fall is always taken.
    if (remaining > last_ && last_ > 0 && (remaining - last_) * 100.0 / last_ < tolerance) return last_;
    last_ = rounded(remaining);
    return last_;
}

// Below two seconds the text is empty, unless more than 90 % is done, in which case almostDone is
// shown.
QString RemainingTime::text(double e, int percent, const Words& w) {
    constexpr double kDay = 86400;
    if (e >= 2 * kDay) return QString::number(static_cast<int64_t>(e / kDay)) + u' ' + w.days;
    if (e >= kDay) return QStringLiteral("1 ") + w.day;
    const int64_t total = e > 0 ? static_cast<int64_t>(e) : 0;
    const int64_t h = total / 3600, m = (total / 60) % 60, s = total % 60;
    if (h >= 2) return QStringLiteral("%1 %2, %3 %4").arg(h).arg(w.hours).arg(m).arg(w.minutes);
    if (h == 1) return QStringLiteral("1 %1, %2 %3").arg(w.hour).arg(m).arg(w.minutes);
    if (m >= 2) return QStringLiteral("%1 %2").arg(m).arg(w.minutes);
    if (m == 1) return s > 0 ? QStringLiteral("1 %1, %2 %3").arg(w.minute).arg(s).arg(w.seconds) : QStringLiteral("1 ") + w.minute;
    if (s >= 2) return QStringLiteral("%1 %2").arg(s).arg(w.seconds);
    if (percent > 90) return w.almostDone;
    return {};
}

int64_t rateOf(uint64_t bytes, double seconds) {
    // The negated comparison also catches NaN, which a plain `seconds <= 1e-6` test would let
    // through.
    if (!(seconds > 1e-6)) seconds = 1e-6;
    const double r = static_cast<double>(bytes) / seconds;
    // Rates near the int64 limit are clamped before the conversion, which could not represent
    // them.
    if (r >= 9.2e18) return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(r);
}

int64_t speedTestRate(DiskLibrary& library, AlgorithmId algorithm, size_t bytes,
                      std::span<const unsigned char> password) {
    // One pass: the data through the cipher and back; the seconds it took, < 0 on a refusal.
    core::MemoryStream plain(std::vector<uint8_t>(bytes, 0xA1)), coded;
    uint64_t through = 0;
    const auto pass = [&]() -> double {
        // The previous pass's decryption emptied and refilled plain, so its size is set back to
        // `bytes` before each encryption.
        plain.setSize(int64_t(bytes));
        plain.seek(0);
        coded.setSize(0);
        coded.seek(0);
        const auto start = std::chrono::steady_clock::now();
        if (!library.EncryptStream(plain, coded, 0, algorithm, password)) return -1;
        plain.setSize(0);
        plain.seek(0);
        coded.seek(0);
        uint16_t tag = 0;
        if (!library.DecryptStream(coded, plain, tag, algorithm, password)) return -1;
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        // the bytes that went through the ciphers: the data once each way
        through = bytes + static_cast<uint64_t>(coded.size());
        return took.count();
    };
    // This warm-up pass is untimed, but a refusal here already gives 0.
    if (pass() < 0) return 0;
    double best = -1;
    for (int i = 0; i < 3; ++i) {
        const double s = pass();
        if (s < 0) return 0;
        if (best < 0 || s < best) best = s;
    }
    return rateOf(through, best);
}

QString rateText(int64_t r, const QLocale& locale) {
    struct Unit {
        int64_t size;
        const char* name;
    };
    // Example: 1,572,864 gives "1.50 MB/s". Numbers use the given locale.
    for (Unit u : {Unit{1073741824, "GB"}, Unit{1048576, "MB"}, Unit{1024, "KB"}}) {
        if (r >= u.size)
            return QStringLiteral("%1 %2/s")
                .arg(locale.toString(static_cast<double>(r) / static_cast<double>(u.size), 'f', 2), QLatin1String(u.name));
    }
    // Below 1 KB no decimals are shown, and a negative rate shows as 0.
    return QStringLiteral("%1 Byte/s").arg(std::max<int64_t>(r, 0));
}

int barWidth(int64_t rate, int64_t best, int full) {
    if (rate <= 0 || best <= 0) return 0;
    // long double keeps rate × full from overflowing int64. Example: rate 50, best 200, full 300
    // gives 75.
    return static_cast<int>(static_cast<long double>(rate) * full / best);
}

}  // namespace sablewarden::app
