/*
 * Walks the creation wizard's pages without a window. choose sets a first page sequence for the
 * kind of image and steps onto its second page. forward checks the current page and, on the
 * Encryption and CertName pages, rebuilds the sequence from the answers before stepping one page
 * on; back steps one page back. Every page shown is appended to walked_, and furthest_ holds the
 * tag of the furthest page reached. request turns the answers into a CreateRequest, and summary
 * lists that request as rows for the summary page.
 */
#include "app/creation_wizard.h"
#include "app/texts/create.h"

#include <QFileInfo>
#include <algorithm>

namespace sablewarden::app {

// The trailing empty string is reached only for a value outside the enum.
const char* wizardPageName(WizardPage page) {
    switch (page) {
        case WizardPage::Choice: return "pWizard";
        case WizardPage::CdImage: return "pCDImage";
        case WizardPage::Destination: return "pDestination";
        case WizardPage::Encryption: return "pEncryption";
        case WizardPage::EncryptType: return "pEncryptType";
        case WizardPage::PasswordEntry: return "pPasswordEntry";
        case WizardPage::VolumeSize: return "pVolumeSize";
        case WizardPage::VolumeFormat: return "pVolumeFormat";
        case WizardPage::CertName: return "pCertName";
        case WizardPage::Condense: return "pCondense";
        case WizardPage::KeyFile: return "pKeyFile";
        case WizardPage::MainCert: return "pMainCert";
        case WizardPage::DriveChar: return "pDriveChar";
    }
    return "";
}

namespace {
using P = WizardPage;
int tag(WizardPage p) { return static_cast<int>(p); }
}  // namespace

// pos_ stays inside sequence_ because moveTo clamps it and every sequence set in this file holds
// at least the Choice page.
WizardPage CreationWizard::current() const { return sequence_[pos_]; }

// Puts pos_ back to 0 without recording a page in walked_; callers then move or reposition
// themselves.
void CreationWizard::setSequence(std::vector<WizardPage> pages) {
    sequence_ = std::move(pages);
    pos_ = 0;
}

// Clamps to the last page, e.g. index 7 in a five-page sequence gives pos_ 4, and records the page
// now shown.
void CreationWizard::moveTo(size_t index) {
    pos_ = std::min(index, sequence_.size() - 1);
    walked_.push_back(current());
}

// Everything from an earlier walk is dropped first. For Drive the walk ends as walked_ = [Choice,
// Destination], pos_ 1 and furthest_ 2, Destination's tag. None only resets to the choice page and
// records nothing.
void CreationWizard::choose(WizardKind kind) {
    answers_ = WizardAnswers{};
    walked_.clear();
    refusal_ = 0;
    kind_ = kind;
    switch (kind) {
        case WizardKind::Iso:
            setSequence({P::Choice, P::CdImage, P::Destination, P::Encryption});
            answers_.protection = WizardProtection::None;
            break;
        case WizardKind::Drive:
            setSequence({P::Choice, P::Destination, P::VolumeSize, P::VolumeFormat, P::Encryption});
            answers_.protection = WizardProtection::Password;
            break;
        case WizardKind::Portable:
            setSequence({P::Choice, P::Destination, P::VolumeSize, P::VolumeFormat, P::EncryptType, P::CertName});
            answers_.protection = WizardProtection::KeyFile;
            break;
        case WizardKind::None: setSequence({P::Choice}); return;
    }
    walked_.push_back(P::Choice);
    moveTo(1);
    furthest_ = tag(current());
}

void CreationWizard::cancel() {
    kind_ = WizardKind::None;
    setSequence({P::Choice});
    furthest_ = -1;
    answers_ = WizardAnswers{};
    walked_.clear();
}

// Preselects item 1 (FAT) at or below kFatMax, item 2 (FAT32) at or below kFat32Max, else item 3
// (NTFS).
void CreationWizard::sizeChanged() {
    const int64_t size = imageSize(answers_.sizeValue, answers_.sizeUnit);
    answers_.formatItem = size <= kFatMax ? 1 : size <= kFat32Max ? 2 : 3;
}

// Choice and Condense never allow Forward: the choice page is left through choose, and Condense is
// the last page.
bool CreationWizard::forwardEnabled() const {
    const WizardAnswers& a = answers_;
    switch (current()) {
        case P::CdImage: return a.sourceDrive >= 0;
        case P::Destination: return targetFolderExists(a.imageDest);
        case P::PasswordEntry:
            return a.password2 == a.confirm2 && checkImagePassword(a.password2) == PasswordProblem::None;
        case P::VolumeSize: {
            const int64_t size = imageSize(a.sizeValue, a.sizeUnit);
            // Sizes from kFatMin up to 2199023255552 bytes, both inclusive, are accepted.
            return size >= kFatMin && size <= 2199023255552LL;
        }
        case P::CertName: return !a.certName.isEmpty();
        case P::KeyFile: return targetFolderExists(a.keyFile);
        // Needs a path for the certificate copy and a non-empty password3 that matches its
        // confirmation.
        case P::MainCert: return !a.certificateCopy.isEmpty() && a.password3 == a.confirm3 && !a.password3.empty();
        case P::Choice: return false;
        case P::Condense: return false;
        default: return true;
    }
}

bool CreationWizard::forward() {
    // Cleared first so refusal() and refusedFile() describe only this attempt.
    refusal_ = 0;
    refusedFile_.clear();
    if (kind_ == WizardKind::None || !forwardEnabled()) return false;
    const WizardPage page = current();
    // An existing image file is refused with text 165 and its name rather than overwritten later.
    if (page == P::Destination && QFileInfo::exists(answers_.imageDest)) {
        refusal_ = 165;
        refusedFile_ = answers_.imageDest;
        return false;
    }
    if (page == P::VolumeFormat && checkVolumeLabel(answers_.formatItem, answers_.label) != LabelProblem::None) {
        refusal_ = txt::create::LabelRefused;
        return false;
    }
    if (page == P::MainCert && QFileInfo::exists(answers_.certificateCopy)) {
        refusal_ = 165;
        refusedFile_ = answers_.certificateCopy;
        return false;
    }
    auto showAgain = [this](WizardPage p) {
        pos_ = static_cast<size_t>(std::find(sequence_.begin(), sequence_.end(), p) - sequence_.begin());
        furthest_ = tag(p);
    };
    // The sequence is rebuilt from the kind's base pages plus the pages the chosen protection
    // needs, then DriveChar and Condense. For Drive with a password: Choice, Destination,
    // VolumeSize, VolumeFormat, Encryption, EncryptType, PasswordEntry, DriveChar, Condense.
    // showAgain puts pos_ back on Encryption, index 4, so the step below lands on EncryptType.
    if (page == P::Encryption) {
        std::vector<WizardPage> s = kind_ == WizardKind::Iso
                                        ? std::vector<WizardPage>{P::Choice, P::CdImage, P::Destination, P::Encryption}
                                        : std::vector<WizardPage>{P::Choice, P::Destination, P::VolumeSize,
                                                                  P::VolumeFormat, P::Encryption};
        switch (answers_.protection) {
            case WizardProtection::Password: s.insert(s.end(), {P::EncryptType, P::PasswordEntry}); break;
            case WizardProtection::KeyFile:
                // A key file (non-portable) image never mounts at start, which request enforces as
                // well.
                answers_.autoMountAtStart = false;
                s.insert(s.end(), {P::EncryptType, P::KeyFile, P::CertName, P::MainCert});
                break;
            case WizardProtection::None: break;
        }
        s.insert(s.end(), {P::DriveChar, P::Condense});
        setSequence(std::move(s));
        showAgain(P::Encryption);
    } else if (page == P::CertName) {
        std::vector<WizardPage> s;
        switch (kind_) {
            case WizardKind::Iso:
                s = {P::Choice, P::CdImage, P::Destination, P::Encryption, P::EncryptType, P::KeyFile, P::CertName};
                break;
            case WizardKind::Drive:
                s = {P::Choice, P::Destination, P::VolumeSize, P::VolumeFormat, P::Encryption, P::EncryptType,
                     P::KeyFile, P::CertName};
                break;
            default:
                s = {P::Choice, P::Destination, P::VolumeSize, P::VolumeFormat, P::EncryptType, P::CertName};
                break;
        }
        if (answers_.extraPassword) s.push_back(P::PasswordEntry);
        s.insert(s.end(), {P::MainCert, P::DriveChar, P::Condense});
        setSequence(std::move(s));
        showAgain(P::CertName);
    }
    if (pos_ + 1 >= sequence_.size()) return false;
    // furthest_ moves on only when stepping from the furthest page. After going back, stepping
    // forward again leaves it where it was.
    const bool furthest = tag(current()) == furthest_;
    moveTo(pos_ + 1);
    if (furthest) furthest_ = tag(current());
    return true;
}

// Going back is recorded in walked_ too, since moveTo appends each page shown.
void CreationWizard::back() {
    if (pos_ == 0) return;
    moveTo(pos_ - 1);
}

std::vector<std::pair<int, QString>> CreationWizard::summary(const std::function<QString(int)>& t,
                                                             const QStringList& algorithms,
                                                             const QStringList& formats,
                                                             const QStringList& letters,
                                                             const QStringList& startPrograms) const {
    const CreateRequest r = request();
    const WizardAnswers& a = answers_;
    auto item = [](const QStringList& l, int i) { return i >= 0 && i < l.size() ? l[i] : QString(); };
    std::vector<std::pair<int, QString>> rows;
    // The kind row uses text 0 for an ISO image, 1 for a portable one and 2 for a drive image.
    rows.push_back({3, t(r.iso ? 0 : r.portable ? 1 : 2)});
    if (r.iso) rows.push_back({4, QString(QLatin1Char(a.sourceLetter ? a.sourceLetter : '?')) + u':'});
    rows.push_back({5, r.imagePath});
    if (!r.iso) {
        static const char* kUnits[] = {"KB", "MB", "GB"};
        // kUnits is indexed by the SizeUnit value.
        rows.push_back({6, QString::number(a.sizeValue) + QLatin1String(kUnits[static_cast<int>(a.sizeUnit)])});
        // Format item 0 shows summary text 7 instead of a list item.
        rows.push_back({8, r.formatIndex == 0 ? t(7) : item(formats, r.formatIndex)});
        if (!a.label.isEmpty()) rows.push_back({9, a.label});
    }
    const bool encrypted = r.encryptionIndex != 0;
    rows.push_back({12, t(encrypted ? 11 : 10)});
    if (encrypted) {
        rows.push_back({13, item(algorithms, r.encryptionIndex)});
        // Portable images are always key-protected, so their protection rows are skipped.
        if (!r.portable) rows.push_back({16, t(r.keyProtection ? 15 : 14)});
        if (!r.portable && r.keyProtection) rows.push_back({17, r.keyFile});
        if (r.keyProtection) {
            rows.push_back({18, t(a.extraPassword ? 11 : 10)});
            rows.push_back({19, a.certName});
            rows.push_back({20, a.certificateCopy});
        }
    }
    // the letter as its list names it: "any" is the list's own first item, not a "no"
    if (a.driveLetterItem < letters.size()) rows.push_back({21, item(letters, a.driveLetterItem)});
    else rows.push_back({21, a.driveLetterItem >= 1 ? QString(QLatin1Char(char('C' + a.driveLetterItem))) + u':' : t(10)});
    // An empty start program shows the list's first item.
    rows.push_back({22, a.startProgram.isEmpty() && !startPrograms.isEmpty() ? startPrograms.front() : a.startProgram});
    // The auto-mount row is left out where request forces auto-mount off: key file protection on a
    // non-portable image.
    if (a.protection != WizardProtection::KeyFile || r.portable) rows.push_back({23, t(a.autoMountAtStart ? 11 : 10)});
    return rows;
}

CreateRequest CreationWizard::request() const {
    const WizardAnswers& a = answers_;
    CreateRequest r;
    r.imagePath = a.imageDest;
    r.iso = kind_ == WizardKind::Iso;
    r.portable = kind_ == WizardKind::Portable;
    r.cdDevice = a.sourceDevice;
    r.cdLetter = a.sourceLetter;
    // A portable image always takes strengthItem; otherwise no protection means item 0, no
    // encryption.
    r.encryptionIndex = a.protection == WizardProtection::None && !r.portable ? 0 : a.strengthItem;
    r.letterIndex = a.driveLetterItem;
    r.size = imageSize(a.sizeValue, a.sizeUnit);
    r.formatIndex = a.formatItem;
    r.label = a.label;
    r.keyProtection = r.portable || a.protection == WizardProtection::KeyFile;
    if (!r.keyProtection) r.password = Secret(std::string_view(a.password2));
    if (r.keyProtection && !r.portable) r.keyFile = a.keyFile;
    r.certificateName = a.certName;
    // the key file's extra password is the one typed on the password page
    if (r.keyProtection && a.extraPassword) r.extraPassword = Secret(std::string_view(a.confirm2));
    r.startProgram = a.startProgram;
    // A key-protected, non-portable image never auto-mounts at start, whatever the answer says.
    r.autoMountAtStart = a.autoMountAtStart && !(r.keyProtection && !r.portable);
    return r;
}

}  // namespace sablewarden::app
