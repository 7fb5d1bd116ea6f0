// Flingseal's only window: the progress of one run over the dropped files. Created with
// the arguments; at creation it builds InternalKey, reads its texts and its profile; when
// first shown it starts the run, or closes at once when the profile is not usable. At the
// end of the run it shows the summary, writes "LogFile.txt" when something failed, and
// closes, which ends the program.
#pragma once

#include <QThread>
#include <QWidget>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/crypt_cipher.h"
#include "common/crypt_format.h"
#include "common/drop_run.h"
#include "common/settings_files.h"

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;

namespace uikit {
class TGradientPanel;
class TShadowLabel;
}  // namespace uikit

namespace flingseal {

class TCryptDlg;
class TPasswordDlg;

// Runs the plain drop run on its own thread; every report reaches the window queued, the
// password question blocks the worker until the window has its answer.
class TEnDecryptThread : public QThread {
    Q_OBJECT
public:
    TEnDecryptThread(TCryptDlg* window, std::unique_ptr<common::DropRun> run, std::vector<common::CryptEntry> items);
    ~TEnDecryptThread() override;
    void requestCancel() { run_->cancel(); }
    bool cancelRequested() const { return run_->cancelRequested(); }
    const common::DropRunReport& report() const { return report_; }

protected:
    void run() override;

private:
    TCryptDlg* window_;
    std::unique_ptr<common::DropRun> run_;
    std::vector<common::CryptEntry> items_;
    common::DropRunReport report_;
};

class TCryptDlg : public QWidget {
    Q_OBJECT
public:
    TCryptDlg(std::filesystem::path programFolder, std::vector<std::string> arguments, QWidget* parent = nullptr);
    ~TCryptDlg() override;

    // No language file was found: the program must end.
    bool noLanguage() const { return noLanguage_; }
    bool profileUsable() const { return profileUsable_; }
    QString text(int id) const;

    QLabel* pFile() const { return pFile_; }
    QLabel* pEncStatus() const { return pEncStatus_; }
    QLabel* pDecStatus() const { return pDecStatus_; }
    QProgressBar* progressBar() const { return progressBar_; }

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    friend class DropObserver;
    friend class TEnDecryptThread;
    void FormCreate();
    void ReadProfile();
    void StartWork();
    void btnCancelClick();
    void OnWorkDone();
    void closeAndEnd();
    std::optional<core::SecureString> AskPassword();

    std::filesystem::path programFolder_;
    std::vector<std::string> arguments_;
    bool noLanguage_ = false;
    uint16_t languageId_ = 0;
    std::map<int, std::string> texts_;
    std::unique_ptr<common::CryptCipher> marker_;
    common::TrailerTemplate trailerTemplate_;
    bool prepared_ = false;
    common::TFlingsealProfile profile_;
    bool profileUsable_ = false;
    std::unique_ptr<TEnDecryptThread> worker_;
    bool started_ = false;
    bool ending_ = false;
    int total_ = 0;
    QString closeQuestion_;
    TPasswordDlg* passwordDlg_ = nullptr;

    uikit::TGradientPanel* pLogo_ = nullptr;
    QLabel* image1_ = nullptr;
    QLabel* iEnCrypt_ = nullptr;
    QLabel* iDecrypt_ = nullptr;
    uikit::TShadowLabel* shadowLabel1_ = nullptr;
    uikit::TShadowLabel* shadowLabel2_ = nullptr;
    uikit::TShadowLabel* shadowLabel4_ = nullptr;
    QFrame* bevel1_ = nullptr;
    QLabel* pFile_ = nullptr;
    QLabel* pEncStatus_ = nullptr;
    QLabel* pDecStatus_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QPushButton* btnCancel_ = nullptr;
};

// The program block: no arguments ends at once (no window, exit code 0); otherwise the
// window runs. Returns the exit code.
int FlingsealMain(int argc, char** argv);

}  // namespace flingseal
