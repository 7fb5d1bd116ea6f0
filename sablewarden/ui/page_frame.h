// The parts every page of the main window is made of: the coloured heading, a section
// frame whose fields stand in rows beside their labels, the scrolling body that keeps
// sections readable in a small window or with large fonts, and the row of action buttons.
#pragma once

#include <QColor>
#include <QList>
#include <QString>

class QAction;
class QGridLayout;
class QLayout;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace uikit {
class TGradientPanel;
class TShapePanel;
}  // namespace uikit

namespace sablewarden::ui {

inline const QColor kPageColor(0xF4, 0xF6, 0xFA);

// The page's heading panel (its caption comes from the window's caption table).
uikit::TGradientPanel* makePageHeading(const QString& name, QWidget* parent);

// A white section frame; `captioned` shows its caption in the frame line.
uikit::TShapePanel* makeSection(const QString& name, bool captioned, QWidget* parent);

// A grid for the section's rows: labels in column 0, fields from column 1 on (column 1
// stretches).
QGridLayout* sectionGrid(uikit::TShapePanel* section);

// A label for `field`: its buddy is the field.
QLabel* makeFieldLabel(const QString& name, QWidget* field, QWidget* parent);

// The page's body: the heading, then a scrolling column, then `footer` (the action
// buttons, always in sight; may be null); returns the column's layout. `page` gets a
// layout of its own (or, when it has one, a widget in it that holds the body).
QVBoxLayout* makePageBody(QWidget* page, const QString& headingName, QLayout* footer = nullptr);

// Puts `page` into `host` as its only content (a layout without margins).
void fillHost(QWidget* host, QWidget* page);

// The buttons of a page's actions, at most `perRow` to a row.
QGridLayout* makeActionRow(const QList<QAction*>& actions, QWidget* parent, int perRow = 3);

}  // namespace sablewarden::ui
