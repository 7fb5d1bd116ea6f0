/*
 * Builds a pane as a vertical stack: a bold gradient heading above a frame with a filled
 * background, whose layout collects flat tool-button entries. Entries from addAction show and run
 * their action. Entries from addItem run a callback, are kept in items_ in the order they were
 * added, and are reached by that index through itemText and setItemText. Each entry's object name
 * joins the pane's name with the action's name or with "_item" and an index.
 */
#include "ui/task_pane.h"

#include <QAction>
#include <QToolButton>
#include <QVBoxLayout>

#include "uikit/gradient_panel.h"

namespace sablewarden::ui {

TaskPane::TaskPane(const QString& objectName, QWidget* parent) : QWidget(parent) {
    setObjectName(objectName);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 4);
    layout->setSpacing(0);
    header_ = new uikit::TGradientPanel(this);
    header_->setObjectName(objectName + QStringLiteral("Header"));
    header_->setGradient(true);
    header_->setGradientStartColor(QColor(0x3A, 0x5F, 0x9E));
    header_->setGradientEndColor(QColor(0x7F, 0xA2, 0xD8));
    header_->setFontColor(Qt::white);
    QFont f = header_->font();
    f.setBold(true);
    header_->setFont(f);
    header_->setIndent(8);
    // The heading is ten pixels taller than one line of its bold font, so the caption has room
    // above and below it.
    header_->setMinimumHeight(QFontMetrics(f).height() + 10);
    layout->addWidget(header_);
    auto* frame = new QWidget(this);
    frame->setAutoFillBackground(true);
    QPalette pal = frame->palette();
    pal.setColor(QPalette::Window, QColor(0xE8, 0xEE, 0xF8));
    frame->setPalette(pal);
    // Entries go into body_, inside the frame, so they sit on the frame's filled background below
    // the heading.
    body_ = new QVBoxLayout(frame);
    body_->setContentsMargins(8, 4, 4, 4);
    body_->setSpacing(0);
    layout->addWidget(frame);
}

QString TaskPane::caption() const { return header_->Caption(); }
void TaskPane::setCaption(const QString& caption) { header_->setCaption(caption); }

static QToolButton* entryButton(QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// For example, pane "pTasks" and action "aOpen" give the entry "pTasks_aOpen". Adding the same
// action twice gives two entries with the same name.
QToolButton* TaskPane::addAction(QAction* action) {
    auto* b = entryButton(this);
    b->setDefaultAction(action);
    b->setObjectName(objectName() + QStringLiteral("_") + action->objectName());
    body_->addWidget(b);
    return b;
}

QToolButton* TaskPane::addItem(std::function<void()> onClick) {
    auto* b = entryButton(this);
    // The index is the count of items before the push, so the first item is "_item0", the same
    // index that itemText(0) reads.
    b->setObjectName(objectName() + QStringLiteral("_item%1").arg(items_.size()));
    // The callback is moved into the slot; an empty one is checked, so a click on such an entry
    // does nothing.
    connect(b, &QToolButton::clicked, this, [onClick = std::move(onClick)] {
        if (onClick) onClick();
    });
    body_->addWidget(b);
    items_.push_back(b);
    return b;
}

QString TaskPane::itemText(int index) const {
    // An index outside the items, including a negative one, gives an empty string; setItemText
    // ignores such an index.
    return (index >= 0 && index < items_.size()) ? items_[index]->text() : QString();
}

void TaskPane::setItemText(int index, const QString& text) {
    if (index >= 0 && index < items_.size()) items_[index]->setText(text);
}

}  // namespace sablewarden::ui
