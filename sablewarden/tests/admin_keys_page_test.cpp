// The key administration page on its own: its tab strip switches the panels of its page
// box, and the key tab is shown only when the access password allows it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <deque>
#include <string_view>

#include "fake_settings_service.h"
#include "ui/admin_keys_page.h"
#include "uikit/page_box.h"
#include "uikit/win_tab.h"

namespace {

using sablewarden::ui::AdminKeysPage;

struct AdminKeysFixture : ::testing::Test {
    uikit::TPageBox box;
    // The owner's access password: answers one per question, a further question fails.
    sablewarden::testing::FakeSettingsService access;
    AdminKeysPage* page = new AdminKeysPage(&box, &access);
    std::deque<bool>& answers = access.accessAnswers;
    int asked() const { return int(access.accessAsks.size()); }

    void SetUp() override {
        access.grant = std::nullopt;
        box.resize(640, 480);
        box.setActivePage(page);
        box.show();
        QCoreApplication::processEvents();
        page->tabs()->setTabs({QStringLiteral("Passwords"), QStringLiteral("Keys")});
        page->tabs()->setTabIndex(AdminKeysPage::PasswordsTab);
    }
    QString shownPanel() const {
        uikit::TPagePanel* p = page->tabPages()->ActivePage();
        return p ? p->objectName() : QString();
    }
};

TEST_F(AdminKeysFixture, HoldsItsStripAndTheTwoPanelsItHandsOut) {
    EXPECT_EQ(page->objectName(), QStringLiteral("pAdminKeys"));
    EXPECT_EQ(page->PageBox(), &box);
    EXPECT_EQ(page->tabs()->objectName(), QStringLiteral("WinTab1"));
    EXPECT_EQ(page->tabPages()->objectName(), QStringLiteral("PageBox2"));
    EXPECT_TRUE(page->isAncestorOf(page->tabs()));
    EXPECT_TRUE(page->isAncestorOf(page->tabPages()));
    EXPECT_EQ(page->passwordsPanel()->PageBox(), page->tabPages());
    EXPECT_EQ(page->keysPanel()->PageBox(), page->tabPages());
    EXPECT_EQ(page->passwordsPanel()->objectName(), QStringLiteral("pPasswords"));
    EXPECT_EQ(page->keysPanel()->objectName(), QStringLiteral("pKeys"));
    // the strip lies above the panels, both inside the page
    EXPECT_LT(page->tabs()->geometry().bottom(), page->tabPages()->geometry().top());
    EXPECT_EQ(shownPanel(), QStringLiteral("pPasswords"));
    EXPECT_TRUE(page->passwordsShown());
}

// Every road to a tab: the page's own request and a click on the strip, each allowed and
// refused, from either tab.
TEST_F(AdminKeysFixture, TheKeyTabComesOnlyWhenAllowedAndEachTabShowsItsPanel) {
    enum class Road { Request, Click };
    struct Case {
        const char* what;
        Road road;
        int from;
        int to;
        std::deque<bool> answers;
        int expectAsked;
        int expectTab;
        const char* expectPanel;
        QList<int> expectShown;  // tabShown's arguments
    };
    const Case cases[] = {
        {"request allowed", Road::Request, 0, 1, {true}, 1, 1, "pKeys", {1}},
        {"request refused", Road::Request, 0, 1, {false}, 1, 0, "pPasswords", {}},
        {"click allowed", Road::Click, 0, 1, {true}, 1, 1, "pKeys", {1}},
        {"click refused", Road::Click, 0, 1, {false}, 1, 0, "pPasswords", {}},
        // on the key tab already: no question, the change runs again
        {"key tab again", Road::Request, 1, 1, {}, 0, 1, "pKeys", {1}},
        {"back to passwords", Road::Request, 1, 0, {}, 0, 0, "pPasswords", {0}},
        {"click back to passwords", Road::Click, 1, 0, {}, 0, 0, "pPasswords", {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.from == AdminKeysPage::KeysTab) {
            answers = {true};
            page->showTab(AdminKeysPage::KeysTab);
            ASSERT_EQ(page->currentTab(), AdminKeysPage::KeysTab);
        } else {
            page->showTab(AdminKeysPage::PasswordsTab);
            ASSERT_EQ(page->currentTab(), AdminKeysPage::PasswordsTab);
        }
        access.accessAsks.clear();
        answers = c.answers;
        QSignalSpy shown(page, &AdminKeysPage::tabShown);
        if (c.road == Road::Request) {
            page->showTab(AdminKeysPage::Tab(c.to));
        } else {
            QTest::mouseClick(page->tabs(), Qt::LeftButton, {},
                              page->tabs()->tabRect(c.to).center());
        }
        EXPECT_EQ(asked(), c.expectAsked);
        EXPECT_EQ(page->currentTab(), c.expectTab);
        EXPECT_EQ(shownPanel(), QString::fromLatin1(c.expectPanel));
        EXPECT_EQ(page->passwordsShown(), c.expectPanel == std::string_view("pPasswords"));
        QList<int> got;
        for (const QList<QVariant>& s : shown) got << s.at(0).toInt();
        EXPECT_EQ(got, c.expectShown);
    }
}

TEST_F(AdminKeysFixture, APanelShownDirectlyLeavesTheTabAlone) {
    QSignalSpy shown(page, &AdminKeysPage::tabShown);
    page->showPanel(AdminKeysPage::KeysTab);
    EXPECT_EQ(shownPanel(), QStringLiteral("pKeys"));
    EXPECT_EQ(page->currentTab(), AdminKeysPage::PasswordsTab);
    page->showPanel(AdminKeysPage::PasswordsTab);
    EXPECT_EQ(shownPanel(), QStringLiteral("pPasswords"));
    EXPECT_EQ(asked(), 0);
    EXPECT_TRUE(shown.isEmpty());
}

}  // namespace
