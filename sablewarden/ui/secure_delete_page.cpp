/*
 * Runs the secure-delete page: a list of files gathered by drops or the file dialog, and a run
 * that overwrites and deletes them on a worker thread. aSecureDeleteFilesExecute asks for
 * confirmation and counts the work on the GUI thread while handling events. It then starts
 * TDeleteThread, whose observer emits signals that reach the page's slots through queued
 * connections. onPrepareFile, onFileProgress and onNextFile move the two progress bars and hide
 * the rows of deleted files. onFinished drops the deleted entries, restores the list and shows the
 * report's summary; thread_ is set at the start of a run and cleared there.
 */
#include "ui/secure_delete_page.h"

#include <QAction>
#include <QCoreApplication>
#include <QPointer>
#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

#include "app/texts/files.h"
#include "app/texts/frame.h"
#include "app/texts/shared.h"
#include "ui/file_tree.h"
#include "ui/page_parts.h"
#include "uikit/gradient_panel.h"

namespace sablewarden::ui {

using namespace app;

TDeleteThread::TDeleteThread(std::vector<TrashItem> items, DeleteRun::Options options, QObject* parent)
    : QThread(parent), items_(std::move(items)), run_(std::move(options)) {}

// Runs on the worker thread. The observer turns each DeleteRun callback into a signal, and report_
// is written only when the whole run returns, before QThread emits finished.
void TDeleteThread::run() {
    struct Observer : DeleteRunObserver {
        TDeleteThread* t;
        void prepareFile(size_t i, const TrashItem&, int64_t steps) override { emit t->PrepareFile(int(i), steps); }
        void step(int64_t fileDone, int64_t overall) override { emit t->FileProgress(fileDone, overall); }
        // The deleted flag comes from the file's WipeResult, so the page hides only the rows whose
        // result says deleted.
        void nextFile(size_t i, const WipeResult& r) override { emit t->NextFile(int(i), r.deleted()); }
    } observer;
    observer.t = this;
    report_ = run_.run(items_, &observer);
}

namespace {

// The default clock: now as a local date-time. The milliseconds are scaled by 1 000 000 for the
// call, so 250 ms go in as 250000000.
double systemNow() {
    const QDateTime now = QDateTime::currentDateTime();
    return LocalDateTimeFromUnix(now.toSecsSinceEpoch(), int32_t(now.time().msec()) * 1000000);
}

}  // namespace

SecureDeletePage::SecureDeletePage(Prompter& prompter, const app::TextService& texts, std::function<double()> clock,
                                   QWidget* parent, Actions actions)
    : QWidget(parent), prompter_(prompter), texts_(texts), clock_(clock ? std::move(clock) : systemNow) {
    setObjectName(QStringLiteral("pSecureDelete"));
    // the heading; the buttons of the window's actions, the list and the run scroll below it
    QVBoxLayout* v = page_parts::scrollingBody(this, page_parts::heading(this, "GradientPanel2"));
    vtTrash_ = MakeFileTree(this, "vtTrash", text(txt::files::SizeHeader));
    vtTrash_->setAcceptDrops(true);
    vtTrash_->header()->setSectionsClickable(true);
    // Drops are accepted only while no run is going.
    AcceptFileDrops(vtTrash_, [this] { return !running(); }, [this](const QStringList& p) { dropPaths(p); });
    // A header click changes the sort and reorders entries_ itself; the tree is then rebuilt from
    // it.
    connect(vtTrash_->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        sort_.headerClicked(column);
        sort_.apply(entries_);
        refresh();
    });
    connect(vtTrash_, &QTreeWidget::itemSelectionChanged, this, &SecureDeletePage::updateActions);
    AttachTypeAhead(vtTrash_, [this]() -> const std::vector<app::FileEntry>& { return entries_; });
    v->addWidget(vtTrash_, 1);

    // The per-file bar is a child of the tree's viewport, so the geometry set in onPrepareFile is
    // in viewport coordinates, the same ones visualItemRect uses for the row.
    progressBar2_ = new QProgressBar(vtTrash_->viewport());
    progressBar2_->setObjectName(QStringLiteral("ProgressBar2"));
    progressBar2_->setTextVisible(false);
    // the bar over the row being wiped: red (0x4A52DD as blue, green, red)
    QPalette barColours = progressBar2_->palette();
    barColours.setColor(QPalette::Highlight, QColor(0xDD, 0x52, 0x4A));
    progressBar2_->setPalette(barColours);
    progressBar2_->hide();

    // When all four of the main window's actions are given, the page uses them and shows them as a
    // row at the top. If any one is missing, it makes its own four actions, each with a push
    // button, in a row below the list.
    if (actions.aAddToTrash && actions.aRmvFromTrash && actions.aClearTrash && actions.aSecureDeleteFiles) {
        aAddToTrash_ = actions.aAddToTrash;
        aRmvFromTrash_ = actions.aRmvFromTrash;
        aClearTrash_ = actions.aClearTrash;
        aSecureDeleteFiles_ = actions.aSecureDeleteFiles;
        connect(aAddToTrash_, &QAction::triggered, this, &SecureDeletePage::aAddToTrashExecute);
        connect(aRmvFromTrash_, &QAction::triggered, this, &SecureDeletePage::aRmvFromTrashExecute);
        connect(aClearTrash_, &QAction::triggered, this, &SecureDeletePage::aClearTrashExecute);
        connect(aSecureDeleteFiles_, &QAction::triggered, this, &SecureDeletePage::aSecureDeleteFilesExecute);
        v->insertLayout(
            0, page_parts::actionRow({aAddToTrash_, aRmvFromTrash_, aClearTrash_, aSecureDeleteFiles_}, this, 4));
    } else {
        auto* buttons = new QHBoxLayout;
        auto makeAction = [&](const char* name, void (SecureDeletePage::*slot)()) {
            auto* a = new QAction(this);
            a->setObjectName(QString::fromLatin1(name));
            connect(a, &QAction::triggered, this, slot);
            auto* b = new QPushButton(this);
            // The button's name drops the action's leading 'a': "aAddToTrash" becomes
            // "btnAddToTrash".
            b->setObjectName(QStringLiteral("btn") + QString::fromLatin1(name + 1));
            connect(b, &QPushButton::clicked, a, &QAction::trigger);
            // The button copies the action's enabled state and text whenever the action changes,
            // so updateActions and caption updates reach it.
            connect(a, &QAction::changed, b, [a, b] {
                b->setEnabled(a->isEnabled());
                b->setText(a->text());
            });
            buttons->addWidget(b);
            return a;
        };
        aAddToTrash_ = makeAction("aAddToTrash", &SecureDeletePage::aAddToTrashExecute);
        aRmvFromTrash_ = makeAction("aRmvFromTrash", &SecureDeletePage::aRmvFromTrashExecute);
        aClearTrash_ = makeAction("aClearTrash", &SecureDeletePage::aClearTrashExecute);
        aSecureDeleteFiles_ = makeAction("aSecureDeleteFiles", &SecureDeletePage::aSecureDeleteFilesExecute);
        buttons->addStretch(1);
        v->addLayout(buttons);
    }

    AddListKeys(vtTrash_, aAddToTrash_, aRmvFromTrash_);

    // The list's pop-up menu: the page's commands and "select all".
    aSelectAll_ = new QAction(this);
    aSelectAll_->setObjectName(QStringLiteral("aSelectAll"));
    connect(aSelectAll_, &QAction::triggered, this, &SecureDeletePage::aSelectAllExecute);
    page_parts::runWhileShown(actions.aSelectAll, this, &SecureDeletePage::aSelectAllExecute);
    pmSecureDelete_ = new QMenu(this);
    pmSecureDelete_->setObjectName(QStringLiteral("pmSecureDelete"));
    pmSecureDelete_->addAction(aSecureDeleteFiles_);
    pmSecureDelete_->addSeparator();
    pmSecureDelete_->addActions({aAddToTrash_, aRmvFromTrash_, aClearTrash_});
    pmSecureDelete_->addSeparator();
    pmSecureDelete_->addAction(aSelectAll_);
    vtTrash_->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu opens at the click point, mapped from viewport to screen coordinates.
    connect(vtTrash_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { pmSecureDelete_->popup(vtTrash_->viewport()->mapToGlobal(at)); });

    pDeleteProgress_ = new QFrame(this);
    pDeleteProgress_->setObjectName(QStringLiteral("pDeleteProgress"));
    auto* pv = new QVBoxLayout(pDeleteProgress_);
    caption_ = new QLabel(pDeleteProgress_);
    caption_->setObjectName(QStringLiteral("pDeleteProgressCaption"));
    caption_->setWordWrap(true);  // the cancel's longer words stay inside the page
    pv->addWidget(caption_);
    progressBar3_ = new QProgressBar(pDeleteProgress_);
    progressBar3_->setObjectName(QStringLiteral("ProgressBar3"));
    pv->addWidget(progressBar3_);
    auto* row = new QHBoxLayout;
    lProgress_ = new QLabel(pDeleteProgress_);
    lProgress_->setObjectName(QStringLiteral("lProgress"));
    row->addWidget(lProgress_, 1);
    btnCancelDelete_ = new QPushButton(pDeleteProgress_);
    btnCancelDelete_->setObjectName(QStringLiteral("btnCancelDelete"));
    connect(btnCancelDelete_, &QPushButton::clicked, this, &SecureDeletePage::btnCancelDeleteClick);
    row->addWidget(btnCancelDelete_);
    pv->addLayout(row);
    pDeleteProgress_->hide();
    v->addWidget(pDeleteProgress_);
    KeepCaptions(this, captions(), texts_);
    // the rows' dates ("today") in another language; a running delete keeps its status column
    connect(&texts_, &app::TextService::languageChanged, this, [this] {
        aSelectAll_->setText(text(txt::frame::SelectAll));
        refresh();
        if (running()) vtTrash_->headerItem()->setText(2, text(txt::files::StatusColumn));
    });
    aSelectAll_->setText(text(txt::frame::SelectAll));
    updateActions();
}

SecureDeletePage::~SecureDeletePage() {
    // A running thread is asked to stop and is waited for, so it has ended before the page and its
    // child thread object are destroyed; after that each entry is wiped.
    if (thread_) {
        thread_->requestCancel();
        thread_->wait();
    }
    for (auto& e : entries_) WipeEntry(e);
}

void SecureDeletePage::shareDroppedFolders(std::shared_ptr<app::DroppedFolders> folders) {
    // A null pointer leaves the current folders in place.
    if (folders) dropped_ = std::move(folders);
}

void SecureDeletePage::aSelectAllExecute() {
    if (running()) return;
    vtTrash_->selectAll();
    updateActions();
}

void SecureDeletePage::dropPaths(const QStringList& paths) {
    AddDroppedFiles(paths, entries_, *dropped_);
    sort_.apply(entries_);
    refresh();
}

void SecureDeletePage::refresh() {
    FillFileTree(vtTrash_, entries_, clock_(), text(txt::shared::Today));
    updateActions();
}

void SecureDeletePage::updateActions() {
    // Nothing can change while a run is going. Delete, clear and select all also need entries, and
    // remove needs a selected row.
    const bool idle = !running();
    const bool any = !entries_.empty();
    aSecureDeleteFiles_->setEnabled(idle && any);
    aClearTrash_->setEnabled(idle && any);
    aAddToTrash_->setEnabled(idle);
    aRmvFromTrash_->setEnabled(idle && !vtTrash_->selectedItems().isEmpty());
    aSelectAll_->setEnabled(idle && any);
}

void SecureDeletePage::aAddToTrashExecute() {
    AddChosenFile(prompter_, text(txt::shared::SelectFile), text(txt::shared::AllFilesFilter), entries_);
    sort_.apply(entries_);
    refresh();
}

void SecureDeletePage::aRmvFromTrashExecute() {
    RemoveSelectedEntries(vtTrash_, entries_);
    refresh();
}

void SecureDeletePage::aClearTrashExecute() {
    RemoveAllEntries(entries_);
    refresh();
}

void SecureDeletePage::aSecureDeleteFilesExecute() {
    if (entries_.empty() || running()) return;
    // The question, with the word on what overwriting cannot promise.
    QString question;
    // With one file its name replaces %s; with several their count replaces %d, e.g. 3 files turn
    // %d into 3.
    if (entries_.size() == 1)
        question = QString(text(txt::files::OneFile) + QStringLiteral("\r\n") + text(txt::files::SecondPart))
                       .replace(QStringLiteral("%s"), QString::fromStdString(entries_.front().name));
    else
        question = QString(text(txt::files::ManyFiles) + QStringLiteral("\r\n") + text(txt::files::SecondPart))
                       .replace(QStringLiteral("%d"), QString::number(entries_.size()));
    question += QStringLiteral("\r\n\r\n") + text(txt::files::MediaWarning);
    MessageRequest confirm;
    confirm.text = question;
    confirm.kind = MessageKind::Confirmation;
    confirm.buttons = mbYes | mbNo;
    confirm.caption = text(txt::files::SecureDeleteCaption);
    // Any answer but Yes ends here with nothing changed.
    if (prompter_.message(confirm).result != MessageResult::Yes) return;

    // Files with further names are overwritten only when the user says so.
    int hardLinked = 0;
    for (const auto& e : entries_) hardLinked += HasOtherHardLinks(e.fullPath) ? 1 : 0;
    DeleteRun::Options options;
    if (hardLinked > 0) {
        // Asked only when at least one file has another hard link; otherwise allowHardLinked keeps
        // the value Options gives it.
        options.allowHardLinked = prompter_.messageBox(
                                      text(txt::files::HardLinkQuestion).replace(QStringLiteral("%d"), QString::number(hardLinked)),
                                      MessageKind::Confirmation, mbYes | mbNo) == MessageResult::Yes;
    }

    lProgress_->setText(text(txt::files::FirstEstimate));
    caption_->setText(text(txt::files::Counting));
    btnCancelDelete_->setEnabled(true);
    pDeleteProgress_->show();
    // The count reads each file's size; on a long list or slow media that takes a while,
    // so the window stays answering and Cancel stops it.
    counting_ = true;
    countCancelled_ = false;
    vtTrash_->setEnabled(false);
    updateActions();
    std::vector<TrashItem> items;
    // items follows entries_ position for position; the thread's indices and the size copy-back
    // below rely on that.
    for (const auto& e : entries_) items.push_back({e.fullPath, e.size});
    int64_t total = 0;
    QPointer<SecureDeletePage> self(this);
    for (auto& item : items) {
        // Events are handled before each file so that Cancel can set countCancelled_. The page may
        // be destroyed meanwhile; the QPointer detects that, and then nothing of the page is
        // touched.
        QCoreApplication::processEvents();
        if (!self) return;
        if (countCancelled_) break;
        // CountSteps takes the item by reference, and the sizes kept in items are copied back to
        // the entries just below, also after a cancel.
        total += DeleteRun::CountSteps(item);
    }
    counting_ = false;
    for (size_t i = 0; i < items.size(); ++i) entries_[i].size = items[i].size;
    // A cancelled count starts nothing: the panel is hidden, the list is enabled again and shows
    // the sizes read so far.
    if (countCancelled_) {
        pDeleteProgress_->hide();
        vtTrash_->setEnabled(true);
        refresh();
        return;
    }
    // A bar holds an int: very large runs count in coarser steps.
    overallScale_ = total / INT_MAX + 1;
    caption_->setText(text(txt::files::Wiping));
    progressBar3_->setRange(0, int(total / overallScale_));
    progressBar3_->setValue(0);
    options.folders = dropped_->take();

    thread_ = new TDeleteThread(std::move(items), std::move(options), this);
    // Queued connections make each slot run on the page's thread, in the order the worker emitted
    // the signals.
    connect(thread_, &TDeleteThread::PrepareFile, this, &SecureDeletePage::onPrepareFile, Qt::QueuedConnection);
    connect(thread_, &TDeleteThread::FileProgress, this, &SecureDeletePage::onFileProgress, Qt::QueuedConnection);
    connect(thread_, &TDeleteThread::NextFile, this, &SecureDeletePage::onNextFile, Qt::QueuedConnection);
    connect(thread_, &QThread::finished, this, &SecureDeletePage::onFinished, Qt::QueuedConnection);
    vtTrash_->setEnabled(false);
    // During the run column 2 carries the status title; onFinished puts the size title back.
    vtTrash_->headerItem()->setText(2, text(txt::files::StatusColumn));
    updateActions();
    // The estimate starts from the clock just before the thread starts, so it measures the wipe
    // and not the count.
    estimate_.start(clock_());
    thread_->start();
}

void SecureDeletePage::btnCancelDeleteClick() {
    // During the count only the flag is set; the counting loop reads it after its next round of
    // events.
    if (counting_) {
        countCancelled_ = true;
    } else if (thread_) {
        // A file is never left half overwritten: the one in hand is finished, then the run
        // stops. Say so, as the count still goes on until then.
        thread_->requestCancel();
        caption_->setText(text(txt::files::CancelTaken));
        lProgress_->clear();
    }
    // After any click the button stays disabled.
    btnCancelDelete_->setEnabled(false);
}

void SecureDeletePage::onPrepareFile(int index, qint64 fileSteps) {
    auto* item = vtTrash_->topLevelItem(index);
    if (item) {
        // The row being wiped is scrolled to the top, and the bar is laid over its column 2 cell
        // at that column's viewport offset and width.
        vtTrash_->scrollToItem(item, QAbstractItemView::PositionAtTop);
        const QRect r = vtTrash_->visualItemRect(item);
        const int x = vtTrash_->header()->sectionViewportPosition(2);
        progressBar2_->setGeometry(x, r.top(), vtTrash_->header()->sectionSize(2), r.height());
    }
    // The file's step count is clamped to INT_MAX, and onFileProgress clamps the value to this
    // maximum, so the bar stays within its range.
    progressBar2_->setRange(0, int(std::min<qint64>(fileSteps, INT_MAX)));
    progressBar2_->setValue(0);
    progressBar2_->show();
}

void SecureDeletePage::onFileProgress(qint64 fileDone, qint64 overallDone) {
    progressBar2_->setValue(int(std::min<qint64>(fileDone, progressBar2_->maximum())));
    // The overall count is divided by the same scale as the bar's range: with scale 3, 300 steps
    // done show as 100.
    progressBar3_->setValue(int(std::min<qint64>(overallDone / overallScale_, progressBar3_->maximum())));
    estimate_.UpdateEstimate(clock_(), progressBar3_->value(), progressBar3_->maximum());
    if (thread_ && thread_->cancelRequested()) return;  // no time left for a run that stops
    lProgress_->setText(text(txt::shared::TimeLeft) +
                        QString::fromStdString(EstimateText(estimate_.estimate(), [this](int id) { return text(id).toStdString(); })));
}

void SecureDeletePage::onNextFile(int index, bool deleted) {
    // A deleted file's row is only hidden; its entry stays until onFinished removes it and
    // rebuilds the tree.
    if (auto* item = vtTrash_->topLevelItem(index); item && deleted) item->setHidden(true);
}

void SecureDeletePage::onFinished() {
    // The report is copied before deleteLater, which frees the thread once control returns to the
    // event loop.
    const DeleteReport report = thread_->report();
    thread_->deleteLater();
    thread_ = nullptr;
    // The report's indices are visited from its end. Each erase shifts only the entries after it,
    // so earlier indices still point at their files; each entry is wiped before it is erased.
    for (auto it = report.deleted.rbegin(); it != report.deleted.rend(); ++it) {
        WipeEntry(entries_[*it]);
        entries_.erase(entries_.begin() + long(*it));
    }
    pDeleteProgress_->hide();
    progressBar2_->hide();
    vtTrash_->headerItem()->setText(2, text(txt::files::SizeHeader));
    vtTrash_->setEnabled(true);
    refresh();
    const std::string summary = DeleteSummaryText(report, [this](int id) { return text(id).toStdString(); });
    // An empty summary shows no box.
    if (!summary.empty()) prompter_.messageBox(QString::fromStdString(summary), MessageKind::Error, mbOK);
    emit runFinished();
}

const std::vector<CaptionEntry>& SecureDeletePage::captions() {
    using namespace txt;
    // Each row pairs a text id with an object name, and for the tree also with a column number.
    static const std::vector<CaptionEntry> table = {
        {frame::SecureDeleteHeading, "GradientPanel2"},
        {shared::CancelTask, "btnCancelDelete"},
        {files::FileColumn, "vtTrash", CaptionProperty::Column, 0},
        {files::FolderColumn, "vtTrash", CaptionProperty::Column, 1},
        {files::SizeColumn, "vtTrash", CaptionProperty::Column, 2},
        {shared::CreatedColumn, "vtTrash", CaptionProperty::Column, 3},
        {shared::ChangedColumn, "vtTrash", CaptionProperty::Column, 4},
    };
    return table;
}

}  // namespace sablewarden::ui
