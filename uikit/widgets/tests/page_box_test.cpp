#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QSignalSpy>
#include <QTest>

#include "uikit/page_box.h"
#include "widget_test_util.h"

using namespace uikit;

namespace {

struct BoxFixture {
    QWidget form;
    TPageBox* box;
    BoxFixture() {
        form.resize(400, 300);
        box = new TPageBox(&form);
        box->setGeometry(0, 0, 400, 300);
        form.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
    }
};

}  // namespace

TEST(PageBox, InsertedPageBecomesActiveAndRemovalMovesToTheNextPage) {
    BoxFixture f;
    auto* p1 = new TPagePanel(f.box);
    EXPECT_EQ(f.box->ActivePage(), p1);
    auto* p2 = new TPagePanel(f.box);
    EXPECT_EQ(f.box->ActivePage(), p2);
    auto* p3 = new TPagePanel(f.box);
    EXPECT_EQ(p3->PageIndex(), 2);

    f.box->setActivePage(p2);
    EXPECT_TRUE(p2->isVisible());
    EXPECT_FALSE(p1->isVisible());
    delete p1;  // P2 follows P1 and stays shown
    EXPECT_EQ(f.box->ActivePage(), p2);
    EXPECT_EQ(f.box->PageCount(), 2);
    p2->setPageBox(nullptr);  // P3 follows P2
    EXPECT_EQ(f.box->ActivePage(), p3);
    EXPECT_TRUE(p3->isVisible());
    delete p2;
    delete p3;
    EXPECT_EQ(f.box->ActivePage(), nullptr);
    EXPECT_EQ(f.box->PageIndex(), -1);
}

TEST(PageBox, ShowAndHideAreReportedToThePages) {
    BoxFixture f;
    auto* p1 = new TPagePanel(f.box);
    auto* p2 = new TPagePanel(f.box);
    QSignalSpy shown1(p1, &TPagePanel::shown), hidden2(p2, &TPagePanel::hidden), changed(f.box, &TPageBox::changed);
    f.box->setPageIndex(0);
    EXPECT_EQ(shown1.count(), 1);
    EXPECT_EQ(hidden2.count(), 1);
    EXPECT_EQ(changed.count(), 1);
    f.box->setPageIndex(7);  // out of range: nothing shown, no error
    EXPECT_EQ(f.box->ActivePage(), nullptr);
    EXPECT_FALSE(p1->isVisible());
}

TEST(PageBox, FindNextPageWrapsAndSkipsHiddenPages) {
    BoxFixture f;
    auto* p1 = new TPagePanel(f.box);
    auto* p2 = new TPagePanel(f.box);
    auto* p3 = new TPagePanel(f.box);
    EXPECT_EQ(f.box->FindNextPage(p3, true, true), p1);
    EXPECT_EQ(f.box->FindNextPage(p1, false, true), p3);
    EXPECT_EQ(f.box->FindNextPage(nullptr, true, true), p1);
    EXPECT_EQ(f.box->FindNextPage(nullptr, false, true), p3);
    p1->setPageVisible(false);
    p3->setPageVisible(false);
    EXPECT_EQ(f.box->FindNextPage(p2, true, true), p2);
    EXPECT_EQ(f.box->FindNextPage(p2, true, false), p3);
    p2->setPageVisible(false);
    EXPECT_EQ(f.box->FindNextPage(p2, true, true), nullptr);

    TPageBox empty;
    EXPECT_EQ(empty.FindNextPage(nullptr, true, false), nullptr);
}

TEST(PageBox, SelectNextPageReportsTheChangeTwice) {
    BoxFixture f;
    new TPagePanel(f.box);
    auto* p2 = new TPagePanel(f.box);
    f.box->setPageIndex(0);
    QSignalSpy changed(f.box, &TPageBox::changed);
    f.box->SelectNextPage(true);
    EXPECT_EQ(f.box->ActivePage(), p2);
    EXPECT_EQ(changed.count(), 2);
    f.box->SelectNextPage(true);  // wraps round
    EXPECT_EQ(f.box->PageIndex(), 0);
}

TEST(PageBox, MinimumSizeMakesTheBoxScroll) {
    BoxFixture f;
    auto* p = new TPagePanel(f.box);
    EXPECT_TRUE(p->fillsBox());
    EXPECT_EQ(p->size(), f.box->viewport()->size());

    f.box->setMinWidth(550);
    EXPECT_FALSE(p->fillsBox());
    EXPECT_EQ(p->width(), 550);
    EXPECT_GT(f.box->horizontalScrollBar()->maximum(), 0);

    f.box->resize(600, 300);
    EXPECT_TRUE(p->fillsBox());
    EXPECT_EQ(p->width(), f.box->viewport()->width());
    EXPECT_EQ(f.box->horizontalScrollBar()->maximum(), 0);

    TPagePanel loose;
    EXPECT_EQ(loose.size(), QSize(180, 120));
}

// A page whose layout needs more room than the box shows is not squeezed (its widgets would
// lie over each other): the box scrolls it, and a page that fits fills the box again. A
// layout that grows later (a longer text) is followed at once.
TEST(PageBox, APageIsNeverSqueezedBelowItsLayout) {
    BoxFixture f;
    auto* p = new TPagePanel(f.box);
    auto* column = new QVBoxLayout(p);
    auto* top = new QPushButton(QStringLiteral("top"), p);
    auto* bottom = new QPushButton(QStringLiteral("bottom"), p);
    top->setMinimumHeight(200);
    bottom->setMinimumHeight(200);
    column->addWidget(top);
    column->addWidget(bottom);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !p->fillsBox(); }, 10000));
    EXPECT_GE(p->height(), column->minimumSize().height());
    EXPECT_FALSE(top->geometry().intersects(bottom->geometry()));
    EXPECT_GT(f.box->verticalScrollBar()->maximum(), 0);

    top->setMinimumHeight(50);
    bottom->setMinimumHeight(50);
    EXPECT_TRUE(QTest::qWaitFor([&] { return p->fillsBox(); }, 10000));
    EXPECT_EQ(f.box->verticalScrollBar()->maximum(), 0);

    bottom->setMinimumWidth(700);
    EXPECT_TRUE(QTest::qWaitFor([&] { return p->width() >= 700; }, 10000));
    EXPECT_GT(f.box->horizontalScrollBar()->maximum(), 0);
}

TEST(PageBox, WizardSequenceWalksForwardBackAndRemembersTheFurthestPage) {
    BoxFixture f;
    auto* p1 = new TPagePanel(f.box);
    auto* p2 = new TPagePanel(f.box);
    auto* other = new TPagePanel(f.box);
    QSignalSpy first(f.box, &TPageBox::firstPage), last(f.box, &TPageBox::lastPage), next(f.box, &TPageBox::nextPage);

    f.box->SetPageSequence({p1, p2});
    EXPECT_EQ(f.box->ActivePage(), p1);
    EXPECT_FALSE(other->isVisible());
    EXPECT_EQ(next.count(), 1);
    EXPECT_EQ(first.count(), 1);
    EXPECT_EQ(last.count(), 1);

    f.box->NextPage();
    EXPECT_EQ(f.box->ActivePage(), p2);
    EXPECT_EQ(f.box->sequencePosition(), 1);
    EXPECT_EQ(f.box->furthestIndex(), 1);

    first.clear();
    last.clear();
    f.box->PreviousPage();
    EXPECT_EQ(f.box->ActivePage(), p1);
    EXPECT_EQ(first.count(), 1);
    EXPECT_EQ(last.count(), 0);

    f.box->ForwardPage();
    EXPECT_EQ(f.box->ActivePage(), p2);
    EXPECT_EQ(last.count(), 1);

    f.box->NextPage();  // already at the end
    EXPECT_EQ(f.box->ActivePage(), p2);

    f.box->FirstPage();
    EXPECT_EQ(f.box->ActivePage(), p1);
    EXPECT_EQ(f.box->furthestIndex(), 1);

    // A page that goes away leaves the sequence too.
    delete p2;
    f.box->NextPage();
    EXPECT_EQ(f.box->ActivePage(), p1);
}

// Forward revisits the pages up to the furthest one reached and never goes past it; only
// Next goes further. Each step names the page it must show, the furthest position after
// it, and whether it reports the first and the last page.
TEST(PageBox, ForwardNeverPassesTheFurthestPageReached) {
    BoxFixture f;
    TPagePanel* pages[] = {new TPagePanel(f.box), new TPagePanel(f.box), new TPagePanel(f.box)};
    new TPagePanel(f.box);  // a page outside the sequence
    QSignalSpy first(f.box, &TPageBox::firstPage), last(f.box, &TPageBox::lastPage);
    f.box->SetPageSequence({pages[0], pages[1], pages[2]});
    enum Step { Next, Forward, Previous, First };
    const struct Row {
        Step step;
        int shown;     // position of the page shown afterwards
        int furthest;  // furthest position reached afterwards
        bool isFirst, isLast;
    } rows[] = {
        {Forward, 0, 0, true, true},  // nothing reached beyond the first page yet
        {Next, 1, 1, false, true},
        {Forward, 1, 1, false, true},  // position 2 not reached: stays
        {Previous, 0, 1, true, false},
        {Forward, 1, 1, false, true},
        {Forward, 1, 1, false, true},
        {Next, 2, 2, false, true},
        {Previous, 1, 2, false, false},
        {Previous, 0, 2, true, false},
        {Forward, 1, 2, false, false},
        {Forward, 2, 2, false, true},
        {Forward, 2, 2, false, true},  // the end of the sequence
        {First, 0, 2, true, false},
        {Forward, 1, 2, false, false},
        {Previous, 0, 2, true, false},
        {Next, 1, 1, false, true},  // Next sets the furthest position to where it goes
        {Forward, 1, 1, false, true},  // so position 2 is no longer reached
        {Next, 2, 2, false, true},
    };
    const char* names[] = {"Next", "Forward", "Previous", "First"};
    int i = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "step " << i++ << " " << names[r.step]);
        first.clear();
        last.clear();
        switch (r.step) {
            case Next: f.box->NextPage(); break;
            case Forward: f.box->ForwardPage(); break;
            case Previous: f.box->PreviousPage(); break;
            case First: f.box->FirstPage(); break;
        }
        EXPECT_EQ(f.box->ActivePage(), pages[r.shown]);
        EXPECT_TRUE(pages[r.shown]->isVisible());
        EXPECT_EQ(f.box->furthestIndex(), r.furthest);
        EXPECT_EQ(first.count() > 0, r.isFirst);
        EXPECT_EQ(last.count() > 0, r.isLast);
    }
}

TEST(PageBox, PagesNameThemselvesAfterTheFirstFreeNumber) {
    BoxFixture f;
    QObject a(&f.form), c(&f.form);
    a.setObjectName("PagePanel1");
    c.setObjectName("PagePanel3");
    auto* p = new TPagePanel(f.box);
    EXPECT_EQ(p->objectName(), "PagePanel2");
    auto* q = new TPagePanel(f.box);
    EXPECT_EQ(q->objectName(), "PagePanel4");
}

TEST(PageBox, PageIndexOfAPageMovesItOrRaises) {
    BoxFixture f;
    auto* p1 = new TPagePanel(f.box);
    auto* p2 = new TPagePanel(f.box);
    p2->setPageIndex(0);
    EXPECT_EQ(f.box->Pages(0), p2);
    EXPECT_EQ(f.box->Pages(1), p1);
    EXPECT_EQ(f.box->Pages(2), nullptr);
    try {
        p1->setPageIndex(5);
        FAIL() << "no error";
    } catch (const EListError& e) {
        EXPECT_EQ(e.message(), QString::fromUtf8("5 ist ein ungültiger Wert für PageIndex. PageIndex muß einen Wert "
                                                 "zwischen 0 und 1 besitzen"));
    }
    EXPECT_THROW(p1->setPageIndex(-1), EListError);
}

TEST(PageBox, PatternTilesThePagesAndAnEmptyPatternPaintsNothing) {
    BoxFixture f;
    auto* p = new TPagePanel(f.box);
    QImage tile(7, 5, QImage::Format_RGB32);
    tile.fill(Qt::darkGreen);
    tile.setPixelColor(0, 0, Qt::red);
    f.box->setPattern(tile);
    QImage img = widget_test::render(*p);
    EXPECT_EQ(img.pixelColor(7 * 3, 5 * 4), QColor(Qt::red));
    EXPECT_EQ(img.pixelColor(7 * 3 + 1, 5 * 4), QColor(Qt::darkGreen));
    f.box->setPattern(QImage(0, 5, QImage::Format_RGB32));
    img = widget_test::render(*p);  // returns
    EXPECT_NE(img.pixelColor(21, 20), QColor(Qt::red));
}

TEST(PageBox, FocusFollowsToTheNewPage) {
    BoxFixture f;
    f.form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.form));
    auto* p1 = new TPagePanel(f.box);
    auto* e1 = new QWidget(p1);
    e1->setFocusPolicy(Qt::StrongFocus);
    auto* p2 = new TPagePanel(f.box);
    auto* e2 = new QWidget(p2);
    e2->setFocusPolicy(Qt::StrongFocus);
    e1->show();
    e2->show();
    f.box->setActivePage(p1);
    e1->setFocus();
    ASSERT_EQ(f.form.focusWidget(), e1);
    f.box->setActivePage(p2);
    EXPECT_EQ(f.form.focusWidget(), e2);
}
