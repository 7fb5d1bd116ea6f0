/*
 * Builds the shared look of the main window's pages: page-coloured backgrounds, the gradient
 * heading, white sections that carry their own row grid, title and hint panels, labels and action
 * buttons. Helpers lay rows into a section's grid. pageBody and scrollingBody put a page together
 * as heading, scroll area and footer. Other helpers check whether a widget sits on the shown page,
 * strip mnemonics, rename combo entries and turn typed paths into absolute ones. Every widget is
 * parented to the widget passed in, so Qt's object tree owns it.
 */
#include "ui/page_parts.h"

#include <QComboBox>
#include <QAction>
#include <QBoxLayout>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QToolButton>

#include "uikit/gradient_panel.h"
#include "uikit/page_box.h"
#include "uikit/shape_panel.h"

namespace sablewarden::ui::page_parts {

namespace {
const QColor kHeadingStart(0x2B, 0x4C, 0x86);
const QColor kHeadingEnd(0x8F, 0xB0, 0xE0);
const QColor kTitleColor(0xDD, 0xE6, 0xF4);
}  // namespace

QColor pageColor() { return QColor(0xF4, 0xF6, 0xFA); }

void paintAsPage(QWidget* w) {
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, pageColor());
    w->setPalette(pal);
}

uikit::TGradientPanel* heading(QWidget* parent, const char* name) {
    auto* h = new uikit::TGradientPanel(parent);
    h->setObjectName(QString::fromLatin1(name));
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

uikit::TShapePanel* section(QWidget* parent, const char* name, bool captioned) {
    auto* s = new uikit::TShapePanel(parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setShowCaption(captioned);
    s->setColor(Qt::white);
    auto* g = new QGridLayout(s);
    // The top margin leaves one text line plus 10 pixels for a caption drawn in the frame line,
    // e.g. 23 for a 13-pixel font; an uncaptioned section keeps 10.
    g->setContentsMargins(12, captioned ? QFontMetrics(s->font()).height() + 10 : 10, 12, 10);
    g->setHorizontalSpacing(10);
    g->setVerticalSpacing(6);
    g->setColumnStretch(1, 1);
    return s;
}

QGridLayout* grid(uikit::TShapePanel* s) { return static_cast<QGridLayout*>(s->layout()); }

uikit::TGradientPanel* titlePanel(QWidget* parent, const char* name) {
    auto* g = new uikit::TGradientPanel(parent);
    g->setObjectName(QString::fromLatin1(name));
    g->setColor(kTitleColor);
    g->setWordWrap(true);
    g->setMultiLine(true);
    g->setIndent(8);
    g->setMinimumHeight(28);
    return g;
}

uikit::TGradientPanel* hintPanel(QWidget* parent, const char* name) {
    auto* g = new uikit::TGradientPanel(parent);
    g->setObjectName(QString::fromLatin1(name));
    g->setMultiLine(true);
    g->setWordWrap(true);
    g->setColor(pageColor());
    g->setMinimumHeight(36);
    return g;
}

void absolutePathOnExit(QLineEdit* field, const char* extension) {
    // The field is the connection's context, so the handler goes away with it. extension is kept
    // as a raw pointer and must stay valid as long as the field does, as a string literal does.
    QObject::connect(field, &QLineEdit::editingFinished, field, [field, extension] {
        if (field->text().isEmpty() || !field->isEnabled() || field->isReadOnly()) return;
        // A relative entry is resolved against the current folder and cleaned: with /home/u
        // current, data/../vault.txt becomes /home/u/vault.txt.
        QString path = QDir::cleanPath(QDir::current().absoluteFilePath(field->text()));
        if (extension) {
            const QFileInfo fi(path);
            path = fi.absolutePath() + u'/' + fi.completeBaseName() + QLatin1String(extension);
        }
        if (path != field->text()) field->setText(path);
    });
}

QLabel* fieldLabel(QWidget* parent, const char* name, QWidget* field) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setBuddy(field);
    return l;
}

QLabel* spareLabel(QWidget* parent, const char* name) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->hide();
    return l;
}

int addRow(QGridLayout* g, int row, QLabel* label, QWidget* field, QWidget* extra) {
    if (label) g->addWidget(label, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
    // Without extra, the field spans columns 1 and 2, so it reaches the section's right edge.
    g->addWidget(field, row, 1, 1, extra ? 1 : 2);
    if (extra) g->addWidget(extra, row, 2, Qt::AlignLeft | Qt::AlignVCenter);
    return row + 1;
}

int addRow(QGridLayout* g, int row, QLabel* label, QBoxLayout* fields) {
    if (label) g->addWidget(label, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
    g->addLayout(fields, row, 1, 1, 2);
    return row + 1;
}

int addWide(QGridLayout* g, int row, QWidget* w) {
    g->addWidget(w, row, 0, 1, 3);
    return row + 1;
}

QToolButton* actionButton(QAction* a, const char* name, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    if (a) b->setDefaultAction(a);
    return b;
}

QVBoxLayout* scrollingBody(QWidget* page, QWidget* headingPanel) {
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(8, 8, 8, 8);
    outer->setSpacing(8);
    if (headingPanel) outer->addWidget(headingPanel);
    auto* scroll = new QScrollArea(page);
    scroll->setObjectName(page->objectName() + QStringLiteral("Scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The pages are laid out to fit their width; where longer texts still do not (larger
    // fonts), the body scrolls sideways rather than cutting them off.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* content = new QWidget(scroll);
    content->setObjectName(page->objectName() + QStringLiteral("Content"));
    paintAsPage(content);
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);
    return v;
}

QVBoxLayout* pageBody(QWidget* page, const char* headingName, QLayout* footer) {
    paintAsPage(page);
    QWidget* holder = page;
    // A second layout cannot be set on a page that already has one, so such a page gets a holder
    // widget inside its layout instead.
    if (QLayout* given = page->layout()) {
        holder = new QWidget(page);
        given->addWidget(holder);
    }
    QVBoxLayout* column = scrollingBody(holder, headingName ? heading(holder, headingName) : nullptr);
    // holder's layout is the QVBoxLayout that scrollingBody has just made, so the footer goes
    // below the scroll area, outside it, and stays in sight.
    if (footer) static_cast<QVBoxLayout*>(holder->layout())->addLayout(footer);
    return column;
}

void fillHost(QWidget* host, QWidget* page) {
    auto* box = qobject_cast<QVBoxLayout*>(host->layout());
    if (!box) {
        box = new QVBoxLayout(host);
        box->setContentsMargins(0, 0, 0, 0);
    }
    box->addWidget(page);
}

QGridLayout* actionRow(const QList<QAction*>& actions, QWidget* parent, int perRow) {
    auto* g = new QGridLayout;
    int i = 0;
    for (QAction* a : actions) {
        if (!a) continue;
        // Each button is named tb_ plus the action's object name. Null actions take no slot, and
        // button i goes to row i / perRow, column i % perRow (with perRow 3, i = 4 lands in row 1,
        // column 1).
        g->addWidget(actionButton(a, ("tb_" + a->objectName().toLatin1()).constData(), parent), i / perRow, i % perRow);
        ++i;
    }
    g->setColumnStretch(perRow, 1);
    return g;
}

bool shownInItsBoxes(const QWidget* w) {
    // Walks from w up through its parents; a page panel without a page box does not count against
    // it.
    for (; w; w = w->parentWidget()) {
        const auto* panel = qobject_cast<const uikit::TPagePanel*>(w);
        if (panel && panel->PageBox() && panel->PageBox()->ActivePage() != panel) return false;
    }
    return true;
}

QString withoutMnemonic(const QString& text) {
    QString plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // An ampersand is dropped and the next character is kept as is, so Sa&ve gives Save and &&
        // gives a single &. A lone ampersand at the end stays.
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
        plain += text[i];
    }
    return plain;
}

void renameItems(QComboBox* box, const QString& lines) {
    const QStringList names = lines.split(QLatin1Char('\n'));
    // A null box, or a line count that differs from the item count (three items, two lines),
    // leaves every entry unchanged.
    if (!box || names.size() != box->count()) return;
    for (int i = 0; i < names.size(); ++i) box->setItemText(i, names[i]);
}

}  // namespace sablewarden::ui::page_parts
