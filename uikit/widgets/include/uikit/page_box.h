#pragma once
// A container that shows exactly one of its pages at a time, without tabs; it can walk a
// page sequence like a wizard, tile a background pattern over its pages and keep a minimum
// page size (it then scrolls).

#include <QImage>
#include <QList>
#include <QScrollArea>
#include <initializer_list>

#include "uikit/list_error.h"

namespace uikit {

class TPageBox;

class TPagePanel : public QWidget {
    Q_OBJECT
public:
    // With a page box as `owner` the page joins it. The page names itself PagePanel<n>, the
    // first number not yet used in its window.
    explicit TPagePanel(QWidget* owner = nullptr);
    ~TPagePanel() override;

    TPageBox* PageBox() const { return box_; }
    void setPageBox(TPageBox* box);
    // -1 without a box.
    int PageIndex() const;
    // Moves the page within its box; an index past the last raises EListError.
    void setPageIndex(int index);
    bool PageVisible() const { return pageVisible_; }
    // Whether the page takes part in cyclic selection; the shown page stays as it is.
    void setPageVisible(bool visible) { pageVisible_ = visible; }
    // Fits the page to its box and repaints it.
    void UpdateAlign();
    // True while the page simply fills its box (no minimum size in force).
    bool fillsBox() const { return fills_; }

signals:
    void shown();   // the box has just shown the page
    void hidden();  // the box has just hidden the page

protected:
    void paintEvent(QPaintEvent*) override;

private:
    friend class TPageBox;
    void notifyShowHide();
    static QString freeName(QWidget* form);
    TPageBox* box_ = nullptr;
    bool pageVisible_ = true;
    bool fills_ = false;
};

class TPageBox : public QScrollArea {
    Q_OBJECT
public:
    explicit TPageBox(QWidget* parent = nullptr);
    ~TPageBox() override;

    int PageCount() const { return int(pages_.size()); }
    // The page at `index`, or nullptr outside 0 .. count - 1.
    TPagePanel* Pages(int index) const;
    TPagePanel* ActivePage() const { return active_; }
    // Shows `page` when it is nullptr or one of this box's pages.
    void setActivePage(TPagePanel* page);
    int PageIndex() const;
    // An index outside the pages hides the shown page.
    void setPageIndex(int index);
    bool PageVisible() const;
    void setPageVisible(bool visible);
    const QImage& Pattern() const { return pattern_; }
    void setPattern(const QImage& pattern);
    int MinWidth() const { return minWidth_; }
    void setMinWidth(int value);
    int MinHeight() const { return minHeight_; }
    void setMinHeight(int value);

    TPagePanel* FindNextPage(TPagePanel* current, bool goForward, bool checkPageVisible) const;
    void SelectNextPage(bool goForward);

    // Page sequence (wizard).
    void SetPageSequence(std::initializer_list<TPagePanel*> pages);
    void SetPageSequence(const QList<TPagePanel*>& pages);
    int AddSequencePage(TPagePanel* page);
    void ClearPageSequence();
    void FirstPage();
    void NextPage();
    void ForwardPage();
    void PreviousPage();
    int furthestIndex() const { return furthest_; }
    int sequencePosition() const { return int(sequence_.indexOf(active_)); }

    // The page size for the box's current client size.
    QSize pageSize() const;

signals:
    void changed();     // the shown page changed
    void firstPage();   // a navigation call ended on the first page
    void lastPage();    // a navigation call ended on the last page
    void nextPage();    // NextPage advanced

protected:
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    friend class TPagePanel;
    void InsertPage(TPagePanel* page);
    void RemovePage(TPagePanel* page);
    void ChangeActivePage(TPagePanel* page);
    void Change();
    void refit();
    void showSequence(int position);

    QWidget* host_;
    QList<TPagePanel*> pages_;
    QList<TPagePanel*> sequence_;
    TPagePanel* active_ = nullptr;
    QImage pattern_;
    int minWidth_ = -1;
    int minHeight_ = -1;
    int furthest_ = -1;
};

}  // namespace uikit
