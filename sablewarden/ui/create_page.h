// The drive-creation page (pAddDrives). CreatePageView builds and lays out its widgets:
// the image group (path, ISO from a CD, portable image), the drive group (algorithm,
// letter, size and free space, file system, label, start program), the protection group
// (password or key file, each with its own fields) and the page's buttons. CreatePage
// gives them their work: the free space and proposed size, the completeness of the input,
// and the create action, which hands the input to the create road (app/creation_road.h)
// and polls the release of the new drive with FormatTimer. CreatePage is the road's host:
// it reaches the certificates and the auto-mount list through the services, asks the
// certificate dialog itself, and tells the main window by its signals what the frame
// shows (the status, the busy state, a new image, the end of a creation).
#pragma once

#include <QLocale>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

#include "app/create_model.h"
#include "app/creation_road.h"
#include "app/services.h"
#include "ui/app_context.h"
#include "uikit/page_box.h"
#include "ui/main_form_captions.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTimer;
class QToolButton;
class QPushButton;
class QWidget;

namespace uikit {
class TGradientPanel;
class TShapePanel;
}  // namespace uikit

namespace sablewarden::ui {

class ClickLabel;
class TCertificateDlg;

// The marks' widgets: the mismatch mark, the quality mark and the square in the
// password's quality colour.
struct PasswordMarkWidgets {
    ClickLabel* warning = nullptr;
    ClickLabel* quality = nullptr;
    QLabel* shape = nullptr;
    // The quality mark with its square, and the mismatch mark, each in a box of its own to
    // stand beside the password and its confirmation; hidden marks keep their place.
    QWidget* qualityBox = nullptr;
    QWidget* warningBox = nullptr;
};
PasswordMarkWidgets makePasswordMarks(QWidget* parent, const char* warning, const char* quality, const char* shape);

// The marks beside a password and its confirmation on the creation page and the wizard:
// the mismatch mark (the two differ or the password is empty) and the quality mark with
// its shape in the password's quality colour (a password is entered). A click on the
// quality mark explains the colour of its own shape; a click on the mismatch mark says
// what is wrong with its own password.
class PasswordMarks : public QObject {
    Q_OBJECT
public:
    // Drives the marks made beside the password and its confirmation; their hints take
    // their texts from texts.
    PasswordMarks(QLineEdit* password, QLineEdit* confirm, const PasswordMarkWidgets& marks,
                  const app::TextService& texts);
    // Shows the marks for the current texts; `bad` adds other reasons for the mismatch mark
    // and `active` false hides it (no password wanted). Returns whether it shows.
    bool update(bool active = true, bool bad = false);
    uint32_t colour() const { return colour_; }
    ClickLabel* warning() const { return warning_; }
    ClickLabel* quality() const { return quality_; }
    QLabel* shape() const { return shape_; }

private:
    QLineEdit* password_;
    QLineEdit* confirm_;
    const app::TextService& texts_;
    ClickLabel* warning_;
    ClickLabel* quality_;
    QLabel* shape_;
    uint32_t colour_ = 0;
};

// The page's widgets, made and laid out here; the captions of the named ones come from
// the main window's caption table by object name, the others' from the texts here.
class CreatePageView : public uikit::TPagePanel {
    Q_OBJECT
public:
    // The captions of the page's components (text id -> object name), set by the page
    // itself at its creation and at every change of language.
    static const std::vector<CaptionEntry>& captions();
    struct Actions {
        QAction* createDrive = nullptr;
        QAction* benchmark = nullptr;
    };
    CreatePageView(const app::TextService& texts, const Actions& actions, uikit::TPageBox* box);

    uikit::TGradientPanel* GradientPanel1;
    // image
    uikit::TShapePanel* spImage;
    QLabel* Label2;   // "Image file:"
    QLabel* Label25;  // "Target:", in its place while an ISO image is read from a CD
    QLineEdit* eImage;
    QPushButton* btnNewImage;
    QCheckBox* cbCreateISOImage;
    QLabel* Label24;  // "Source:"
    QComboBox* cbCDDrive;
    QCheckBox* cbAutoMount;
    // drive
    uikit::TShapePanel* spDrive;
    QLabel* Label10;
    QComboBox* cbEncryption;
    QLabel* Label5;
    QComboBox* cbDriveLetter;
    QWidget* pVolume;  // size, free space, file system and label
    QLabel* Label6;
    QSpinBox* eSize;
    QComboBox* cbSize;
    QLabel* Label20;
    QLabel* pFreeSpace;
    QLabel* lFormat;
    QComboBox* cbFormat;
    QLabel* lLabel;
    QLineEdit* eLabel;
    QLabel* Label4;
    QComboBox* cbStartFile;
    // protection: a password, or a key file with its certificate
    uikit::TShapePanel* spPassword;
    QRadioButton* rbPassword;
    QRadioButton* rbKey;
    QStackedWidget* PageBox3;
    QWidget* pPasswordCrypt;
    QLabel* Label9;
    QLineEdit* ePassword;
    QLabel* Label7;
    QLineEdit* ePasswordConfirm;
    PasswordMarkWidgets marks;  // iWarning, iShortWarning1, pShortWarning1
    QWidget* pKeyCrypt;
    QLabel* Label8;
    QLineEdit* eKeyFile;
    QPushButton* btnSelectKey;
    QLabel* lCertificateName;
    QLineEdit* eCertificateName;
    QCheckBox* cbExtraPassword;
    QPushButton* btnCreateCertificate;
    QLabel* lKeyFileUse;  // how a key file is used
    // details
    uikit::TShapePanel* spDetails;
    QLabel* Label23;
    QPushButton* btnWizard;
    QToolButton* btnCreateDrive;
    QToolButton* btnBenchmark1;
    QLabel* lCreateHint;  // why the create button is off, when the reason is not in sight

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void alignLabelColumns();
    const app::TextService& texts_;
};

class CreatePage : public QObject, public app::CreationHost {
    Q_OBJECT
public:
    // The certificate copy's place and password when they were asked before (the wizard).
    struct CertificateCopy {
        QString path;
        app::Secret password;
    };

    // view: the page's widgets; actions: aCreateDrive and aBenchmark. The disk library is
    // the services' (loaded).
    CreatePage(AppContext& ctx, const app::Services& services, CreatePageView& view, CreatePageView::Actions actions);
    ~CreatePage() override;

    // Fills the lists from the language (algorithms, file systems, KB/MB/GB, the drive
    // letters, the start programs, the CD drives); again at every change of language.
    void loadTexts();
    // The start programs: the language's fixed entries and the programs in "Apps/"; the
    // selection stays where it can.
    void FillStartPrograms();
    // Without the system's formatters there is no file-system and label choice.
    void setFormattersAvailable(bool available);
    // The certificate dialog of the key file's certificate (its copy's place and password).
    TCertificateDlg* certificateDialog();
    // The create road's input from the fields.
    app::CreateRequest request() const;
    // The create action: runs the road; a drive image then waits in FormatTimer.
    void aCreateDriveExecute();
    // Runs the road with a request made elsewhere (the wizard), as the create action does.
    // A key-protected image first asks the certificate dialog for its copy's place and
    // password, and for the key file's extra password when askKeyPassword is set and the
    // request has none; Cancel there stops before anything is made. A copy given here was
    // asked before: the dialog then only takes it.
    // certificateAsked: the dialog was completed before (the certificate button) and holds
    // the copy's place and password; nothing is asked then.
    // False when nothing was made and what the user typed stays for correction: the input
    // was refused, or a question was answered No or Cancel.
    bool runRequest(app::CreateRequest request, bool askKeyPassword = false,
                    std::optional<CertificateCopy> copy = std::nullopt, bool certificateAsked = false);
    bool UpdateCreateDriveAction();
    // The certificate name proposed for an image (its file name and " Certificate").
    static QString certificateNameFor(const QString& imagePath);
    // The free space as the page shows it beside its label: the size and the folder asked.
    static QString freeSpaceText(const app::FreeSpace& space, const QString& unknown, const QLocale& locale);
    void eImageChange();
    void ResetCreatePage();
    // The save dialog for a new image's path (the page's and the wizard's button): the
    // extension follows the filter (".img", ".iso"); an existing file is refused.
    // Returns the path taken, empty when none; the page's own button puts it into eImage,
    // the wizard into its own field.
    QString btnNewImageClick(bool forWizard);
    // The save dialog for the key file's path (the page's and the wizard's button): the
    // key-file filter gives the ".swk" extension. The path goes into eKeyFile and is
    // returned; empty when none.
    QString btnSelectKeyClick();
    // The certificate button: the certificate hint, then the certificate dialog (the copy's
    // place and password, and the key file's extra password when its box is ticked). On OK
    // the key is ready and a key-protected image can be created.
    void btnCreateCertificateClick();
    // The key file or the certificate's name changed: the certificate must be made again.
    void KeyEditChange();
    // The user ticked or cleared the extra-password box.
    void cbExtraPasswordMouseUp();
    bool keyReady() const { return keyReady_; }
    CreatePageView& view() const { return view_; }
    // The page's reactions to its choices: the protection group only with an algorithm,
    // the label only with a file system, the fields of the chosen protection, the disc
    // source instead of size and file system, and a portable image's forced key.
    void cbEncryptionChange();
    void cbFormatChange();
    void CryptSelectClick();
    void cbCreateISOImageMouseUp();
    void cbAutoMountMouseUp();
    // Lists the CD/DVD drives, keeping the chosen one where it still exists.
    void ListCdDrives();
    // The kinds of the key hint window: before the key file's save dialog, before the
    // certificate dialog, and on portable images.
    enum class KeyHint { KeyFile = 0, Certificate = 1, AutoMount = 2 };

    app::CreationRoad& road() { return *road_; }
    // Whether the image being made is read from a disc (its progress is the disc's).
    bool readingDisc() const;
    // Whether a disc is in a CD drive's device, asked by the CD prompt a few times per
    // second (the platform's query; a test sets its own).
    std::function<bool(const std::filesystem::path&)> mediaPresent;
    QTimer* formatTimer() const { return formatTimer_; }
    int64_t targetFreeBytes() const { return targetFreeBytes_; }
    // After this many busy release attempts (two seconds each) the window offers to stop.
    static constexpr int kAttemptsBeforeOffer = 3;

    // CreationHost
    app::Prompter& prompter() override;
    QString text(int id) override { return ctx_.texts.text(id); }
    bool serviceRunning() override { return services_.program->driverRunning; }
    bool CreateKeyCertificate(const QString& fileName, const QString& imagePath, const QString& name,
                              std::span<const unsigned char> key, std::optional<std::string_view> extraPassword,
                              uint16_t kind) override;
    bool removeKeyCertificate(const QString& fileName) override;
    QString lastCertificateFileName() override;
    void AddAutoMountEntry(const app::AutoMountEntry& entry) override;
    void recordImageHistory(const QString& imagePath) override;
    std::filesystem::path deviceOf(char letter) override;
    void setStatus(const QString& text) override;
    bool askForDisc(char letter, const QString& device) override;
    void showWindow(bool shown) override;

signals:
    // The first panel of the status bar.
    void statusChanged(const QString& text);
    // A creation needs the main window seen (a question, the end of a creation).
    void windowWanted();
    // A drive image is being made: the main window steps aside until windowWanted.
    void windowNotWanted();
    // A creation started or ended: nothing may mount, unmount or create meanwhile.
    void busyChanged(bool busy);
    // A creation ended (the wizard starts again).
    void ended();
    // A new image was made: the drives page offers it.
    void imageMade(const QString& imagePath);
    // The user asked for the wizard (its button).
    void wizardWanted();

private:
    void FormatTimerTimer();
    void ePasswordChange();
    void roadEnded();
    void setBusy(bool busy);
    // Shows the key hint window of a kind unless the user turned it off, and keeps the
    // answer.
    void keyHint(KeyHint kind);
    // The certificate dialog (copy place and password, with the key file's extra password
    // when asked): the extra password on OK (empty when not asked), nullopt when
    // cancelled. Its fields stay until wipeCertificate.
    std::optional<app::Secret> askCertificate(bool withKeyPassword);
    void wipeCertificate();
    void fillLetters();
    // The road stopped before making anything: the page is usable again as it was.
    void roadDeclined();

    AppContext& ctx_;
    app::Services services_;
    app::DiskLibrary& library_;
    CreatePageView& view_;
    CreatePageView::Actions actions_;
    TCertificateDlg* certificateDlg_ = nullptr;
    std::unique_ptr<app::CreationRoad> road_;
    QTimer* formatTimer_ = nullptr;
    int64_t targetFreeBytes_ = 0;
    bool certificateNameEdited_ = false;  // the user wrote the certificate's name
    // The certificate dialog was completed for the key file and name now in the fields
    // (its copy place and password wait in the dialog); with the key file's extra password
    // when the box was ticked.
    bool keyReady_ = false;
    std::optional<app::Secret> readyExtraPassword_;
    PasswordMarks* marks_ = nullptr;
};

}  // namespace sablewarden::ui
