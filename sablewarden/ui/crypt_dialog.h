// The encryption window of the main program: runs one file-encryption run on a worker
// thread and shows its progress; cancelling stops the run between files. When it closes
// after a run it saves "LogFile.txt" and reports the result (runFinished, the message the
// file page receives).
#pragma once

#include <QDialog>
#include <QMetaType>
#include <memory>
#include <optional>
#include <vector>

#include "app/secret.h"

#include "common/crypt_marker.h"
#include "common/crypt_run.h"
#include "uikit/crypt_window.h"

namespace sablewarden::app {
class TextService;
}

class QLabel;
class QProgressBar;
class QPushButton;

namespace sablewarden::ui {

struct AppContext;

// Runs the plain run core on its own thread; every report reaches the window queued.
class TCryptThread : public uikit::TRunThread<common::CryptRun, common::CryptRunObserver, common::CryptRunReport> {
public:
    using TRunThread::TRunThread;
    virtual common::RunKind kind() const = 0;
};

class TEncryptThread final : public TCryptThread {
public:
    using TCryptThread::TCryptThread;
    common::RunKind kind() const override { return common::RunKind::Encrypt; }
};

class TDecryptThread final : public TCryptThread {
public:
    using TCryptThread::TCryptThread;
    common::RunKind kind() const override { return common::RunKind::Decrypt; }
};

class TCryptDlg : public QDialog {
    Q_OBJECT
public:
    // ctx: the texts, the program folder (for "LogFile.txt") and InternalKey, which keys the
    // marker once and is then wiped from the program's cache.
    explicit TCryptDlg(AppContext& ctx, QWidget* parent = nullptr);
    ~TCryptDlg() override;

    // Whether the marker could be prepared (InternalKey was available at creation).
    bool prepared() const { return marker_.ready(); }

    // Starts a run over the entries with the password and the options (their target
    // folder empty: beside the sources). Marking applies to an encryption only (a
    // decryption always takes the ".sxx" name off), the password check to a decryption
    // only. Returns false when no run was started (a run exists, or the marker is
    // missing); a target folder that cannot be created ends the run at once with every
    // entry reported.
    bool Execute(const app::Secret& password, common::CryptRunOptions options, std::vector<common::CryptEntry> entries);
    // The kind of the run that goes on; none while no worker exists.
    std::optional<common::RunKind> RunningKind() const;
    // Sets the captions in the language in use (again at every change of language).
    void LoadResources();

    // The last run's report (entries not done, log) after runFinished.
    const common::CryptRunReport& lastReport() const { return lastReport_; }
    QLabel* pFile() const { return parts_.pFile; }
    QLabel* pStatus() const { return pStatus_; }
    QProgressBar* progressBar() const { return parts_.progressBar; }
    QPushButton* btnCancel() const { return parts_.btnCancel; }

signals:
    // For the file page: the bar over the entry's row, the entry's percent, its removal.
    void entryPrepared(int index);
    void entryProgress(int percent);
    void wipeStarted();
    void wipeEnded();
    void entryRemoved(int index);
    // An entry is done with, removed or failed (after entryRemoved when it was removed).
    void entryFinished(int index);
    // The end of a run: its kind, the entries not done and whether it was cancelled.
    void runFinished(const common::RunOutcome& outcome);

protected:
    void closeEvent(QCloseEvent* e) override;
    // The escape key: during a run it asks like closing does, instead of hiding the window.
    void reject() override;

private:
    friend class QueuedObserver;
    void btnCancelClick();
    void askToCancel();
    void workerFinished();
    void FormClose();

    common::CryptMarker marker_;
    bool cancelled_ = false;
    int total_ = 0;
    int done_ = 0;
    std::optional<common::RunKind> kind_;  // of the run that is shown
    const app::TextService& texts_;
    QString programFolder_;
    std::unique_ptr<TCryptThread> worker_;
    common::CryptRunReport lastReport_;
    bool closing_ = false;

    uikit::CryptWindowParts parts_;
    QLabel* pStatus_ = nullptr;
};

// The end of a run as the main window reports it: an error box with Yes and No when
// entries were left and the run was not cancelled; Yes opens the log. Returns whether a
// box was shown.
bool ShowRunReport(const app::TextService& texts, const common::RunOutcome& outcome, const QString& programFolder);

}  // namespace sablewarden::ui

Q_DECLARE_METATYPE(common::RunOutcome)
