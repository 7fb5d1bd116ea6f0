/*
 * Builds the key administration page from a heading, a tab strip and a page box with a password
 * panel and a key panel, and keeps the shown panel in step with the tab. Moving to the key tab is
 * gated by the access password through mayShowKeys, both in the strip's changing hook and when the
 * page is reopened on that tab. A refusal falls back to the password panel. tabShown follows each
 * time a password or key panel is shown for a change of tab.
 */
#include "ui/admin_keys_page.h"

#include <QVBoxLayout>

#include "app/settings_service.h"
#include "app/text_service.h"
#include "app/texts/frame.h"
#include "app/texts/keys.h"
#include "ui/page_parts.h"
#include "uikit/gradient_panel.h"
#include "uikit/win_tab.h"

namespace sablewarden::ui {

namespace {

uikit::TPagePanel* tabPanel(uikit::TPageBox* box, const char* name) {
    auto* p = new uikit::TPagePanel(box);
    p->setObjectName(QString::fromLatin1(name));
    // Each tab panel is painted as a page, as the page itself is.
    page_parts::paintAsPage(p);
    return p;
}

}  // namespace

AdminKeysPage::AdminKeysPage(uikit::TPageBox* box, app::SettingsService* access, const app::TextService* texts)
    : uikit::TPagePanel(box), access_(access), texts_(texts) {
    setObjectName(QStringLiteral("pAdminKeys"));
    page_parts::paintAsPage(this);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(8, 8, 8, 8);
    v->setSpacing(8);
    GradientPanel6_ = page_parts::heading(this, "GradientPanel6");
    v->addWidget(GradientPanel6_);
    WinTab1_ = new uikit::TWinTab(this);
    WinTab1_->setObjectName(QStringLiteral("WinTab1"));
    WinTab1_->setMinimumHeight(26);
    v->addWidget(WinTab1_);
    PageBox2_ = new uikit::TPageBox(this);
    PageBox2_->setObjectName(QStringLiteral("PageBox2"));
    v->addWidget(PageBox2_, 1);
    pPasswords_ = tabPanel(PageBox2_, "pPasswords");
    pKeys_ = tabPanel(PageBox2_, "pKeys");
    // The password panel shows before any tab has been chosen.
    PageBox2_->setActivePage(pPasswords_);

    // The key tab may be refused (the access password); the password tab never is.
    WinTab1_->setOnChanging([this](uikit::TWinTab& sender, int newTab, bool& allow) {
        // Asked only when moving onto the key tab from another one; choosing the key tab again or
        // choosing the password tab is never refused.
        if (newTab == KeysTab && sender.TabIndex() != KeysTab) allow = mayShowKeys();
    });
    connect(WinTab1_, &uikit::TWinTab::changed, this, [this] {
        const int tab = WinTab1_->TabIndex();
        // Any other index, such as -1, shows no panel and emits nothing.
        if (tab != PasswordsTab && tab != KeysTab) return;
        showPanel(Tab(tab));
        emit tabShown(tab);
    });
    // a change of language renames the tabs and keeps the current one
    if (texts) KeepCaptions(this, captions(), *texts);
}

bool AdminKeysPage::mayShowKeys() { return !access_ || access_->AskAccessPassword(false); }

bool AdminKeysPage::showKeysAgain() {
    if (!mayShowKeys()) {
        // The strip leaves the key tab, and the password panel is shown whatever the strip's
        // handler does.
        if (currentTab() == KeysTab) showTab(PasswordsTab);
        showPanel(PasswordsTab);
        return false;
    }
    showPanel(KeysTab);
    // Emitted here because the tab itself does not change.
    emit tabShown(KeysTab);
    return true;
}

void AdminKeysPage::reopen() {
    if (currentTab() == KeysTab) showKeysAgain();
}

void AdminKeysPage::showFirstTime() {
    // Tab names are set only when texts exist; the password tab is selected either way.
    if (texts_) WinTab1_->setTabs({texts_->text(txt::keys::PasswordsTab), texts_->text(txt::keys::KeysTab)});
    WinTab1_->setTabIndex(PasswordsTab);
}

int AdminKeysPage::currentTab() const {
    return WinTab1_->TabIndex();
}

bool AdminKeysPage::passwordsShown() const {
    return PageBox2_->ActivePage() == pPasswords_;
}

void AdminKeysPage::showTab(Tab tab) {
    WinTab1_->setTabIndex(tab);
    // The panel follows the tab the strip actually holds, so a refused key tab shows the password
    // panel.
    showPanel(WinTab1_->TabIndex() == KeysTab ? KeysTab : PasswordsTab);
}

void AdminKeysPage::showPanel(Tab tab) {
    PageBox2_->setActivePage(tab == KeysTab ? pKeys_ : pPasswords_);
}

const std::vector<CaptionEntry>& AdminKeysPage::captions() {
    using namespace txt;
    // Built once and shared: the heading text goes to GradientPanel6 and the tab texts to
    // WinTab1's tabs.
    static const std::vector<CaptionEntry> table = {
        {frame::PasswordsAndKeysHeading, "GradientPanel6"},
        {keys::PasswordsKeysTabs, "WinTab1", CaptionProperty::Tabs, 0},
    };
    return table;
}

}  // namespace sablewarden::ui
