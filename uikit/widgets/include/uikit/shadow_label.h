#pragma once
// A label drawn twice, a shadow and then the text, with optional hot tracking of its font
// and its own cursor.

#include <QLabel>

#include "uikit/colors.h"

namespace uikit {

class TShadowLabel : public QLabel {
    Q_OBJECT
public:
    explicit TShadowLabel(QWidget* parent = nullptr);
    explicit TShadowLabel(const QString& text, QWidget* parent = nullptr);

    // Replaces QLabel::setText so that an auto-sized label follows its text. The text is
    // always plain.
    void setText(const QString& text);

    QColor ShadowColor() const { return shadowColor_; }
    void setShadowColor(const QColor& color);
    QColor FontColor() const { return fontColor_; }
    void setFontColor(const QColor& color);
    THotTrackStyle HotTrackStyle() const { return hotTrackStyle_; }
    void setHotTrackStyle(const THotTrackStyle& style) { hotTrackStyle_ = style; }
    bool HotTrack() const { return hotTrack_; }
    void setHotTrack(bool on) { hotTrack_ = on; }
    bool ShowAccelChar() const { return showAccelChar_; }
    void setShowAccelChar(bool on);
    // Auto size: the label takes its text's size plus the two pixels of the shadow; a
    // right-aligned label keeps its right edge.
    bool AutoSize() const { return autoSize_; }
    void setAutoSize(bool on);
    void AdjustSize();

    bool isHot() const { return hot_; }
    // Where text and shadow are drawn for the current size (client coordinates).
    QRect textRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void mouseEntered();
    void mouseLeft();
    void clicked();

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void changeEvent(QEvent*) override;

private:
    QString shownText() const;
    int drawFlags() const;
    QSize textSize() const;
    void setHot(bool hot);

    QColor shadowColor_ = QColor(0x80, 0x80, 0x80);
    QColor fontColor_;
    THotTrackStyle hotTrackStyle_;
    bool hotTrack_ = false;
    bool showAccelChar_ = true;
    bool autoSize_ = false;
    bool hot_ = false;
    QFont savedFont_;
    QColor savedColor_;
    bool hadCursor_ = false;
    QCursor savedCursor_;
};

}  // namespace uikit
