// The progress windows' shared parts: their pictures, branding labels, fixed size and
// centring, as both encrypting programs get them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QScreen>
#include <QSet>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include "dialog_keys.h"
#include "uikit/crypt_window.h"
#include "uikit/gradient_panel.h"
#include "uikit/shadow_label.h"

namespace {

constexpr uikit::CryptWindowPlaces kPlaces{.height = 130, .pictureTop = 68, .fileTop = 24, .barTop = 80, .cancelTop = 102};

// How many pixels of the picture are not transparent, and how many distinct colours it has.
struct Ink {
    int painted = 0;
    int colours = 0;
};
Ink inkOf(const QPixmap& pm) {
    const QImage img = pm.toImage().convertToFormat(QImage::Format_ARGB32);
    QSet<QRgb> colours;
    Ink ink;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) > 0) {
                ++ink.painted;
                colours.insert(img.pixel(x, y));
            }
    ink.colours = int(colours.size());
    return ink;
}

// The window is not a dialog, yet a cancel button that has the focus is pressed by Return
// and Enter as by Space.
TEST(CryptWindowParts, KeysPressTheFocusedCancelButton) {
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        QWidget window;
        uikit::CryptWindowParts parts;
        parts.build(&window, QStringLiteral("Product"), kPlaces, Qt::green);
        parts.btnCancel->setText(QStringLiteral("Cancel"));
        int pressed = 0;
        QObject::connect(parts.btnCancel, &QPushButton::clicked, [&] { ++pressed; });
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        ASSERT_TRUE(testing_support::tabTo(window, parts.btnCancel));
        testing_support::typeKeys(window, {key});
        EXPECT_EQ(pressed, 1);
    }
}

TEST(CryptWindowParts, EveryPictureIsDrawnAndTheDirectionsDiffer) {
    QWidget window;
    uikit::CryptWindowParts parts;
    parts.build(&window, QStringLiteral("Product"), kPlaces, Qt::green);
    struct Case {
        QLabel* label;
        int size;
    };
    for (const Case& c : {Case{parts.image1, 48}, Case{parts.iEnCrypt, 32}, Case{parts.iDecrypt, 32}}) {
        SCOPED_TRACE(c.label->objectName().toStdString());
        const QPixmap pm = c.label->pixmap();
        ASSERT_FALSE(pm.isNull());
        EXPECT_EQ(pm.deviceIndependentSize().toSize(), QSize(c.size, c.size));
        const Ink ink = inkOf(pm);
        // A drawing, not a blank or a filled square.
        EXPECT_GT(ink.painted, c.size * c.size / 5);
        EXPECT_LT(ink.painted, c.size * c.size);
        EXPECT_GT(ink.colours, 3);
    }
    EXPECT_NE(parts.iEnCrypt->pixmap().toImage(), parts.iDecrypt->pixmap().toImage());
    EXPECT_TRUE(parts.iEnCrypt->isHidden());
    EXPECT_TRUE(parts.iDecrypt->isHidden());
}

TEST(CryptWindowParts, PicturesStaySharpWhenScaled) {
    for (qreal ratio : {1.0, 2.0}) {
        for (const QPixmap& pm : {uikit::ProgramPicture(48, ratio), uikit::EncryptPicture(32, ratio),
                                  uikit::DecryptPicture(32, ratio)}) {
            EXPECT_EQ(pm.devicePixelRatio(), ratio);
            EXPECT_EQ(pm.width(), qRound(pm.deviceIndependentSize().width() * ratio));
        }
    }
}

TEST(CryptWindowParts, BrandingLabelsCarryTheProductTheVersionAndTheDirection) {
    QWidget window;
    uikit::CryptWindowParts parts;
    parts.build(&window, QStringLiteral("Product"), kPlaces, Qt::green);
    EXPECT_EQ(parts.shadowLabel1->text(), QStringLiteral("Product"));
    // This test program carries version 3.4.5.6.
    EXPECT_EQ(parts.shadowLabel2->text(), QStringLiteral("3.4.5"));
    EXPECT_TRUE(parts.shadowLabel4->text().isEmpty());

    parts.showDirection(true, QStringLiteral("Encrypt files"));
    EXPECT_FALSE(parts.iEnCrypt->isHidden());
    EXPECT_TRUE(parts.iDecrypt->isHidden());
    EXPECT_EQ(parts.shadowLabel4->text(), QStringLiteral("Encrypt files"));
    parts.showDirection(false, QStringLiteral("Decrypt files"));
    EXPECT_TRUE(parts.iEnCrypt->isHidden());
    EXPECT_FALSE(parts.iDecrypt->isHidden());
    EXPECT_EQ(parts.shadowLabel4->text(), QStringLiteral("Decrypt files"));

    // No label overlaps another part of the window, nor leaves it.
    const QList<QWidget*> all = parts.pLogo->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* label : {static_cast<QWidget*>(parts.shadowLabel2), static_cast<QWidget*>(parts.shadowLabel4)}) {
        EXPECT_TRUE(parts.pLogo->rect().contains(label->geometry())) << label->objectName().toStdString();
        for (QWidget* other : all) {
            if (other == label) continue;
            EXPECT_FALSE(label->geometry().intersects(other->geometry()))
                << label->objectName().toStdString() << " over " << other->objectName().toStdString();
        }
    }
}

TEST(CryptWindowParts, TheWindowHasAFixedSize) {
    QWidget window;
    uikit::CryptWindowParts parts;
    parts.build(&window, QStringLiteral("Product"), kPlaces, Qt::green);
    EXPECT_EQ(window.minimumSize(), QSize(298, 130));
    EXPECT_EQ(window.maximumSize(), QSize(298, 130));
}

TEST(CryptWindowParts, ALongFileNameKeepsItsEndsInTheFileLine) {
    QWidget window;
    uikit::CryptWindowParts parts;
    parts.build(&window, QStringLiteral("Product"), kPlaces, Qt::green);
    const QString name = QStringLiteral("start-") + QString(200, QLatin1Char('x')) + QStringLiteral("-end.txt");
    parts.pFile->setText(name);
    EXPECT_EQ(parts.pFile->text(), name);
    // What the line shows: the name with its middle left out, not its end cut off.
    auto shown = [&](const QString& text) {
        QLabel plain(text);
        plain.setFont(parts.pFile->font());
        plain.resize(parts.pFile->size());
        return plain.grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    auto grabbed = [&] { return parts.pFile->grab().toImage().convertToFormat(QImage::Format_RGB32); };
    const QString elided = parts.pFile->fontMetrics().elidedText(name, Qt::ElideMiddle, parts.pFile->width());
    ASSERT_TRUE(elided.endsWith(QStringLiteral("-end.txt")));
    const QImage line = grabbed();
    EXPECT_EQ(line, shown(elided));
    EXPECT_NE(line, shown(name));
    // A short name is shown as it is.
    parts.pFile->setText(QStringLiteral("a.txt"));
    EXPECT_EQ(grabbed(), shown(QStringLiteral("a.txt")));
}

TEST(CryptWindowParts, ALongStatusIsDrawnSmallerNotCut) {
    QWidget window;
    uikit::CryptWindowParts parts;
    parts.build(&window, QStringLiteral("Product"), kPlaces, Qt::green);
    QLabel* line = parts.addStatusLine("pStatus", 60);
    const QString status = QStringLiteral("9999 von 9999 Dateien verschlüsselt");
    const QFont own = line->font();
    const QFont fitted = uikit::FittingFont(own, status, line->width());
    ASSERT_GT(QFontMetrics(own).horizontalAdvance(status), line->width()) << "the case needs a text too long";
    EXPECT_LE(QFontMetrics(fitted).horizontalAdvance(status), line->width());
    EXPECT_GE(fitted.pointSizeF(), own.pointSizeF() * 0.7);
    EXPECT_EQ(uikit::FittingFont(own, QStringLiteral("short"), line->width()), own);
    // The line draws it so.
    line->setText(status);
    QLabel plain(status);
    plain.setFont(fitted);
    plain.resize(line->size());
    EXPECT_EQ(line->grab().toImage().convertToFormat(QImage::Format_RGB32),
              plain.grab().toImage().convertToFormat(QImage::Format_RGB32));
}

TEST(CryptWindowParts, CentredOverItsOwnerOrOnTheScreen) {
    const QRect screen(0, 0, 1600, 1000);
    EXPECT_EQ(uikit::CentredPosition(QSize(298, 130), nullptr, screen), QPoint(651, 435));
    QWidget owner;
    owner.setGeometry(100, 200, 800, 600);
    // A hidden owner does not count.
    EXPECT_EQ(uikit::CentredPosition(QSize(298, 130), &owner, screen), QPoint(651, 435));
    owner.show();
    const QRect f = owner.frameGeometry();
    EXPECT_EQ(uikit::CentredPosition(QSize(298, 130), &owner, screen),
              QPoint(f.x() + (f.width() - 298) / 2, f.y() + (f.height() - 130) / 2));

    // Shown, the window stands there by itself.
    QWidget window;
    uikit::CryptWindowParts parts;
    parts.build(&window, QStringLiteral("Product"), kPlaces, Qt::green);
    window.move(0, 0);
    window.show();
    const QRect area = window.screen()->availableGeometry();
    EXPECT_EQ(window.pos(), uikit::CentredPosition(window.size(), nullptr, area));
    window.hide();
    window.move(3, 3);
    window.show();
    EXPECT_EQ(window.pos(), uikit::CentredPosition(window.size(), nullptr, area)) << "again at every show";

    QWidget child(&owner, Qt::Dialog);
    uikit::CryptWindowParts childParts;
    childParts.build(&child, QStringLiteral("Product"), kPlaces, Qt::green);
    child.show();
    EXPECT_EQ(child.pos(), uikit::CentredPosition(child.size(), &owner, area));
}

}  // namespace
