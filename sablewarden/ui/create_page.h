// The drive-creation page (pAddDrives): its fields, the free space and proposed size, the
// completeness of the input, and the create action, which hands the input to the create
// road (app/creation_road.h) and polls the release of the new drive with FormatTimer.
// The page is the road's host: it reaches the main window's certificate, auto-mount and
// status functions through the callbacks it is given.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

#include "app/creation_road.h"
#include "ui/app_context.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QTimer;
class QWidget;

namespace sablewarden::ui {

class ClickLabel;

// The marks beside a password and its confirmation on the creation page and the wizard:
// the mismatch mark (the two differ or the password is empty) and the quality mark with
// its shape in the password's quality colour (a password is entered). A click on the
// quality mark explains the colour of its own shape; a click on the mismatch mark says
// what is wrong with its own password.
class PasswordMarks : public QObject {
    Q_OBJECT
public:
    // Finds or makes the marks (named warning, quality, shape) beside the confirmation;
    // their hints take their texts from texts.
    PasswordMarks(QLineEdit* password, QLineEdit* confirm, const char* warning, const char* quality,
                  const char* shape, const app::TextService& texts);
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

class CreatePage : public QObject, public app::CreationHost {
    Q_OBJECT
public:
    // What the page needs of the main window.
    struct Window {
        std::function<void(const QString&)> status;       // first panel of the status bar
        std::function<bool()> serviceRunning;
        std::function<bool(const QString&, const QString&, const QString&, std::span<const unsigned char>,
                           std::optional<std::string_view>, uint16_t)>
            createKeyCertificate;
        std::function<bool(const QString&)> removeKeyCertificate;
        std::function<QString()> lastCertificateFileName;
        std::function<void(const app::AutoMountEntry&)> addAutoMountEntry;  // adds and saves
        std::function<void()> showWindow;                 // brings the main window up
        std::function<void(bool)> setBusy;                // the shared create/mount busy flag
        std::function<void()> ended;                      // a creation ended (the wizard resets)
        // The certificate dialog (copy place and password, with the key file's extra
        // password when asked): the extra password on OK (empty when not asked),
        // nullopt when cancelled. Its fields stay until wipeCertificate.
        std::function<std::optional<app::Secret>(bool withKeyPassword)> askCertificate;
        std::function<void()> wipeCertificate;
        // Fills the certificate dialog with a copy's place and password given elsewhere.
        std::function<void(const QString& copyPath, std::string_view copyPassword)> fillCertificate;
    };

    // The certificate copy's place and password when they were asked before (the wizard).
    struct CertificateCopy {
        QString path;
        app::Secret password;
    };

    // page: the pAddDrives page with its widgets; createAction: aCreateDrive.
    CreatePage(AppContext& ctx, app::DiskLibrary& library, QWidget* page, QAction* createAction, Window window);
    ~CreatePage() override;

    // Fills the lists from the language (algorithms, file systems, KB/MB/GB, the CD
    // drives); again at every change of language.
    void loadTexts();
    // The create road's input from the fields.
    app::CreateRequest request() const;
    // The create action: runs the road; a drive image then waits in FormatTimer.
    void aCreateDriveExecute();
    // Runs the road with a request made elsewhere (the wizard), as the create action does.
    // A key-protected image first asks the certificate dialog for its copy's place and
    // password, and for the key file's extra password when askKeyPassword is set and the
    // request has none; Cancel there stops before anything is made. A copy given here was
    // asked before: the dialog then only takes it.
    void runRequest(app::CreateRequest request, bool askKeyPassword = false,
                    std::optional<CertificateCopy> copy = std::nullopt);
    bool UpdateCreateDriveAction();
    void eImageChange();
    void ResetCreatePage();
    // The save dialog for a new image's path (the page's and the wizard's button): the
    // extension follows the filter (".img", ".iso"); an existing file is refused.
    // Returns the path taken, empty when none.
    QString btnNewImageClick(bool forWizard);

    app::CreationRoad& road() { return *road_; }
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
    bool serviceRunning() override { return window_.serviceRunning && window_.serviceRunning(); }
    bool createKeyCertificate(const QString& fileName, const QString& imagePath, const QString& name,
                              std::span<const unsigned char> key, std::optional<std::string_view> extraPassword,
                              uint16_t kind) override;
    bool removeKeyCertificate(const QString& fileName) override;
    QString lastCertificateFileName() override {
        return window_.lastCertificateFileName ? window_.lastCertificateFileName() : QString();
    }
    void addAutoMountEntry(const app::AutoMountEntry& entry) override;
    void recordImageHistory(const QString& imagePath) override;
    std::filesystem::path deviceOf(char letter) override;
    void setStatus(const QString& text) override;
    bool askForDisc(char letter, const QString& device) override;

private:
    void FormatTimerTimer();
    void ePasswordChange();
    void roadEnded();
    template <class T>
    T* field(const char* name) const;

    AppContext& ctx_;
    app::DiskLibrary& library_;
    QPointer<QWidget> page_;
    QAction* createAction_;
    Window window_;
    std::unique_ptr<app::CreationRoad> road_;
    QTimer* formatTimer_ = nullptr;
    int64_t targetFreeBytes_ = 0;
    QLineEdit *eImage_ = nullptr, *ePassword_ = nullptr, *ePasswordConfirm_ = nullptr, *eKeyFile_ = nullptr,
              *eCertificateName_ = nullptr, *eLabel_ = nullptr;
    QSpinBox* eSize_ = nullptr;
    QLabel* pFreeSpace_ = nullptr;
    PasswordMarks* marks_ = nullptr;
    QComboBox* cbCDDrive_ = nullptr;
};

}  // namespace sablewarden::ui
