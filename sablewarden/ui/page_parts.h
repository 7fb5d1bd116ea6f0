// The look that the main window's pages share: the page's background colour, the heading
// band at its top, the framed sections with their rows of label and field, the panels of
// titles and hints, and the buttons of the page's actions. Each page builds its own widgets
// with these and lays them out itself.
#pragma once

#include <QAction>
#include <QColor>
#include <QList>
#include <QString>

class QBoxLayout;
class QComboBox;
class QGridLayout;
class QLayout;
class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace uikit {
class TGradientPanel;
class TShapePanel;
}  // namespace uikit

namespace sablewarden::ui::page_parts {

QColor pageColor();

// Paints w in the page colour.
void paintAsPage(QWidget* w);

// The heading band of a page: white bold text on a blue gradient.
uikit::TGradientPanel* heading(QWidget* parent, const char* name);

// A framed white section with a grid of rows (column 0 labels, column 1 fields that take
// the spare width, column 2 the buttons beside a field). `captioned`: the section's
// caption shows in its frame.
uikit::TShapePanel* section(QWidget* parent, const char* name, bool captioned);
QGridLayout* grid(uikit::TShapePanel* section);

// A title panel (bold, light blue, clickable when the page connects it) and a hint panel
// (wrapped text on the page colour).
uikit::TGradientPanel* titlePanel(QWidget* parent, const char* name);
uikit::TGradientPanel* hintPanel(QWidget* parent, const char* name);

// A field's label: its buddy is the field, so a click on it or its mnemonic reaches the
// field.
QLabel* fieldLabel(QWidget* parent, const char* name, QWidget* field);
// Leaving a path field (the main window's eFileExit): what was typed becomes a clean
// absolute path, a relative one taken from the current folder; with `extension` (".swc")
// the path's own extension is replaced by it. An empty or disabled field is left alone.
void absolutePathOnExit(QLineEdit* field, const char* extension = nullptr);
// A label whose caption the language sets but that has no field of its own on this page;
// it stays hidden.
QLabel* spareLabel(QWidget* parent, const char* name);

// Puts `label` and `field` into a row of grid; `extra` (a button or marks) goes beside the
// field. Returns the next row.
int addRow(QGridLayout* grid, int row, QLabel* label, QWidget* field, QWidget* extra = nullptr);
int addRow(QGridLayout* grid, int row, QLabel* label, QBoxLayout* fields);
// A widget across the whole row.
int addWide(QGridLayout* grid, int row, QWidget* w);

// A flat button showing an action.
QToolButton* actionButton(QAction* action, const char* name, QWidget* parent);

// A page's body: the heading, then a scrolling area whose content column is returned, so
// that a small window or large fonts never squeeze the sections.
QVBoxLayout* scrollingBody(QWidget* page, QWidget* headingPanel);
// The same with the page's heading made here and `footer` (the action buttons, always in
// sight; may be null) below the scrolling area. When `page` already has a layout, the
// body goes into a widget of its own in it.
QVBoxLayout* pageBody(QWidget* page, const char* headingName, QLayout* footer);

// Puts `page` into `host` as its only content (a layout without margins).
void fillHost(QWidget* host, QWidget* page);

// Whether w is on the page the window shows: every page panel that holds it (w itself
// included) is the active page of its page box.
bool shownInItsBoxes(const QWidget* w);
// A command of the window that several pages share (select all): runs `slot` of `page`
// only while the page is the one the window shows. A null action connects nothing.
template <typename Page>
void runWhileShown(QAction* action, Page* page, void (Page::*slot)()) {
    if (action)
        QObject::connect(action, &QAction::triggered, page, [page, slot] {
            if (shownInItsBoxes(page)) (page->*slot)();
        });
}

// The buttons of a page's actions, at most `perRow` to a row (null actions are left out).
// A box's entries given again in other words (`lines`, one entry per line), renamed in
// place: the choice stays and no change is announced. Lines of another number change
// nothing.
void renameItems(QComboBox* box, const QString& lines);

QGridLayout* actionRow(const QList<QAction*>& actions, QWidget* parent, int perRow = 3);

}  // namespace sablewarden::ui::page_parts
