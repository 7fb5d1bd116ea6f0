// Flingseal's only window: the progress of one run over the dropped files. Created with
// the arguments; at creation it builds InternalKey, reads its texts and its profile; when
// first shown it starts the run, or, when the profile is not usable, says why and closes. A
// target folder of the profile that cannot be made is reported, and nothing is done. At
// the end of the run it shows the summary, writes "LogFile.txt" when something failed, and
// closes. Closing the window always ends the program.
#pragma once

#include <QWidget>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/crypt_marker.h"
#include "common/drop_run.h"
#include "common/settings_files.h"
#include "platform/shell_opener.h"
#include "uikit/crypt_window.h"

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;

namespace flingseal {

class TPasswordDlg;

// Runs the plain drop run on its own thread; every report reaches the window queued, the
// password question blocks the worker until the window has its answer.
class TEnDecryptThread
    : public uikit::TRunThread<common::DropRun, common::DropRunObserver, common::DropRunReport> {
public:
    using TRunThread::TRunThread;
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

    QLabel* pFile() const { return parts_.pFile; }
    QLabel* pEncStatus() const { return pEncStatus_; }
    QLabel* pDecStatus() const { return pDecStatus_; }
    QProgressBar* progressBar() const { return parts_.progressBar; }

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    friend class DropObserver;
    void FormCreate();
    void ReadProfile();
    void StartWork();
    void btnCancelClick();
    void OnWorkDone();
    // The summary of a run with failures: the log is saved and offered; when it cannot be
    // saved, the box says so and lists the failures itself. True when the log has been
    // handed to a program to show it: the program then ends once that program's outcome
    // is known (where none shows it, the user is told so first).
    bool ShowSummary(const QString& summary, const std::vector<std::string>& log);
    common::TextLookup textLookup() const;
    // Closes the window; the program then ends with the exit code.
    void closeAndEnd(int exitCode);
    std::optional<core::SecureString> AskPassword();

    std::filesystem::path programFolder_;
    std::vector<std::string> arguments_;
    bool noLanguage_ = false;
    uint16_t languageId_ = 0;
    std::map<int, std::string> texts_;
    common::CryptMarker marker_;
    common::TFlingsealProfile profile_;
    bool profileUsable_ = false;
    // Why the profile cannot be used: the text id of the message (a profile that cannot be
    // read or is incomplete unless another reason was found).
    int profileProblem_ = common::drop_text::kProfileUnreadable;
    std::unique_ptr<TEnDecryptThread> worker_;
    bool started_ = false;
    bool ending_ = false;
    bool asking_ = false;    // the close question is open
    bool workDone_ = false;  // the worker has finished its run
    int exitCode_ = 0;
    int total_ = 0;
    QString closeQuestion_;
    TPasswordDlg* passwordDlg_ = nullptr;
    platform::QtShellOpener opener_;

    uikit::CryptWindowParts parts_;
    QFrame* bevel1_ = nullptr;
    QLabel* pEncStatus_ = nullptr;
    QLabel* pDecStatus_ = nullptr;
};

// The program block: no arguments ends at once (no window, exit code 0); otherwise the
// window runs. Returns the exit code.
int FlingsealMain(int argc, char** argv);

}  // namespace flingseal
