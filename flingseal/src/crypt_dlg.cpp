#include "crypt_dlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <cerrno>
#include <cstring>

#include "common/file_ops.h"
#include "common/system_error_text.h"
#include "common/text_format.h"
#include "common/internal_key.h"
#include "language.h"
#include "password_dlg.h"
#include "core/places.h"
#include "uikit/gradient_panel.h"
#include "uikit/message_dialog.h"
#include "rsrc/resource.h"
#include "uikit/text_source.h"

namespace flingseal {

namespace fs = std::filesystem;
namespace rt = common::run_text;
namespace dt = common::drop_text;

// Forwards the run's reports from the worker to the window.
class DropObserver final : public common::DropRunObserver {
public:
    explicit DropObserver(TCryptDlg* w) : w_(w) {}
    void ShowEncrypting(const common::CryptEntry& item) override { show(item, true); }
    void ShowDecrypting(const common::CryptEntry& item) override { show(item, false); }
    void ShowProgress(int64_t units) override {
        post([w = w_, units] { w->parts_.progressBar->setValue(static_cast<int>(units)); });
    }
    std::optional<core::SecureString> AskPassword() override {
        std::optional<core::SecureString> answer;
        QMetaObject::invokeMethod(w_, [&answer, w = w_] { answer = w->AskPassword(); }, Qt::BlockingQueuedConnection);
        return answer;
    }
    void ItemDone(bool encrypting, bool, int64_t units, const std::string& status) override {
        const QString text = QString::fromStdString(status);
        post([w = w_, encrypting, units, text] {
            w->parts_.progressBar->setValue(static_cast<int>(units));
            if (!text.isEmpty() && w->worker_ && !w->worker_->cancelRequested())
                (encrypting ? w->pEncStatus_ : w->pDecStatus_)->setText(text);
        });
    }

private:
    void show(const common::CryptEntry& item, bool encrypting) {
        const QString name = QString::fromStdString(item.name);
        post([w = w_, name, encrypting] {
            w->parts_.pFile->setText(name);
            w->parts_.showDirection(encrypting, w->text(encrypting ? rt::kCaptionEncrypt : rt::kCaptionDecrypt));
        });
    }
    template <class F>
    void post(F&& f) {
        uikit::postTo(w_, std::forward<F>(f));
    }
    TCryptDlg* w_;
};

TCryptDlg::TCryptDlg(fs::path programFolder, std::vector<std::string> arguments, QWidget* parent)
    : QWidget(parent), programFolder_(std::move(programFolder)), arguments_(std::move(arguments)) {
    setObjectName(QStringLiteral("CryptDlg"));
    setWindowTitle(QStringLiteral("Flingseal"));
    // A fixed 298 x 130, centred on the screen each time it is shown.
    parts_.build(this, QStringLiteral("Flingseal"),
                {.height = 130, .pictureTop = 68, .fileTop = 24, .barTop = 80, .cancelTop = 102},
                QColor(0x00, 0xff, 0x00));
    bevel1_ = new QFrame(parts_.pLogo);
    bevel1_->setObjectName(QStringLiteral("Bevel1"));
    bevel1_->setFrameShape(QFrame::HLine);
    bevel1_->setGeometry(64, 20, 217, 2);
    pEncStatus_ = parts_.addStatusLine("pEncStatus", 42);
    pDecStatus_ = parts_.addStatusLine("pDecStatus", 60);
    parts_.btnCancel->setEnabled(false);
    connect(parts_.btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    passwordDlg_ = new TPasswordDlg(this);
    FormCreate();
}

TCryptDlg::~TCryptDlg() {
    if (worker_) worker_->stop();
}

QString TCryptDlg::text(int id) const {
    auto it = texts_.find(id);
    return it == texts_.end() ? QString() : QString::fromStdString(it->second);
}

void TCryptDlg::FormCreate() {
    // InternalKey: built from the logo, used for the marker and the profile, then wiped.
    core::SecureString key = common::InternalKeyFromProgramFolder(programFolder_);
    marker_.prepare(key);

    parts_.pFile->clear();
    fs::path systemFolder;
    try {
        systemFolder = core::places::systemFolder();
    } catch (const std::exception&) {
    }
    const LanguageChoice lang = FindLanguageFile(programFolder_, systemFolder, rsrc::systemLanguageId());
    if (lang.fileName.empty()) {
        noLanguage_ = true;
        return;
    }
    languageId_ = lang.languageId;
    texts_ = ReadLanguageTexts(programFolder_ / lang.fileName, LanguageTextIds());
    parts_.btnCancel->setText(text(rt::kCancelButton));
    passwordDlg_->setCaptions(text(dt::kOkButton), text(rt::kCancelButton), text(dt::kPasswordLabel));
    // The message box's captions come from the same file and language.
    auto source = std::make_shared<uikit::MapTextSource>(languageId_);
    for (const auto& [id, t] : texts_) source->setString(id, QString::fromStdString(t));
    uikit::setTextSource(source);
    uikit::TAMessageDialog::setMainWindow(this);

    // Without InternalKey the profile cannot be deciphered.
    if (marker_.ready()) ReadProfile();
}

void TCryptDlg::ReadProfile() {
    profileUsable_ = false;
    const common::TDriveBinding current = common::CurrentDriveBinding(programFolder_);
    common::TFlingsealProfile p;
    switch (common::ReadProfileFile(marker_.cipher(), common::FlingsealProfilePath(programFolder_), current, p)) {
        case common::SettingsFileStatus::Ok:
            break;
        case common::SettingsFileStatus::Missing:
            profileProblem_ = dt::kNotSetUp;
            return;
        case common::SettingsFileStatus::OtherVolume:
            profileProblem_ = dt::kProfileOtherVolume;
            return;
        case common::SettingsFileStatus::Unreadable:
        case common::SettingsFileStatus::Damaged:
            return;
    }
    if (!p.use) {
        profileProblem_ = dt::kSwitchedOff;
        return;
    }
    if (!common::ProfileUsable(p)) return;
    profile_ = std::move(p);
    profileUsable_ = true;
}

void TCryptDlg::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (started_) return;
    started_ = true;
    if (profileUsable_) {
        QTimer::singleShot(0, this, [this] { StartWork(); });
        return;
    }
    // Nothing is done with the dropped files; the user is told why and what to do.
    QTimer::singleShot(0, this, [this] {
        uikit::AMessageDlg(text(profileProblem_), uikit::mkError, uikit::btOK);
        closeAndEnd(0);
    });
}

void TCryptDlg::StartWork() {
    pEncStatus_->clear();
    pDecStatus_->clear();
    parts_.pFile->clear();
    parts_.btnCancel->setEnabled(true);

    std::vector<common::UnlistedItem> unlisted;
    std::vector<common::CryptEntry> items = common::BuildDropList(arguments_, &unlisted);
    total_ = static_cast<int>(items.size());
    parts_.progressBar->setRange(0, std::max(1, total_ * 100));
    parts_.progressBar->setValue(0);

    // The target folders must be usable before anything starts; a relative folder would
    // depend on where the program was started from. Without them nothing is done: the
    // user is told which folder and why, and the program ends.
    for (const auto& [use, folder] : {std::pair{profile_.useCryptFolder, profile_.cryptFolder},
                                      std::pair{profile_.useDecryptFolder, profile_.decryptFolder}}) {
        if (!use) continue;
        std::string reason;
        if (folder.empty() || folder.front() != '/') {
            reason = text(dt::kNotAFullPath).toStdString();
        } else if (!common::ForceFolders(folder)) {
            reason = common::SystemErrorText(textLookup(), errno);
        } else {
            continue;
        }
        parts_.btnCancel->setEnabled(false);
        uikit::AMessageDlg(QString::fromStdString(common::FormatText(
                               text(dt::kTargetFolderFailed).toStdString(), {folder, reason})),
                           uikit::mkError, uikit::btOK);
        closeAndEnd(1);
        return;
    }

    setWindowTitle(QStringLiteral("Flingseal"));
    closeQuestion_ = text(dt::kCloseQuestion);

    common::DropOptions options;
    options.wipe = profile_.deleteOriginals;
    options.mark = profile_.mark;
    if (profile_.useCryptFolder) options.cryptFolder = profile_.cryptFolder;
    if (profile_.useDecryptFolder) options.decryptFolder = profile_.decryptFolder;
    // The worker reads the texts from a copy of its own.
    auto texts = std::make_shared<std::map<int, std::string>>(texts_);
    common::TextLookup lookup = [texts](int id) {
        auto it = texts->find(id);
        return it == texts->end() ? std::string() : it->second;
    };
    auto run = std::make_unique<common::DropRun>(marker_.cipher(), marker_.trailer(), common::makeCryptCipher(),
                                                 common::makeCryptCipher(),
                                                 std::string_view(profile_.password.data(), profile_.password.size()),
                                                 options, lookup);
    run->setUnlisted(std::move(unlisted));
    worker_ = std::make_unique<TEnDecryptThread>(std::move(run), std::move(items), std::make_unique<DropObserver>(this),
                                                 this, [this] { OnWorkDone(); });
    worker_->start();
}

std::optional<core::SecureString> TCryptDlg::AskPassword() {
    if (!passwordDlg_->Execute(0, QString())) return std::nullopt;
    return passwordDlg_->entered();
}

void TCryptDlg::btnCancelClick() {
    if (!worker_) return;
    pEncStatus_->setText(text(rt::kCancelled));
    pDecStatus_->clear();
    parts_.btnCancel->setEnabled(false);
    worker_->requestCancel();
}

void TCryptDlg::closeEvent(QCloseEvent* e) {
    if (worker_ && !ending_) {
        // The run ends by itself after a cancel; before that the user is asked.
        e->ignore();
        if (asking_) return;
        asking_ = true;
        const bool cancel = uikit::AskToCancelRun(worker_->cancelRequested(), closeQuestion_);
        asking_ = false;
        if (workDone_) {
            // The run ended while the question was open: its end follows now, after this
            // close (still under way) has been refused.
            QTimer::singleShot(0, this, [this] { OnWorkDone(); });
        } else if (cancel) {
            btnCancelClick();
        }
        return;
    }
    QWidget::closeEvent(e);
    // The window is the program: once it is closed, the program ends.
    if (e->isAccepted()) QCoreApplication::exit(exitCode_);
}

void TCryptDlg::OnWorkDone() {
    if (!worker_) return;
    workDone_ = true;
    if (asking_) {
        // The question whether to cancel has no object any more: it is closed unanswered,
        // and closeEvent carries on with the end of the run once it is gone.
        if (QWidget* question = QApplication::activeModalWidget()) question->close();
        return;
    }
    worker_->wait();
    const common::DropRunReport report = worker_->report();
    worker_.reset();
    parts_.btnCancel->setEnabled(false);

    const std::string summary = common::DropSummary(textLookup(), report.encryptFailures, report.decryptFailures,
                                                    report.notWiped, report.unlisted);
    // Where the log is handed to a program, the program ends once it is known whether that
    // showed it.
    if (!summary.empty() && ShowSummary(QString::fromStdString(summary), report.log)) return;
    closeAndEnd(0);
}

bool TCryptDlg::ShowSummary(const QString& summary, const std::vector<std::string>& log) {
    const fs::path logFile = programFolder_ / "LogFile.txt";
    std::string error;
    int reason = 0;
    if (!common::SaveRunLog(programFolder_.string(), log, &error, &reason)) {
        // Nothing to open: the box itself says where the failures are.
        if (reason != 0) error = common::SystemErrorText(textLookup(), reason);
        uikit::AMessageDlg(summary + QStringLiteral("\n\r") +
                               QString::fromStdString(common::FormatText(text(dt::kLogNotSaved).toStdString(),
                                                                         {logFile.string(), error})) +
                               QStringLiteral("\n") + QString::fromStdString(common::DropLogExcerpt(textLookup(), log)),
                           uikit::mkWarning, uikit::btOK);
        return false;
    }
    const QString question = summary + QStringLiteral("\n\r") + text(rt::kOpenLog);
    if (uikit::AMessageDlg(question, uikit::mkWarning, uikit::btYes | uikit::btNo) != uikit::mrYes) return false;
    // Where no program shows it, the user is told so, with the log's place.
    auto notShown = [this, logFile] {
        uikit::AMessageDlg(QString::fromStdString(
                               common::FormatText(text(dt::kLogNotOpened).toStdString(), {logFile.string()})),
                           uikit::mkWarning, uikit::btOK);
    };
    const bool started = opener_.openPath(logFile, [this, notShown](bool shown) {
        if (!shown) notShown();
        closeAndEnd(0);
    });
    if (!started) notShown();
    return started;
}

common::TextLookup TCryptDlg::textLookup() const {
    return [this](int id) { return text(id).toStdString(); };
}

void TCryptDlg::closeAndEnd(int exitCode) {
    ending_ = true;
    exitCode_ = exitCode;
    close();
    // The program ends here whatever became of the close: one asked for while another is
    // under way only hides the window.
    QCoreApplication::exit(exitCode_);
}

int FlingsealMain(int argc, char** argv) {
    if (argc <= 1) return 0;
    std::vector<std::string> arguments(argv + 1, argv + argc);
    // The dropped paths are never read as Qt's own options.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QIcon icon;
    for (int size : {16, 32, 48}) icon.addPixmap(uikit::ProgramPicture(size, app.devicePixelRatio()));
    QApplication::setWindowIcon(icon);
    // The program ends when its own window closes (TCryptDlg::closeEvent), never because
    // a prompt or message box happened to be the last window open.
    QApplication::setQuitOnLastWindowClosed(false);
    const fs::path programFolder = QCoreApplication::applicationDirPath().toStdString();
    TCryptDlg window(programFolder, std::move(arguments));
    if (window.noLanguage()) {
        QMessageBox::critical(nullptr, QStringLiteral("Flingseal"),
                              QStringLiteral("No Language Resource found!\r\nPlease reinstall Sablewarden."));
        return 1;
    }
    window.show();
    return QApplication::exec();
}

}  // namespace flingseal
