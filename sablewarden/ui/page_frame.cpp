/*
 * Builds the parts a main-window page is made of: a gradient heading, white section frames with a
 * label-and-field grid, buddy labels, a scrolling body and a grid of action buttons. makePageBody
 * joins them: it paints the page, stacks heading, scroll area and optional footer in one column,
 * and returns the scrolled column for the caller to fill with sections. fillHost then places the
 * finished page in its host.
 */
#include "ui/page_frame.h"

#include <QAction>
#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "uikit/gradient_panel.h"
#include "uikit/shape_panel.h"

namespace sablewarden::ui {

namespace {

const QColor kHeadingStart(0x2B, 0x4C, 0x86);
const QColor kHeadingEnd(0x8F, 0xB0, 0xE0);

void paintBackground(QWidget* w) {
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, kPageColor);
    w->setPalette(pal);
}

}  // namespace

uikit::TGradientPanel* makePageHeading(const QString& name, QWidget* parent) {
    auto* h = new uikit::TGradientPanel(parent);
    h->setObjectName(name);
    h->setGradient(true);
    h->setGradientStartColor(kHeadingStart);
    h->setGradientEndColor(kHeadingEnd);
    h->setFontColor(Qt::white);
    QFont f = h->font();
    f.setPointSizeF(f.pointSizeF() * 1.35);
    f.setBold(true);
    h->setFont(f);
    h->setIndent(12);
    h->setMinimumHeight(QFontMetrics(f).height() + 16);
    h->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return h;
}

uikit::TShapePanel* makeSection(const QString& name, bool captioned, QWidget* parent) {
    auto* s = new uikit::TShapePanel(parent);
    s->setObjectName(name);
    s->setShowCaption(captioned);
    s->setColor(Qt::white);
    return s;
}

QGridLayout* sectionGrid(uikit::TShapePanel* section) {
    auto* grid = new QGridLayout(section);
    const bool captioned = section->ShowCaption();
    // A captioned frame draws its caption in its top frame line, so the top margin is one text
    // line plus 10 (a 13-pixel font height gives 23). This keeps the first row below the caption.
    grid->setContentsMargins(12, captioned ? QFontMetrics(section->font()).height() + 10 : 10, 12, 10);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(6);
    grid->setColumnStretch(1, 1);
    return grid;
}

QLabel* makeFieldLabel(const QString& name, QWidget* field, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setBuddy(field);
    return l;
}

QVBoxLayout* makePageBody(QWidget* page, const QString& headingName, QLayout* footer) {
    paintBackground(page);
    // a page that already has a layout gets the body as one more widget in it
    QWidget* holder = page;
    // A layout cannot be set on a page that already has one, so in that case the body is built on
    // a holder widget that is added to the existing layout.
    if (QLayout* given = page->layout()) {
        holder = new QWidget(page);
        given->addWidget(holder);
    }
    auto* outer = new QVBoxLayout(holder);
    outer->setContentsMargins(8, 8, 8, 8);
    outer->setSpacing(8);
    if (!headingName.isEmpty()) outer->addWidget(makePageHeading(headingName, holder));
    auto* scroll = new QScrollArea(holder);
    scroll->setObjectName(page->objectName() + QStringLiteral("Scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    content->setObjectName(page->objectName() + QStringLiteral("Content"));
    paintBackground(content);
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);
    if (footer) outer->addLayout(footer);
    return v;
}

void fillHost(QWidget* host, QWidget* page) {
    auto* box = qobject_cast<QVBoxLayout*>(host->layout());
    if (!box) {
        box = new QVBoxLayout(host);
        box->setContentsMargins(0, 0, 0, 0);
    }
    box->addWidget(page);
}

QGridLayout* makeActionRow(const QList<QAction*>& actions, QWidget* parent, int perRow) {
    auto* g = new QGridLayout;
    int i = 0;
    for (QAction* a : actions) {
        // A null action is skipped without taking a grid slot, so the remaining buttons close up.
        if (!a) continue;
        auto* b = new QToolButton(parent);
        b->setDefaultAction(a);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setObjectName(QStringLiteral("tb_") + a->objectName());
        // Button i goes to row i / perRow and column i % perRow: with perRow 3, the fifth button
        // (i = 4) lands in row 1, column 1.
        g->addWidget(b, i / perRow, i % perRow);
        ++i;
    }
    // The empty column after the last button takes the spare width, which holds the buttons to the
    // left.
    g->setColumnStretch(perRow, 1);
    return g;
}

}  // namespace sablewarden::ui
