#pragma once
// A panel drawing a rounded rectangle with its own pen and brush, optionally with its
// caption set into the top edge like a group frame.

#include <QBrush>
#include <QPen>
#include <QWidget>

namespace uikit {

class TCustomShapePanel : public QWidget {
    Q_OBJECT
public:
    explicit TCustomShapePanel(QWidget* parent = nullptr);

    int EdgeRadius() const { return edgeRadius_; }
    void setEdgeRadius(int radius);
    bool ShowCaption() const { return showCaption_; }
    void setShowCaption(bool show);
    QString Caption() const { return caption_; }
    void setCaption(const QString& caption);
    QColor Color() const { return color_; }
    void setColor(const QColor& color);
    const QPen& Pen() const { return pen_; }
    void setPen(const QPen& pen);
    const QBrush& Brush() const { return brush_; }
    void setBrush(const QBrush& brush);

    // Where the rounded rectangle lies and where the caption is drawn (no painting).
    QRect frameRect() const;
    QRect captionRect() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int edgeRadius_ = 8;
    bool showCaption_ = false;
    QString caption_;
    QColor color_;
    QPen pen_;
    QBrush brush_;
    bool painting_ = false;
};

class TShapePanel : public TCustomShapePanel {
    Q_OBJECT
public:
    using TCustomShapePanel::TCustomShapePanel;
};

}  // namespace uikit
