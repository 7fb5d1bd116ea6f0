/*
 * Runs one encryption or decryption from a small progress dialog. Execute reads the texts the
 * worker needs, builds a CryptRun keyed by the marker, and hands it to an encrypt or decrypt
 * worker thread. QueuedObserver posts each of the worker's reports to the window's thread, where
 * it updates the file label, bar or status and is re-emitted as a signal for the file page. At its
 * end the worker asks the window to close; the close, or FormClose directly for a hidden window,
 * waits for the worker, saves the log and emits runFinished. While a worker exists, closing or
 * escape asks whether to cancel instead.
 */
#include "ui/crypt_dialog.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <map>

#include "app/text_service.h"
#include "common/crypt_file.h"
#include "common/file_ops.h"
#include "common/file_wipe.h"
#include "common/system_error_text.h"
#include "core/wipe.h"
#include "ui/app_context.h"
#include "uikit/message_dialog.h"

namespace sablewarden::ui {

namespace rt = common::run_text;

// Forwards the core's reports from the worker to the window, queued.
class QueuedObserver final : public common::CryptRunObserver {
public:
    // w_ is only read inside the posted lambdas, so every widget change and signal happens on the
    // window's thread, never on the worker's.
    explicit QueuedObserver(TCryptDlg* w) : w_(w) {}
    void PrepareEntry(size_t index, const common::CryptEntry& e) override {
        // The name is copied here, on the worker's thread, because e is only a reference and may
        // be gone by the time the posted lambda runs.
        const QString name = QString::fromStdString(e.name);
        post([w = w_, index, name] {
            w->parts_.pFile->setText(name);
            emit w->entryPrepared(static_cast<int>(index));
        });
    }
    void ShowProgress(int percent, int64_t units) override {
        post([w = w_, percent, units] {
            // units is the bar's absolute position on the 0..total*100 range that Execute sets,
            // while percent is the current entry's own share and goes out with the signal.
            w->parts_.progressBar->setValue(static_cast<int>(units));
            emit w->entryProgress(percent);
        });
    }
    void EntryDone(int64_t units, bool) override {
        post([w = w_, units] {
            w->parts_.progressBar->setValue(static_cast<int>(units));
            // A finished entry sends percent 0, so the row's bar starts empty for the next entry.
            emit w->entryProgress(0);
        });
    }
    void WipeStart() override { post([w = w_] { emit w->wipeStarted(); }); }
    void WipeProgress(int percent, int64_t units) override {
        post([w = w_, percent, units] {
            w->parts_.progressBar->setValue(static_cast<int>(units));
            emit w->entryProgress(percent);
        });
    }
    void WipeEnd(int64_t units) override {
        post([w = w_, units] {
            w->parts_.progressBar->setValue(static_cast<int>(units));
            emit w->wipeEnded();
        });
    }
    // status is also copied before posting, for the same reason as the name in PrepareEntry.
    void NextEntry(size_t index, bool removed, int done, const std::string& status) override {
        const QString text = QString::fromStdString(status);
        post([w = w_, index, removed, done, text] {
            if (removed) {
                w->done_ = done;
                // After a cancel the status line keeps the cancelled text instead of the per-entry
                // status.
                if (!w->cancelled_) w->pStatus_->setText(text);
                emit w->entryRemoved(static_cast<int>(index));
            }
            // Every entry gets entryFinished; a removed one gets entryRemoved first.
            emit w->entryFinished(static_cast<int>(index));
        });
    }

private:
    template <class F>
    void post(F&& f) {
        uikit::postTo(w_, std::forward<F>(f));
    }
    TCryptDlg* w_;
};

TCryptDlg::TCryptDlg(AppContext& ctx, QWidget* parent)
    : QDialog(parent), texts_(ctx.texts), programFolder_(ctx.programFolder) {
    setObjectName("CryptDlg");
    setFixedSize(298, 109);
    parts_.build(this, QStringLiteral("Sablewarden"),
                {.height = 109, .pictureTop = 60, .fileTop = 22, .barTop = 44, .cancelTop = 82},
                QColor(0x00, 0xa0, 0x00));
    pStatus_ = parts_.addStatusLine("pStatus", 64);
    parts_.btnCancel->setDefault(true);
    connect(parts_.btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });

    // FormCreate: the marker manager keyed with InternalKey, the trailer template, then
    // the key is wiped from the cache.
    if (ctx.internalKey) {
        // The key is wiped from the cache whether or not it was empty; an empty key leaves the
        // marker unprepared, and Execute then refuses to start.
        core::SecureString key = ctx.internalKey();
        if (!key.empty()) marker_.prepare(key);
        if (ctx.wipeInternalKey) ctx.wipeInternalKey();
    }
    LoadResources();
    // Changing the language during a run retranslates the caption and status at once through the
    // kind_ check below.
    connect(&texts_, &app::TextService::languageChanged, this, &TCryptDlg::LoadResources);
}

TCryptDlg::~TCryptDlg() {
    // A still running worker is stopped before the window's members are destroyed.
    if (worker_) worker_->stop();
}

std::optional<common::RunKind> TCryptDlg::RunningKind() const {
    return worker_ ? std::optional<common::RunKind>(worker_->kind()) : std::nullopt;
}

void TCryptDlg::LoadResources() {
    parts_.btnCancel->setText(texts_.text(rt::kCancelButton));
    // kind_ is set only while a run is shown, so between runs only the button is translated.
    if (!kind_) return;
    // a language chosen during a run: the caption, the direction's words and a cancel's
    // status follow it at once
    const bool encrypt = *kind_ == common::RunKind::Encrypt;
    setWindowTitle(texts_.text(encrypt ? rt::kCaptionEncrypt : rt::kCaptionDecrypt));
    parts_.showDirection(encrypt, windowTitle());
    if (cancelled_) pStatus_->setText(texts_.text(rt::kCancelled));
}

bool TCryptDlg::Execute(const app::Secret& password, common::CryptRunOptions options,
                        std::vector<common::CryptEntry> entries) {
    // Only one run at a time, and never without a prepared marker.
    if (worker_ || !marker_.ready()) return false;
    // The window cleared for a new run.
    pStatus_->clear();
    parts_.pFile->clear();
    parts_.btnCancel->setEnabled(true);
    cancelled_ = false;
    done_ = 0;
    // The progress bar counts 100 steps per entry.
    total_ = static_cast<int>(entries.size());
    // Three entries give 0..300; an empty list still gets 0..1, because a 0..0 range would turn
    // the bar into a busy indicator.
    parts_.progressBar->setRange(0, std::max(1, total_ * 100));
    parts_.progressBar->setValue(0);
    const bool encrypt = options.encrypt;
    kind_ = encrypt ? common::RunKind::Encrypt : common::RunKind::Decrypt;

    // The texts the worker needs, read here on the main thread.
    auto texts = std::make_shared<std::map<int, std::string>>();
    std::vector<int> ids{rt::kWrongPassword,   rt::kStatusEncrypt,   rt::kStatusDecrypt,    rt::kCopyWord,
                         rt::kLogEncrypt,      rt::kLogDecrypt,      rt::kSourceGone,       rt::kSourceStill,
                         rt::kNotOverwritten,  rt::kStaleRemoved,    rt::kNotWipedEncrypt,  rt::kNotWipedDecrypt,
                         rt::kNotEncrypted,    rt::kTooShort,        rt::kCutOff,           common::wipe_text::kLeftAs,
                         common::wipe_text::kNotWiped, common::wipe_text::kNotRegular, common::wipe_text::kHardLinked,
                         rt::kSourceChanged};
    const auto& reasons = common::SystemErrorTextIds();
    ids.insert(ids.end(), reasons.begin(), reasons.end());
    for (int id : ids) (*texts)[id] = texts_.text(id).toStdString();
    common::TextLookup lookup = [texts](int id) {
        auto it = texts->find(id);
        return it == texts->end() ? std::string() : it->second;
    };

    // marking is the encryption's, the password check the decryption's
    if (!encrypt) options.mark = true;
    if (encrypt) options.checkPassword = false;
    auto run = std::make_unique<common::CryptRun>(marker_.cipher(), marker_.trailer(), common::makeCryptCipher(),
                                                  password.view(), options, lookup);

    // A target folder that cannot be created: nothing starts, every entry is reported.
    if (!options.targetFolder.empty() && !common::ForceFolders(options.targetFolder)) {
        lastReport_ = run->run(std::move(entries), nullptr);
        common::SaveRunLog(programFolder_.toStdString(), lastReport_.log);
        kind_.reset();
        emit runFinished(lastReport_.outcome());
        return true;
    }

    // Caption, close question and picture of the direction; then the window shows and the
    // worker starts.
    setWindowTitle(texts_.text(encrypt ? rt::kCaptionEncrypt : rt::kCaptionDecrypt));
    parts_.showDirection(encrypt, windowTitle());
    show();
    auto observer = std::make_unique<QueuedObserver>(this);
    // workerFinished is the worker's signal that it is done; the report is collected later, in
    // FormClose.
    auto finished = [this] { workerFinished(); };
    if (encrypt)
        worker_ = std::make_unique<TEncryptThread>(std::move(run), std::move(entries), std::move(observer), this, finished);
    else
        worker_ = std::make_unique<TDecryptThread>(std::move(run), std::move(entries), std::move(observer), this, finished);
    worker_->start();
    return true;
}

void TCryptDlg::btnCancelClick() {
    if (!worker_) return;
    // Cancelling only asks the worker to stop; the entry in progress is not broken off, and the
    // run ends through workerFinished as usual.
    pStatus_->setText(texts_.text(rt::kCancelled));
    parts_.btnCancel->setEnabled(false);
    cancelled_ = true;
    worker_->requestCancel();
}

void TCryptDlg::workerFinished() {
    // The worker's own close request at its end. A window that is not shown gets no close
    // event, but the run must still end (log, result message).
    if (!isVisible()) {
        FormClose();
        return;
    }
    // closing_ lets this close through closeEvent without the cancel question.
    closing_ = true;
    close();
}

void TCryptDlg::askToCancel() {
    // worker_ is dereferenced here, so callers reach this only while a worker exists.
    const QString question = texts_.text(kind_ == common::RunKind::Decrypt ? rt::kCloseDecrypt : rt::kCloseEncrypt);
    if (uikit::AskToCancelRun(worker_->cancelRequested(), question)) btnCancelClick();
}

void TCryptDlg::reject() {
    // Escape during a run asks the same question as closing; otherwise it hides the dialog
    // normally.
    if (worker_ && !closing_) {
        askToCancel();
        return;
    }
    QDialog::reject();
}

void TCryptDlg::closeEvent(QCloseEvent* e) {
    if (worker_ && !closing_) {
        e->ignore();
        askToCancel();
        return;
    }
    // Reset so that the next run's closes are asked about again.
    closing_ = false;
    FormClose();
    QDialog::closeEvent(e);
}

void TCryptDlg::FormClose() {
    if (!worker_) return;
    // The worker must have ended before its report is read.
    worker_->wait();
    lastReport_ = worker_->report();
    common::SaveRunLog(programFolder_.toStdString(), lastReport_.log);
    done_ = lastReport_.done;
    common::RunOutcome outcome = lastReport_.outcome();
    // The run counts as cancelled if the user pressed Cancel, even if the worker's own report does
    // not say so.
    outcome.cancelled = cancelled_ || lastReport_.cancelled;
    // The worker and kind are cleared before the signal, so handlers see RunningKind as none and
    // may start a new run.
    worker_.reset();
    kind_.reset();
    emit runFinished(outcome);
}

bool ShowRunReport(const app::TextService& texts, const common::RunOutcome& outcome, const QString& programFolder) {
    const common::TextLookup lookup = [&texts](int id) { return texts.text(id).toStdString(); };
    const std::string text = common::EndOfRunText(lookup, outcome);
    // An empty end-of-run text means there is nothing to report, and no box is shown.
    if (text.empty()) return false;
    if (uikit::AMessageDlg(QString::fromStdString(text), uikit::mkError, uikit::btYes | uikit::btNo) ==
        uikit::mrYes) {
        // The slash is added only when missing, so a folder given with or without one opens the
        // same log path.
        QString folder = programFolder.endsWith('/') ? programFolder : programFolder + '/';
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder + QStringLiteral("LogFile.txt")));
    }
    return true;
}

}  // namespace sablewarden::ui
