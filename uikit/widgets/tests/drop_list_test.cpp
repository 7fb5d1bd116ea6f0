#include <gtest/gtest.h>

#include <QTest>

#include "uikit/drop_list.h"
#include "widget_test_util.h"

using namespace uikit;

namespace {

struct ListFixture {
    QWidget window;
    TDropList* list;
    QTreeWidgetItem* first;
    ListFixture() {
        window.resize(300, 200);
        list = new TDropList(&window);
        list->setGeometry(0, 0, 300, 200);
        list->setHeaderLabels({"Datei"});
        first = list->addRow({"anhang.zip"});
        list->addRow({"<b>bild</b>.png"});
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
};

struct Drop {
    int calls = 0;
    QTreeWidgetItem* item = reinterpret_cast<QTreeWidgetItem*>(1);
    QPoint at;
    QStringList names;
};

}  // namespace

TEST(DropList, DropOnEmptySpaceAndOnAnItem) {
    ListFixture f;
    f.list->setDropAccept(true);
    Drop d;
    f.list->setOnSystemDrop([&](TDropList&, QTreeWidgetItem* item, int x, int y, const QStringList& names) {
        ++d.calls;
        d.item = item;
        d.at = QPoint(x, y);
        d.names = names;
    });
    const QString longName = "/daten/" + QString(700, QChar('x')) + ".bin";
    const QStringList files{"/daten/c.txt", "/daten/a.txt", longName};
    const QPoint empty(50, 180);
    ASSERT_EQ(f.list->itemAt(empty), nullptr);
    EXPECT_TRUE(widget_test::dropFiles(f.list->viewport(), files, empty));
    EXPECT_EQ(d.calls, 1);
    EXPECT_EQ(d.item, nullptr);
    EXPECT_EQ(d.at, empty);
    EXPECT_EQ(d.names, files);
    EXPECT_EQ(d.names[2], longName);

    const QPoint onItem = f.list->visualItemRect(f.first).center();
    EXPECT_TRUE(widget_test::dropFiles(f.list->viewport(), {"/daten/x"}, onItem));
    EXPECT_EQ(d.calls, 2);
    EXPECT_EQ(d.item, f.first);
}

TEST(DropList, WithoutHandlerADropIsAcceptedAndDiscarded) {
    ListFixture f;
    f.list->setDropAccept(true);
    EXPECT_TRUE(widget_test::dropFiles(f.list->viewport(), {"/daten/a"}, QPoint(20, 150)));
    EXPECT_EQ(f.list->topLevelItemCount(), 2);
}

TEST(DropList, DropsAreRefusedUnlessAcceptedAndFullDragKeepsTheSetting) {
    ListFixture f;
    int calls = 0;
    f.list->setOnSystemDrop([&](TDropList&, QTreeWidgetItem*, int, int, const QStringList&) { ++calls; });
    EXPECT_FALSE(widget_test::dropFiles(f.list->viewport(), {"/daten/a"}));
    f.list->setDropAccept(true);
    f.list->setFullDrag(true);
    EXPECT_TRUE(f.list->DropAccept());
    EXPECT_TRUE(widget_test::dropFiles(f.list->viewport(), {"/daten/a"}));
    EXPECT_EQ(calls, 1);
}
