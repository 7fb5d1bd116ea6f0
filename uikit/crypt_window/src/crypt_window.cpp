#include "uikit/crypt_window.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include "rsrc/version.h"
#include "uikit/button_keys.h"
#include "uikit/gradient_panel.h"
#include "uikit/message_dialog.h"
#include "uikit/shadow_label.h"

namespace uikit {

namespace {

constexpr int kWidth = 298;
// The text column right of the pictures: the file line, the status lines and the bar.
constexpr int kTextLeft = 72;
constexpr int kTextWidth = 209;

template <class W>
W* named(W* w, const char* name) {
    w->setObjectName(QLatin1String(name));
    return w;
}

// A line of the text column. A file name too long for it loses its middle, so the start
// of the name and its end stay readable; a status text too long for it is drawn a little
// smaller (FittingFont). text() keeps the whole text.
class ColumnLabel final : public QLabel {
public:
    enum class Fit { ElideMiddle, Shrink };
    ColumnLabel(Fit fit, QWidget* parent) : QLabel(parent), fit_(fit) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QRect r = contentsRect();
        QString shown = text();
        if (fit_ == Fit::Shrink) p.setFont(FittingFont(font(), shown, r.width()));
        shown = QFontMetrics(p.font()).elidedText(shown, fit_ == Fit::Shrink ? Qt::ElideRight : Qt::ElideMiddle, r.width());
        style()->drawItemText(&p, r, int(alignment()), palette(), isEnabled(), shown, foregroundRole());
    }

private:
    Fit fit_;
};

// Centres its window each time the window is shown.
class Centring final : public QObject {
public:
    explicit Centring(QWidget* window) : QObject(window), window_(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched == window_ && e->type() == QEvent::Show) {
            const QWidget* parent = window_->parentWidget();
            const QWidget* over = parent ? parent->window() : nullptr;
            QScreen* screen = over && over->isVisible() ? over->screen() : window_->screen();
            if (!screen) screen = QGuiApplication::primaryScreen();
            const QRect area = screen ? screen->availableGeometry() : QRect();
            window_->move(CentredPosition(window_->size(), over, area));
        }
        return false;
    }

private:
    QWidget* window_;
};

// A canvas of size x size logical pixels, sharp at the given ratio.
QPixmap canvas(int size, qreal ratio) {
    QPixmap pm(QSize(size, size) * ratio);
    pm.setDevicePixelRatio(ratio);
    pm.fill(Qt::transparent);
    return pm;
}

// A padlock in the square s (its shackle closed or swung open) with a green arrow that
// points into it (encrypting) or out of it (decrypting).
QPixmap padlock(int size, qreal ratio, bool closed) {
    QPixmap pm = canvas(size, ratio);
    QPainter g(&pm);
    g.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    // The shackle: closed it stands in the body, open it is lifted and turned aside.
    g.setPen(QPen(QColor(0x5a, 0x5a, 0x64), s * 0.09, Qt::SolidLine, Qt::RoundCap));
    g.setBrush(Qt::NoBrush);
    if (closed) {
        g.drawArc(QRectF(s * 0.22, s * 0.10, s * 0.38, s * 0.42), 0, 180 * 16);
        g.drawLine(QPointF(s * 0.22, s * 0.31), QPointF(s * 0.22, s * 0.46));
        g.drawLine(QPointF(s * 0.60, s * 0.31), QPointF(s * 0.60, s * 0.46));
    } else {
        // Lifted, its free leg on the left, clear of the arrow.
        g.drawArc(QRectF(s * 0.06, s * 0.02, s * 0.38, s * 0.42), 0, 180 * 16);
        g.drawLine(QPointF(s * 0.06, s * 0.23), QPointF(s * 0.06, s * 0.32));
        g.drawLine(QPointF(s * 0.44, s * 0.23), QPointF(s * 0.44, s * 0.46));
    }
    // The body and its keyhole.
    g.setPen(QPen(QColor(0x8a, 0x64, 0x10), 1));
    g.setBrush(QColor(0xd9, 0xa5, 0x20));
    g.drawRoundedRect(QRectF(s * 0.08, s * 0.44, s * 0.66, s * 0.50), s * 0.07, s * 0.07);
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(0x5a, 0x3e, 0x08));
    g.drawEllipse(QPointF(s * 0.41, s * 0.63), s * 0.065, s * 0.065);
    g.drawRect(QRectF(s * 0.385, s * 0.65, s * 0.05, s * 0.15));
    // The arrow at the right edge: down into the lock, or up out of it.
    const qreal x = s * 0.87, top = s * 0.40, bottom = s * 0.92, head = s * 0.13;
    g.setPen(QPen(QColor(0x1e, 0x8c, 0x1e), s * 0.08, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    g.drawLine(QPointF(x, top), QPointF(x, bottom));
    const qreal tip = closed ? bottom : top, dir = closed ? -1 : 1;
    g.drawLine(QPointF(x, tip), QPointF(x - head, tip + dir * head));
    g.drawLine(QPointF(x, tip), QPointF(x + head * 0.9, tip + dir * head));
    return pm;
}

}  // namespace

QPixmap ProgramPicture(int size, qreal ratio) {
    QPixmap pm = canvas(size, ratio);
    QPainter g(&pm);
    g.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    // The shield of the logo: rounded top, sides curving to a point.
    QPainterPath shield;
    shield.moveTo(s * 0.50, s * 0.96);
    shield.cubicTo(s * 0.28, s * 0.84, s * 0.12, s * 0.66, s * 0.12, s * 0.40);
    shield.lineTo(s * 0.12, s * 0.12);
    shield.quadTo(s * 0.12, s * 0.06, s * 0.18, s * 0.06);
    shield.lineTo(s * 0.82, s * 0.06);
    shield.quadTo(s * 0.88, s * 0.06, s * 0.88, s * 0.12);
    shield.lineTo(s * 0.88, s * 0.40);
    shield.cubicTo(s * 0.88, s * 0.66, s * 0.72, s * 0.84, s * 0.50, s * 0.96);
    QLinearGradient face(0, 0, s, 0);
    face.setColorAt(0.0, QColor(0x5c, 0x63, 0x72));
    face.setColorAt(0.5, QColor(0x4a, 0x50, 0x5e));
    face.setColorAt(0.51, QColor(0x3a, 0x3f, 0x4b));
    face.setColorAt(1.0, QColor(0x30, 0x34, 0x3e));
    g.setPen(QPen(QColor(0xb4, 0xbc, 0xc8), s * 0.05));
    g.setBrush(face);
    g.drawPath(shield);
    // The golden keyhole.
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(0xe0, 0xa8, 0x30));
    g.drawEllipse(QPointF(s * 0.50, s * 0.38), s * 0.10, s * 0.10);
    QPainterPath slot;
    slot.moveTo(s * 0.45, s * 0.42);
    slot.lineTo(s * 0.55, s * 0.42);
    slot.lineTo(s * 0.59, s * 0.70);
    slot.lineTo(s * 0.41, s * 0.70);
    slot.closeSubpath();
    g.drawPath(slot);
    return pm;
}

QPixmap EncryptPicture(int size, qreal ratio) { return padlock(size, ratio, true); }

QPixmap DecryptPicture(int size, qreal ratio) { return padlock(size, ratio, false); }

QFont FittingFont(const QFont& font, const QString& text, int width) {
    QFont f = font;
    const qreal smallest = font.pointSizeF() * 0.7;
    while (QFontMetrics(f).horizontalAdvance(text) > width && f.pointSizeF() - 0.25 >= smallest)
        f.setPointSizeF(f.pointSizeF() - 0.25);
    return f;
}

QPoint CentredPosition(const QSize& size, const QWidget* over, const QRect& screenArea) {
    const QRect around = over && over->isVisible() ? over->frameGeometry() : screenArea;
    return {around.x() + (around.width() - size.width()) / 2, around.y() + (around.height() - size.height()) / 2};
}

void CryptWindowParts::build(QWidget* window, const QString& product, const CryptWindowPlaces& places,
                             const QColor& barColour) {
    window->setFixedSize(kWidth, places.height);
    new Centring(window);
    // Return and Enter press the cancel button when it has the focus.
    PressFocusedButtonOnReturn(window);
    // Drawn for the sharpest screen, so the pictures stay crisp at any scaling.
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;

    pLogo = named(new TGradientPanel(window), "pLogo");
    pLogo->setGeometry(0, 0, kWidth, places.height);
    image1 = named(new QLabel(pLogo), "Image1");
    image1->setGeometry(8, 8, 48, 48);
    image1->setPixmap(ProgramPicture(48, ratio));
    iEnCrypt = named(new QLabel(pLogo), "iEnCrypt");
    iEnCrypt->setGeometry(16, places.pictureTop, 32, 32);
    iEnCrypt->setPixmap(EncryptPicture(32, ratio));
    iEnCrypt->hide();
    iDecrypt = named(new QLabel(pLogo), "iDecrypt");
    iDecrypt->setGeometry(16, places.pictureTop, 32, 32);
    iDecrypt->setPixmap(DecryptPicture(32, ratio));
    iDecrypt->hide();

    shadowLabel1 = named(new TShadowLabel(product, pLogo), "ShadowLabel1");
    shadowLabel1->setGeometry(64, 2, 160, 18);
    QFont bold = shadowLabel1->font();
    bold.setBold(true);
    shadowLabel1->setFont(bold);
    // The program's version, small, at the right end of the product's line.
    shadowLabel2 = named(new TShadowLabel(pLogo), "ShadowLabel2");
    rsrc::TVersion version;
    version.VersionInfos = 0x07;  // major, minor, release
    if (version.Loaded()) shadowLabel2->setText(QString::fromStdString(version.GetVersionText()));
    QFont small = shadowLabel2->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    shadowLabel2->setFont(small);
    shadowLabel2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    shadowLabel2->setGeometry(224, 3, 57, 17);
    // The direction of the file at work, right of the pictures and left of the cancel button.
    shadowLabel4 = named(new TShadowLabel(pLogo), "ShadowLabel4");
    shadowLabel4->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    shadowLabel4->setGeometry(56, places.cancelTop + 2, 206 - 4 - 56, 18);

    pFile = named(new ColumnLabel(ColumnLabel::Fit::ElideMiddle, pLogo), "pFile");
    pFile->setGeometry(kTextLeft, places.fileTop, kTextWidth, 17);
    progressBar = named(new QProgressBar(pLogo), "ProgressBar");
    progressBar->setGeometry(kTextLeft, places.barTop, kTextWidth, 16);
    progressBar->setTextVisible(false);
    progressBar->setStyleSheet(QStringLiteral("QProgressBar::chunk { background-color: %1; }").arg(barColour.name()));
    btnCancel = named(new QPushButton(pLogo), "btnCancel");
    btnCancel->setGeometry(206, places.cancelTop, 75, 22);
}

QLabel* CryptWindowParts::addStatusLine(const char* name, int top) const {
    QLabel* line = named(new ColumnLabel(ColumnLabel::Fit::Shrink, pLogo), name);
    line->setGeometry(kTextLeft, top, kTextWidth, 17);
    return line;
}

void CryptWindowParts::showDirection(bool encrypting, const QString& words) const {
    iEnCrypt->setVisible(encrypting);
    iDecrypt->setVisible(!encrypting);
    shadowLabel4->setText(words);
}

bool AskToCancelRun(bool cancelRequested, const QString& question) {
    return !cancelRequested && AMessageDlg(question, mkConfirmation, btYes | btNo) == mrYes;
}

}  // namespace uikit
