#include "common/crypt_run.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>

#include "common/crc.h"
#include "common/crypt_file.h"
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
    CryptRunObserver& obs = observer ? *observer : none;
    CryptRunReport report;
    report.kind = options_.encrypt ? RunKind::Encrypt : RunKind::Decrypt;
    report.total = static_cast<int>(entries.size());
    const std::string copyWord = text(run_text::kCopyWord);
    const std::string& folder = options_.targetFolder;

    // refusedAs: the text that says why decryption refused the file (0: it was not
    // refused); reason: the system's reason for the failure (0: none).
    auto logFailure = [&](const std::string& source, bool wrongPassword, int refusedAs = 0, int reason = 0) {
        const std::string first = formatRunText(
            text(options_.encrypt ? run_text::kLogEncrypt : run_text::kLogDecrypt), {source});
        std::string second =
            wrongPassword ? text(run_text::kWrongPassword)
            : refusedAs   ? formatRunText(text(refusedAs), {source})
                          : text(NameExists(source) ? run_text::kSourceStill : run_text::kSourceGone);
        if (!wrongPassword && !refusedAs && reason != 0) second += " (" + SystemErrorText(texts_, reason) + ")";
        report.log.push_back(first);
        report.log.push_back(second);
        obs.logLines(first, second);
    };
    auto logNotWiped = [&](const std::string& source, const WipeResult& wiped) {
        const std::string first = formatRunText(
            text(options_.encrypt ? run_text::kNotWipedEncrypt : run_text::kNotWipedDecrypt), {source});
        const std::string second = NotWipedLine(source, wiped, [this](int id) { return text(id); });
        report.log.push_back(first);
        report.log.push_back(second);
        obs.logLines(first, second);
    };

    // A target folder that cannot be created starts nothing: every entry stays, and the
    // end-of-run report tells the user.
    if (!folder.empty() && !ForceFolders(folder)) {
        report.targetFolderFailed = true;
        for (const auto& e : entries) logFailure(e.fullPath, false);
        report.remaining = std::move(entries);
        return report;
    }

    StaleTemporaryCleaner cleaner;
    auto cleanFolder = [&](const std::string& folderOfTarget) {
        for (const auto& path : cleaner.clean(folderOfTarget))
            report.log.push_back(FormatText(text(run_text::kStaleRemoved), {path}));
    };

    int64_t units = 0;
    size_t index = 0;
    while (index < entries.size()) {
        const CryptEntry entry = entries[index];
        bool failed = false;
        bool wrongPassword = false;
        int refusedAs = 0;
        obs.PrepareEntry(index, entry);

        if (!folder.empty()) {
            const std::string t0 = folder + (entry.relativePath.empty() ? entry.name : entry.relativePath);
            if (!ForceFolders(FolderPart(t0))) failed = true;
        }
        if (cancel_.load()) {
            report.cancelled = true;
            break;
        }

        const std::string& source = entry.fullPath;
        bool deleteOriginal = options_.deleteOriginal;
        FileCheck check;
        if (!failed && !options_.encrypt) {
            check = ClassifyFile(marker_, source);
            if (!check.encrypted()) {
                failed = true;
                if (check.readable)
                    refusedAs = check.size < static_cast<int64_t>(TCryptTrailer::kSize) ? run_text::kTooShort
                                : HasEncryptedExt(source)                               ? run_text::kCutOff
                                                                                        : run_text::kNotEncrypted;
            } else if (check.marker == MarkerKind::Current && options_.checkPassword &&
                       !check.passwordMatches(passwordCrc_)) {
                failed = true;
                wrongPassword = true;
            }
            // Without a verified password the output may be garbage: the source is kept.
            const bool verified = check.marker == MarkerKind::Current && options_.checkPassword;
            if (!verified) deleteOriginal = false;
        }

        CodingResult coded;
        bool willWipe = false;
        if (!failed) {
            const std::string target =
                MakeTargetName(source, folder, entry.relativePath, entry.name, deleteOriginal,
                               options_.encrypt, options_.encrypt ? options_.mark : true, copyWord);
            willWipe = target != source && deleteOriginal;
            int percent = 0;
            CodingSetup setup{*cipher_, trailer_, passwordCrc_,
                              [&](int64_t current, int64_t maximum) {
                                  if (maximum == 0 && current == 0) return;  // end of the call
                                  const double m = maximum == 0 ? 1.0 : double(maximum);
                                  const int p = static_cast<int>(std::lround(100.0 * double(current) / m));
                                  if (p > percent) {
                                      percent = p;
                                      obs.ShowProgress(p, units + (willWipe ? p / 2 : p));
                                  }
                              }};
            cleanFolder(FolderPart(target));
            coded = options_.encrypt ? EncryptOneFile(setup, source, target, options_.mark)
                                     : DecryptOneFile(setup, source, target, check);
            failed = coded.failed;
            if (coded.overwriteFailed)
                report.log.push_back(FormatText(text(run_text::kNotOverwritten), {source}));
        }
        willWipe = willWipe && !failed && !coded.inPlace;
        units += willWipe ? 50 : 100;
        obs.EntryDone(units, failed);

        std::optional<WipeResult> notWiped;
        if (willWipe) {
            const int64_t base = units;
            int64_t wipeDone = 0, wipeTotal = 1;
            int wipePercent = 0;
            WipeCallbacks cb;
            cb.opened = [&](int64_t size) {
                wipeTotal = std::max<int64_t>(1, size * static_cast<int64_t>(std::size(kSourceWipePasses)));
                obs.WipeStart();
            };
            cb.blockWritten = [&](int, int64_t, const uint8_t*, size_t n) {
                wipeDone += static_cast<int64_t>(n);
                const int q = static_cast<int>(std::lround(100.0 * double(wipeDone) / double(wipeTotal)));
                if (q > wipePercent) {
                    wipePercent = q;
                    obs.WipeProgress(q, base + q / 2);
                }
            };
            const WipeResult wiped = WipeFile(source, {}, cb);
            units = base + 50;
            obs.WipeEnd(units);
            if (wiped.deleted()) {
                if (!entry.relativePath.empty())
                    RemoveEmptyFolders(FolderPart(entry.relativePath), FolderPart(source));
            } else {
                // Coded, but the source is still there: reported with the reason, not counted.
                failed = true;
                notWiped = wiped;
            }
        }

        if (notWiped)
            logNotWiped(source, *notWiped);
        else if (failed)
            logFailure(source, wrongPassword, refusedAs, coded.errorCode);

        if (!failed) {
            entries.erase(entries.begin() + static_cast<ptrdiff_t>(index));
            ++report.done;
            const std::string status = formatRunText(
                text(options_.encrypt ? run_text::kStatusEncrypt : run_text::kStatusDecrypt),
                {std::to_string(report.done), std::to_string(report.total)});
            obs.NextEntry(index, true, report.done, status);
        } else {
            obs.NextEntry(index, false, report.done, std::string());
            ++index;
        }
    }
    report.cancelled = report.cancelled || cancel_.load();
    report.remaining = std::move(entries);
    return report;
}

std::string EndOfRunText(const TextLookup& texts, const RunOutcome& outcome) {
    if (outcome.cancelled || outcome.filesLeft == 0) return {};
    const std::string fmt =
        texts(outcome.kind == RunKind::Decrypt ? run_text::kResultDecrypt : run_text::kResultEncrypt) + "\n\r" +
        texts(run_text::kOpenLog);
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
