#pragma once
// A tab strip: a row of tabs along the bottom of a strip, one of them active. It has no
// pages; the program listens to the change (and may refuse it before it happens) and
// switches a page box itself. Classic tabs or two picture styles, an optional close button,
// scroll buttons with auto-repeat, a user space at the right end, a tiled pattern, an image
// per tab and owner drawing.

#include <QFont>
#include <QImage>
#include <QList>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <vector>

#include "uikit/list_error.h"

namespace uikit {

enum TWinTabStyle { wsClassic, wsMacOSX, wsWinXP };
enum TBorderStyle { bsNone, bsSingle };

class TWinTab;

struct TTabItem {
    QString caption;
    QVariant object;
    QFont font;  // the strip's font when the tab was added
};

// The tab list of a strip. Bad indices raise EListError.
class TTabStrings {
public:
    int Count() const { return int(items_.size()); }
    QString Get(int index) const;
    void Put(int index, const QString& caption);
    QVariant GetObject(int index) const;
    void PutObject(int index, const QVariant& object);
    int Add(const QString& caption);
    void Insert(int index, const QString& caption);
    void Delete(int index);
    void Clear();
    // Replaces all tabs by the lines of `text`, one tab per line.
    void SetText(const QString& text);
    void BeginUpdate() { ++updateCount_; }
    void EndUpdate();
    QFont Font(int index) const;
    void SetFont(int index, const QFont& font);
    const TTabItem& Item(int index) const;

private:
    friend class TWinTab;
    explicit TTabStrings(TWinTab* owner) : owner_(owner) {}
    void changed();
    TWinTab* owner_;
    std::vector<TTabItem> items_;
    int updateCount_ = 0;
};

class TWinTab : public QWidget {
    Q_OBJECT
public:
    explicit TWinTab(QWidget* parent = nullptr);
    ~TWinTab() override;

    TTabStrings& Tabs() { return tabs_; }
    const TTabStrings& Tabs() const { return tabs_; }
    void setTabs(const QStringList& captions);

    int TabIndex() const { return tabIndex_; }
    // Clamps out-of-range values (past the end gives 0, below -1 gives -1); asks the
    // changing handler first, which may refuse.
    void setTabIndex(int value);
    TWinTabStyle Style() const { return style_; }
    void setStyle(TWinTabStyle style);
    int TabWidth() const { return tabWidth_; }
    void setTabWidth(int value);
    int TabHeight() const { return tabHeight_; }
    void setTabHeight(int value);
    // Tab i shows image i (the images share the first one's size).
    void setImages(const QList<QImage>& images);
    const QList<QImage>& Images() const { return images_; }
    bool OwnerDraw() const { return ownerDraw_; }
    void setOwnerDraw(bool on);
    bool ShowFocusRect() const { return showFocusRect_; }
    void setShowFocusRect(bool on);
    bool ShowCloseButton() const { return showCloseButton_; }
    void setShowCloseButton(bool on);
    int UserSpaceWidth() const { return userSpaceWidth_; }
    void setUserSpaceWidth(int value);
    TBorderStyle UserSpaceBorder() const { return userSpaceBorder_; }
    void setUserSpaceBorder(TBorderStyle value);
    const QImage& Pattern() const { return pattern_; }
    void setPattern(const QImage& pattern);

    // Asked before the active tab changes; clearing `allowChange` refuses the change.
    using ChangingHandler = std::function<void(TWinTab& sender, int newTabIndex, bool& allowChange)>;
    void setOnChanging(ChangingHandler h) { onChanging_ = std::move(h); }
    using OwnerDrawHandler =
        std::function<void(TWinTab& control, QPainter& painter, int tabIndex, const QRect& rect, bool active)>;
    void setOnOwnerDraw(OwnerDrawHandler h) { onOwnerDraw_ = std::move(h); }

    // Geometry (client coordinates, for tests and owner drawing).
    QRect tabRect(int index) const;
    QRect tabClipRect(int index) const;
    bool tabFits(int index) const;
    QRect closeButtonRect() const;
    QRect scrollButtonsRect() const;
    int firstShownTab() const { return firstTab_; }
    bool scrollButtonsShown() const;
    void ScrollTo(int firstTab);
    // The tab under `pos`, -1 when none.
    int tabAt(const QPoint& pos) const;
    int closeState() const { return closeState_; }
    int scrollState() const { return scrollState_; }

    // Auto-repeat of the scroll buttons.
    static constexpr int kRepeatDelay = 800;
    static constexpr int kRepeatInterval = 150;

signals:
    void changed();
    void closeClicked();
    void mouseEntered();
    void mouseLeft();
    void clicked();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    friend class TTabStrings;
    struct Geometry {
        int l = 0, t = 0, r = 0, b = 0;  // right and bottom exclusive
        bool empty() const { return r <= l || b <= t; }
        QRect rect() const { return empty() ? QRect() : QRect(l, t, r - l, b - t); }
    };
    void tabGeometry(int index, bool scrollShown, Geometry& tab, Geometry& clip, bool& fits) const;
    int tabHeightPx() const;
    int tabWidthPx(int index) const;
    int buttonAreaRight(bool scrollShown) const;
    bool lastFits(bool scrollShown) const;
    void updateScrollState() const;
    void listChanged();
    void timerTick();
    void stopRepeat();
    void updateHotStates(const QPoint& pos);
    void drawClassicTab(QPainter& p, int index, const QRect& r, bool active);
    void drawPictureTab(QPainter& p, int index, const QRect& r, bool active);
    void drawButtons(QPainter& p);
    void invalidateTab(int index);

    TTabStrings tabs_;
    int tabIndex_ = -1;
    TWinTabStyle style_ = wsClassic;
    int tabWidth_ = 0, tabHeight_ = 0;
    QList<QImage> images_;
    bool ownerDraw_ = false;
    bool showFocusRect_ = true;
    bool showCloseButton_ = false;
    int userSpaceWidth_ = 0;
    TBorderStyle userSpaceBorder_ = bsNone;
    QImage pattern_;
    ChangingHandler onChanging_;
    OwnerDrawHandler onOwnerDraw_;

    mutable int firstTab_ = 0;
    mutable bool scrollShown_ = false;
    int closeState_ = 0;   // 0 normal, 1 hot, 2 pressed
    int scrollState_ = 0;  // 0 none, 3 left hot, 4 right hot, 5 left pressed, 6 right pressed
    int target_ = 0;       // 0 none, 1 close, 3 scroll left, 4 scroll right
    bool pressedOnTab_ = false;
    QTimer timer_;
    bool painting_ = false;
};

}  // namespace uikit
