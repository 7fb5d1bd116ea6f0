/*
 * Carries one image creation from a checked request to its final name and auto-mount entry. start
 * validates the request, asks for a disc or for consent to overwrite, then calls createImage.
 * createImage prepares the key, builds the image under a hidden work name, formats the mounted
 * drive and enters the Releasing stage. tryRelease is then called until the unmount succeeds, or
 * stopWaiting gives up; both end in finish, which stores the image, records its certificate and
 * entry, and reports the outcome. Every ending path passes through reset, which wipes the key and
 * the request's passwords.
 */
#include "app/creation_road.h"

#include <QFileInfo>
#include <climits>
#include <cstring>
#include <system_error>

#include "app/create_model.h"
#include "app/drives_model.h"
#include "app/texts/create.h"
#include "app/texts/shared.h"
#include "core/file_io.h"
#include "core/wipe.h"
#include "platform/qt_path.h"

namespace sablewarden::app {
namespace {

namespace fs = std::filesystem;

// Errors are ignored, because this only removes what a failed run left behind.
void removeFile(const QString& name) {
    if (name.isEmpty()) return;
    std::error_code ec;
    fs::remove(platform::toPath(name), ec);
}

}  // namespace

// Maps a list position to the library's algorithm id: positions 2 to 4 give 3, 4 and 2. Any index
// out of range gives 0, which means an unencrypted drive.
AlgorithmId algorithmOfItem(int index) {
    static constexpr AlgorithmId kIds[] = {0, 1, 3, 4, 2};
    return index >= 0 && index < 5 ? kIds[index] : 0;
}

uint32_t newImageFlags(int letterIndex, AlgorithmId algorithm, bool atStart, bool keyProtected, bool cdRom) {
    // The letter goes in bits 24 to 31 and the algorithm in bits 16 to 23. Example: letterIndex 1
    // gives 'D' (0x44); index 23 gives 'Z'. Any other index gives amAnyLetter.
    const uint32_t letter = letterIndex >= 1 && letterIndex <= 23 ? uint32_t('C' + letterIndex) : amAnyLetter;
    return (letter << 24) | (uint32_t(algorithm & 0xFF) << 16) | (atStart ? 0u : amNotAtStart) |
           (keyProtected ? amKeyProtected : 0u) | (cdRom ? amCdRom : 0u);
}

std::optional<QString> labelRefusal(const std::function<QString(int)>& text, int formatIndex, const QString& label) {
    if (checkVolumeLabel(formatIndex, label) == LabelProblem::None) return std::nullopt;
    // Reached only after checkVolumeLabel reports a problem, which needs index 1 to 3; masking
    // with 3 keeps the lookup inside the four names.
    static const char* kNames[] = {"", "FAT", "FAT32", "NTFS"};
    return FormatText(text(txt::create::LabelRefused), {label, QString::fromLatin1(kNames[formatIndex & 3])});
}

CreationRoad::CreationRoad(DiskLibrary& library, CreationHost& host, platform::ProcessLauncher* launcher)
    : library_(library), host_(host), launcher_(launcher) {}

CreationRoad::~CreationRoad() { core::secureWipe(key_.data(), key_.size()); }

void CreationRoad::headerMessage(MessageKind kind, int header, const QString& text) {
    MessageRequest r;
    r.kind = kind;
    r.buttons = mbOK;
    r.header = host_.text(header);
    r.text = text;
    host_.prompter().message(r);
}

// Checks run in a fixed order (size, label, folder, name length, password), and only the first
// failure is shown.
bool CreationRoad::checkRequest(const CreateRequest& r) {
    Prompter& p = host_.prompter();
    if (auto refusal = checkFormatSizeLimits(r.formatIndex, r.size, r.iso)) {
        headerMessage(MessageKind::Error, txt::create::InvalidSizeHeader,
                      FormatText(host_.text(txt::create::SizeRefused), {refusal->name1, refusal->name2, refusal->minimum, refusal->maximum}));
        return false;
    }
    // ISO images are not formatted, so their label is not checked.
    if (!r.iso)
        if (auto refusal = labelRefusal([this](int id) { return host_.text(id); }, r.formatIndex, r.label)) {
            p.messageBox(*refusal, MessageKind::Error, mbOK);
            return false;
        }
    // Every kind of image, portable ones too, needs its folder.
    if (!targetFolderExists(r.imagePath)) {
        p.messageBox(FormatText(host_.text(txt::create::FolderMissing), {r.imagePath}), MessageKind::Error, mbOK);
        return false;
    }
    // A name the file system or the mount takes: the image is made under a longer work
    // name first, and it is mounted by a path of at most kMaxImagePath bytes.
    {
        const fs::path target = platform::toPath(QFileInfo(r.imagePath).absoluteFilePath());
        // Builds the same work-name form that createImage creates, so the NAME_MAX test covers the
        // longest name actually written.
        const fs::path work =
            core::uniqueTempName(target.parent_path(), "." + target.filename().string() + ".", ".tmp");
        if (target.string().size() > kMaxImagePath || work.filename().string().size() > NAME_MAX) {
            p.messageBox(FormatText(host_.text(txt::create::NameTooLong), {r.imagePath}), MessageKind::Error, mbOK);
            return false;
        }
    }
    // A password is needed only for an encrypted image opened by password; key-protected and
    // portable images get a random key instead.
    if (algorithmOfItem(r.encryptionIndex) != 0 && !r.keyProtection && !r.portable) {
        switch (checkImagePassword(r.password.view())) {
            case PasswordProblem::TooLong:
                p.messageBox(host_.text(txt::create::PasswordTooLong), MessageKind::Error, mbOK);
                return false;
            case PasswordProblem::Empty:
                p.messageBox(host_.text(txt::shared::NoPasswordEntered), MessageKind::Error, mbOK);
                return false;
            case PasswordProblem::ZeroByte:
                p.messageBox(host_.text(txt::create::PasswordZero), MessageKind::Error, mbOK);
                return false;
            case PasswordProblem::None: break;
        }
    }
    return true;
}

CreationRoad::Stage CreationRoad::start(CreateRequest request) {
    // While a run is under way, a new request is ignored and the current stage is returned.
    if (busy_) return stage_;
    result_ = Result::None;
    // A refused or cancelled request leaves req_ untouched, because it is moved in only after
    // every check and question has passed.
    if (!checkRequest(request)) {
        result_ = Result::Refused;
        return stage_;
    }
    if (request.iso && !host_.askForDisc(request.cdLetter, request.cdDevice)) {
        result_ = Result::Cancelled;
        return stage_;
    }
    if (QFileInfo::exists(request.imagePath)) {
        if (host_.prompter().messageBox(FormatText(host_.text(txt::shared::ReplaceNamedFile), {request.imagePath}), MessageKind::Confirmation,
                                        mbYes | mbNo) != MessageResult::Yes) {
            result_ = Result::Cancelled;
            return stage_;
        }
    }
    req_ = std::move(request);
    // createImage may fail before it sets busy_; reset then clears the state, and after
    // failBeforeImage it only clears what is already clear.
    if (!createImage() && stage_ == Stage::Idle) reset();
    return stage_;
}

std::optional<std::string_view> CreationRoad::keyText() const {
    if (!hasKey_) return std::nullopt;
    // The view points into key_ and stays valid only until reset wipes it. It holds no zero byte,
    // because makeImageKey drops zeros and checkImagePassword refuses them.
    return std::string_view(reinterpret_cast<const char*>(key_.data()), keyLength_);
}

bool CreationRoad::createImage() {
    if (!host_.serviceRunning()) {
        host_.prompter().messageBox(host_.text(txt::shared::ServiceNotRunning), MessageKind::Error, mbOK);
        result_ = Result::Refused;
        return false;
    }
    if (!req_.iso) {
        MessageRequest m;
        m.text = FormatText(host_.text(txt::create::ConfirmFormat), {QFileInfo(req_.imagePath).fileName()});
        m.kind = MessageKind::Custom;
        m.buttons = mbOK | mbCancel;
        m.helpContext = 299;
        if (host_.prompter().message(m).result != MessageResult::Ok) {
            result_ = Result::Cancelled;
            return false;
        }
        host_.showWindow(false);
    }
    // busy_ is set only after the confirmations, and the key and certificate state from any
    // earlier run are cleared here.
    busy_ = true;
    letter_ = 0;
    algorithm_ = algorithmOfItem(req_.encryptionIndex);
    key_.fill(0);
    keyLength_ = 0;
    hasKey_ = false;
    lastCertificate_.clear();

    if (algorithm_ != 0) {
        // A non-portable certificate is created before the image, so every later failure must
        // remove it through dropCertificate. A portable certificate is created in finish, because
        // its trailer goes onto the finished image.
        if (req_.keyProtection || req_.portable) {
            if (!makeImageKey(library_, std::span<unsigned char, kImageKeyLength>(key_.data(), kImageKeyLength))) {
                host_.showWindow(true);
                host_.prompter().messageBox(host_.text(txt::create::KeyFailed), MessageKind::Error, mbOK);
                result_ = Result::Failed;
                return false;
            }
            keyLength_ = kImageKeyLength;
            hasKey_ = true;
            if (!req_.portable) {
                std::optional<std::string_view> extra;
                if (req_.extraPassword) extra = req_.extraPassword->view();
                if (!host_.CreateKeyCertificate(req_.keyFile, req_.imagePath, req_.certificateName,
                                                std::span<const unsigned char>(key_.data(), keyLength_), extra,
                                                req_.iso ? 0x4000 : 0)) {
                    host_.showWindow(true);
                    result_ = Result::Failed;
                    return false;
                }
                const QString made = host_.lastCertificateFileName();
                // Falls back to the key file when the host reports no file name.
                lastCertificate_ = made.isEmpty() ? req_.keyFile : made;
            }
        } else {
            // checked: at most 60 bytes, no zero byte
            const std::string_view pw = req_.password.view();
            // At most 60 bytes are copied; checkRequest has already guaranteed the length and the
            // absence of zero bytes.
            std::memcpy(key_.data(), pw.data(), std::min(pw.size(), kImageKeyLength));
            keyLength_ = std::min(pw.size(), kImageKeyLength);
            hasKey_ = true;
        }
    }

    // The image is made beside its final name, under a work file's name: one that a killed
    // creation leaves is removed by the stale rule (the next command or mount in the folder,
    // the next start), never taken for the marked copy of a conversion.
    const fs::path finalPath = platform::toPath(QFileInfo(req_.imagePath).absoluteFilePath());
    work_ = platform::toQString(
        core::uniqueTempName(finalPath.parent_path(), "." + finalPath.filename().string() + ".", ".tmp"));

    // With algorithm 0 there is no key, and the library gets an empty password.
    const std::string_view pw = keyText().value_or(std::string_view());
    // For an ISO image the disc's device is encrypted straight into the work file. There is no
    // formatting and no unmount, so the run finishes at once.
    if (req_.iso) {
        if (!library_.EncryptFile(req_.cdDevice, work_, algorithm_, pw)) {
            failBeforeImage(true);
            return false;
        }
        finish(true, false);
        return true;
    }
    // The library picks the drive letter and returns it here; the unmount in tryRelease needs it.
    char letter = 0;
    const bool created = algorithm_ == 0 ? library_.CreateDrive(work_, letter, req_.size, false, false)
                                         : library_.CreateCryptDrive(work_, letter, req_.size, false, false, algorithm_, pw);
    if (!created) {
        failBeforeImage(true);
        return false;
    }
    letter_ = letter;

    // formatting
    formatOk_ = true;
    formatDetails_.clear();
    // A formatting failure does not stop the run: formatOk_ becomes the success flag in finish,
    // and the image is still stored.
    if (req_.formatIndex != 0) {
        host_.setStatus(host_.text(txt::create::Formatting));
        const fs::path device = host_.deviceOf(letter_);
        auto command = device.empty() ? std::nullopt : formatCommand(req_.formatIndex, device, req_.label, req_.size);
        if (!command || !launcher_) {
            formatOk_ = false;
            formatDetails_ = device.empty() ? QStringLiteral("The new drive has no device.")
                                            : QStringLiteral("The formatter is not installed.");
        } else {
            FormatResult r = runFormat(*launcher_, *command);
            formatOk_ = r.ok;
            formatDetails_ = r.details;
        }
    }
    host_.setStatus(host_.text(req_.formatIndex == 0 ? txt::create::NotFormatted : txt::create::Unmounting));
    host_.driveFormatted(letter_);
    attempts_ = 0;
    // The first unmount attempt happens now. If it fails, the stage stays Releasing, and the
    // caller must call tryRelease again or call stopWaiting.
    stage_ = Stage::Releasing;
    tryRelease();
    return true;
}

CreationRoad::Stage CreationRoad::tryRelease() {
    if (stage_ != Stage::Releasing) return stage_;
    ++attempts_;
    // attempts_ counts every call; a refused unmount leaves the stage at Releasing.
    if (!library_.UnmountDrive(letter_)) return stage_;
    stage_ = Stage::Idle;
    finish(formatOk_, false);
    return stage_;
}

CreationRoad::Stage CreationRoad::stopWaiting() {
    if (stage_ != Stage::Releasing) return stage_;
    stage_ = Stage::Idle;
    // stillMounted tells finish not to delete the work file on failure, because the mounted drive
    // still serves it.
    finish(formatOk_, true);
    return stage_;
}

void CreationRoad::dropCertificate() {
    // Without a certificate from this run, nothing is removed and no warning is shown.
    if (lastCertificate_.isEmpty()) return;
    if (!host_.removeKeyCertificate(lastCertificate_))
        host_.prompter().messageBox(FormatText(host_.text(txt::create::CertificateLeft), {lastCertificate_}), MessageKind::Warning, mbOK);
    // The key file may have held the user's data before its trailer was appended: it is
    // not deleted, the user is told it remains.
    if (!req_.keyFile.isEmpty() && QFileInfo::exists(req_.keyFile))
        host_.prompter().messageBox(FormatText(host_.text(txt::create::KeyFileLeft), {req_.keyFile}), MessageKind::Warning, mbOK);
    lastCertificate_.clear();
}

void CreationRoad::failBeforeImage(bool showLibraryError) {
    host_.showWindow(true);
    // Nothing of this run stays: no partial file, no certificate.
    removeFile(work_);
    dropCertificate();
    result_ = Result::Failed;
    // The library's error is shown after the cleanup and before reset wipes the key.
    if (showLibraryError) library_.ShowLastError();
    reset();
}

void CreationRoad::finish(bool success, bool stillMounted) {
    host_.showWindow(true);
    const bool atStart = req_.autoMountAtStart;
    const bool keyProtected = algorithm_ != 0 && (req_.keyProtection || req_.portable);
    bool ok = true;
    QString failure;

    // The info trailer is skipped for unencrypted ISO copies and for portable images, which get
    // their key trailer from the certificate. algorithm_ & 7 keeps the algorithm bits.
    if (!(req_.iso && algorithm_ == 0) && !req_.portable) {
        // the info trailer (plain drive images too: algorithm 0, the library's password)
        if (!library_.AddEncryptionInfo(work_, algorithm_ & 7, algorithm_ != 0 ? keyText() : std::nullopt)) ok = false;
    }
    // The finished image takes its name (a confirmed overwrite replaces the old file).
    if (ok) ok = core::replaceByRename(platform::toPath(work_), platform::toPath(req_.imagePath));
    if (!ok) {
        // Not stored: take back what this run made, unless the drive still serves it.
        if (!stillMounted) removeFile(work_);
        dropCertificate();
        headerMessage(MessageKind::Error, txt::create::CreateFailedHeader, host_.text(txt::create::ImageNotCreated));
        result_ = Result::Failed;
        reset();
        return;
    }
    QString entryPath = req_.imagePath;
    if (req_.portable) {
        std::optional<std::string_view> extra;
        if (req_.extraPassword) extra = req_.extraPassword->view();
        // The image itself serves as the key file here, so the certificate is only made once the
        // final file exists.
        if (host_.CreateKeyCertificate(req_.imagePath, req_.imagePath, req_.certificateName,
                                       std::span<const unsigned char>(key_.data(), keyLength_), extra, algorithm_)) {
            const QString made = host_.lastCertificateFileName();
            host_.AddAutoMountEntry({AutoMountEntry::makeText(req_.startProgram, made.isEmpty() ? req_.imagePath : made),
                                     newImageFlags(req_.letterIndex, algorithm_, atStart, true, false)});
        } else {
            // without its key the image can never be opened: it is not kept
            if (!stillMounted) removeFile(req_.imagePath);
            // The drive's entry is not added, and the run is reported as failed.
            success = false;
        }
    } else {
        // When a certificate was made, the entry names it instead of the image, so auto-mount
        // opens the image through its key.
        if (!lastCertificate_.isEmpty()) entryPath = lastCertificate_;
        host_.AddAutoMountEntry({AutoMountEntry::makeText(req_.startProgram, entryPath),
                                 newImageFlags(req_.letterIndex, algorithm_, atStart, keyProtected, req_.iso)});
    }
    // Key-protected images are left out of the image history.
    if (!keyProtected) host_.recordImageHistory(req_.imagePath);
    host_.setStatus(host_.text(txt::create::Unmounting));
    if (stillMounted) {
        host_.prompter().messageBox(FormatText(host_.text(txt::create::DriveStaysMounted), {QString(QLatin1Char(letter_))}),
                                    MessageKind::Information, mbOK);
    }
    if (success) {
        headerMessage(MessageKind::Information, txt::create::CreatedHeader, FormatText(host_.text(txt::create::ImageCreated), {req_.imagePath}));
        result_ = Result::Created;
    } else {
        QString text = host_.text(txt::create::ImageNotCreated);
        // The formatter's output is added only when formatting failed and reported something.
        if (!formatOk_ && !formatDetails_.isEmpty()) text += u'\n' + FormatText(host_.text(txt::create::FormatterSaid), {formatDetails_});
        headerMessage(MessageKind::Error, txt::create::CreateFailedHeader, text);
        result_ = Result::Failed;
    }
    lastCertificate_.clear();
    reset();
}

void CreationRoad::reset() {
    // The whole key buffer is wiped, not just keyLength_ bytes. The password fields are replaced,
    // while the other request fields stay.
    core::secureWipe(key_.data(), key_.size());
    keyLength_ = 0;
    hasKey_ = false;
    algorithm_ = 0;
    letter_ = 0;
    busy_ = false;
    stage_ = Stage::Idle;
    req_.password = Secret();
    req_.extraPassword.reset();
    host_.setStatus(QString());
}

}  // namespace sablewarden::app
