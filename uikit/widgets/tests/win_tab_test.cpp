#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFontMetrics>
#include <QPainter>
#include <QSignalSpy>
#include <tuple>
#include <vector>
#include <QTest>

#include "uikit/win_tab.h"

using namespace uikit;

namespace {

struct StripFixture {
    QWidget window;
    TWinTab* strip;
    explicit StripFixture(int width = 400, int tabs = 3) {
        window.resize(width, 60);
        strip = new TWinTab(&window);
        strip->setGeometry(0, 0, width, 26);
        QStringList names;
        for (int i = 0; i < tabs; ++i) names << QStringLiteral("Register %1").arg(i + 1);
        strip->setTabs(names);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
};

}  // namespace

TEST(TabStrip, IndexIsClampedAndWrapsToTheFirstTab) {
    StripFixture f;
    const std::pair<int, int> cases[] = {{1, 1}, {5, 0}, {3, 0}, {-7, -1}, {-1, -1}, {2, 2}};
    for (auto [value, expected] : cases) {
        f.strip->setTabIndex(value);
        EXPECT_EQ(f.strip->TabIndex(), expected) << value;
    }
    TWinTab empty;
    for (int v : {0, 3, -4}) {
        empty.setTabIndex(v);
        EXPECT_EQ(empty.TabIndex(), -1);
    }
}

TEST(TabStrip, ChangingHandlerCanRefuseBeforeTheChange) {
    StripFixture f;
    f.strip->setTabIndex(0);
    QSignalSpy changed(f.strip, &TWinTab::changed);
    int asked = -2;
    bool allow = false;
    f.strip->setOnChanging([&](TWinTab& s, int newIndex, bool& allowChange) {
        asked = newIndex;
        EXPECT_EQ(s.TabIndex(), 0);  // still the old tab while asked
        allowChange = allow;
    });
    f.strip->setTabIndex(2);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(f.strip->TabIndex(), 0);
    EXPECT_EQ(changed.count(), 0);

    allow = true;
    f.strip->setTabIndex(0);  // same index, allowed: counts as a change
    EXPECT_EQ(changed.count(), 1);
    f.strip->setTabIndex(1);
    EXPECT_EQ(f.strip->TabIndex(), 1);
    EXPECT_EQ(changed.count(), 2);

    f.strip->setOnChanging(nullptr);
    f.strip->setTabIndex(1);
    EXPECT_EQ(changed.count(), 2);
}

TEST(TabStrip, ClickingATabSelectsItAndClickingBesideFiresAClick) {
    StripFixture f;
    QSignalSpy clicks(f.strip, &TWinTab::clicked);
    for (int i : {2, 0, 1}) {
        const QRect r = f.strip->tabClipRect(i);
        ASSERT_FALSE(r.isEmpty());
        QTest::mouseClick(f.strip, Qt::LeftButton, {}, r.center());
        EXPECT_EQ(f.strip->TabIndex(), i);
        EXPECT_EQ(f.strip->tabAt(r.center()), i);
    }
    // Neighbouring tabs do not overlap, and the active one is the larger.
    EXPECT_LE(f.strip->tabClipRect(0).right(), f.strip->tabClipRect(1).left());
    EXPECT_GT(f.strip->tabRect(1).height(), f.strip->tabRect(0).height());
    QTest::mouseClick(f.strip, Qt::LeftButton, {}, QPoint(390, 10));
    EXPECT_EQ(f.strip->TabIndex(), 1);
    EXPECT_EQ(clicks.count(), 1);

    // Refused through a click as well.
    f.strip->setOnChanging([](TWinTab&, int, bool& allow) { allow = false; });
    QTest::mouseClick(f.strip, Qt::LeftButton, {}, f.strip->tabClipRect(2).center());
    EXPECT_EQ(f.strip->TabIndex(), 1);
}

TEST(TabStrip, DeletingTheActiveLastTabNeverLeavesTheIndexAtTheCount) {
    StripFixture f;
    f.strip->setTabIndex(2);
    f.strip->Tabs().Delete(2);
    EXPECT_LT(f.strip->TabIndex(), f.strip->Tabs().Count());
    EXPECT_EQ(f.strip->TabIndex(), 0);
    EXPECT_NO_THROW(f.strip->grab());
    f.strip->Tabs().Clear();
    EXPECT_EQ(f.strip->TabIndex(), -1);
}

TEST(TabStrip, ArrowKeysWrapAround) {
    StripFixture f;
    f.strip->setFocusPolicy(Qt::StrongFocus);
    f.strip->setTabIndex(2);
    QTest::keyClick(f.strip, Qt::Key_Right);
    EXPECT_EQ(f.strip->TabIndex(), 0);
    QTest::keyClick(f.strip, Qt::Key_Left);
    EXPECT_EQ(f.strip->TabIndex(), 2);
    QTest::keyClick(f.strip, Qt::Key_Left);
    EXPECT_EQ(f.strip->TabIndex(), 1);
}

TEST(TabStrip, NarrowStripScrollsWithRepeatingButtons) {
    StripFixture f(220, 8);
    ASSERT_TRUE(f.strip->scrollButtonsShown());
    EXPECT_FALSE(f.strip->tabFits(7));
    const QRect scroll = f.strip->scrollButtonsRect();
    EXPECT_EQ(scroll, QRect(220 - 36, 26 - 20, 34, 17));
    const QPoint right = scroll.center() + QPoint(8, 0);

    QElapsedTimer clock;
    clock.start();
    QTest::mousePress(f.strip, Qt::LeftButton, {}, right);
    EXPECT_EQ(f.strip->firstShownTab(), 1);  // one tab at once
    // Waits (with a generous bound) until the strip has scrolled to `n`; returns the time.
    auto reach = [&](int n) {
        while (f.strip->firstShownTab() < n && clock.elapsed() < 5000) QTest::qWait(5);
        EXPECT_GE(f.strip->firstShownTab(), n);
        return clock.elapsed();
    };
    const qint64 second = reach(2);
    EXPECT_GE(second, TWinTab::kRepeatDelay - 2);  // not before the delay
    const qint64 third = reach(3);
    // Then it repeats at the shorter interval (bounds loose enough for a busy machine).
    EXPECT_GE(third - second, TWinTab::kRepeatInterval / 3);
    EXPECT_LT(third - second, TWinTab::kRepeatDelay - 100);
    QTest::mouseRelease(f.strip, Qt::LeftButton, {}, right);
    const int stopped = f.strip->firstShownTab();
    QTest::qWait(TWinTab::kRepeatInterval * 2);
    EXPECT_EQ(f.strip->firstShownTab(), stopped);

    // Selecting a tab beyond the right end scrolls it into view.
    f.strip->ScrollTo(0);
    EXPECT_EQ(f.strip->firstShownTab(), 0);
    EXPECT_FALSE(f.strip->tabFits(6));
    f.strip->setTabIndex(6);
    EXPECT_TRUE(f.strip->tabFits(6));
    EXPECT_GT(f.strip->firstShownTab(), 0);
}

TEST(TabStrip, CloseButtonFiresOnlyWhenReleasedOverIt) {
    StripFixture f;
    f.strip->setShowCloseButton(true);
    const QRect close = f.strip->closeButtonRect();
    EXPECT_EQ(close, QRect(400 - 19, 26 - 20, 17, 17));
    QSignalSpy closed(f.strip, &TWinTab::closeClicked);
    QTest::mousePress(f.strip, Qt::LeftButton, {}, close.center());
    EXPECT_EQ(f.strip->closeState(), 2);
    QTest::mouseRelease(f.strip, Qt::LeftButton, {}, close.center());
    EXPECT_EQ(closed.count(), 1);

    QTest::mousePress(f.strip, Qt::LeftButton, {}, close.center());
    QTest::mouseMove(f.strip, QPoint(100, 5));
    QTest::mouseRelease(f.strip, Qt::LeftButton, {}, QPoint(100, 5));
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(f.strip->TabIndex(), -1);  // the press on the button was no tab click
}

TEST(TabStrip, PictureStylesHaveFixedTabHeightAndMinimumWidth) {
    StripFixture f;
    f.strip->Tabs().Put(0, "A");
    f.strip->setTabHeight(40);
    f.strip->setStyle(wsMacOSX);
    // Inactive tabs end a pixel above the base line; the active one is 2 pixels taller.
    EXPECT_EQ(f.strip->tabRect(1).height(), 22 - 1);
    f.strip->setTabIndex(1);
    EXPECT_EQ(f.strip->tabRect(1).height(), 22 + 2);
    f.strip->setTabIndex(-1);
    EXPECT_GE(f.strip->tabRect(1).width(), 41);
    EXPECT_GE(f.strip->tabRect(0).width(), 41);
    f.strip->setStyle(wsClassic);
    EXPECT_EQ(f.strip->tabRect(1).height(), 40 + 2 - 1);
    f.strip->setTabHeight(0);
    EXPECT_EQ(f.strip->tabRect(1).height(), QFontMetrics(f.strip->font()).boundingRect("Ay").height() + 5 - 1);
    EXPECT_NO_THROW(f.strip->grab());
    f.strip->setStyle(wsWinXP);
    EXPECT_NO_THROW(f.strip->grab());
}

TEST(TabStrip, UserSpaceMovesButtonsAndTabAreaLeft) {
    StripFixture f(300, 12);
    f.strip->setShowCloseButton(true);
    const QRect close = f.strip->closeButtonRect();
    const QRect scroll = f.strip->scrollButtonsRect();
    f.strip->setUserSpaceWidth(100);
    EXPECT_EQ(f.strip->closeButtonRect(), close.translated(-100, 0));
    EXPECT_EQ(f.strip->scrollButtonsRect(), scroll.translated(-100, 0));
    f.strip->setUserSpaceWidth(-5);
    EXPECT_EQ(f.strip->UserSpaceWidth(), 0);
}

TEST(TabStrip, BadValuesRaiseListErrors) {
    StripFixture f;
    EXPECT_THROW(f.strip->setTabWidth(-1), EListError);
    EXPECT_THROW(f.strip->setTabHeight(-1), EListError);
    EXPECT_THROW(f.strip->tabRect(3), EListError);
    try {
        f.strip->Tabs().Delete(9);
        FAIL();
    } catch (const EListError& e) {
        EXPECT_EQ(e.message(), QString::fromUtf8("Registerseite mit Index 9 konnte nicht gelöscht werden"));
    }
    EXPECT_THROW(f.strip->Tabs().Get(-1), EListError);
    EXPECT_THROW(f.strip->Tabs().Insert(9, "x"), EListError);
}

TEST(TabStrip, TabsKeepTheFontOfTheirAdding) {
    StripFixture f;
    QFont big = f.strip->font();
    big.setPixelSize(30);
    f.strip->setFont(big);
    f.strip->Tabs().Add("Neu");
    EXPECT_EQ(f.strip->Tabs().Font(3).pixelSize(), 30);
    EXPECT_NE(f.strip->Tabs().Font(0).pixelSize(), 30);
}

TEST(TabStrip, PatternTilesAndAnEmptyPatternPaintsNothing) {
    StripFixture f;
    QImage tile(6, 6, QImage::Format_RGB32);
    tile.fill(Qt::magenta);
    f.strip->setPattern(tile);
    QImage img = f.strip->grab().toImage();
    EXPECT_EQ(img.pixelColor(f.strip->width() - 3, 2), QColor(Qt::magenta));
    f.strip->setPattern(QImage(6, 0, QImage::Format_RGB32));
    img = f.strip->grab().toImage();  // returns
    EXPECT_NE(img.pixelColor(f.strip->width() - 3, 2), QColor(Qt::magenta));
}

TEST(TabStrip, OwnerDrawingGetsEveryShownTab) {
    StripFixture f;
    f.strip->setTabIndex(1);
    std::vector<std::tuple<int, QRect, bool>> calls;
    f.strip->setOnOwnerDraw([&](TWinTab&, QPainter& p, int index, const QRect& r, bool active) {
        calls.emplace_back(index, r, active);
        p.fillRect(r, Qt::cyan);
    });
    f.strip->setOwnerDraw(true);
    const QImage img = f.strip->grab().toImage();
    ASSERT_EQ(calls.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(std::get<0>(calls[size_t(i)]), i);
        EXPECT_EQ(std::get<1>(calls[size_t(i)]), f.strip->tabRect(i));
        EXPECT_EQ(std::get<2>(calls[size_t(i)]), i == 1);
    }
    EXPECT_EQ(img.pixelColor(f.strip->tabClipRect(2).center()), QColor(Qt::cyan));
}
