#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "uikit/shadow_label.h"
#include "uikit/shape_panel.h"
#include "widget_test_util.h"

using namespace uikit;
using widget_test::render;

namespace {

// Bounding box of the pixels of colour `c`.
QRect boxOf(const QImage& img, const QColor& c) {
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, y) == c) box = box.united(QRect(x, y, 1, 1));
    return box;
}

std::unique_ptr<TShadowLabel> boldLabel(const QString& text) {
    auto l = std::make_unique<TShadowLabel>(text);
    QFont f = l->font();
    f.setPixelSize(20);
    f.setBold(true);
    l->setFont(f);
    l->setAutoFillBackground(true);
    QPalette pal = l->palette();
    pal.setColor(QPalette::Window, Qt::white);
    l->setPalette(pal);
    l->setFontColor(Qt::black);
    l->setShadowColor(Qt::red);
    l->setAutoSize(true);
    return l;
}

}  // namespace

TEST(ShadowLabel, ShadowLiesOnePixelRightAndBelowTheText) {
    auto l = boldLabel("HL");
    const QImage img = render(*l);
    const QRect text = boxOf(img, Qt::black);
    const QRect shadow = boxOf(img, Qt::red);
    ASSERT_FALSE(text.isEmpty());
    ASSERT_FALSE(shadow.isEmpty());
    EXPECT_EQ(shadow.right(), text.right() + 1);
    EXPECT_EQ(shadow.bottom(), text.bottom() + 1);
    EXPECT_GE(text.left(), 1);  // the text itself sits one pixel in
}

TEST(ShadowLabel, DisabledLabelIgnoresTheShadowColour) {
    auto l = boldLabel("HL");
    l->setEnabled(false);
    const QImage img = render(*l);
    EXPECT_TRUE(boxOf(img, Qt::red).isEmpty());
    EXPECT_FALSE(boxOf(img, l->palette().color(QPalette::Dark)).isEmpty());
}

TEST(ShadowLabel, AutoSizeAddsTheShadowAndKeepsARightEdge) {
    auto l = boldLabel("Sablewarden");
    const QFontMetrics fm(l->font());
    const QRect text = fm.boundingRect(QRect(0, 0, 10000, 1000), 0, "Sablewarden");
    EXPECT_EQ(l->size(), text.size() + QSize(2, 2));

    l->setGeometry(10, 10, 300, 40);
    l->setAlignment(Qt::AlignRight);
    l->AdjustSize();
    EXPECT_EQ(l->geometry().right(), 10 + 300 - 1);
    EXPECT_EQ(l->width(), text.width() + 2);

    l->setText(QString());
    EXPECT_GT(l->height(), 2);  // an empty label keeps one line
}

TEST(ShadowLabel, TextIsPlain) {
    auto l = boldLabel("<b>x</b>");
    const QFontMetrics fm(l->font());
    EXPECT_EQ(l->width(), fm.boundingRect(QRect(0, 0, 10000, 1000), 0, "<b>x</b>").width() + 2);
}

TEST(ShadowLabel, HotTrackingSetsTheLabelsOwnCursorOnly) {
    QWidget window;
    window.resize(200, 80);
    auto* l = new TShadowLabel("Hilfe", &window);
    l->setGeometry(10, 10, 80, 30);
    l->setHotTrack(true);
    l->setCursor(Qt::IBeamCursor);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseMove(&window, QPoint(180, 70));

    QTest::mouseMove(l, QPoint(20, 10));
    ASSERT_TRUE(l->isHot());
    EXPECT_EQ(l->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(l->font().underline());
    EXPECT_EQ(l->FontColor(), QColor(0, 0, 255));

    QTest::mouseMove(&window, QPoint(180, 70));
    EXPECT_FALSE(l->isHot());
    EXPECT_EQ(l->cursor().shape(), Qt::IBeamCursor);
    EXPECT_FALSE(l->font().underline());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(ShapePanel, CaptionLowersTheFrameByHalfALine) {
    TShapePanel p;
    p.resize(200, 100);
    QFont f = p.font();
    f.setPixelSize(13);
    p.setFont(f);
    EXPECT_EQ(p.frameRect().topLeft(), QPoint(1, 1));
    p.setShowCaption(true);
    p.setCaption("Schlüssel");
    EXPECT_EQ(p.frameRect().top(), 1 + 6);

    p.setCaption(QString(200, QChar('W')));
    EXPECT_EQ(p.captionRect().width(), 200 - 8 - 20);
    EXPECT_EQ(p.captionRect().left(), 8 / 2 + 10);
}

TEST(ShapePanel, PenAndBrushColoursShowAfterAChange) {
    TShapePanel p;
    p.resize(60, 40);
    p.setColor(Qt::white);
    p.setPen(QPen(Qt::red, 1));
    p.setBrush(Qt::green);
    QImage img = render(p);
    EXPECT_EQ(img.pixelColor(30, 20), QColor(Qt::green));
    EXPECT_EQ(img.pixelColor(30, 1), QColor(Qt::red));
    EXPECT_EQ(img.pixelColor(0, 0), QColor(Qt::white));
    p.setBrush(Qt::blue);
    p.setPen(QPen(Qt::black, 1));
    img = render(p);
    EXPECT_EQ(img.pixelColor(30, 20), QColor(Qt::blue));
    EXPECT_EQ(img.pixelColor(30, 1), QColor(Qt::black));
}
