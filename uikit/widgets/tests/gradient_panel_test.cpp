#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include "uikit/gradient_panel.h"
#include "widget_test_util.h"

using namespace uikit;
using widget_test::near;
using widget_test::render;

namespace {

std::unique_ptr<TGradientPanel> plainPanel(int w, int h) {
    auto p = std::make_unique<TGradientPanel>();
    p->setBevelOuter(bvNone);
    p->resize(w, h);
    return p;
}

QImage solid(int w, int h, QColor c) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

}  // namespace

TEST(Colors, StoredValuesAreBlueGreenRed) {
    EXPECT_EQ(colorFromBgr(0xF6B598), QColor(0x98, 0xB5, 0xF6));
    EXPECT_EQ(colorFromBgr(0xFF0000), QColor(0, 0, 255));
    EXPECT_EQ(colorFromBgr(0x0000FF), QColor(255, 0, 0));
    EXPECT_EQ(colorFromBgr(0x80000010), QApplication::palette().color(QPalette::Dark));
}

TEST(GradientPanel, GradientRunsFromStartToEndInItsDirection) {
    const QColor red = colorFromBgr(0x0000FF), blue = colorFromBgr(0xFF0000);
    for (TGradientDirection dir : {gdVertical, gdHorizontal}) {
        SCOPED_TRACE(dir == gdVertical ? "vertical" : "horizontal");
        auto p = plainPanel(120, 80);
        p->setGradient(true);
        p->setGradientDirection(dir);
        p->setGradientStartColor(red);
        p->setGradientEndColor(blue);
        const QImage img = render(*p);
        const bool v = dir == gdVertical;
        const QColor first = img.pixelColor(v ? 60 : 0, v ? 0 : 40);
        const QColor last = img.pixelColor(v ? 60 : 119, v ? 79 : 40);
        EXPECT_TRUE(near(first, red, 6)) << first.name().toStdString();
        EXPECT_TRUE(near(last, blue, 6)) << last.name().toStdString();
        // Across the run the colour moves one way; along a band it stays.
        int prevBlue = -1;
        for (int k = 0; k < (v ? 80 : 120); k += 5) {
            const QColor c = img.pixelColor(v ? 10 : k, v ? k : 10);
            EXPECT_GE(c.blue(), prevBlue);
            prevBlue = c.blue();
            EXPECT_EQ(c, img.pixelColor(v ? 110 : k, v ? k : 70));
        }
    }
}

TEST(GradientPanel, ColourShiftSplitsIntoTwoRunsThroughTheMiddleColour) {
    auto p = plainPanel(100, 40);
    p->setGradient(true);
    p->setGradientDirection(gdHorizontal);
    p->setGradientStartColor(Qt::black);
    p->setGradientMidColor(QColor(255, 255, 255));
    p->setGradientEndColor(Qt::black);
    p->setGradientColorShift(30);
    const QImage img = render(*p);
    EXPECT_TRUE(near(img.pixelColor(0, 20), Qt::black, 10));
    EXPECT_TRUE(near(img.pixelColor(30, 20), Qt::white, 10));
    EXPECT_TRUE(near(img.pixelColor(99, 20), Qt::black, 10));

    p->setGradientColorShift(-5);
    EXPECT_EQ(p->GradientColorShift(), 0);
    p->setGradientColorShift(150);
    EXPECT_EQ(p->GradientColorShift(), 100);
}

TEST(GradientPanel, PictureRectangleFollowsZoomStretchAndAnchors) {
    auto p = plainPanel(99, 99);
    p->setPicture(solid(101, 51, Qt::red));
    p->setZoom(50);
    EXPECT_EQ(p->PictureRect(p->ContentRect()).size(), QSize(50, 26));  // halves to even

    p->setZoom(100);
    p->setPicture(solid(200, 100, Qt::red));
    p->setPictureOptions(poStretch | poKeepAspectRatio | poCenterVertical);
    const QRect r = p->PictureRect(QRect(0, 0, 99, 99));
    EXPECT_EQ(r.top(), 25);
    EXPECT_EQ(r.height(), 50);
    EXPECT_EQ(r.width(), 99);

    p->setPictureOptions(poRightToLeft | poBottomToTop);
    p->setPicture(solid(10, 10, Qt::red));
    p->setPictureIndent(3);
    EXPECT_EQ(p->PictureRect(QRect(0, 0, 99, 99)), QRect(99 - 10 - 3, 99 - 10 - 3, 10, 10));
}

TEST(GradientPanel, TilesCoverThePanelAndAnEmptyPatternTilesNothing) {
    auto p = plainPanel(45, 33);
    p->setColor(Qt::white);
    QImage tile(10, 10, QImage::Format_RGB32);
    tile.fill(Qt::blue);
    tile.setPixelColor(0, 0, Qt::red);
    p->setPicture(tile);
    p->setPictureOptions(poTile);
    QImage img = render(*p);
    EXPECT_EQ(img.pixelColor(40, 30), QColor(Qt::red));
    EXPECT_EQ(img.pixelColor(44, 32), QColor(Qt::blue));
    EXPECT_EQ(img.pixelColor(20, 10), QColor(Qt::red));

    p->setPicture(QImage(0, 0, QImage::Format_RGB32));
    img = render(*p);  // must return
    EXPECT_EQ(img.pixelColor(20, 10), QColor(Qt::white));
}

TEST(GradientPanel, FrameLiesOutsideThePicture) {
    auto p = plainPanel(60, 60);
    p->setColor(Qt::white);
    p->setPicture(solid(10, 10, Qt::blue));
    p->setPictureIndent(20);
    p->setPictureOptions(poShowFrame);
    p->setPictureFrameColor(Qt::red);
    p->setPictureFrameWidth(3);
    const QImage img = render(*p);
    EXPECT_EQ(img.pixelColor(20, 20), QColor(Qt::blue));
    EXPECT_EQ(img.pixelColor(19, 25), QColor(Qt::red));
    EXPECT_EQ(img.pixelColor(17, 25), QColor(Qt::red));
    EXPECT_EQ(img.pixelColor(16, 25), QColor(Qt::white));
    EXPECT_EQ(img.pixelColor(32, 32), QColor(Qt::red));
}

TEST(GradientPanel, TranslucencyUsesRealAlphaWithoutAMagicColour) {
    auto p = plainPanel(40, 40);
    p->setColor(Qt::white);
    QImage pic = solid(20, 20, Qt::black);
    pic.setPixelColor(5, 5, QColor(1, 1, 1));
    p->setPicture(pic);

    // Not opaque but transparency 0: as opaque.
    p->setOpaque(false);
    QImage img = render(*p);
    EXPECT_EQ(img.pixelColor(10, 10), QColor(Qt::black));

    p->setTransparency(255);
    img = render(*p);
    EXPECT_EQ(img.pixelColor(10, 10), QColor(Qt::white));

    p->setTransparency(128);
    img = render(*p);
    const QColor half = img.pixelColor(10, 10);
    EXPECT_TRUE(near(half, QColor(127, 127, 127), 6)) << half.name().toStdString();
    // A picture pixel of colour 1,1,1 blends like any other.
    EXPECT_TRUE(near(img.pixelColor(5, 5), half, 2));
}

TEST(GradientPanel, SingleLineCaptionEndsAtTheFirstCarriageReturn) {
    auto p = plainPanel(300, 40);
    p->setAlignment(taLeftJustify);
    p->setCaption("abc");
    const int shortWidth = p->CaptionArea().width();
    p->setCaption("abc\rdefghijklmnop");
    p->setMultiLine(false);
    EXPECT_EQ(p->CaptionArea().width(), shortWidth);
    p->setMultiLine(true);
    EXPECT_GT(p->CaptionArea().height(), 0);
}

TEST(GradientPanel, CaptionIsDrawnAsPlainText) {
    auto p = plainPanel(400, 40);
    p->setAlignment(taLeftJustify);
    p->setShowAccelChar(false);
    p->setCaption("<b>x</b>");
    const int markup = p->CaptionArea().width() - 2;
    EXPECT_EQ(markup, QFontMetrics(p->font()).boundingRect(QRect(0, 0, 1000, 100), Qt::AlignLeft, "<b>x</b>").width());
}

namespace {
struct HotFixture {
    QWidget window;
    TGradientPanel* panel;
    HotFixture() {
        window.resize(200, 100);
        panel = new TGradientPanel(&window);
        panel->setGeometry(20, 20, 100, 40);
        panel->setCaption("Laufwerke");
        panel->setHotTrack(true);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        QTest::mouseMove(&window, QPoint(180, 90));
    }
};
}  // namespace

TEST(GradientPanel, HotTrackingFollowsTheMouse) {
    HotFixture f;
    const QFont normal = f.panel->font();
    QTest::mouseMove(f.panel, QPoint(50, 20));
    ASSERT_TRUE(f.panel->isHot());
    EXPECT_TRUE(f.panel->font().underline());
    EXPECT_EQ(f.panel->FontColor(), QColor(0, 0, 255));
    EXPECT_EQ(f.panel->cursor().shape(), Qt::PointingHandCursor);

    QTest::mouseMove(&f.window, QPoint(180, 90));
    EXPECT_FALSE(f.panel->isHot());
    EXPECT_EQ(f.panel->font(), normal);
    EXPECT_EQ(f.panel->cursor().shape(), Qt::ArrowCursor);

    QSignalSpy clicks(f.panel, &TGradientPanel::clicked);
    QTest::mouseClick(f.panel, Qt::LeftButton, {}, QPoint(50, 20));
    EXPECT_EQ(clicks.count(), 1);
}

TEST(GradientPanel, RepeatedEnterCannotLeaveThePanelStuckHot) {
    HotFixture f;
    const QFont normal = f.panel->font();
    QEnterEvent enter(QPointF(5, 5), QPointF(25, 25), QPointF(25, 25));
    QApplication::sendEvent(f.panel, &enter);
    QApplication::sendEvent(f.panel, &enter);  // a leave went missing
    EXPECT_TRUE(f.panel->isHot());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(f.panel, &leave);
    EXPECT_FALSE(f.panel->isHot());
    EXPECT_EQ(f.panel->font(), normal);
    QApplication::sendEvent(f.panel, &leave);  // a second leave changes nothing
    EXPECT_EQ(f.panel->font(), normal);
    EXPECT_FALSE(f.panel->font().underline());
}

namespace {
// The areas that the panel's paint events cover, as the panel receives them.
class PaintRecorder : public QObject {
public:
    explicit PaintRecorder(QWidget* w) { w->installEventFilter(this); }
    QRegion painted;
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent*>(e)->region();
            ++paints;
        }
        return false;
    }
};
}  // namespace

// Entering and leaving repaint the caption's area (the hot font's look), not the panel.
TEST(GradientPanel, HotTrackingRepaintsOnlyTheCaption) {
    HotFixture f;
    f.window.resize(400, 150);
    f.panel->resize(300, 80);
    f.panel->setAlignment(taLeftJustify);
    f.panel->setIndent(10);
    f.window.repaint();
    QCoreApplication::processEvents();
    const QRect caption = f.panel->CaptionArea();
    ASSERT_LT(caption.width() * caption.height() * 4, f.panel->width() * f.panel->height()) << "a caption too large to tell";
    PaintRecorder rec(f.panel);
    for (bool enter : {true, false}) {
        SCOPED_TRACE(enter ? "enter" : "leave");
        rec.painted = QRegion();
        rec.paints = 0;
        if (enter) QTest::mouseMove(f.panel, QPoint(250, 60));
        else QTest::mouseMove(&f.window, QPoint(5, 140));
        ASSERT_EQ(f.panel->isHot(), enter);
        EXPECT_TRUE(QTest::qWaitFor([&] { return rec.paints > 0; })) << "the new look was never painted";
        QCoreApplication::processEvents();
        const QRect r = rec.painted.boundingRect();
        EXPECT_TRUE(caption.contains(r)) << "painted " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height()
                                         << ", caption " << caption.x() << "," << caption.y() << " " << caption.width()
                                         << "x" << caption.height();
    }
}

TEST(GradientPanel, HotTrackingOfAPictureChangesOnlyTheCursor) {
    HotFixture f;
    f.panel->setPicture(solid(16, 16, Qt::red));
    const QFont normal = f.panel->font();
    QTest::mouseMove(f.panel, QPoint(50, 20));
    EXPECT_EQ(f.panel->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(f.panel->font(), normal);
    QTest::mouseMove(&f.window, QPoint(180, 90));
    EXPECT_EQ(f.panel->cursor().shape(), Qt::ArrowCursor);
}

TEST(GradientPanel, DroppedFilesArriveWholeAndInOrder) {
    auto p = plainPanel(100, 100);
    p->setDropAccept(true);
    QStringList got;
    int calls = 0;
    p->setOnSystemDrop([&](TCustomGradientPanel&, QStringList& items) {
        ++calls;
        got = items;
    });
    const QString longName = "/tmp/" + QString(600, QChar('n')) + ".txt";
    const QStringList files{"/tmp/b.doc", longName, "/tmp/a b/ä.png"};
    EXPECT_TRUE(widget_test::dropFiles(p.get(), files));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(got, files);
    EXPECT_EQ(got[1].size(), longName.size());

    p->setOnSystemDrop(nullptr);
    EXPECT_TRUE(widget_test::dropFiles(p.get(), files));  // accepted and let go
    EXPECT_EQ(calls, 1);

    p->setDropAccept(false);
    p->setOnSystemDrop([&](TCustomGradientPanel&, QStringList&) { ++calls; });
    EXPECT_FALSE(widget_test::dropFiles(p.get(), files));
    EXPECT_EQ(calls, 1);
}

TEST(GradientPanel, ClipboardKeysCutCopyAndPastePictures) {
    auto p = plainPanel(50, 50);
    const QImage pic = solid(8, 8, Qt::green);
    p->setPicture(pic);
    QTest::keyClick(p.get(), Qt::Key_X, Qt::ControlModifier);
    EXPECT_TRUE(p->Picture().isNull());
    const QImage onClipboard = QApplication::clipboard()->image();
    ASSERT_FALSE(onClipboard.isNull());
    EXPECT_EQ(onClipboard.pixelColor(3, 3), QColor(Qt::green));

    QApplication::clipboard()->setText("kein Bild");
    QTest::keyClick(p.get(), Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_TRUE(p->Picture().isNull());

    QApplication::clipboard()->setImage(solid(4, 4, Qt::red));
    QTest::keyClick(p.get(), Qt::Key_V, Qt::ControlModifier);
    ASSERT_FALSE(p->Picture().isNull());
    EXPECT_EQ(p->Picture().pixelColor(1, 1), QColor(Qt::red));

    QApplication::clipboard()->clear();
    QTest::keyClick(p.get(), Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->image().pixelColor(1, 1), QColor(Qt::red));
}

TEST(GradientPanel, FramesShrinkTheContentAndTheCaptionCentres) {
    auto p = plainPanel(200, 50);
    p->setBorderWidth(2);
    p->setBevelOuter(bvRaised);
    p->setBevelInner(bvLowered);
    p->setBevelWidth(2);
    EXPECT_EQ(p->ContentRect(), QRect(6, 6, 200 - 12, 50 - 12));

    auto c = plainPanel(200, 50);
    c->setCaption("Mitte");
    const QRect t = c->CaptionArea().adjusted(1, 1, -1, -1);
    const QFontMetrics fm(c->font());
    const QRect m = fm.boundingRect(QRect(0, 0, 200, 50), Qt::AlignHCenter | Qt::TextShowMnemonic | Qt::TextExpandTabs, "Mitte");
    EXPECT_EQ(t.left(), (200 - m.width()) / 2);
    EXPECT_EQ(t.top(), (50 - m.height()) / 2);
    c->setTopIndent(4);
    c->setAlignment(taRightJustify);
    c->setIndent(10);
    const QRect r = c->CaptionArea().adjusted(1, 1, -1, -1);
    EXPECT_EQ(r.top(), 4);
    EXPECT_EQ(r.right(), 200 - 10 - 1);
}

TEST(GradientPanel, CaptionColourAndHotColourShowInPixels) {
    auto p = plainPanel(120, 40);
    p->setColor(Qt::white);
    QFont f = p->font();
    f.setPixelSize(28);
    f.setBold(true);
    p->setFont(f);
    p->setCaption("HHH");
    p->setFontColor(Qt::black);
    auto countOf = [](const QImage& img, QColor c) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) n += img.pixelColor(x, y) == c;
        return n;
    };
    QImage img = render(*p);
    EXPECT_GT(countOf(img, Qt::black), 20);
    EXPECT_EQ(countOf(img, QColor(0, 0, 255)), 0);
    p->setHotTrack(true);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(p.get(), &enter);
    img = render(*p);
    EXPECT_GT(countOf(img, QColor(0, 0, 255)), 20);
    EXPECT_EQ(countOf(img, Qt::black), 0);
}

TEST(GradientPanel, SmoothScalingFitsThePictureWithoutDistortion) {
    auto p = plainPanel(60, 60);
    p->setColor(Qt::white);
    p->setPicture(solid(120, 60, Qt::red));
    p->setPictureOptions(poStretch | poHalftone);
    const QImage img = render(*p);
    EXPECT_EQ(img.pixelColor(30, 10), QColor(Qt::red));
    EXPECT_EQ(img.pixelColor(59, 28), QColor(Qt::red));
    EXPECT_EQ(img.pixelColor(30, 45), QColor(Qt::white));

    p->setPictureOptions(poStretch);  // plain stretching fills the whole content
    EXPECT_EQ(render(*p).pixelColor(30, 45), QColor(Qt::red));
}

TEST(GradientPanel, TransparentPictureLosesItsBottomLeftColour) {
    auto p = plainPanel(30, 30);
    p->setColor(Qt::yellow);
    QImage pic = solid(10, 10, Qt::white);
    pic.setPixelColor(5, 5, Qt::blue);
    p->setPicture(pic);
    QImage img = render(*p);
    EXPECT_EQ(img.pixelColor(2, 2), QColor(Qt::white));
    p->setPictureOptions(poTransparent);
    img = render(*p);
    EXPECT_EQ(img.pixelColor(2, 2), QColor(Qt::yellow));
    EXPECT_EQ(img.pixelColor(5, 5), QColor(Qt::blue));
}

TEST(GradientPanel, WrappedCaptionKeepsAllItsLinesWithinTheCutBorders) {
    auto p = plainPanel(200, 200);
    p->setAlignment(taLeftJustify);
    p->setWordWrap(true);
    p->setTopIndent(10);
    p->setIndent(20);
    p->setTextCutBorder(20);
    QString text;
    for (int i = 0; i < 30; ++i) text += QStringLiteral("Wort ");
    p->setCaption(text);
    const QRect t = p->CaptionArea().adjusted(1, 1, -1, -1);
    EXPECT_EQ(t.left(), 20);
    EXPECT_LE(t.right(), 200 - 20 - 1);
    const QFontMetrics fm(p->font());
    const QRect need = fm.boundingRect(QRect(0, 0, t.width(), 10000), Qt::TextWordWrap, text);
    EXPECT_GE(t.height(), need.height());
}
