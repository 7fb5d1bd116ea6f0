#include "ui/creation_wizard_page.h"

#include <array>
#include <tuple>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QComboBox>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>

#include "app/creation_road.h"
#include "app/texts/automount.h"
#include "app/texts/shared.h"
#include "app/texts/create.h"
#include "platform/desktop_entry.h"
#include "ui/create_page.h"
#include "ui/secret_edit.h"
#include "uikit/gradient_panel.h"
#include "uikit/page_box.h"

namespace sablewarden::ui {
namespace {

// A field of a wizard page, made when the page does not have it yet.
template <class T>
T* made(QWidget* home, const char* page, const char* name) {
    if (auto* w = home->findChild<T*>(QString::fromLatin1(name))) return w;
    auto* p = home->findChild<QWidget*>(QString::fromLatin1(page));
    QWidget* host = p ? p : home;
    // the page's shape panel holds its fields
    if (auto* inner = host->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly); inner && inner->layout())
        host = inner;
    auto* w = new T(host);
    w->setObjectName(QString::fromLatin1(name));
    if (host->layout()) host->layout()->addWidget(w);
    return w;
}

}  // namespace

template <class T>
T* CreationWizardPage::field(const char* name) const {
    return home_ ? home_->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

CreationWizardPage::CreationWizardPage(QWidget* home, CreatePage& createPage, app::Prompter& prompter,
                                       const app::TextService& texts, std::function<void()> exitWizard)
    : QObject(home), home_(home), createPage_(createPage), prompter_(prompter), texts_(texts),
      exitWizard_(std::move(exitWizard)) {
    box_ = home->findChild<uikit::TPageBox*>(QStringLiteral("PageBox5"));
    made<QComboBox>(home, "pCDImage", "cbSourceDrive");
    made<QLineEdit>(home, "pDestination", "eImageDest");
    for (const char* n : {"ePassword2", "ePasswordConfirm2"}) {
        auto* e = made<QLineEdit>(home, "pPasswordEntry", n);
        e->setEchoMode(QLineEdit::Password);
        e->setMaxLength(60);
    }
    auto* size = made<QSpinBox>(home, "pVolumeSize", "eSize2");
    size->setRange(0, 2147483647);
    size->setValue(10);
    auto* unit = made<QComboBox>(home, "pVolumeSize", "cbSize2");
    unit->addItems({QStringLiteral("KB"), QStringLiteral("MB"), QStringLiteral("GB")});
    unit->setCurrentIndex(1);
    made<QLineEdit>(home, "pVolumeFormat", "eLabel2");
    made<QLineEdit>(home, "pCertName", "eCertName");
    made<QLineEdit>(home, "pKeyFile", "eKeyFile1");
    for (const char* n : {"ePassword3", "ePasswordConfirm3"}) {
        auto* e = made<QLineEdit>(home, "pMainCert", n);
        e->setEchoMode(QLineEdit::Password);
    }
    made<QLineEdit>(home, "pMainCert", "eCertificateCopy");
    // the start program recorded with the new image (filled with the other start-program lists)
    made<QComboBox>(home, "pDriveChar", "cbStartFile");
    // the marks beside the wizard's two passwords, each for its own page's password
    for (auto [pw, confirm, marks] :
         {std::tuple{"ePassword2", "ePasswordConfirm2", std::array{"iWarning2", "iShortWarning2", "pShortWarning2"}},
          std::tuple{"ePassword3", "ePasswordConfirm3", std::array{"iWarning3", "iShortWarning3", "pShortWarning3"}}}) {
        auto* e = field<QLineEdit>(pw);
        auto* c = field<QLineEdit>(confirm);
        auto* m = new PasswordMarks(e, c, marks[0], marks[1], marks[2], texts_);
        for (QLineEdit* x : {e, c}) connect(x, &QLineEdit::textChanged, m, [m] { m->update(); });
    }
    if (auto* f = field<QComboBox>("cbFormat2"); f && f->count() == 0) {
        f->addItems(text_(txt::create::FormatChoices).split(u'\n'));
        f->setCurrentIndex(3);
    }

    auto panel = [this](const char* name, app::WizardKind kind) {
        if (auto* p = field<uikit::TGradientPanel>(name))
            connect(p, &uikit::TGradientPanel::clicked, this, [this, kind] { choose(kind); });
    };
    panel("pCreateISOImage", app::WizardKind::Iso);
    panel("pCreateDriveImage", app::WizardKind::Drive);
    panel("pCreatePortableDrive", app::WizardKind::Portable);
    if (auto* p = field<uikit::TGradientPanel>("pExitWizard"))
        connect(p, &uikit::TGradientPanel::clicked, this, [this] {
            if (exitWizard_) exitWizard_();
        });
    auto button = [this](const char* name, void (CreationWizardPage::*slot)()) {
        if (auto* b = field<QPushButton>(name)) connect(b, &QPushButton::clicked, this, slot);
    };
    if (auto* b = field<QPushButton>("btnSelectImage"))
        connect(b, &QPushButton::clicked, this, [this] { createPage_.btnNewImageClick(true); });
    button("btnWizForward", &CreationWizardPage::btnWizForwardClick);
    button("btnWizBack", &CreationWizardPage::btnWizBackClick);
    button("btnWizCancel", &CreationWizardPage::btnWizCancelClick);
    button("btnWizReady", &CreationWizardPage::btnWizReadyClick);
    button("btnSelectFile", &CreationWizardPage::btnSelectFileClick);
    // every change of a field updates Forward
    for (auto* e : home->findChildren<QLineEdit*>()) connect(e, &QLineEdit::textChanged, this, &CreationWizardPage::showCurrent);
    for (auto* c : home->findChildren<QComboBox*>())
        connect(c, &QComboBox::currentIndexChanged, this, &CreationWizardPage::showCurrent);
    for (auto* r : home->findChildren<QRadioButton*>()) connect(r, &QRadioButton::toggled, this, &CreationWizardPage::showCurrent);
    for (auto* c : home->findChildren<QCheckBox*>()) connect(c, &QCheckBox::toggled, this, &CreationWizardPage::showCurrent);
    connect(size, &QSpinBox::valueChanged, this, [this] {
        readFields();
        model_.sizeChanged();
        if (auto* f = field<QComboBox>("cbFormat2")) f->setCurrentIndex(model_.answers().formatItem);
    });
    // the summary is made of language texts: made again in another language
    connect(&texts_, &app::TextService::languageChanged, this, [this] {
        if (model_.onSummary()) showCurrent();
    });
    showCurrent();
}

void CreationWizardPage::readFields() {
    app::WizardAnswers& a = model_.answers();
    auto text = [this](const char* n) {
        auto* e = field<QLineEdit>(n);
        return e ? e->text() : QString();
    };
    if (auto* c = field<QComboBox>("cbSourceDrive")) {
        a.sourceDrive = c->currentIndex();
        a.sourceDevice = c->currentData().toString();
        a.sourceLetter = c->currentData(Qt::UserRole + 1).toChar().toLatin1();
    }
    a.imageDest = text("eImageDest");
    if (auto* r = field<QRadioButton>("prbKeyFile"); r && r->isChecked()) a.protection = app::WizardProtection::KeyFile;
    if (auto* r = field<QRadioButton>("prbNoEncrypt"); r && r->isChecked()) a.protection = app::WizardProtection::None;
    if (auto* r = field<QRadioButton>("prbPassword"); r && r->isChecked()) a.protection = app::WizardProtection::Password;
    if (auto* r = field<QRadioButton>("prbEncTypeLow"); r && r->isChecked()) a.strengthItem = 2;
    if (auto* r = field<QRadioButton>("prbEncTypeNorm"); r && r->isChecked()) a.strengthItem = 3;
    if (auto* r = field<QRadioButton>("prbEncTypeHi"); r && r->isChecked()) a.strengthItem = 4;
    auto secret = [this](const char* n) {
        const app::Secret t = TakeText(field<QLineEdit>(n));
        return core::SecureString(t.view().data(), t.view().size());
    };
    a.password2 = secret("ePassword2");
    a.confirm2 = secret("ePasswordConfirm2");
    if (auto* s = field<QSpinBox>("eSize2")) a.sizeValue = s->value();
    if (auto* c = field<QComboBox>("cbSize2")) a.sizeUnit = static_cast<app::SizeUnit>(std::clamp(c->currentIndex(), 0, 2));
    if (auto* c = field<QComboBox>("cbFormat2")) a.formatItem = std::max(0, c->currentIndex());
    a.label = text("eLabel2");
    a.certName = text("eCertName");
    if (auto* c = field<QCheckBox>("cbExtraPassword1")) a.extraPassword = c->isChecked();
    a.keyFile = text("eKeyFile1");
    a.password3 = secret("ePassword3");
    a.confirm3 = secret("ePasswordConfirm3");
    a.certificateCopy = text("eCertificateCopy");
    if (auto* c = field<QComboBox>("cbDriveLetter2")) a.driveLetterItem = std::max(0, c->currentIndex());
    if (auto* c = field<QCheckBox>("cbAutomount1")) a.autoMountAtStart = c->isChecked();
    if (auto* c = field<QComboBox>("cbStartFile")) a.startProgram = c->currentIndex() > 0 ? c->currentText() : QString();
}

void CreationWizardPage::choose(app::WizardKind kind) {
    updating_ = true;
    // reset the fields of the walk
    for (const char* n : {"eImageDest", "ePassword2", "ePasswordConfirm2", "eLabel2", "eCertName", "eKeyFile1",
                          "ePassword3", "ePasswordConfirm3", "eCertificateCopy"})
        if (auto* e = field<QLineEdit>(n)) e->clear();
    if (auto* r = field<QRadioButton>(kind == app::WizardKind::Iso ? "prbNoEncrypt"
                                      : kind == app::WizardKind::Portable ? "prbKeyFile"
                                                                          : "prbPassword"))
        r->setChecked(true);
    if (auto* r = field<QRadioButton>("prbEncTypeHi")) r->setChecked(true);
    if (auto* c = field<QCheckBox>("cbAutomount1")) {
        c->setChecked(false);
        c->setVisible(kind != app::WizardKind::Portable);
    }
    if (auto* c = field<QComboBox>("cbStartFile")) c->setCurrentIndex(c->count() > 0 ? 0 : -1);
    if (auto* c = field<QComboBox>("cbSourceDrive")) {
        // the CD drives of the creation page
        c->clear();
        if (auto* cd = createPage_.parent()->findChild<QComboBox*>(QStringLiteral("cbCDDrive")))
            for (int i = 0; i < cd->count(); ++i) {
                c->addItem(cd->itemText(i), cd->itemData(i));
                c->setItemData(i, cd->itemData(i, Qt::UserRole + 1), Qt::UserRole + 1);
            }
        c->setCurrentIndex(c->count() > 0 ? 0 : -1);
    }
    updating_ = false;
    model_.choose(kind);
    readFields();
    // the answers the choice implies are the model's
    const app::WizardProtection chosen = kind == app::WizardKind::Iso        ? app::WizardProtection::None
                                         : kind == app::WizardKind::Portable ? app::WizardProtection::KeyFile
                                                                             : app::WizardProtection::Password;
    model_.answers().protection = chosen;
    showCurrent();
}

void CreationWizardPage::showCurrent() {
    if (updating_ || !box_) return;
    readFields();
    const app::WizardPage page = model_.current();
    const QString name = QString::fromLatin1(app::wizardPageName(page));
    for (int i = 0; i < box_->PageCount(); ++i)
        if (box_->Pages(i)->objectName() == name && box_->ActivePage() != box_->Pages(i)) box_->setActivePage(box_->Pages(i));
    const bool choice = page == app::WizardPage::Choice;
    if (auto* nav = field<QWidget>("pNavigation")) nav->setVisible(!choice);
    if (auto* f = field<QPushButton>("btnWizForward")) {
        f->setVisible(!model_.onSummary());
        f->setEnabled(model_.forwardEnabled());
    }
    if (auto* r = field<QPushButton>("btnWizReady")) r->setVisible(model_.onSummary());
    if (auto* b = field<QPushButton>("btnWizBack")) b->setEnabled(model_.sequence().size() > 1 && !choice);
    if (model_.onSummary()) {
        auto* list = field<QTreeWidget>("lvCondense");
        if (!list) {
            list = made<QTreeWidget>(home_, "pCondense", "lvCondense");
            list->setColumnCount(2);
            list->setHeaderHidden(true);
            list->setRootIsDecorated(false);
        }
        list->clear();
        auto* algorithms = createPage_.parent()->findChild<QComboBox*>(QStringLiteral("cbEncryption"));
        QStringList algorithmItems, formatItems;
        for (int i = 0; algorithms && i < algorithms->count(); ++i) algorithmItems << algorithms->itemText(i);
        if (auto* f = field<QComboBox>("cbFormat2"))
            for (int i = 0; i < f->count(); ++i) formatItems << f->itemText(i);
        const auto line = [this](int i) { return text_(txt::create::SummaryFirst + i); };
        for (const auto& [label, value] : model_.summary(line, algorithmItems, formatItems))
            list->addTopLevelItem(new QTreeWidgetItem({line(label), value}));
    }
}

void CreationWizardPage::btnWizForwardClick() {
    readFields();
    if (!model_.forward() && model_.refusal() != 0) {
        app::MessageRequest r;
        r.kind = app::MessageKind::Error;
        r.buttons = app::mbOK;
        r.header = text_(txt::shared::FileExistsHeader);
        r.text = text_(model_.refusal());
        prompter_.message(r);
    }
    showCurrent();
}

void CreationWizardPage::btnWizBackClick() {
    model_.back();
    showCurrent();
}

void CreationWizardPage::btnWizCancelClick() {
    // the passwords and paths of the walk do not stay in the fields
    updating_ = true;
    for (const char* n : {"ePassword2", "ePasswordConfirm2", "ePassword3", "ePasswordConfirm3"})
        WipeLineEdit(field<QLineEdit>(n), WipeFill::Random);
    // paths are emptied, not overwritten in place: the history and lists may share their texts
    for (const char* n : {"eImageDest", "eKeyFile1", "eCertName", "eCertificateCopy"})
        if (auto* e = field<QLineEdit>(n)) e->clear();
    updating_ = false;
    model_.cancel();
    showCurrent();
}

void CreationWizardPage::btnWizReadyClick() {
    readFields();
    if (!model_.onSummary()) return;
    // the certificate copy's place and password were asked on the wizard's page
    ui::CreatePage::CertificateCopy copy{model_.answers().certificateCopy, app::Secret(std::string_view(model_.answers().password3))};
    createPage_.runRequest(model_.request(), false, std::move(copy));
    model_.cancel();
    showCurrent();
}

void CreationWizardPage::btnSelectFileClick() {
    if (!appsFolder) return;
    app::FileRequest r;
    r.filter = text_(txt::automount::StartFileFilter);
    const app::FileAnswer a = prompter_.openFile(r);
    if (!a.ok || a.file().isEmpty()) return;
    const QFileInfo chosen(a.file());
    const QString name = chosen.completeBaseName();
    if (name.isEmpty()) return;
    // The launcher runs the chosen program in its own folder, with no arguments.
    platform::desktop_entry::Launcher l;
    l.name = name.toStdString();
    l.program = std::filesystem::path(QFile::encodeName(chosen.absoluteFilePath()).toStdString());
    l.workingFolder = std::filesystem::path(QFile::encodeName(chosen.absolutePath()).toStdString());
    l.acceptsFiles = false;
    const QString folder = appsFolder();
    QDir().mkpath(folder);
    const QString file = QDir(folder).filePath(name + QStringLiteral(".desktop"));
    if (!platform::desktop_entry::writeLauncher(std::filesystem::path(QFile::encodeName(file).toStdString()), l)) {
        QString message = text_(app::kTextShortcutFailed);
        const int at = message.indexOf(QStringLiteral("%s"));
        if (at >= 0) message.replace(at, 2, file);
        prompter_.messageBox(message, app::MessageKind::Error, app::mbOK);
        return;
    }
    if (fillStartPrograms) fillStartPrograms();
    if (auto* box = field<QComboBox>("cbStartFile")) {
        const int at = box->findText(name);
        if (at >= 0) box->setCurrentIndex(at);
    }
}

}  // namespace sablewarden::ui
