// The creation wizard (pWizardHome). WizardPageView builds and lays out its widgets: the
// choice panels, the pages of PageBox5 with their fields (each beside its label), and the
// navigation bar. CreationWizardPage gives them their work: the walk itself (which pages,
// when Forward is allowed, the request) is app::CreationWizard; this class shows its
// current page, copies the fields into its answers and hands the finished request to the
// creation page.
#pragma once

#include <QObject>
#include <functional>

#include "app/creation_wizard.h"
#include "app/prompter.h"
#include "app/text_service.h"
#include "ui/create_page.h"
#include "uikit/page_box.h"
#include "ui/main_form_captions.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QToolButton;
class QTreeWidget;
class QWidget;

namespace uikit {
class TGradientPanel;
class TShapePanel;
}  // namespace uikit

namespace sablewarden::ui {

// The wizard's widgets, made and laid out here; the captions of the named ones come from
// the main window's caption table by object name, the others' from the texts here.
class WizardPageView : public uikit::TPagePanel {
    Q_OBJECT
public:
    // The captions of the page's components (text id -> object name), set by the page
    // itself at its creation and at every change of language.
    static const std::vector<CaptionEntry>& captions();
    // benchmark: the speed test's action, for the button on the strength page.
    WizardPageView(const app::TextService& texts, QAction* benchmark, uikit::TPageBox* box);

    uikit::TGradientPanel* GradientPanel19;
    uikit::TPageBox* PageBox5;
    // the choice
    uikit::TPagePanel* pWizard;
    uikit::TShapePanel* ShapePanel1;
    uikit::TGradientPanel *pCreateISOImage, *pCreateISOImageHint, *pCreateDriveImage, *pCreateDriveImageHint,
        *pCreatePortableDrive, *pCreatePortableDriveHint, *pExitWizard, *pExitWizardHint, *pWizardHint;
    QCheckBox* cbAlwaysUseWizard;
    // the source drive of an ISO image
    uikit::TPagePanel* pCDImage;
    uikit::TShapePanel* ShapePanel2;
    uikit::TGradientPanel* pSourceCD;
    QLabel* Label27;
    QComboBox* cbSourceDrive;
    QLabel* lNoCdDrive;  // why the source page cannot go on: there is no drive
    // the image file
    uikit::TPagePanel* pDestination;
    uikit::TShapePanel* ShapePanel4;
    uikit::TGradientPanel* pImageDest;
    QLabel* Label31;
    QLineEdit* eImageDest;
    QPushButton* btnSelectImage;
    // the size
    uikit::TPagePanel* pVolumeSize;
    uikit::TShapePanel* ShapePanel5;
    uikit::TGradientPanel* pImageSize;
    QLabel* Label29;
    QSpinBox* eSize2;
    QLabel* lFreeSpace2;  // "Free space:"
    QLabel* pFreeSpace2;  // the free space of the image's folder, which limits the size
    QComboBox* cbSize2;
    // the file system and label
    uikit::TPagePanel* pVolumeFormat;
    uikit::TShapePanel* ShapePanel7;
    uikit::TGradientPanel* pDriveFormat;
    QLabel* Label33;
    QComboBox* cbFormat2;
    QLabel* Label42;
    QLineEdit* eLabel2;
    // the kind of key
    uikit::TPagePanel* pEncryption;
    uikit::TShapePanel* ShapePanel8;
    uikit::TGradientPanel *pKeyType, *pPasswordHint, *pKeyFileHint, *pNoEncryptHint;
    QRadioButton *prbPassword, *prbKeyFile, *prbNoEncrypt;
    // the strength
    uikit::TPagePanel* pEncryptType;
    uikit::TShapePanel* ShapePanel9;
    uikit::TGradientPanel *pEncryptStrength, *pEncTypeLowHint, *pEncTypeNormHint, *pEncTypeHiHint;
    QRadioButton *prbEncTypeLow, *prbEncTypeNorm, *prbEncTypeHi;
    QToolButton* btnBenchmark2;
    // the image's password (or the key file's extra password)
    uikit::TPagePanel* pPasswordEntry;
    uikit::TShapePanel* ShapePanel10;
    uikit::TGradientPanel* pPasswordEntryHint;
    QLabel* Label38;
    QLineEdit* ePassword2;
    QLabel* Label34;
    QLineEdit* ePasswordConfirm2;
    PasswordMarkWidgets marks2;  // iWarning2, iShortWarning2, pShortWarning2
    // the key file
    uikit::TPagePanel* pKeyFile;
    uikit::TShapePanel* ShapePanel11;
    uikit::TGradientPanel* pSaveKey;
    QLabel* Label44;
    QLineEdit* eKeyFile1;
    QPushButton* btnSelectKey1;
    // the certificate's name
    uikit::TPagePanel* pCertName;
    uikit::TShapePanel* ShapePanel12;
    uikit::TGradientPanel* pCreateCert;
    QLabel* Label52;
    QLineEdit* eCertName;
    QCheckBox* cbExtraPassword1;
    // the certificate's copy and its password
    uikit::TPagePanel* pMainCert;
    uikit::TShapePanel* ShapePanel13;
    uikit::TGradientPanel* pCreateMainCert;
    QLabel* Label48;
    QLineEdit* eCertificateCopy;
    QPushButton* btnSaveCertificate;
    QLabel* Label53;
    QLineEdit* ePassword3;
    QLabel* Label47;
    QLineEdit* ePasswordConfirm3;
    PasswordMarkWidgets marks3;  // iWarning3, iShortWarning3, pShortWarning3
    // the drive letter, start program and mounting at start
    uikit::TPagePanel* pDriveChar;
    uikit::TShapePanel* ShapePanel14;
    uikit::TGradientPanel* pDriveLinks;
    QLabel* Label51;
    QComboBox* cbDriveLetter2;
    QLabel* lStartFile;
    QComboBox* cbStartFile;
    QPushButton* btnSelectFile;
    QCheckBox* cbAutomount1;
    // the summary
    uikit::TPagePanel* pCondense;
    uikit::TShapePanel* ShapePanel15;
    uikit::TGradientPanel *pCondenseTop, *pCondenseBottom;
    QLabel* Label55;
    QTreeWidget* lvCondense;
    QLabel* Label54;
    // the reading of a disc
    uikit::TPagePanel* pCreateCD;
    uikit::TShapePanel* ShapePanel16;
    QLabel* lProgress2;
    QProgressBar* QProgressBar1;
    // the navigation bar
    QWidget* pNavigation;
    QPushButton *btnWizBack, *btnWizForward, *btnWizReady, *btnWizCancel;

private:
    const app::TextService& texts_;
};

class CreationWizardPage : public QObject {
    Q_OBJECT
public:
    // appsFolder: the program's "Apps/" folder, where the start programs' launchers go.
    CreationWizardPage(WizardPageView& view, CreatePage& createPage, app::Prompter& prompter,
                       const app::TextService& texts, QString appsFolder);

    app::CreationWizard& model() { return model_; }
    void choose(app::WizardKind kind);
    void btnWizForwardClick();
    void btnWizBackClick();
    // Cancel: the walk starts anew at its first page, with no answers kept in the fields.
    void btnWizCancelClick();
    // The walk from its first page (the window opens the wizard, a creation ended).
    void startAnew() { btnWizCancelClick(); }
    void btnWizReadyClick();
    // Shows the model's page, the navigation bar and the state of Forward.
    void showCurrent();
    // The start-program button: a launcher for the chosen program in "Apps/", the lists
    // of start programs refilled and the new one chosen.
    void btnSelectFileClick();
    // The certificate copy's button: the save dialog, the ".swc" extension; an existing
    // file is refused.
    void btnSaveCertificateClick();

    // "Always use the wizard" (kept in "Preferences.prf").
    bool alwaysUseWizard() const;
    void setAlwaysUseWizard(bool on);
    // The reading of a disc: the disc page with its progress instead of the navigation,
    // then the progress and the time left.
    void showDiscReading();
    void showDiscProgress(int percent, const QString& timeLeft);

signals:
    // The user leaves the wizard for the creation page.
    void exitRequested();

private:
    // The drive letters as the creation page has them (entries and choice), and the start
    // programs; again at every change of language.
    void fillLists();
    void FillStartPrograms();
    void readFields();
    // The destination page's question, with the portable image's note for that kind.
    void showDestinationHeader();
    void showFreeSpace();

    WizardPageView& view_;
    CreatePage& createPage_;
    app::Prompter& prompter_;
    QString text_(int id) const { return texts_.text(id); }

    const app::TextService& texts_;
    QString appsFolder_;
    app::CreationWizard model_;
    bool updating_ = false;
    bool certNameEdited_ = false;  // the user wrote the certificate's name in this walk
};

}  // namespace sablewarden::ui
