#pragma once
// The panel every window of the suite is built from: border and bevels, plain or gradient
// background, a picture (tiled, stretched, centred, anchored, zoomed, smooth-scaled, framed),
// a caption with indents, optional translucent rendering, hot tracking, clipboard and file
// drops.

#include <QImage>
#include <QRect>
#include <QStringList>
#include <QWidget>
#include <functional>

#include "uikit/colors.h"

namespace uikit {

enum TGradientDirection { gdVertical, gdHorizontal };
enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };

enum TPictureOption : unsigned {
    poCaptionVisible = 1u << 0,
    poTransparent = 1u << 1,
    poStretch = 1u << 2,
    poCenterVertical = 1u << 3,
    poCenterHorizontal = 1u << 4,
    poTile = 1u << 5,
    poKeepAspectRatio = 1u << 6,
    poRightToLeft = 1u << 7,
    poBottomToTop = 1u << 8,
    poShowFrame = 1u << 9,
    poHalftone = 1u << 10,
};
using TPictureOptions = unsigned;

class TCustomGradientPanel : public QWidget {
    Q_OBJECT
public:
    explicit TCustomGradientPanel(QWidget* parent = nullptr);
    ~TCustomGradientPanel() override;

    // Panel basics.
    QString Caption() const { return caption_; }
    void setCaption(const QString& caption);
    QColor Color() const { return color_; }
    void setColor(const QColor& color);
    // The caption's colour (the font colour of the forms); hot tracking swaps it.
    QColor FontColor() const { return fontColor_; }
    void setFontColor(const QColor& color);
    // Long single-line captions that look like paths lose their middle rather than their end.
    void setPathEllipsis(bool on) { pathEllipsis_ = on; update(); }
    TAlignment Alignment() const { return alignment_; }
    void setAlignment(TAlignment alignment);
    int BorderWidth() const { return borderWidth_; }
    void setBorderWidth(int width);
    TBevelCut BevelOuter() const { return bevelOuter_; }
    void setBevelOuter(TBevelCut cut);
    TBevelCut BevelInner() const { return bevelInner_; }
    void setBevelInner(TBevelCut cut);
    int BevelWidth() const { return bevelWidth_; }
    void setBevelWidth(int width);

    int TextCutBorder() const { return textCutBorder_; }
    void setTextCutBorder(int value);
    bool HotTrack() const { return hotTrack_; }
    void setHotTrack(bool value) { hotTrack_ = value; }
    int Indent() const { return indent_; }
    void setIndent(int value);
    int PictureIndent() const { return pictureIndent_; }
    void setPictureIndent(int value);
    QColor GradientStartColor() const { return gradientStart_; }
    void setGradientStartColor(const QColor& c);
    QColor GradientMidColor() const { return gradientMid_; }
    void setGradientMidColor(const QColor& c);
    QColor GradientEndColor() const { return gradientEnd_; }
    void setGradientEndColor(const QColor& c);
    int GradientColorShift() const { return colorShift_; }
    void setGradientColorShift(int value);
    bool Gradient() const { return gradient_; }
    void setGradient(bool value);
    TGradientDirection GradientDirection() const { return direction_; }
    void setGradientDirection(TGradientDirection value);
    const QImage& Picture() const { return picture_; }
    void setPicture(const QImage& picture);
    THotTrackStyle HotTrackStyle() const { return hotTrackStyle_; }
    void setHotTrackStyle(const THotTrackStyle& style) { hotTrackStyle_ = style; }
    TPictureOptions PictureOptions() const { return pictureOptions_; }
    void setPictureOptions(TPictureOptions options);
    QColor PictureFrameColor() const { return frameColor_; }
    void setPictureFrameColor(const QColor& c);
    int PictureFrameWidth() const { return frameWidth_; }
    void setPictureFrameWidth(int value);
    int Zoom() const { return zoom_; }
    void setZoom(int percent);
    bool ShowAccelChar() const { return showAccelChar_; }
    void setShowAccelChar(bool value);
    int TopIndent() const { return topIndent_; }
    void setTopIndent(int value);
    int Transparency() const { return transparency_; }
    void setTransparency(int value);
    bool Opaque() const { return opaque_; }
    void setOpaque(bool value);
    bool MultiLine() const { return multiLine_; }
    void setMultiLine(bool value);
    bool WordWrap() const { return wordWrap_; }
    void setWordWrap(bool value);
    bool DropAccept() const { return dropAccept_; }
    void setDropAccept(bool value);

    // Files dropped on the panel (full local names in drop order). The handler may replace
    // the list it receives.
    using SystemDropHandler = std::function<void(TCustomGradientPanel& sender, QStringList& items)>;
    void setOnSystemDrop(SystemDropHandler handler) { onSystemDrop_ = std::move(handler); }

    // True while the mouse is over a hot-tracking panel.
    bool isHot() const { return hot_; }

    // Where the picture and where the caption lie, each grown by one pixel; no painting.
    QRect PictureArea();
    QRect CaptionArea();

    void CopyToClipboard();
    void CutToClipboard();
    void PasteFromClipboard();

    // Where the picture goes inside the content rectangle `c` (no drawing).
    QRect PictureRect(const QRect& c) const;
    // The content rectangle: the client area less border and bevels.
    QRect ContentRect() const;

signals:
    void mouseEntered();
    void mouseLeft();
    void painted();
    void clicked();

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void dragEnterEvent(QDragEnterEvent*) override;
    void dragMoveEvent(QDragMoveEvent*) override;
    void dropEvent(QDropEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void changeEvent(QEvent*) override;

    virtual void MouseEnter();
    virtual void MouseLeave();

private:
    enum class Part { Paint, PictureArea, CaptionArea };
    QRect paintContent(Part part);
    void drawFrame(QPainter* p, QRect& r, bool draw) const;
    void drawGradient(QPainter& p, const QRect& c) const;
    void drawRun(QPainter& p, const QRect& r, const QColor& from, const QColor& to) const;
    void tilePicture(QPainter& p) const;
    QImage displayPicture() const;
    bool captionShown() const;
    QString captionText() const;
    int textFlags() const;
    QRect layoutCaption(const QRect& c, const QFont& font) const;
    void repaintIf(bool condition) { if (condition) update(); }
    void setHot(bool hot);
    void invalidateContentParts();

    QString caption_;
    QColor color_;
    QColor fontColor_;
    bool pathEllipsis_ = true;
    TAlignment alignment_ = taCenter;
    int borderWidth_ = 0;
    TBevelCut bevelOuter_ = bvRaised;
    TBevelCut bevelInner_ = bvNone;
    int bevelWidth_ = 1;

    int textCutBorder_ = 0;
    bool hotTrack_ = false;
    int indent_ = 0;
    int pictureIndent_ = 0;
    QColor gradientStart_, gradientMid_, gradientEnd_;
    int colorShift_ = 100;
    bool gradient_ = false;
    TGradientDirection direction_ = gdVertical;
    QImage picture_;
    THotTrackStyle hotTrackStyle_;
    TPictureOptions pictureOptions_ = 0;
    QColor frameColor_ = Qt::black;
    int frameWidth_ = 0;
    int zoom_ = 100;
    bool showAccelChar_ = true;
    int topIndent_ = -1;
    int transparency_ = 0;
    bool opaque_ = true;
    bool multiLine_ = true;
    bool wordWrap_ = false;
    bool dropAccept_ = false;
    SystemDropHandler onSystemDrop_;

    bool painting_ = false;
    bool hot_ = false;
    bool pressed_ = false;
    bool hotRepaint_ = false;
    bool swappingFont_ = false;  // setHot is changing the font
    QRect lastPictureRect_;
    // The font and cursor shown while the panel is not hot.
    QFont normalFont_;
    QColor normalFontColor_;
    bool fontSwapped_ = false;
    Qt::CursorShape normalCursor_ = Qt::ArrowCursor;
    bool hadCursor_ = false;
};

class TGradientPanel : public TCustomGradientPanel {
    Q_OBJECT
public:
    using TCustomGradientPanel::TCustomGradientPanel;
};

}  // namespace uikit
