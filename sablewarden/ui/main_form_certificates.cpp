// The main window's certificates: the index, the key-trailer check of arriving volumes,
// the key certificates of the creation road, and the key tab (its own page) with the tab
// strip that leads to it. The rules live in app::CertificateStore; this file connects it
// to the key tab, the dialogs and the mount road.
#include <QAction>
#include <QFile>
#include <QTreeWidget>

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
#include "uikit/win_tab.h"

namespace sablewarden::ui {

namespace fs = std::filesystem;

// ---- the store and its dialogs ----

common::TDriveBinding TMainForm::volumeIdentity(const fs::path& path) {
    // The error_code overload of exists keeps a path that cannot be examined from throwing; such a
    // path is treated as not existing.
    std::error_code ec;
    // A file that does not exist yet, for example /media/stick/new.key, is measured by its folder
    // /media/stick, so the binding names the drive the file will land on.
    const fs::path p = fs::exists(path, ec) ? path : path.parent_path();
    common::TDriveBinding b;
    common::GetDriveId(p, b.serial, b.totalBytes);
    return b;
}

app::CertificateDialogs& TMainForm::certificateDialogs() {
    if (!certificateDialogs_) {
        // Called only so that certificateDlg_ exists; the wrapper built below dereferences it.
        certificateDialog();
        if (!createDlg_) createDlg_ = new TCreateDlg(ctx_.prompter, ctx_.texts, this);
        // The wrapper is built once, on first use, over both dialogs, and later calls return the
        // same object.
        certificateDialogs_ = std::make_unique<WidgetCertificateDialogs>(*certificateDlg_, *createDlg_);
    }
    return *certificateDialogs_;
}

TCertificateDlg* TMainForm::certificateDialog() {
    if (!certificateDlg_) certificateDlg_ = new TCertificateDlg(ctx_.prompter, ctx_.texts, this);
    return certificateDlg_;
}

void TMainForm::makeCertificateStore() {
    // The store is built at most once, and only after the disk library is loaded. Every caller
    // checks certificates_ afterwards because it can still be null.
    if (certificates_ || !libraryLoaded()) return;
    app::CertificateContext c;
    c.library = library_.get();
    c.prompter = ctx_.prompter;
    c.dialogs = &certificateDialogs();
    c.texts = ctx_.texts.lookup();
    // encodeName gives the local 8-bit file-name form of the folder, which is what the
    // std::filesystem path is built from.
    c.dataFolder = fs::path(QFile::encodeName(dataFolder()).toStdString());
    c.internalKey = ctx_.internalKey;
    c.volumeOf = [this](const fs::path& p) { return volumeIdentity(p); };
    // The program folder's drive is measured each time the store calls this, not once here.
    c.programBinding = [this] { return volumeIdentity(fs::path(QFile::encodeName(ctx_.programFolder).toStdString())); };
    // The store keeps the address of the live auto-mount list, not a copy, so later edits through
    // autoMounts() are visible to it. Writing the list to disk is left to the callback below.
    c.autoMountList = &autoMounts().list();
    c.saveAutoMountList = [this] { autoMounts().SaveAutoMountList(); };
    c.isMounted = [this](const QString& p) { return mounts().IsImageMounted(p); };
    c.mount = [this](const QString& path, std::string_view password, uint16_t flags, bool portable) {
        mounts().MountImageFile(path, password, flags, portable, true, QString());
    };
    // The store can change this preference through the pointer and then call savePreferences,
    // which writes it under the key ShowDupMsg in the preferences file of the data folder.
    c.showDupMsg = &prefs_.ShowDupMsg;
    c.savePreferences = [this] {
        app::SaveMessageFlag((dataFolder() + QString::fromLatin1(app::kPreferencesName)).toStdString(), "ShowDupMsg",
                             prefs_.ShowDupMsg);
    };
    certificates_ = std::make_unique<app::CertificateStore>(std::move(c));
}

// ---- the hooks ----

app::ListLoad TMainForm::loadCertificateIndex() {
    makeCertificateStore();
    // NotTried tells the caller that nothing was read because no store could be made, which is
    // different from a load that failed.
    if (!certificates_) return app::ListLoad::NotTried;
    const app::ListLoad load = certificates_->LoadIndex();
    // The tree is refilled whatever LoadIndex returned, so it always shows the store's current
    // index.
    fillCertificateTree();
    return load;
}

void TMainForm::saveCertificateIndex() {
    if (certificates_) certificates_->SaveIndex();
}

void TMainForm::clearCertificateTree() {
    // Both the store's index and the visible tree are cleared, and either one may not exist yet.
    if (certificates_) certificates_->ClearIndex();
    if (keyPage_) keyPage_->certificateTree()->clear();
}

bool TMainForm::CreateKeyCertificate(const QString& fileName, const QString& imagePath, const QString& name,
                                     std::span<const unsigned char> key,
                                     std::optional<std::string_view> extraPassword, uint16_t kind) {
    makeCertificateStore();
    // Without a store nothing is written and the result is false.
    if (!certificates_) return false;
    const bool ok = certificates_->CreateKeyCertificate(fileName, imagePath, name, key, extraPassword, kind);
    // The tree is refilled whether or not creation succeeded.
    fillCertificateTree();
    return ok;
}

// ---- the key tab ----

KeyPage* TMainForm::makeKeyPage(QWidget* host) {
    KeyPageHost h;
    h.prompter = ctx_.prompter;
    // store only looks and may return null. makeStore builds the store on demand before returning
    // it.
    h.store = [this] { return certificates_.get(); };
    h.makeStore = [this] {
        makeCertificateStore();
        return certificates_.get();
    };
    h.setHeadline = [this](const QString& headline) {
        // Only the widget implementation of the dialogs receives the headline; any other
        // implementation ignores it.
        if (auto* d = dynamic_cast<WidgetCertificateDialogs*>(&certificateDialogs())) d->headline = headline;
    };
    keyPage_ = new KeyPage(std::move(h), ctx_.texts, host);
    return keyPage_;
}

void TMainForm::fillCertificateTree() {
    if (keyPage_) keyPage_->fillCertificateTree();
}

bool TMainForm::showKeyTab() {
    auto* tabs = findChild<uikit::TWinTab*>(QStringLiteral("WinTab1"));
    auto* box2 = findChild<uikit::TPageBox*>(QStringLiteral("PageBox2"));
    // A refused or cancelled password puts the strip back on the first tab and the passwords page,
    // and the caller gets false.
    if (!AskAccessPassword(false)) {
        if (tabs && tabs->TabIndex() == 1) tabs->setTabIndex(0);
        if (box2) box2->setActivePage(page(QStringLiteral("pPasswords")));
        return false;
    }
    // the key tab's own context help, also when the page opens on it
    ShowContextHelp(6);
    if (keyPage_) keyPage_->showTaskChoice();
    if (box2) box2->setActivePage(page(QStringLiteral("pKeys")));
    return true;
}

void TMainForm::connectKeyTabs(uikit::TWinTab* tabs, uikit::TPageBox* box2) {
    // The key tab asks for the access password each time it is shown: on a change to it,
    // and when the page opens on it.
    tabs->setOnChanging([this](uikit::TWinTab& sender, int newTab, bool& allow) {
        // The password is asked for only when moving onto tab 1 from another tab. Reselecting tab
        // 1, or moving to any other tab, leaves allow as the strip set it.
        if (newTab == 1 && sender.TabIndex() != 1) allow = AskAccessPassword(false);
    });
    connect(tabs, &uikit::TWinTab::changed, this, [this, tabs, box2] {
        // Tab 1 shows the keys page with help 6, and tab 0 shows the passwords page with help 5.
        // Any other index changes nothing here.
        if (tabs->TabIndex() == 1) {
            ShowContextHelp(6);
            if (keyPage_) keyPage_->showTaskChoice();
            box2->setActivePage(page(QStringLiteral("pKeys")));
        } else if (tabs->TabIndex() == 0) {
            ShowContextHelp(5);
            box2->setActivePage(page(QStringLiteral("pPasswords")));
        }
    });
    if (QAction* a = action("aAdminKeys"))
        connect(a, &QAction::triggered, this, [this, tabs] {
            // While the key tab is already showing, the command runs showKeyTab and asks for the
            // password again. On another tab it does nothing.
            if (tabs->TabIndex() == 1) showKeyTab();
        });
}

// These forwarders do nothing until makeKeyPage has made the page.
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
