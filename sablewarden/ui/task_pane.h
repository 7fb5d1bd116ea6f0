// A task pane of the main window's left frame: a heading and a column of flat entries,
// each bound to an action (its text follows the action) or with a text of its own.
#pragma once

#include <QList>
#include <QWidget>
#include <functional>

class QAction;
class QToolButton;
class QVBoxLayout;

namespace uikit {
class TGradientPanel;
}

namespace sablewarden::ui {

class TaskPane : public QWidget {
    Q_OBJECT
public:
    explicit TaskPane(const QString& objectName, QWidget* parent = nullptr);

    QString caption() const;
    void setCaption(const QString& caption);
    // An entry that shows and runs the action.
    QToolButton* addAction(QAction* action);
    // An entry with a text of its own (set by setItemText).
    QToolButton* addItem(std::function<void()> onClick);
    int itemCount() const { return int(items_.size()); }
    QString itemText(int index) const;
    void setItemText(int index, const QString& text);

private:
    uikit::TGradientPanel* header_;
    QVBoxLayout* body_;
    QList<QToolButton*> items_;  // entries of their own (not bound to an action)
};

}  // namespace sablewarden::ui
