/*
 * Turns dropped paths into entries and encrypts or decrypts each one. BuildDropList walks folders
 * and lists plain paths as they are. DropRun::run classifies every item by its trailer, so
 * encrypted files are decrypted and all others are encrypted. It asks for a decryption password at
 * most once, writes each result into the profile's folder or beside the source, and may wipe the
 * source. Every failure is logged as a pair of lines, which DropSummary and DropLogExcerpt turn
 * into text for the user.
 */
#include "common/drop_run.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <filesystem>

#include "common/crc.h"
#include "common/crypt_file.h"
#include "common/file_ops.h"
#include "common/file_wipe.h"
#include "common/system_error_text.h"
#include "common/text_format.h"

namespace common {

namespace {

// An empty folder stays empty, so the folder keeps meaning "beside the source".
std::string withSlash(std::string s) {
    if (!s.empty() && s.back() != '/') s += '/';
    return s;
}

// Empty parts add no blank lines, so counts of zero leave no trace in the summary.
std::string joinLines(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a + "\r\n" + b;
}

}  // namespace

std::vector<CryptEntry> BuildDropList(const std::vector<std::string>& arguments,
                                      std::vector<UnlistedItem>* unlisted) {
    std::vector<CryptEntry> items;
    // Unreadable folders are recorded only when the caller passes a list for them.
    const WalkFailure notListed = [unlisted](const std::string& path, int error) {
        if (unlisted) unlisted->push_back({path, error});
    };
    for (const auto& arg : arguments) {
        if (arg.empty()) continue;
        std::error_code ec;
        std::string path = std::filesystem::absolute(arg, ec).string();
        // When the absolute form cannot be made, the argument is used as given.
        if (ec) path = arg;
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        struct stat st {};
        // lstat does not follow links, so a link to a folder is listed as a single item and never
        // walked.
        if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            WalkFolder(FileNamePart(path), path, [&](const std::string& rel, const std::string& full, int64_t size) {
                items.push_back({FileNamePart(full), rel, full, size});
            }, notListed);
        } else {
            // Size -1: the size of an item named directly is not read here.
            items.push_back({FileNamePart(path), std::string(), path, -1});
        }
    }
    return items;
}

DropRun::DropRun(CryptCipher& markerCipher, const TrailerTemplate& trailer,
                 std::unique_ptr<CryptCipher> encryptCipher, std::unique_ptr<CryptCipher> decryptCipher,
                 std::string_view password, DropOptions options, TextLookup texts)
    : marker_(markerCipher),
      trailer_(trailer),
      encCipher_(std::move(encryptCipher)),
      decCipher_(std::move(decryptCipher)),
      encCrc_(PasswordCrc(password)),
      options_(std::move(options)),
      texts_(std::move(texts)) {
    // Only the encryption cipher is keyed now. The decryption cipher is keyed when the first
    // encrypted item brings the password prompt.
    encCipher_->initKey(password);
    options_.cryptFolder = withSlash(options_.cryptFolder);
    options_.decryptFolder = withSlash(options_.decryptFolder);
}

DropRun::~DropRun() = default;

std::string DropRun::text(int id) const { return texts_ ? texts_(id) : std::string(); }

DropRunReport DropRun::run(std::vector<CryptEntry> items, DropRunObserver* observer) {
    DropRunObserver none;
    DropRunObserver& obs = observer ? *observer : none;
    DropRunReport report;
    report.total = static_cast<int>(items.size());
    const std::string copyWord = text(run_text::kCopyWord);
    // Folders that could not be read are logged first, as the same line pairs the failures use.
    for (const UnlistedItem& u : unlisted_) {
        report.log.push_back(FormatText(text(drop_text::kFolderNotRead), {u.path}));
        report.log.push_back(SystemErrorText(texts_, u.error));
        ++report.unlisted;
    }

    // What killed runs left in this run's folders (the profile's target folders, and those
    // of each item and its target) is wiped and removed first: the drop target is where a
    // user of it comes back.
    StaleTemporaryCleaner cleaner;
    for (const std::string* folder : {&options_.cryptFolder, &options_.decryptFolder})
        if (!folder->empty()) cleaner.clean(*folder);

    bool wipe = options_.wipe;
    bool decryptCancelled = false;
    bool havePassword = false;
    uint32_t decCrc = 0;
    int64_t units = 0;
    size_t index = 0;

    // The index advances only past failures, because a finished or skipped item is erased. What is
    // left at the end is the failures plus, after a cancel, the items never reached.
    while (index < items.size()) {
        if (cancel_.load()) {
            report.cancelled = true;
            break;
        }
        const CryptEntry item = items[index];
        const std::string& source = item.fullPath;
        bool failed = false, wrongPassword = false, skipped = false;
        int reason = 0;  // the system's reason of a failure (errno), when there is one
        bool sourceChanged = false;  // another program wrote to the source meanwhile

        cleaner.clean(FolderPart(source));
        const FileCheck check = ClassifyFile(marker_, source);
        const bool decrypting = check.encrypted();
        // havePassword or decryptCancelled, once set, stop any further prompt in this run.
        if (decrypting && !decryptCancelled && !havePassword) {
            report.passwordAsked = true;
            std::optional<core::SecureString> pw = obs.AskPassword();
            if (pw) {
                decCipher_->initKey(std::string_view(pw->data(), pw->size()));
                decCrc = PasswordCrc(std::string_view(pw->data(), pw->size()));
                havePassword = true;
            } else {
                // Nothing is wiped for the rest of the run; encrypted files are left alone.
                wipe = false;
                decryptCancelled = true;
                report.passwordCancelled = true;
            }
        }

        int percent = 0;
        // Progress is in percent of the item, added to the units of finished items. A report of
        // 250 of 1000 shows units + 25. A maximum of 0 counts as 1, and only rising values are
        // shown.
        auto progress = [&](int64_t current, int64_t maximum) {
            if (maximum == 0 && current == 0) return;  // end of the call
            const double m = maximum == 0 ? 1.0 : double(maximum);
            const int p = static_cast<int>(std::lround(100.0 * double(current) / m));
            if (p > percent) {
                percent = p;
                obs.ShowProgress(units + std::min(p, 100));
            }
        };

        CodingResult coded;
        std::string finalTarget;
        if (decrypting) {
            if (decryptCancelled) {
                skipped = true;
            } else if (check.marker == MarkerKind::Current && !check.passwordMatches(decCrc)) {
                failed = wrongPassword = true;
            } else {
                // Only a file whose password was checked may replace or lose its source.
                const bool verified = check.marker == MarkerKind::Current;
                // With deleteOriginal false, MakeTargetName picks a copy name beside the source
                // instead of the source's own name.
                const bool deleteOriginal = wipe && verified;
                const std::string target = MakeTargetName(source, options_.decryptFolder, item.relativePath,
                                                          item.name, deleteOriginal, false, true, copyWord);
                obs.ShowDecrypting(item);
                if (!ForceFolders(FolderPart(target))) {
                    failed = true;
                    // errno is read right after the failed call, before anything else can change
                    // it.
                    reason = errno;
                } else {
                    cleaner.clean(FolderPart(target));
                    CodingSetup setup{*decCipher_, trailer_, decCrc, progress};
                    coded = DecryptOneFile(setup, source, target, check);
                    failed = coded.failed;
                    reason = coded.errorCode;
                    sourceChanged = coded.sourceChanged;
                    // The coder reports the name it actually wrote, which the wipe check below
                    // compares with the source.
                    finalTarget = coded.target;
                }
            }
        } else {
            const std::string target = MakeTargetName(source, options_.cryptFolder, item.relativePath, item.name,
                                                      wipe, true, options_.mark, copyWord);
            obs.ShowEncrypting(item);
            if (!ForceFolders(FolderPart(target))) {
                failed = true;
                reason = errno;
            } else {
                cleaner.clean(FolderPart(target));
                CodingSetup setup{*encCipher_, trailer_, encCrc_, progress};
                coded = EncryptOneFile(setup, source, target, options_.mark);
                failed = coded.failed;
                reason = coded.errorCode;
                sourceChanged = coded.sourceChanged;
                finalTarget = coded.target;
            }
        }

        // The source goes when the profile says so and the result is elsewhere. An older
        // file (no password check) keeps its source: its output may be garbage. A source
        // that cannot be wiped leaves the item done: its result is complete.
        const bool verifiedOrPlain = !decrypting || check.marker == MarkerKind::Current;
        std::optional<WipeResult> notWiped;
        // A wipe needs a success, the profile's wipe, a verified or plain source, and a result
        // written somewhere other than the source.
        if (!failed && !skipped && wipe && verifiedOrPlain && !coded.inPlace && finalTarget != source) {
            const WipeResult wiped = WipeFile(source);
            if (!wiped.deleted())
                notWiped = wiped;
            else if (!item.relativePath.empty())
                RemoveEmptyFolders(FolderPart(item.relativePath), FolderPart(source));
        }

        // Every item is worth 100 units, whatever its outcome, matching the 0 to 100 range of its
        // progress.
        units += 100;
        std::string status;
        if (failed) {
            const std::string first =
                FormatText(text(decrypting ? run_text::kLogDecrypt : run_text::kLogEncrypt), {source});
            // what the system gave as the reason, where it gave one
            const std::string second = wrongPassword   ? text(run_text::kWrongPassword)
                                       : sourceChanged ? text(run_text::kSourceChanged)
                                                       : FailureLine(texts_, NameExists(source), reason);
            report.log.push_back(first);
            report.log.push_back(second);
            (decrypting ? report.decryptFailures : report.encryptFailures)++;
            // A failed item stays in the list and is passed over.
            ++index;
        } else {
            // A skipped item counts as neither failed nor coded, and it is still removed from the
            // list.
            if (skipped) {
                ++report.skipped;
            } else if (decrypting) {
                ++report.decrypted;
                status = FormatText(text(run_text::kStatusDecrypt),
                                    {std::to_string(report.decrypted), std::to_string(report.total)});
            } else {
                ++report.encrypted;
                status = FormatText(text(run_text::kStatusEncrypt),
                                    {std::to_string(report.encrypted), std::to_string(report.total)});
            }
            if (notWiped) {
                report.log.push_back(FormatText(
                    text(decrypting ? run_text::kNotWipedDecrypt : run_text::kNotWipedEncrypt), {source}));
                report.log.push_back(NotWipedLine(source, *notWiped, [this](int id) { return text(id); }));
                ++report.notWiped;
            }
            items.erase(items.begin() + static_cast<ptrdiff_t>(index));
        }
        // The status is empty for failed and skipped items.
        obs.ItemDone(!decrypting, failed, units, status);
    }
    // A cancel that arrives during the last item is still reported.
    report.cancelled = report.cancelled || cancel_.load();
    report.remaining = std::move(items);
    return report;
}

// For example, 3 encryption failures and 1 decryption failure give the "many" line with "3", a
// line break, and the single-failure sentence.
std::string DropSummary(const TextLookup& texts, int encryptFailures, int decryptFailures, int notWiped,
                        int unlisted) {
    // One line per count that is not 0; a count of one has its own sentence.
    auto line = [&](int count, int many, int one) {
        if (count > 1) return FormatText(texts(many), {std::to_string(count)});
        return count == 1 ? texts(one) : std::string();
    };
    std::string s = line(encryptFailures, drop_text::kCannotEncryptMany, drop_text::kCannotEncryptOne);
    s = joinLines(s, line(decryptFailures, drop_text::kCannotDecryptMany, drop_text::kCannotDecryptOne));
    s = joinLines(s, line(notWiped, drop_text::kNotWipedMany, drop_text::kNotWipedOne));
    return joinLines(s, line(unlisted, drop_text::kFoldersNotReadMany, drop_text::kFoldersNotReadOne));
}

// The log is read as pairs of lines, and an odd last line is ignored. With 5 pairs and maxItems 3,
// three pairs are shown and the "more" line says 2.
std::string DropLogExcerpt(const TextLookup& texts, const std::vector<std::string>& log, size_t maxItems) {
    std::string s = texts(drop_text::kFailuresHeading);
    const size_t pairs = log.size() / 2;
    for (size_t i = 0; i < std::min(pairs, maxItems); ++i) s += "\n" + log[2 * i] + "\n    " + log[2 * i + 1];
    if (pairs > maxItems) s += "\n" + FormatText(texts(drop_text::kMoreFailures), {std::to_string(pairs - maxItems)});
    return s;
}

}  // namespace common
