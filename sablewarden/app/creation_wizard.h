// The creation wizard's walk without windows: which pages the answers need and in what
// order, when Forward is allowed, how going back and forward again retraces the pages,
// and the creation request that the answers make (the same one the creation page makes
// from the same input). The wizard's window only shows the current page and its fields.
#pragma once

#include "core/wipe.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "app/create_model.h"
#include "app/creation_road.h"

namespace sablewarden::app {

// The wizard's pages by their tags.
enum class WizardPage : int {
    Choice = 0,        // pWizard
    CdImage = 1,       // pCDImage
    Destination = 2,   // pDestination
    Encryption = 3,    // pEncryption
    EncryptType = 4,   // pEncryptType
    PasswordEntry = 5, // pPasswordEntry
    VolumeSize = 6,    // pVolumeSize
    VolumeFormat = 7,  // pVolumeFormat
    CertName = 8,      // pCertName
    Condense = 9,      // pCondense
    KeyFile = 10,      // pKeyFile
    MainCert = 11,     // pMainCert
    DriveChar = 12,    // pDriveChar
};
const char* wizardPageName(WizardPage page);

enum class WizardKind : int { None = -1, Iso = 0, Drive = 1, Portable = 2 };
enum class WizardProtection { Password, KeyFile, None };

// What the user entered on the wizard's pages.
struct WizardAnswers {
    int sourceDrive = -1;            // item of the CD list
    QString sourceDevice;            // its device
    char sourceLetter = 0;
    QString imageDest;
    WizardProtection protection = WizardProtection::Password;
    int strengthItem = 4;            // algorithm item: 2 AES-128, 3 AES-192, 4 AES-256
    core::SecureString password2, confirm2;  // overwritten when the answers go
    int64_t sizeValue = 10;
    SizeUnit sizeUnit = SizeUnit::MB;
    int formatItem = 3;
    QString label;
    QString certName;
    bool extraPassword = false;
    QString keyFile;
    core::SecureString password3, confirm3;
    QString certificateCopy;
    int driveLetterItem = 0;
    QString startProgram;
    bool autoMountAtStart = false;
};

class CreationWizard {
public:
    // Starts a walk of this kind (the choice page's panels): reset, sequence, one page on.
    void choose(WizardKind kind);
    // Forward from the current page; false when the page does not allow it (and the
    // reason when it is a file that exists already: 165).
    bool forward();
    void back();
    // Back to the choice page with a cleared sequence.
    void cancel();

    WizardPage current() const;
    WizardKind kind() const { return kind_; }
    const std::vector<WizardPage>& sequence() const { return sequence_; }
    // The pages shown so far, in order (for tests of the walk).
    const std::vector<WizardPage>& walked() const { return walked_; }
    bool forwardEnabled() const;
    bool onSummary() const { return current() == WizardPage::Condense; }
    // Text id of the last refusal of Forward (165 file exists, 3400 a volume label that does
    // not suit the file system), 0 when none.
    int refusal() const { return refusal_; }
    // The file that exists when Forward was refused for it (165), else empty.
    QString refusedFile() const { return refusedFile_; }

    WizardAnswers& answers() { return answers_; }
    const WizardAnswers& answers() const { return answers_; }
    // The size of the size page preselects the format: up to 2 GiB FAT, up to 32 GiB
    // FAT32, above NTFS.
    void sizeChanged();

    // The creation request of the answers.
    CreateRequest request() const;
    // The rows of the summary page, in order: (index of the label's summary text, value).
    // summaryText(i) is the i-th text of the wizard table (values such as "yes" are
    // texts of it too); the list items are those of the algorithm and format lists, and of
    // the drive-letter and start-program lists: the chosen item is shown as the list shows
    // it ("automatic" for any letter, "none" for no start program).
    std::vector<std::pair<int, QString>> summary(const std::function<QString(int)>& summaryText,
                                                 const QStringList& algorithmItems,
                                                 const QStringList& formatItems,
                                                 const QStringList& letterItems = {},
                                                 const QStringList& startProgramItems = {}) const;

private:
    void setSequence(std::vector<WizardPage> pages);
    void moveTo(size_t index);

    WizardKind kind_ = WizardKind::None;
    std::vector<WizardPage> sequence_{WizardPage::Choice};
    size_t pos_ = 0;
    int furthest_ = -1;
    std::vector<WizardPage> walked_;
    WizardAnswers answers_;
    int refusal_ = 0;
    QString refusedFile_;
};

}  // namespace sablewarden::app
