#include "common/crypt_run.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>

#include "common/crc.h"
#include "common/crypt_file.h"
#include "common/drop_run.h"
#include "common/file_ops.h"
#include "common/file_wipe.h"
#include "common/system_error_text.h"
#include "common/text_format.h"
#include "core/file_io.h"
#include "core/stream.h"
#include "core/wipe.h"

namespace common {

namespace {

// The texts come from a language file, which is outside input: whatever formatting one
// could still raise leaves that text as written rather than ending the run.
std::string formatRunText(std::string_view format, const std::vector<std::string>& args) {
    try {
        return FormatText(format, args);
    } catch (const std::exception&) {
        return std::string(format);
    }
}

// How far back from a file's end a trailer that had bytes added behind it is looked for.
constexpr int64_t kTrailerSearch = int64_t(64) << 10;
// The shortest start of an enciphered marker at a file's very end taken for a trailer that
// was cut off (eight bytes: one file in 2^64 ends so by chance).
constexpr size_t kMarkerStartSeen = 8;

// Whether the end of a file that carries no trailer still shows one: an enciphered marker
// (markers: 16 bytes each) whole within the last bytes, or its start at the very end. Such
// a file was encrypted and is damaged or cut off; any other is no encrypted file at all.
bool ShowsADamagedTrailer(const std::string& path, const std::vector<std::array<uint8_t, 16>>& markers) {
    try {
        core::FileStream f(path, core::FileStream::Mode::Read);
        const int64_t size = f.size();
        const int64_t n = std::min<int64_t>(size, kTrailerSearch + static_cast<int64_t>(TCryptTrailer::kSize));
        std::vector<uint8_t> tail(static_cast<size_t>(n));
        f.setPosition(size - n);
        f.readBuffer(tail.data(), tail.size());
        for (const auto& m : markers) {
            if (std::search(tail.begin(), tail.end(), m.begin(), m.end()) != tail.end()) return true;
            for (size_t len = kMarkerStartSeen; len < m.size() && len <= tail.size(); ++len)
                if (std::equal(m.begin(), m.begin() + static_cast<ptrdiff_t>(len), tail.end() - static_cast<ptrdiff_t>(len)))
                    return true;
        }
    } catch (const std::exception&) {
    }
    return false;
}

// The enciphered markers of both versions.
std::vector<std::array<uint8_t, 16>> EncipheredMarkers(CryptCipher& marker, const TrailerTemplate& trailer) {
    std::vector<std::array<uint8_t, 16>> out(1);
    std::copy_n(trailer.bytes().begin(), 16, out[0].begin());
    try {
        uint8_t plain[16] = {};
        std::copy(FileMarkerOld.begin(), FileMarkerOld.end(), plain);
        core::MemoryStream src(std::vector<uint8_t>(plain, plain + 16)), dst;
        marker.encipherStream(src, dst, 16);
        if (dst.size() == 16) {
            out.emplace_back();
            std::copy_n(dst.data().begin(), 16, out.back().begin());
        }
    } catch (const std::exception&) {
    }
    return out;
}

// What the steps of a run share: the run's ciphers, options and texts.
struct RunParts {
    CryptCipher& cipher;
    CryptCipher& marker;
    const TrailerTemplate& trailer;
    uint32_t passwordCrc;
    const CryptRunOptions& options;
    TextLookup text;
    const std::atomic<bool>& cancel;
};

// One run over the entries, entry by entry: its target folder, the check of its source
// (decryption), its coding, the wipe of its source and its report.
class EntryRun {
public:
    EntryRun(const RunParts& parts, CryptRunObserver& observer)
        : p_(parts), obs_(observer), copyWord_(p_.text(run_text::kCopyWord)) {}

    CryptRunReport run(std::vector<CryptEntry> entries) {
        report_.kind = p_.options.encrypt ? RunKind::Encrypt : RunKind::Decrypt;
        report_.total = static_cast<int>(entries.size());
        // A target folder that cannot be created starts nothing: every entry stays, and the
        // end-of-run report tells the user.
        if (!folder().empty() && !ForceFolders(folder())) {
            const int why = errno;
            report_.targetFolderFailed = true;
            for (const auto& e : entries) logFailure(e.fullPath, false, 0, why);
            report_.remaining = std::move(entries);
            return std::move(report_);
        }
        size_t index = 0;
        while (index < entries.size()) {
            const CryptEntry entry = entries[index];
            obs_.PrepareEntry(index, entry);
            Entry e{entry, p_.options.deleteOriginal};
            e.failed = !makeTargetFolders(entry);
            if (e.failed) e.coded.errorCode = errno;  // why the folders could not be made
            if (p_.cancel.load()) {
                report_.cancelled = true;
                break;
            }
            if (!e.failed && !p_.options.encrypt) checkSource(e);
            if (!e.failed) code(e);
            e.willWipe = e.willWipe && !e.failed && !e.coded.inPlace;
            units_ += e.willWipe ? 50 : 100;
            obs_.EntryDone(units_, e.failed);
            if (e.willWipe) wipeSource(e);
            if (e.notWiped)
                logNotWiped(entry.fullPath, *e.notWiped);
            else if (e.failed)
                logFailure(entry.fullPath, e.wrongPassword, e.refusedAs, e.coded.errorCode, e.coded.sourceChanged);
            if (!e.failed) {
                entries.erase(entries.begin() + static_cast<ptrdiff_t>(index));
                ++report_.done;
                obs_.NextEntry(index, true, report_.done, doneStatus());
            } else {
                obs_.NextEntry(index, false, report_.done, std::string());
                ++index;
            }
        }
        report_.cancelled = report_.cancelled || p_.cancel.load();
        report_.remaining = std::move(entries);
        return std::move(report_);
    }

private:
    // What the steps learn of one entry.
    struct Entry {
        Entry(const CryptEntry& e, bool deleteSource) : entry(e), deleteOriginal(deleteSource) {}
        const CryptEntry& entry;
        bool deleteOriginal;
        bool failed = false;
        bool wrongPassword = false;
        int refusedAs = 0;  // the text that says why decryption refused the file
        FileCheck check;
        CodingResult coded;
        bool willWipe = false;
        std::optional<WipeResult> notWiped;  // coded, but the source could not be wiped
    };

    const std::string& folder() const { return p_.options.targetFolder; }

    // The folders of the entry's target inside the target folder; false when they could
    // not be made.
    bool makeTargetFolders(const CryptEntry& entry) {
        if (folder().empty()) return true;
        const std::string t0 = folder() + (entry.relativePath.empty() ? entry.name : entry.relativePath);
        return ForceFolders(FolderPart(t0));
    }

    // A decryption's source: encrypted, and with the password when it is to be checked.
    void checkSource(Entry& e) {
        e.check = ClassifyFile(p_.marker, e.entry.fullPath);
        if (!e.check.encrypted()) {
            e.failed = true;
            if (e.check.readable) {
                if (e.check.size < static_cast<int64_t>(TCryptTrailer::kSize)) {
                    e.refusedAs = run_text::kTooShort;
                } else {
                    // Damaged only where the end shows the trailer it had; a name alone
                    // ("x.sxx") says nothing of what the file ever was.
                    if (markers_.empty()) markers_ = EncipheredMarkers(p_.marker, p_.trailer);
                    e.refusedAs = ShowsADamagedTrailer(e.entry.fullPath, markers_) ? run_text::kCutOff
                                                                                    : run_text::kNotEncrypted;
                }
            }
        } else if (e.check.marker == MarkerKind::Current && p_.options.checkPassword &&
                   !e.check.passwordMatches(p_.passwordCrc)) {
            e.failed = true;
            e.wrongPassword = true;
        }
        // Without a verified password the output may be garbage: the source is kept.
        const bool verified = e.check.marker == MarkerKind::Current && p_.options.checkPassword;
        if (!verified) e.deleteOriginal = false;
    }

    // Encrypts or decrypts the entry into its target, with the progress of the file.
    void code(Entry& e) {
        const std::string& source = e.entry.fullPath;
        const std::string target =
            MakeTargetName(source, folder(), e.entry.relativePath, e.entry.name, e.deleteOriginal,
                           p_.options.encrypt, p_.options.encrypt ? p_.options.mark : true, copyWord_);
        e.willWipe = target != source && e.deleteOriginal;
        int percent = 0;
        CodingSetup setup{p_.cipher, p_.trailer, p_.passwordCrc, [&](int64_t current, int64_t maximum) {
                              if (maximum == 0 && current == 0) return;  // end of the call
                              const double m = maximum == 0 ? 1.0 : double(maximum);
                              const int q = static_cast<int>(std::lround(100.0 * double(current) / m));
                              if (q > percent) {
                                  percent = q;
                                  obs_.ShowProgress(q, units_ + (e.willWipe ? q / 2 : q));
                              }
                          }};
        for (const auto& path : cleaner_.clean(FolderPart(target)))
            report_.log.push_back(FormatText(p_.text(run_text::kStaleRemoved), {path}));
        e.coded = p_.options.encrypt ? EncryptOneFile(setup, source, target, p_.options.mark)
                                     : DecryptOneFile(setup, source, target, e.check);
        e.failed = e.coded.failed;
        if (e.coded.overwriteFailed) report_.log.push_back(FormatText(p_.text(run_text::kNotOverwritten), {source}));
    }

    // Overwrites and removes the coded entry's source, with the progress of the wipe.
    void wipeSource(Entry& e) {
        const std::string& source = e.entry.fullPath;
        const int64_t base = units_;
        int64_t wipeDone = 0, wipeTotal = 1;
        int wipePercent = 0;
        WipeCallbacks cb;
        cb.opened = [&](int64_t size) {
            wipeTotal = std::max<int64_t>(1, size * static_cast<int64_t>(std::size(kSourceWipePasses)));
            obs_.WipeStart();
        };
        cb.blockWritten = [&](int, int64_t, const uint8_t*, size_t n) {
            wipeDone += static_cast<int64_t>(n);
            const int q = static_cast<int>(std::lround(100.0 * double(wipeDone) / double(wipeTotal)));
            if (q > wipePercent) {
                wipePercent = q;
                obs_.WipeProgress(q, base + q / 2);
            }
        };
        const WipeResult wiped = WipeFile(source, {}, cb);
        units_ = base + 50;
        obs_.WipeEnd(units_);
        if (wiped.deleted()) {
            if (!e.entry.relativePath.empty())
                RemoveEmptyFolders(FolderPart(e.entry.relativePath), FolderPart(source));
        } else {
            // Coded, but the source is still there: reported with the reason, not counted.
            e.failed = true;
            e.notWiped = wiped;
        }
    }

    std::string doneStatus() const {
        return formatRunText(p_.text(p_.options.encrypt ? run_text::kStatusEncrypt : run_text::kStatusDecrypt),
                             {std::to_string(report_.done), std::to_string(report_.total)});
    }

    void logLines(const std::string& first, const std::string& second) {
        report_.log.push_back(first);
        report_.log.push_back(second);
        obs_.logLines(first, second);
    }

    // refusedAs: the text that says why decryption refused the file (0: not refused);
    // reason: the system's reason for the failure (0: none); sourceChanged: another
    // program wrote to the source while it was coded.
    void logFailure(const std::string& source, bool wrongPassword, int refusedAs = 0, int reason = 0,
                    bool sourceChanged = false) {
        std::string second = wrongPassword   ? p_.text(run_text::kWrongPassword)
                             : refusedAs     ? formatRunText(p_.text(refusedAs), {source})
                             : sourceChanged ? p_.text(run_text::kSourceChanged)
                                             : FailureLine(p_.text, NameExists(source), reason);
        logLines(formatRunText(p_.text(p_.options.encrypt ? run_text::kLogEncrypt : run_text::kLogDecrypt), {source}),
                 second);
    }

    void logNotWiped(const std::string& source, const WipeResult& wiped) {
        logLines(formatRunText(p_.text(p_.options.encrypt ? run_text::kNotWipedEncrypt : run_text::kNotWipedDecrypt),
                               {source}),
                 NotWipedLine(source, wiped, p_.text));
    }

    const RunParts p_;
    CryptRunObserver& obs_;
    const std::string copyWord_;
    CryptRunReport report_;
    int64_t units_ = 0;
    StaleTemporaryCleaner cleaner_;
    std::vector<std::array<uint8_t, 16>> markers_;  // enciphered markers, made when first needed
};

}  // namespace

CryptRun::CryptRun(CryptCipher& markerCipher, const TrailerTemplate& trailer,
                   std::unique_ptr<CryptCipher> passwordCipher, std::string_view password,
                   CryptRunOptions options, TextLookup texts)
    : marker_(markerCipher),
      trailer_(trailer),
      cipher_(std::move(passwordCipher)),
      passwordCrc_(PasswordCrc(password)),
      options_(std::move(options)),
      texts_(std::move(texts)) {
    cipher_->initKey(password);
    if (!options_.targetFolder.empty() && options_.targetFolder.back() != '/')
        options_.targetFolder += '/';
}

CryptRun::~CryptRun() = default;

std::string CryptRun::text(int id) const { return texts_ ? texts_(id) : std::string(); }

CryptRunReport CryptRun::run(std::vector<CryptEntry> entries, CryptRunObserver* observer) {
    CryptRunObserver none;
    EntryRun steps({*cipher_, marker_, trailer_, passwordCrc_, options_, [this](int id) { return text(id); }, cancel_},
                   observer ? *observer : none);
    return steps.run(std::move(entries));
}

std::string FailureLine(const TextLookup& texts, bool sourceExists, int reason) {
    std::string line = texts ? texts(sourceExists ? run_text::kSourceStill : run_text::kSourceGone) : std::string();
    if (reason != 0) line += " (" + SystemErrorText(texts, reason) + ")";
    return line;
}

std::string EndOfRunText(const TextLookup& texts, const RunOutcome& outcome) {
    if (outcome.cancelled || outcome.filesLeft == 0) return {};
    // One file left has a sentence of its own, the one the drop target says it with.
    const bool decrypt = outcome.kind == RunKind::Decrypt;
    const int result = outcome.filesLeft == 1 ? (decrypt ? drop_text::kCannotDecryptOne : drop_text::kCannotEncryptOne)
                                              : (decrypt ? run_text::kResultDecrypt : run_text::kResultEncrypt);
    const std::string fmt = texts(result) + "\n\r" + texts(run_text::kOpenLog);
    return formatRunText(fmt, {std::to_string(outcome.filesLeft)});
}

bool SaveRunLog(const std::string& programFolder, const std::vector<std::string>& lines, std::string* error,
                int* errorNumber) {
    if (errorNumber) *errorNumber = 0;
    std::string folder = programFolder;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    // Each writer has a temporary of its own and the complete file replaces the old one,
    // so two programs saving at once leave one whole log, never a mixture.
    try {
        core::NewFile out(folder + "LogFile.txt", 0600);  // it names the user's files
        for (const auto& l : lines) {
            out.stream().writeBuffer(l.data(), l.size());
            out.stream().writeBuffer("\n", 1);
        }
        out.commitReplace();
        return true;
    } catch (const core::StreamError& e) {
        if (error) *error = e.errorCode() ? std::strerror(e.errorCode()) : e.what();
        if (errorNumber) *errorNumber = e.errorCode();
        return false;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
}

}  // namespace common
