/*
 * Runs one file encryption or decryption on a worker thread while a small progress window reports
 * on it. Execute builds a CryptRun from the marker cipher and trailer template prepared in the
 * constructor, then hands it to a TEncryptThread or TDecryptThread. The worker's reports come back
 * through QueuedObserver as queued calls on the window's thread. At the end the worker asks the
 * window to close; FormClose takes the report, saves the log and emits runFinished. ShowRunReport
 * turns those two numbers into the closing message.
 */
#include "crypt_dialog.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <map>

#include "common/crypt_file.h"
#include "common/file_ops.h"
#include "core/wipe.h"
#include "program.h"
#include "uikit/gradient_panel.h"
#include "uikit/message_dialog.h"
#include "uikit/shadow_label.h"

namespace sablewarden {

namespace rt = common::run_text;

// Forwards the core's reports from the worker to the window, queued.
class QueuedObserver final : public common::CryptRunObserver {
public:
    // Every callback runs on the worker thread. It copies what it needs, converting strings to
    // QString there, and posts a lambda, so widgets and signals are only touched on the window's
    // thread.
    explicit QueuedObserver(TCryptDlg* w) : w_(w) {}
    void PrepareEntry(size_t index, const common::CryptEntry& e) override {
        const QString name = QString::fromStdString(e.name);
        post([w = w_, index, name] {
            w->pFile_->setText(name);
            emit w->entryPrepared(static_cast<int>(index));
        });
    }
    // Units go straight into the progress bar, whose range Execute sets to 100 per entry. With 3
    // entries the range is 0..300, and 150 fills half the bar.
    void ShowProgress(int percent, int64_t units) override {
        post([w = w_, percent, units] {
            w->progressBar_->setValue(static_cast<int>(units));
            emit w->entryProgress(percent);
        });
    }
    void EntryDone(int64_t units, bool) override {
        post([w = w_, units] {
            w->progressBar_->setValue(static_cast<int>(units));
            emit w->entryProgress(0);
        });
    }
    void WipeStart() override { post([w = w_] { emit w->wipeStarted(); }); }
    void WipeProgress(int percent, int64_t units) override {
        post([w = w_, percent, units] {
            w->progressBar_->setValue(static_cast<int>(units));
            emit w->entryProgress(percent);
        });
    }
    void WipeEnd(int64_t units) override {
        post([w = w_, units] {
            w->progressBar_->setValue(static_cast<int>(units));
            emit w->wipeEnded();
        });
    }
    // A report of an entry that was not removed changes nothing. After a cancel the status label
    // keeps the cancel text rather than the entry's status.
    void NextEntry(size_t index, bool removed, int done, const std::string& status) override {
        const QString text = QString::fromStdString(status);
        post([w = w_, index, removed, done, text] {
            if (!removed) return;
            w->done_ = done;
            if (!w->cancelled_) w->pStatus_->setText(text);
            emit w->entryRemoved(static_cast<int>(index));
        });
    }

private:
    template <class F>
    void post(F&& f) {
        QMetaObject::invokeMethod(w_, std::forward<F>(f), Qt::QueuedConnection);
    }
    TCryptDlg* w_;
};

TCryptThread::TCryptThread(TCryptDlg* window, std::unique_ptr<common::CryptRun> run,
                           std::vector<common::CryptEntry> entries)
    : window_(window), run_(std::move(run)), entries_(std::move(entries)) {}

TCryptThread::~TCryptThread() { wait(); }

void TCryptThread::run() {
    // The observer lives on this thread's stack only for the length of the run. The report is
    // stored before workerFinished is posted, so FormClose finds it after wait().
    QueuedObserver observer(window_);
    report_ = run_->run(std::move(entries_), &observer);
    QMetaObject::invokeMethod(window_, [w = window_] { w->workerFinished(); }, Qt::QueuedConnection);
}

TCryptDlg::TCryptDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("CryptDlg");
    setFixedSize(298, 109);
    pLogo_ = new uikit::TGradientPanel(this);
    pLogo_->setObjectName("pLogo");
    pLogo_->setGeometry(0, 0, 298, 109);
    image1_ = new QLabel(pLogo_);
    image1_->setObjectName("Image1");
    image1_->setGeometry(8, 8, 48, 48);
    iEnCrypt_ = new QLabel(pLogo_);
    iEnCrypt_->setObjectName("iEnCrypt");
    iEnCrypt_->setGeometry(16, 60, 32, 32);
    iDecrypt_ = new QLabel(pLogo_);
    iDecrypt_->setObjectName("iDecrypt");
    iDecrypt_->setGeometry(16, 60, 32, 32);
    shadowLabel1_ = new uikit::TShadowLabel(QStringLiteral("Sablewarden"), pLogo_);
    shadowLabel1_->setObjectName("ShadowLabel1");
    shadowLabel1_->setGeometry(64, 2, 160, 18);
    shadowLabel2_ = new uikit::TShadowLabel(pLogo_);
    shadowLabel2_->setObjectName("ShadowLabel2");
    shadowLabel4_ = new uikit::TShadowLabel(pLogo_);
    shadowLabel4_->setObjectName("ShadowLabel4");
    pFile_ = new QLabel(pLogo_);
    pFile_->setObjectName("pFile");
    pFile_->setGeometry(72, 22, 209, 17);
    pFile_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    progressBar_ = new QProgressBar(pLogo_);
    progressBar_->setObjectName("ProgressBar");
    progressBar_->setGeometry(72, 44, 209, 16);
    progressBar_->setTextVisible(false);
    progressBar_->setStyleSheet(QStringLiteral("QProgressBar::chunk { background-color: #00a000; }"));
    pStatus_ = new QLabel(pLogo_);
    pStatus_->setObjectName("pStatus");
    pStatus_->setGeometry(72, 64, 209, 17);
    btnCancel_ = new QPushButton(pLogo_);
    btnCancel_->setObjectName("btnCancel");
    btnCancel_->setGeometry(206, 82, 75, 22);
    btnCancel_->setDefault(true);
    connect(btnCancel_, &QPushButton::clicked, this, [this] { btnCancelClick(); });

    // FormCreate: the marker manager keyed with InternalKey, the trailer template, then
    // the key is wiped from the cache.
    languageLastLoaded_ = 0;
    // prepared_ is only set here, so without a key cache or with a key of another length Execute
    // refuses to run. The key copy and the cache's key are wiped in both cases.
    if (program().keyCache) {
        core::SecureString key = program().keyCache->GetInternalKey();
        if (key.size() == common::kInternalKeyLength) {
            marker_ = common::makeCryptCipher();
            marker_->initKey(std::string_view(key.data(), key.size()));
            trailerTemplate_ = common::TrailerTemplate::build(*marker_);
            prepared_ = true;
        }
        core::secureWipe(key.data(), key.size());
        program().keyCache->WipeInternalKey();
    }
}

TCryptDlg::~TCryptDlg() {
    // Cancels and joins a running worker so that it no longer posts to a destroyed window.
    if (worker_) {
        worker_->requestCancel();
        worker_->wait();
    }
}

// 0 while idle; otherwise the worker's own kind.
int TCryptDlg::RunningKind() const { return worker_ ? worker_->Kind() : 0; }

void TCryptDlg::LoadResources() {
    // Texts are reloaded only when the language differs from the last one loaded.
    if (program().CurrentLanguage == languageLastLoaded_) return;
    languageLastLoaded_ = program().CurrentLanguage;
    btnCancel_->setText(ResStr(rt::kCancelButton));
}

bool TCryptDlg::Execute(const QString& password, bool encrypt, bool deleteOriginal, bool mark,
                        bool checkPassword, std::vector<common::CryptEntry> entries, const QString& folder) {
    // Refuses while a run is active or when the cipher could not be prepared; the caller gets
    // false and nothing changes.
    if (worker_ || !prepared_) return false;
    // The texts of the current language, and the window cleared for a new run.
    LoadResources();
    pStatus_->clear();
    pFile_->clear();
    btnCancel_->setEnabled(true);
    cancelled_ = 0;
    done_ = 0;
    // The progress bar counts 100 steps per entry.
    total_ = static_cast<int>(entries.size());
    // The minimum of 1 keeps a valid range when the list is empty.
    progressBar_->setRange(0, std::max(1, total_ * 100));
    progressBar_->setValue(0);
    // 1 means encrypt and 2 decrypt; FormClose puts this in the low bits of lParam.
    kind_ = encrypt ? 1 : 2;

    // The texts the worker needs, read here on the main thread.
    auto texts = std::make_shared<std::map<int, std::string>>();
    for (int id : {rt::kWrongPassword, rt::kStatusEncrypt, rt::kStatusDecrypt, rt::kCopyWord, rt::kLogEncrypt,
                   rt::kLogDecrypt, rt::kSourceGone, rt::kSourceStill})
        (*texts)[id] = ResStr(id).toStdString();
    // The lookup owns the copied texts through the shared pointer, so the worker never calls
    // ResStr. An id outside the list gives an empty string.
    common::TextLookup lookup = [texts](int id) {
        auto it = texts->find(id);
        return it == texts->end() ? std::string() : it->second;
    };

    common::CryptRunOptions options;
    options.encrypt = encrypt;
    options.deleteOriginal = deleteOriginal;
    // Decryption always marks, and the password check applies only to decryption.
    options.mark = encrypt ? mark : true;
    options.checkPassword = encrypt ? false : checkPassword;
    options.targetFolder = folder.toStdString();

    QByteArray pw = password.toUtf8();
    auto run = std::make_unique<common::CryptRun>(*marker_, trailerTemplate_, common::makeCryptCipher(),
                                                  std::string_view(pw.constData(), static_cast<size_t>(pw.size())),
                                                  options, lookup);
    // The local UTF-8 copy of the password is wiped as soon as the run is built.
    core::secureWipe(pw.data(), static_cast<size_t>(pw.size()));

    // A target folder that cannot be created: nothing starts, every entry is reported.
    if (!options.targetFolder.empty() && !common::ForceFolders(options.targetFolder)) {
        // Runs synchronously with no observer and no window shown. It returns true and emits
        // runFinished with the report's own wParam and lParam, with kind_ already back at 0.
        lastReport_ = run->run(std::move(entries), nullptr);
        common::SaveRunLog(program().programFolder.toStdString(), lastReport_.log);
        kind_ = 0;
        emit runFinished(lastReport_.wParam(), lastReport_.lParam());
        return true;
    }

    // Caption, close question and picture of the direction; then the window shows and the
    // worker starts.
    setWindowTitle(ResStr(encrypt ? rt::kCaptionEncrypt : rt::kCaptionDecrypt));
    closeQuestion_ = ResStr(encrypt ? rt::kCloseEncrypt : rt::kCloseDecrypt);
    iEnCrypt_->setVisible(encrypt);
    iDecrypt_->setVisible(!encrypt);
    show();
    // The worker takes the run and the entries; the window keeps neither.
    if (encrypt) worker_ = std::make_unique<TEncryptThread>(this, std::move(run), std::move(entries));
    else worker_ = std::make_unique<TDecryptThread>(this, std::move(run), std::move(entries));
    worker_->start();
    return true;
}

void TCryptDlg::btnCancelClick() {
    if (!worker_) return;
    pStatus_->setText(ResStr(rt::kCancelled));
    btnCancel_->setEnabled(false);
    // Stops NextEntry from overwriting the cancel text in the status line.
    cancelled_ = 1;
    worker_->requestCancel();
}

void TCryptDlg::workerFinished() {
    // The worker's own close request at its end. A window that is not shown gets no close
    // event, but the run must still end (log, result message).
    if (!isVisible()) {
        FormClose();
        return;
    }
    // Marks the close as the worker's own, so closeEvent does not ask to cancel and FormClose
    // runs.
    closing_ = true;
    close();
}

void TCryptDlg::askToCancel() {
    // Asks only once per run. After a cancel is requested, further close attempts are ignored
    // silently until the worker ends. Callers check worker_ before calling.
    if (!worker_->cancelRequested() &&
        uikit::AMessageDlg(closeQuestion_, uikit::mkConfirmation, uikit::btYes | uikit::btNo) == uikit::mrYes)
        btnCancelClick();
}

void TCryptDlg::reject() {
    // Escape while running is treated like a close request instead of dismissing the dialog.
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
    closing_ = false;
    FormClose();
    QDialog::closeEvent(e);
}

void TCryptDlg::FormClose() {
    // Does nothing when no worker is left, so a second call emits nothing.
    if (!worker_) return;
    worker_->wait();
    lastReport_ = worker_->report();
    common::SaveRunLog(program().programFolder.toStdString(), lastReport_.log);
    done_ = lastReport_.done;
    const quint32 wParam = lastReport_.wParam();
    // Bit 16 holds the cancel flag, from either the button or the report, and the low bits hold
    // kind_. A cancelled decryption gives (1 << 16) | 2 = 65538.
    const quint32 lParam = (quint32(cancelled_ || lastReport_.cancelled ? 1 : 0) << 16) | quint32(kind_);
    // kind_ is reset here, so RunningKind reports 0 once the run is finished.
    worker_.reset();
    kind_ = 0;
    emit runFinished(wParam, lParam);
}

bool ShowRunReport(quint32 wParam, quint32 lParam, const QString& programFolder) {
    const common::TextLookup texts = [](int id) { return ResStr(id).toStdString(); };
    const std::string text = common::EndOfRunText(texts, wParam, lParam);
    // An empty text shows no dialog and returns false.
    if (text.empty()) return false;
    if (uikit::AMessageDlg(QString::fromStdString(text), uikit::mkError, uikit::btYes | uikit::btNo) ==
        uikit::mrYes) {
        // Yes opens LogFile.txt in the program folder, adding the separator only when the folder
        // lacks a trailing slash.
        QString folder = programFolder.endsWith('/') ? programFolder : programFolder + '/';
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder + QStringLiteral("LogFile.txt")));
    }
    return true;
}

}  // namespace sablewarden
