// The encryption window of the main program: runs one file-encryption run on a worker
// thread and shows its progress; cancelling stops the run between files. When it closes
// after a run it saves "LogFile.txt" and reports the result (runFinished, the message the
// file page receives).
#pragma once

#include <QDialog>
#include <memory>
#include <vector>

#include "common/crypt_marker.h"
#include "common/crypt_run.h"
#include "uikit/crypt_window.h"

namespace sablewarden::app {
class TextService;
}
namespace sablewarden::ui {
struct AppContext;
}

class QLabel;
class QProgressBar;
class QPushButton;

namespace sablewarden {

// Runs the plain run core on its own thread; every report reaches the window queued.
class TCryptThread : public uikit::TRunThread<common::CryptRun, common::CryptRunObserver, common::CryptRunReport> {
public:
    using TRunThread::TRunThread;
    // 1 encryption, 2 decryption.
    virtual int Kind() const = 0;
};

class TEncryptThread final : public TCryptThread {
public:
    using TCryptThread::TCryptThread;
    int Kind() const override { return 1; }
};

class TDecryptThread final : public TCryptThread {
public:
    using TCryptThread::TCryptThread;
    int Kind() const override { return 2; }
};

class TCryptDlg : public QDialog {
    Q_OBJECT
public:
    // ctx: the texts, the program folder (for "LogFile.txt") and InternalKey, which keys the
    // marker once and is then wiped from the program's cache.
    explicit TCryptDlg(ui::AppContext& ctx, QWidget* parent = nullptr);
    ~TCryptDlg() override;

    // Whether the marker could be prepared (InternalKey was available at creation).
    bool prepared() const { return marker_.ready(); }

    // Starts a run. folder: the target folder (empty: beside the sources). Returns false
    // when no run was started (a run exists, or the marker is missing); a target folder
    // that cannot be created ends the run at once with every entry reported.
    bool Execute(const QString& password, bool encrypt, bool deleteOriginal, bool mark,
                 bool checkPassword, std::vector<common::CryptEntry> entries, const QString& folder);
    // 0 no worker, 1 encryption, 2 decryption.
    int RunningKind() const;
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
    // The end of a run: entries not done; cancelled flag << 16 | 1 encryption / 2 decryption.
    void runFinished(quint32 wParam, quint32 lParam);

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
    quint16 cancelled_ = 0;
    int total_ = 0;
    int done_ = 0;
    int kind_ = 0;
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
bool ShowRunReport(const app::TextService& texts, quint32 wParam, quint32 lParam, const QString& programFolder);

}  // namespace sablewarden
