// The main window's certificates: the certificate service (the context's, or the window's
// own), its dialogs, and the key tab (its own page) with the tab strip that leads to it.
// The rules live in app::CertificateStore; this file connects it to the key tab, the
// dialogs and the mount road.
#include <QAction>
#include <QFile>
#include <QTreeWidget>

#include "app/help_topics.h"
#include "app/preferences.h"
#include "app/text_service.h"
#include "common/helpers.h"
#include "ui/certificate_dialogs.h"
#include "ui/key_page.h"
#include "app/texts/shared.h"
#include "app/texts/keys.h"
#include "ui/main_form.h"
#include "uikit/gradient_panel.h"
#include "uikit/page_box.h"
#include "ui/admin_keys_page.h"

namespace sablewarden::ui {

namespace fs = std::filesystem;

// ---- the services and the dialogs ----

common::TDriveBinding TMainForm::volumeIdentity(const fs::path& path) const {
    return ctx_.volumeIdentity ? ctx_.volumeIdentity(path) : app::VolumeIdentity(path);
}

app::CertificateDialogs& TMainForm::certificateDialogs() {
    if (ctx_.certificateDialogs) return *ctx_.certificateDialogs;
    if (!certificateDialogs_) {
        certificateDialog();
        if (!createDlg_) createDlg_ = new TCreateDlg(ctx_.prompter, ctx_.texts, this);
        certificateDialogs_ = std::make_unique<WidgetCertificateDialogs>(*certificateDlg_, *createDlg_);
    }
    return *certificateDialogs_;
}

TCertificateDlg* TMainForm::certificateDialog() {
    if (!certificateDlg_) certificateDlg_ = new TCertificateDlg(ctx_.prompter, ctx_.texts, this);
    return certificateDlg_;
}

app::CertificateService& TMainForm::certificateService() {
    if (certificates_) return *certificates_;
    if (ctx_.certificates) return *(certificates_ = ctx_.certificates);
    app::CertificateServiceParts p;
    p.library = [this] { return libraryLoaded() ? library_.get() : nullptr; };
    p.dialogs = [this] { return &certificateDialogs(); };
    app::CertificateContext& c = p.store;
    c.prompter = ctx_.prompter;
    c.texts = ctx_.texts.lookup();
    c.dataFolder = fs::path(QFile::encodeName(dataFolder()).toStdString());
    c.internalKey = ctx_.internalKey;
    c.volumeOf = [this](const fs::path& path) { return volumeIdentity(path); };
    c.programBinding = [this] { return volumeIdentity(fs::path(QFile::encodeName(ctx_.programFolder).toStdString())); };
    c.autoMountList = &autoMounts().list();
    c.saveAutoMountList = [this] { autoMounts().SaveAutoMountList(); };
    c.isMounted = [this](const QString& path) { return mounts().IsImageMounted(path); };
    c.mount = [this](const QString& path, std::string_view password, uint16_t flags, bool portable) {
        mounts().MountImageFile(path, password, flags, portable, true, QString());
    };
    c.showDupMsg = &prefs_.ShowDupMsg;
    c.savePreferences = [this] {
        app::SaveMessageFlag((dataFolder() + QString::fromLatin1(app::kPreferencesName)).toStdString(), "ShowDupMsg",
                             prefs_.ShowDupMsg);
    };
    p.changed = [this] { fillCertificateTree(); };
    ownCertificates_ = std::make_unique<app::StoreCertificateService>(std::move(p));
    return *(certificates_ = ownCertificates_.get());
}

void TMainForm::clearCertificateTree() {
    certificateService().clearIndex();
    if (keyPage_) keyPage_->certificateTree()->clear();
}

// ---- the key tab ----

KeyPage* TMainForm::makeKeyPage(QWidget* host) {
    KeyPageHost h;
    h.prompter = ctx_.prompter;
    h.store = [this] { return certificateService().store(); };
    h.makeStore = [this] { return certificateService().openStore(); };
    h.setHeadline = [this](const QString& headline) {
        if (auto* d = dynamic_cast<WidgetCertificateDialogs*>(&certificateDialogs())) d->headline = headline;
    };
    keyPage_ = new KeyPage(std::move(h), ctx_.texts, host);
    return keyPage_;
}

void TMainForm::fillCertificateTree() {
    if (keyPage_) keyPage_->fillCertificateTree();
}

bool TMainForm::showKeyTab() {
    if (!AskAccessPassword(false)) {
        if (adminKeysPage_->currentTab() == AdminKeysPage::KeysTab)
            adminKeysPage_->showTab(AdminKeysPage::PasswordsTab);
        adminKeysPage_->showPanel(AdminKeysPage::PasswordsTab);
        return false;
    }
    // the key tab's own context help, also when the page opens on it
    ShowContextHelp(app::help_page::Keys);
    if (keyPage_) keyPage_->showTaskChoice();
    adminKeysPage_->showPanel(AdminKeysPage::KeysTab);
    return true;
}

void TMainForm::connectKeyTabs() {
    // The key tab asks for the access password each time it is shown: on a change to it,
    // and when the page opens on it.
    adminKeysPage_->mayShowKeys = [this] { return AskAccessPassword(false); };
    connect(adminKeysPage_, &AdminKeysPage::tabShown, this, [this](int tab) {
        if (tab == AdminKeysPage::KeysTab) {
            ShowContextHelp(app::help_page::Keys);
            if (keyPage_) keyPage_->showTaskChoice();
        } else {
            ShowContextHelp(app::help_page::Passwords);
        }
    });
    if (QAction* a = action("aAdminKeys"))
        connect(a, &QAction::triggered, this, [this] {
            if (adminKeysPage_->currentTab() == AdminKeysPage::KeysTab) showKeyTab();
        });
}

void TMainForm::aKeyDuplicateExecute() {
    if (keyPage_) keyPage_->aKeyDuplicateExecute();
}
void TMainForm::aKeyRepairExecute() {
    if (keyPage_) keyPage_->aKeyRepairExecute();
}
void TMainForm::aCertRepairExecute() {
    if (keyPage_) keyPage_->aCertRepairExecute();
}
void TMainForm::aCertDeleteExecute() {
    if (keyPage_) keyPage_->aCertDeleteExecute();
}
void TMainForm::btnSelectCertClick() {
    if (keyPage_) keyPage_->btnSelectCertClick();
}
void TMainForm::btnCreateClick() {
    if (keyPage_) keyPage_->btnCreateClick();
}
void TMainForm::btnCertDeleteClick() {
    if (keyPage_) keyPage_->btnCertDeleteClick();
}

}  // namespace sablewarden::ui
