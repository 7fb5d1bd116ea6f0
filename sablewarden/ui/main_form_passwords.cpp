// The main window's part of the password lists: the page on pPasswords with its model,
// the history read at start and written at exit, the open list when the window closes or
// the program ends, and the settings that the lists follow.
#include <QAction>
#include <cstring>
#include <QLabel>
#include <QLayout>
#include <QVBoxLayout>

#include "app/password_list.h"
#include "app/settings.h"
#include "ui/admin_keys_page.h"
#include "ui/main_form.h"
#include "ui/main_form_captions.h"
#include "ui/password_page.h"
#include "uikit/page_box.h"

namespace sablewarden::ui {

namespace {

// Looks the page up among the window's child objects on each call instead of keeping a pointer, so
// every caller below gets null until initPasswordPage has built the page and has to handle that
// case.
PasswordPage* passwordPageOf(const TMainForm& form) { return form.findChild<PasswordPage*>(); }

// The window, the key administration page and its password tab come up.
void showPasswordPage(TMainForm& form) {
    // A hidden or minimized window is restored before the page switch.
    if (!form.isVisible() || form.isMinimized()) form.showNormal();
    AdminKeysPage* keys = form.adminKeysPage();
    // The key administration page is made active in the page box before its passwords tab is
    // chosen.
    form.PageBox1()->setActivePage(keys);
    keys->showTab(AdminKeysPage::PasswordsTab);
}

}  // namespace

void TMainForm::initPasswordPage() {
    // Nothing is built without a prompter, and a call made after the page exists returns here, so
    // the layout, shortcuts and connections below are set up only once per page.
    if (!ctx_.prompter || passwordPageOf(*this)) return;
    uikit::TPagePanel* host = adminKeysPage_->passwordsPanel();

    app::PasswordListContext c;
    c.library = library_.get();
    c.prompter = ctx_.prompter;
    c.dataFolder = dataFolder().toStdString();
    c.internalKey = ctx_.internalKey;
    // The options are read through a callback at each use rather than copied now, so later
    // settings changes reach the list; with no settings model yet the list gets
    // default-constructed options.
    c.options = [this] {
        app::PasswordListOptions o;
        if (settings_) {
            const app::SettingsState& s = settings_->state();
            o.closeAutomatically = s.closePasswords;
            o.closeMinutes = s.closeMinutes;
            o.autoSave = s.autoSave;
            o.saveHistory = s.savePasswordHistory;
        }
        return o;
    };
    c.showClipboardHint = [this] { return prefs_.ShowClipboardHint; };
    // The flag is kept in memory and also written at once through SaveMessageFlag to the
    // preferences file in the data folder under the name "ShowClipboardHint".
    c.setShowClipboardHint = [this](bool on) {
        prefs_.ShowClipboardHint = on;
        app::SaveMessageFlag((dataFolder() + QString::fromLatin1(app::kPreferencesName)).toStdString(),
                             "ShowClipboardHint", on);
    };
    // The page receives the window's own actions, looked up by name, so the page and the window
    // act on the same QAction objects.
    PasswordPageActions a;
    a.aNewPasswords = action("aNewPasswords");
    a.aOpenPasswords = action("aOpenPasswords");  // enabled by the page, run by the frame
    a.aOpenLast = action("aOpenLast");
    a.aSavePasswords = action("aSavePasswords");
    a.aClosePasswords = action("aClosePasswords");
    a.aAddPassword = action("aAddPassword");
    a.aEditPassword = action("aEditPassword");
    a.aDelPassword = action("aDelPassword");
    a.aHidePassword = action("aHidePassword");
    a.aChangeListPswd = action("aChangeListPswd");
    a.aCopyPswd = action("aCopyPswd");
    // The page is parented to the passwords panel and then put in a margin-free layout on that
    // panel, so it fills the panel.
    auto* pp = new PasswordPage(std::move(c), ctx_.texts, a, host);
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pp);
    if (QAction* open = action("aOpenPasswords")) open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    // Status text goes to the third status panel (index 2).
    pp->setStatus = [this](const QString& t) { statusPanels_[2]->setText(t); };
    pp->contextHelp = [this](int p) { ShowContextHelp(p); };
    pp->showPage = [this] { showPasswordPage(*this); };
    // The sort column and direction saved in the preferences are applied before the model is
    // shown; releasePasswordLists writes them back.
    pp->model().setSort(prefs_.SortColumn, prefs_.SortDirection);
    // On the password tab the Insert and Delete keys add and delete entries.
    auto onPasswordTab = [this] {
        // True only when the key administration page is active and shows its passwords.
        return pageBox1_->ActivePage() == adminKeysPage_ && adminKeysPage_->passwordsShown();
    };
    // Gives the key action Insert when its name is "aInsert" and Delete for any other name, then
    // makes it fire target only on the password tab and only while target is enabled; for example,
    // Delete on another page does nothing.
    auto keyRuns = [this, onPasswordTab](const char* key, const char* runs) {
        QAction* k = action(key);
        QAction* target = action(runs);
        if (!k || !target) return;
        k->setShortcut(QKeySequence(std::strcmp(key, "aInsert") == 0 ? Qt::Key_Insert : Qt::Key_Delete));
        // Added to the window's own actions only when not there yet, so the shortcut works even
        // without a menu holding it.
        if (!actions().contains(k)) addAction(k);
        connect(k, &QAction::triggered, this, [onPasswordTab, target] {
            if (onPasswordTab() && target->isEnabled()) target->trigger();
        });
    };
    keyRuns("aInsert", "aAddPassword");
    keyRuns("aRemove", "aDelPassword");
    // The page's own components take their captions from the window's table.
    for (const CaptionEntry& e : MainFormCaptions()) ApplyCaption(pp, e, ctx_.texts.text(e.id));
    // Shown only after the captions are set.
    pp->showModel();
}

app::PasswordListHistory& TMainForm::passwordHistory() {
    // A history given in the context is used as is; otherwise one bound to this window's page
    // model is made on the first call and reused afterwards.
    if (ctx_.passwordHistory) return *ctx_.passwordHistory;
    if (!ownPasswordHistory_) {
        app::ModelPasswordListHistory::Needs n;
        // The model is looked up at each use, so this callback returns null until the page exists.
        n.model = [this]() -> app::PasswordListModel* {
            PasswordPage* pp = passwordPageOf(*this);
            return pp ? &pp->model() : nullptr;
        };
        ownPasswordHistory_ = std::make_unique<app::ModelPasswordListHistory>(std::move(n));
    }
    return *ownPasswordHistory_;
}

app::ListLoad TMainForm::loadPasswordListHistory() { return passwordHistory().load(); }

void TMainForm::savePasswordListHistory() { passwordHistory().save(); }

// Does nothing before the page exists, like the two methods that follow.
void TMainForm::clearPasswordListHistory() {
    if (PasswordPage* pp = passwordPageOf(*this)) pp->model().ClearListHistory();
}

void TMainForm::passwordListOptionsChanged() {
    if (PasswordPage* pp = passwordPageOf(*this)) pp->model().OptionsChanged();
}

void TMainForm::selectFirstPasswordList() {
    if (PasswordPage* pp = passwordPageOf(*this)) pp->model().selectFirst();
}

bool TMainForm::confirmCloseWithOpenList() {
    PasswordPage* pp = passwordPageOf(*this);
    // With no page the window may close (true); otherwise the model's answer is returned.
    return pp ? pp->model().ConfirmWindowClose() : true;
}

bool TMainForm::closePasswordListForQuit() {
    PasswordPage* pp = passwordPageOf(*this);
    // Same default of true with no page; otherwise the result of ClosePasswordList is passed on.
    return pp ? pp->model().ClosePasswordList() : true;
}

void TMainForm::releasePasswordLists() {
    PasswordPage* pp = passwordPageOf(*this);
    if (!pp) return;
    app::PasswordListModel& m = pp->model();
    // Sort order and current index are copied into the preferences before Release is called.
    prefs_.SortColumn = m.sortColumn();
    prefs_.SortDirection = m.sortDirection();
    prefs_.LastIndex = m.currentIndex();
    m.Release();
    // The page is redrawn from the released model.
    pp->showModel();
}

void TMainForm::aOpenPasswordsExecute() {
    // Forwarded to the page when it exists; otherwise the call does nothing.
    if (PasswordPage* pp = passwordPageOf(*this)) pp->aOpenPasswordsExecute();
}

}  // namespace sablewarden::ui
