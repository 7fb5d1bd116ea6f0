#include "ui/create_page.h"

#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>

#include "app/create_model.h"
#include "app/texts/shared.h"
#include "app/texts/create.h"
#include "platform/cdrom.h"
#include "ui/cd_insert_dialog.h"
#include "platform/drives.h"
#include "platform/process_launcher.h"
#include "common/helpers.h"
#include "ui/secret_edit.h"
#include "ui/ui_helpers.h"

namespace sablewarden::ui {
namespace {

// Puts a new field at the end of a section of the page.
void addToSection(QWidget* page, const char* section, QWidget* w) {
    auto* s = page->findChild<QWidget*>(QString::fromLatin1(section));
    QWidget* host = s ? s : page;
    w->setParent(host);
    if (auto* grid = qobject_cast<QGridLayout*>(host->layout())) {
        grid->addWidget(w, grid->rowCount(), 0, 1, std::max(1, grid->columnCount()));
    } else if (host->layout()) {
        host->layout()->addWidget(w);
    }
}

template <class T>
T* made(QWidget* page, const char* section, const char* name) {
    if (auto* w = page->findChild<T*>(QString::fromLatin1(name))) return w;
    auto* w = new T;
    w->setObjectName(QString::fromLatin1(name));
    addToSection(page, section, w);
    return w;
}

QString fill(QString format, const QString& a) {
    const int at = format.indexOf(QStringLiteral("%s"));
    if (at >= 0) format.replace(at, 2, a);
    return format;
}

}  // namespace

PasswordMarks::PasswordMarks(QLineEdit* password, QLineEdit* confirm, const char* warning, const char* quality,
                             const char* shape, const app::TextService& texts)
    : QObject(password), password_(password), confirm_(confirm), texts_(texts) {
    QWidget* host = confirm->parentWidget();
    auto mark = [host](const char* name, const QString& glyph) {
        auto* w = new ClickLabel(glyph, host);
        w->setObjectName(QString::fromLatin1(name));
        w->setCursor(Qt::PointingHandCursor);
        if (host->layout()) host->layout()->addWidget(w);
        return w;
    };
    warning_ = mark(warning, QStringLiteral("\u26A0"));
    quality_ = mark(quality, QStringLiteral("\u2139"));
    shape_ = new QLabel(host);
    shape_->setObjectName(QString::fromLatin1(shape));
    shape_->setFixedSize(14, 14);
    if (host->layout()) host->layout()->addWidget(shape_);
    connect(quality_, &ClickLabel::clicked, this, [this] { ShowQualityHint(texts_, colour_); });
    connect(warning_, &ClickLabel::clicked, this, [this] {
        const app::Secret pw = TakeText(password_);
        ShowConfirmWarning(texts_, static_cast<int>(pw.size()));
    });
    update();
}

bool PasswordMarks::update(bool active, bool bad) {
    const app::Secret pw = TakeText(password_);
    const app::Secret confirm = TakeText(confirm_);
    const bool mismatch = active && (bad || pw.empty() || !(pw == confirm));
    warning_->setVisible(mismatch);
    colour_ = common::PasswordQualityColor(pw.view());
    quality_->setVisible(!pw.empty());
    shape_->setVisible(!pw.empty());
    shape_->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid %1;").arg(ColourOf(colour_).name()));
    return mismatch;
}

template <class T>
T* CreatePage::field(const char* name) const {
    return page_ ? page_->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

CreatePage::CreatePage(AppContext& ctx, app::DiskLibrary& library, QWidget* page, QAction* createAction, Window window)
    : QObject(page), ctx_(ctx), library_(library), page_(page), createAction_(createAction), window_(std::move(window)) {
    road_ = std::make_unique<app::CreationRoad>(library_, *this, ctx_.launcher);
    eImage_ = made<QLineEdit>(page, "spImage", "eImage");
    cbCDDrive_ = made<QComboBox>(page, "spImage", "cbCDDrive");
    cbCDDrive_->setEnabled(false);
    eSize_ = made<QSpinBox>(page, "spDrive", "eSize");
    eSize_->setRange(0, 2147483647);
    pFreeSpace_ = made<QLabel>(page, "spDrive", "pFreeSpace");
    eLabel_ = made<QLineEdit>(page, "spDrive", "eLabel");
    ePassword_ = made<QLineEdit>(page, "spPassword", "ePassword");
    ePasswordConfirm_ = made<QLineEdit>(page, "spPassword", "ePasswordConfirm");
    for (QLineEdit* e : {ePassword_, ePasswordConfirm_}) {
        e->setEchoMode(QLineEdit::Password);
        e->setMaxLength(60);
    }
    marks_ = new PasswordMarks(ePassword_, ePasswordConfirm_, "iWarning", "iShortWarning1", "pShortWarning1", ctx_.texts);
    eKeyFile_ = made<QLineEdit>(page, "spPassword", "eKeyFile");
    eCertificateName_ = made<QLineEdit>(page, "spPassword", "eCertificateName");

    formatTimer_ = new QTimer(this);
    formatTimer_->setObjectName(QStringLiteral("FormatTimer"));
    formatTimer_->setInterval(2000);
    connect(formatTimer_, &QTimer::timeout, this, &CreatePage::FormatTimerTimer);

    connect(eImage_, &QLineEdit::textChanged, this, &CreatePage::eImageChange);
    for (QLineEdit* e : {ePassword_, ePasswordConfirm_})
        connect(e, &QLineEdit::textChanged, this, &CreatePage::ePasswordChange);
    for (QLineEdit* e : {eKeyFile_, eCertificateName_})
        connect(e, &QLineEdit::textChanged, this, [this] { UpdateCreateDriveAction(); });
    if (auto* cb = field<QComboBox>("cbSize")) connect(cb, &QComboBox::currentIndexChanged, this, &CreatePage::eImageChange);
    if (auto* cb = field<QComboBox>("cbEncryption"))
        connect(cb, &QComboBox::currentIndexChanged, this, &CreatePage::ePasswordChange);
    for (const char* n : {"rbPassword", "rbKey"})
        if (auto* rb = field<QRadioButton>(n)) connect(rb, &QRadioButton::toggled, this, [this] { UpdateCreateDriveAction(); });
    if (auto* cb = field<QCheckBox>("cbAutoMount"))
        connect(cb, &QCheckBox::toggled, this, [this](bool on) {
            if (on) {
                if (auto* rb = field<QRadioButton>("rbKey")) rb->setChecked(true);
                if (auto* enc = field<QComboBox>("cbEncryption")) enc->setCurrentIndex(enc->count() - 1);
            }
            if (auto* rb = field<QRadioButton>("rbPassword")) rb->setEnabled(!on);
            eKeyFile_->setEnabled(!on);
            UpdateCreateDriveAction();
        });
    if (auto* cb = field<QCheckBox>("cbCreateISOImage"))
        connect(cb, &QCheckBox::toggled, this, [this](bool on) {
            cbCDDrive_->setEnabled(on);
            if (auto* p = field<QCheckBox>("cbAutoMount")) {
                if (on) p->setChecked(false);
                p->setVisible(!on);
            }
            UpdateCreateDriveAction();
        });
    if (auto* b = field<QPushButton>("btnNewImage"))
        connect(b, &QPushButton::clicked, this, [this] { btnNewImageClick(false); });
    if (createAction_) {
        connect(createAction_, &QAction::triggered, this, &CreatePage::aCreateDriveExecute);
        createAction_->setEnabled(false);
    }
    if (auto* rb = field<QRadioButton>("rbPassword")) rb->setChecked(true);
    loadTexts();
    ePasswordChange();
    connect(&ctx_.texts, &app::TextService::languageChanged, this, [this] {
        loadTexts();
        eImageChange();
    });
}

CreatePage::~CreatePage() = default;

app::Prompter& CreatePage::prompter() { return *ctx_.prompter; }

void CreatePage::loadTexts() {
    auto setLines = [this](const char* name, int id, int fallback) {
        auto* cb = field<QComboBox>(name);
        if (!cb) return;
        const int keep = cb->currentIndex();
        QStringList lines = text(id).split(u'\n');
        cb->clear();
        cb->addItems(lines);
        cb->setCurrentIndex(keep >= 0 && keep < cb->count() ? keep : std::min(fallback, cb->count() - 1));
    };
    setLines("cbEncryption", txt::create::EncryptionChoices, 4);
    setLines("cbFormat", txt::create::FormatChoices, 3);
    if (auto* cb = field<QComboBox>("cbSize")) {
        const int keep = cb->currentIndex();
        cb->clear();
        cb->addItems({QStringLiteral("KB"), QStringLiteral("MB"), QStringLiteral("GB")});
        cb->setCurrentIndex(keep >= 0 ? keep : 1);
    }
    // the CD/DVD drives: letters whose device is an optical drive
    cbCDDrive_->clear();
    if (ctx_.driveMap) {
        for (const auto& l : ctx_.driveMap->letters()) {
            if (!l.cdRom || l.device.empty()) continue;
            cbCDDrive_->addItem(fill(text(txt::create::CdDriveEntry), QString(QLatin1Char(l.letter))), QString::fromStdString(l.device.string()));
            cbCDDrive_->setItemData(cbCDDrive_->count() - 1, QChar(QLatin1Char(l.letter)), Qt::UserRole + 1);
        }
    }
    if (auto* iso = field<QCheckBox>("cbCreateISOImage")) iso->setEnabled(cbCDDrive_->count() > 0);
}

void CreatePage::eImageChange() {
    const app::FreeSpace f = app::freeSpaceFor(eImage_->text());
    targetFreeBytes_ = f.known ? f.bytes : 0;
    pFreeSpace_->setText(f.known ? QStringLiteral("%1").arg(QLocale().formattedDataSize(f.bytes)) + u' ' + f.folder
                                 : text(txt::create::FreeSpaceUnknown));
    const auto unit = static_cast<app::SizeUnit>(std::max(0, field<QComboBox>("cbSize") ? field<QComboBox>("cbSize")->currentIndex() : 1));
    eSize_->setMaximum(static_cast<int>(app::maxSizeValue(targetFreeBytes_, unit)));
    if (eSize_->value() == 0) {
        auto [value, u] = app::defaultSize(targetFreeBytes_);
        if (value > 0) {
            if (auto* cb = field<QComboBox>("cbSize")) cb->setCurrentIndex(static_cast<int>(u));
            eSize_->setValue(static_cast<int>(value));
        }
    }
    if (eCertificateName_->text().isEmpty() && !QFileInfo(eImage_->text()).completeBaseName().isEmpty())
        eCertificateName_->setText(QFileInfo(eImage_->text()).completeBaseName() + QStringLiteral(" Certificate"));
    UpdateCreateDriveAction();
}

void CreatePage::ePasswordChange() {
    const bool encrypted = field<QComboBox>("cbEncryption") && field<QComboBox>("cbEncryption")->currentIndex() > 0;
    const app::Secret pw = TakeText(ePassword_);
    marks_->update(encrypted, app::checkImagePassword(pw.view()) != app::PasswordProblem::None);
    UpdateCreateDriveAction();
}

bool CreatePage::UpdateCreateDriveAction() {
    const QString path = eImage_->text();
    const auto* cbEnc = field<QComboBox>("cbEncryption");
    const bool encrypted = cbEnc && cbEnc->currentIndex() > 0;
    const auto* rbKey = field<QRadioButton>("rbKey");
    const bool key = encrypted && rbKey && rbKey->isChecked();
    const bool portable = field<QCheckBox>("cbAutoMount") && field<QCheckBox>("cbAutoMount")->isChecked();
    bool ok = app::targetFolderExists(path);
    if (key) ok = ok && !eCertificateName_->text().isEmpty() && (portable || !eKeyFile_->text().isEmpty());
    else ok = ok && marks_->warning()->isHidden() && (!encrypted || !ePassword_->text().isEmpty());
    if (road_->busy()) ok = false;
    if (createAction_) createAction_->setEnabled(ok);
    return ok;
}

app::CreateRequest CreatePage::request() const {
    app::CreateRequest r;
    r.imagePath = eImage_->text();
    auto* iso = field<QCheckBox>("cbCreateISOImage");
    r.iso = iso && iso->isChecked();
    if (r.iso && cbCDDrive_->currentIndex() >= 0) {
        r.cdDevice = cbCDDrive_->currentData().toString();
        r.cdLetter = cbCDDrive_->currentData(Qt::UserRole + 1).toChar().toLatin1();
    }
    auto* portable = field<QCheckBox>("cbAutoMount");
    r.portable = !r.iso && portable && portable->isChecked();
    if (auto* cb = field<QComboBox>("cbEncryption")) r.encryptionIndex = cb->currentIndex();
    if (auto* cb = field<QComboBox>("cbDriveLetter")) r.letterIndex = std::max(0, cb->currentIndex());
    const int unit = field<QComboBox>("cbSize") ? field<QComboBox>("cbSize")->currentIndex() : 1;
    r.size = app::imageSize(eSize_->value(), static_cast<app::SizeUnit>(std::clamp(unit, 0, 2)));
    // the file system by the list's index, never by its (translated) text
    // (hidden when the formatters are not installed: no formatting then)
    if (auto* cb = field<QComboBox>("cbFormat")) r.formatIndex = cb->isHidden() ? 0 : std::max(0, cb->currentIndex());
    r.label = eLabel_->text();
    auto* rbKey = field<QRadioButton>("rbKey");
    r.keyProtection = r.encryptionIndex > 0 && ((rbKey && rbKey->isChecked()) || r.portable);
    if (!r.keyProtection) r.password = app::Secret(ePassword_->text().toStdString());
    r.keyFile = eKeyFile_->text();
    r.certificateName = eCertificateName_->text();
    if (auto* cb = field<QComboBox>("cbStartFile"); cb && cb->currentIndex() > 0) r.startProgram = cb->currentText();
    return r;
}

void CreatePage::aCreateDriveExecute() {
    if (road_->busy()) return;
    if (!UpdateCreateDriveAction()) return;
    auto* extra = field<QCheckBox>("cbExtraPassword");
    runRequest(request(), extra && extra->isChecked());
}

void CreatePage::runRequest(app::CreateRequest request, bool askKeyPassword, std::optional<CertificateCopy> copy) {
    if (road_->busy()) return;
    // without the formatters (the format choice is hidden) the new drive is not formatted
    if (auto* cb = field<QComboBox>("cbFormat"); cb && cb->isHidden()) request.formatIndex = 0;
    const bool keyed = app::algorithmOfItem(request.encryptionIndex) != 0 && (request.keyProtection || request.portable);
    if (keyed && copy && window_.fillCertificate) {
        window_.fillCertificate(copy->path, copy->password.view());
    } else if (keyed) {
        // the certificate's copy (and the key file's extra password) before anything is made
        const bool withKeyPassword = askKeyPassword && !request.extraPassword;
        std::optional<app::Secret> answer;
        if (window_.askCertificate) answer = window_.askCertificate(withKeyPassword);
        if (!answer) {
            if (window_.wipeCertificate) window_.wipeCertificate();
            return;
        }
        if (withKeyPassword) request.extraPassword = std::move(*answer);
    }
    if (window_.setBusy) window_.setBusy(true);
    if (createAction_) createAction_->setEnabled(false);
    for (const char* n : {"spImage", "spDrive", "spPassword"})
        if (auto* w = field<QWidget>(n)) w->setEnabled(false);
    road_->start(std::move(request));
    if (road_->stage() == app::CreationRoad::Stage::Releasing) {
        formatTimer_->start();
        return;
    }
    roadEnded();
}

void CreatePage::FormatTimerTimer() {
    if (road_->tryRelease() == app::CreationRoad::Stage::Releasing) {
        // A drive that stays busy never keeps the program waiting unseen: after a short
        // time the window shows the state and offers to stop waiting.
        if (road_->releaseAttempts() % kAttemptsBeforeOffer == 0) {
            formatTimer_->stop();
            if (window_.showWindow) window_.showWindow();
            const QString letter(QLatin1Char(road_->driveLetter()));
            const auto answer = prompter().messageBox(fill(text(app::kTextDriveBusy), letter),
                                                      app::MessageKind::Confirmation, app::mbYes | app::mbNo);
            if (answer == app::MessageResult::Yes) {
                formatTimer_->start();
                return;
            }
            road_->stopWaiting();
        } else {
            return;
        }
    }
    formatTimer_->stop();
    roadEnded();
}

void CreatePage::roadEnded() {
    if (window_.wipeCertificate) window_.wipeCertificate();
    if (window_.showWindow) window_.showWindow();
    ResetCreatePage();
    if (window_.ended) window_.ended();
}

void CreatePage::ResetCreatePage() {
    // the passwords are overwritten where they are held
    for (QLineEdit* e : {ePassword_, ePasswordConfirm_}) WipeLineEdit(e, WipeFill::Random);
    for (QLineEdit* e : {eImage_, eKeyFile_, eCertificateName_, eLabel_}) {
        // the field's text is overwritten before it is emptied
        e->setText(QString(e->text().size(), QChar(u' ')));
        e->clear();
    }
    for (const char* n : {"spImage", "spDrive", "spPassword"})
        if (auto* w = field<QWidget>(n)) w->setEnabled(true);
    if (auto* cb = field<QCheckBox>("cbCreateISOImage")) cb->setChecked(false);
    if (auto* cb = field<QCheckBox>("cbAutoMount")) cb->setChecked(false);
    if (auto* cb = field<QComboBox>("cbDriveLetter")) cb->setCurrentIndex(0);
    if (auto* cb = field<QComboBox>("cbStartFile")) cb->setCurrentIndex(0);
    if (auto* cb = field<QComboBox>("cbEncryption")) cb->setCurrentIndex(cb->count() - 1);
    if (auto* cb = field<QComboBox>("cbFormat")) cb->setCurrentIndex(cb->count() - 1);
    if (auto* rb = field<QRadioButton>("rbPassword")) {
        rb->setEnabled(true);
        rb->setChecked(true);
    }
    if (window_.setBusy) window_.setBusy(false);
    setStatus(QString());
    UpdateCreateDriveAction();
}

QString CreatePage::btnNewImageClick(bool forWizard) {
    app::FileRequest r;
    r.title = text(txt::create::SaveNewImageTitle);
    r.filter = text(txt::shared::ImageFilter);
    auto* iso = field<QCheckBox>("cbCreateISOImage");
    r.filterIndex = iso && iso->isChecked() ? 1 : 0;
    const app::FileAnswer a = prompter().saveFile(r);
    if (!a.ok || a.file().isEmpty()) return {};
    QString path = a.file();
    const QString want = a.filterIndex == 1 ? QStringLiteral("iso") : QStringLiteral("img");
    if (QFileInfo(path).suffix().compare(want, Qt::CaseInsensitive) != 0)
        path = QFileInfo(path).path() + u'/' + QFileInfo(path).completeBaseName() + u'.' + want;
    if (QFileInfo::exists(path)) {
        prompter().messageBox(text(txt::shared::FileExists), app::MessageKind::Error, app::mbOK);
        return {};
    }
    if (forWizard) {
        if (page_ && page_->window())
            if (auto* e = page_->window()->findChild<QLineEdit*>(QStringLiteral("eImageDest"))) e->setText(path);
    } else {
        eImage_->setText(path);
    }
    return path;
}

bool CreatePage::createKeyCertificate(const QString& fileName, const QString& imagePath, const QString& name,
                                      std::span<const unsigned char> key, std::optional<std::string_view> extra,
                                      uint16_t kind) {
    return window_.createKeyCertificate && window_.createKeyCertificate(fileName, imagePath, name, key, extra, kind);
}

bool CreatePage::removeKeyCertificate(const QString& fileName) {
    return window_.removeKeyCertificate && window_.removeKeyCertificate(fileName);
}

void CreatePage::addAutoMountEntry(const app::AutoMountEntry& entry) {
    if (window_.addAutoMountEntry) window_.addAutoMountEntry(entry);
}

void CreatePage::recordImageHistory(const QString& imagePath) {
    // the drives page's history box; its own handler records the history
    if (!page_ || !page_->window()) return;
    auto* box = page_->window()->findChild<QComboBox*>(QStringLiteral("cbImageList"));
    if (!box) box = page_->window()->findChild<QComboBox*>(QStringLiteral("cbImage"));
    if (box && box->findText(imagePath) < 0) box->insertItem(0, imagePath);
    if (box) box->setCurrentIndex(box->findText(imagePath));
}

std::filesystem::path CreatePage::deviceOf(char letter) {
    if (!ctx_.driveMap) return {};
    auto l = ctx_.driveMap->letter(letter);
    return l ? l->device : std::filesystem::path();
}

void CreatePage::setStatus(const QString& t) {
    if (window_.status) window_.status(t);
}

bool CreatePage::askForDisc(char letter, const QString& device) {
    // The tray opens for the disc, the prompt (with the drive letter) waits until the
    // drive reports a disc or the user cancels, and the tray closes again.
    const std::filesystem::path dev(QFile::encodeName(device).toStdString());
    platform::ejectMedia(dev);
    struct Close {
        std::filesystem::path dev;
        ~Close() {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            platform::loadMedia(dev);
        }
    } close{dev};
    TCDInsertDlg dlg(ctx_.texts, page_ ? page_->window() : nullptr);
    std::function<bool(const std::filesystem::path&)> present = mediaPresent;
    if (!present)
        present = [](const std::filesystem::path& d) { return platform::mediaState(d) == platform::MediaState::Present; };
    return dlg.Execute(letter, [present, dev] { return present(dev); });
}

}  // namespace sablewarden::ui
