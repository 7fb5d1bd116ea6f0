// The key administration page (pAdminKeys): its heading, the tab strip WinTab1 with the
// password tab and the key tab, and the page box PageBox2 that shows the panel of the
// current tab (pPasswords, pKeys). The page switches the panels with the tabs itself; the
// password page and the key page are made into the two panels by their owners.
#pragma once

#include "uikit/page_box.h"
#include "ui/main_form_captions.h"

namespace uikit {
class TGradientPanel;
class TWinTab;
}  // namespace uikit

namespace sablewarden::app {
class SettingsService;
class TextService;
}

namespace sablewarden::ui {

class AdminKeysPage : public uikit::TPagePanel {
    Q_OBJECT
public:
    // The captions of the page's components (text id -> object name), set by the page
    // itself at its creation and at every change of language.
    static const std::vector<CaptionEntry>& captions();
    enum Tab { PasswordsTab = 0, KeysTab = 1 };

    // The page joins `box`. access: asked before the key tab is shown (the access
    // password); none: the key tab is always allowed. texts: the captions of the heading
    // and the tabs (none: no captions).
    explicit AdminKeysPage(uikit::TPageBox* box, app::SettingsService* access = nullptr,
                           const app::TextService* texts = nullptr);

    uikit::TWinTab* tabs() const { return WinTab1_; }
    uikit::TPageBox* tabPages() const { return PageBox2_; }
    // The panels the tabs show: the password page's and the key page's host.
    uikit::TPagePanel* passwordsPanel() const { return pPasswords_; }
    uikit::TPagePanel* keysPanel() const { return pKeys_; }

    // The current tab (-1 before the first choice).
    int currentTab() const;
    // Whether the password panel is the one shown.
    bool passwordsShown() const;
    // Selects the tab, asking mayShowKeys for the key tab (a refusal keeps the tab); the
    // change runs (and tabShown comes) also for the tab that is current already. The panel
    // of the current tab (the password panel without one) shows afterwards in every case.
    void showTab(Tab tab);
    // Shows the panel of `tab` without a change of tab.
    void showPanel(Tab tab);
    // The page is opened again on the key tab: the access password is asked once more;
    // refused, the password tab is shown instead. True when the key tab is shown
    // (tabShown follows either way).
    bool showKeysAgain();
    // The page's command ran while the page may be shown already: on the key tab the
    // access password is asked once more (showKeysAgain).
    void reopen();
    // The window's first show: each tab named by its own text, the password tab current.
    void showFirstTime();

signals:
    // The current tab changed, and its panel is shown.
    void tabShown(int tab);

private:
    bool mayShowKeys();

    app::SettingsService* access_;
    const app::TextService* texts_;
    uikit::TGradientPanel* GradientPanel6_;
    uikit::TWinTab* WinTab1_;
    uikit::TPageBox* PageBox2_;
    uikit::TPagePanel* pPasswords_;
    uikit::TPagePanel* pKeys_;
};

}  // namespace sablewarden::ui
