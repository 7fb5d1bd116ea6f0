// The secure-delete page: the trash list, its actions, the confirmation, and the run of
// the delete worker with the bar of the current file and the overall bar with the
// remaining time. The rules live in app/secure_delete.h and app/file_list.h.
#pragma once

#include <QStringList>
#include <QThread>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "app/file_list.h"
#include "app/prompter.h"
#include "app/secure_delete.h"
#include "app/text_service.h"
#include "ui/file_tree.h"
#include "ui/main_form_captions.h"

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace sablewarden::ui {

// Runs the delete core on its own thread; the reports arrive as queued signals.
class TDeleteThread : public QThread {
    Q_OBJECT
public:
    TDeleteThread(std::vector<app::TrashItem> items, app::DeleteRun::Options options, QObject* parent = nullptr);
    void requestCancel() { run_.cancel(); }
    bool cancelRequested() const { return run_.cancelRequested(); }
    const app::DeleteReport& report() const { return report_; }

signals:
    void PrepareFile(int index, qint64 fileSteps);
    void FileProgress(qint64 fileDone, qint64 overallDone);
    void NextFile(int index, bool deleted);

protected:
    void run() override;

private:
    std::vector<app::TrashItem> items_;
    app::DeleteRun run_;
    app::DeleteReport report_;
};

// The window's own actions (add, remove, clear, delete), when it has them; otherwise the
// page makes its own with buttons.
struct TrashActions {
    QAction* aAddToTrash = nullptr;
    QAction* aRmvFromTrash = nullptr;
    QAction* aClearTrash = nullptr;
    QAction* aSecureDeleteFiles = nullptr;
    // the window's select all, run while the page is shown
    QAction* aSelectAll = nullptr;
};

class SecureDeletePage : public QWidget {
    Q_OBJECT
public:
    // The captions of the page's components (text id -> object name), set by the page
    // itself at its creation and at every change of language.
    static const std::vector<CaptionEntry>& captions();
    // clock: now as a TDateTime (days); empty: the system clock.
    using Actions = TrashActions;
    SecureDeletePage(app::Prompter& prompter, const app::TextService& texts, std::function<double()> clock = {},
                     QWidget* parent = nullptr, Actions actions = {});
    ~SecureDeletePage() override;

    const std::vector<app::FileEntry>& entries() const { return entries_; }
    // A run is being counted or wiped.
    bool running() const { return thread_ != nullptr || counting_; }

    // A drop of paths onto the list (folders are walked).
    void dropPaths(const QStringList& paths);
    // The folders walked by drops, shared with the file page; a run takes them over.
    void shareDroppedFolders(std::shared_ptr<app::DroppedFolders> folders);
    const app::DroppedFolders& droppedFolders() const { return *dropped_; }

    void aAddToTrashExecute();
    void aRmvFromTrashExecute();
    void aClearTrashExecute();
    void aSecureDeleteFilesExecute();
    void btnCancelDeleteClick();
    // Selects every entry of the list.
    void aSelectAllExecute();

signals:
    void runFinished();

private:
    QString text(int id) const { return texts_.text(id); }
    void refresh();
    void updateActions();
    void onPrepareFile(int index, qint64 fileSteps);
    void onFileProgress(qint64 fileDone, qint64 overallDone);
    void onNextFile(int index, bool deleted);
    void onFinished();

    app::Prompter& prompter_;
    const app::TextService& texts_;
    std::function<double()> clock_;
    std::vector<app::FileEntry> entries_;
    std::shared_ptr<app::DroppedFolders> dropped_ = std::make_shared<app::DroppedFolders>();
    app::RemainingEstimate estimate_;
    FileListSort sort_;
    int64_t overallScale_ = 1;

    QTreeWidget* vtTrash_ = nullptr;
    QProgressBar* progressBar2_ = nullptr;
    QFrame* pDeleteProgress_ = nullptr;
    QProgressBar* progressBar3_ = nullptr;
    QLabel* lProgress_ = nullptr;
    QLabel* caption_ = nullptr;
    QPushButton* btnCancelDelete_ = nullptr;
    QAction* aSecureDeleteFiles_ = nullptr;
    QAction* aAddToTrash_ = nullptr;
    QAction* aRmvFromTrash_ = nullptr;
    QAction* aClearTrash_ = nullptr;
    QAction* aSelectAll_ = nullptr;
    QMenu* pmSecureDelete_ = nullptr;
    TDeleteThread* thread_ = nullptr;
    bool counting_ = false;        // the blocks of the run are being counted
    bool countCancelled_ = false;  // ... and the user cancelled that
};

}  // namespace sablewarden::ui
