/*
 * Builds the widgets and layouts that the program's dialogs share: header and frame panels,
 * labels, entries and OK/Cancel buttons, plus the new-password frame with its quality and mismatch
 * marks. Sizing helpers widen a window for its header caption or title, and placeOnScreen sizes
 * and centres a dialog, shrinking it where needed to keep it whole within the screen's available
 * area. runModal runs a dialog modally and lets an active test hook answer it.
 * NewPasswordMarks::create must run before addRows and show, because both use the widgets it
 * makes.
 */
#include "ui/dialog_parts.h"

#include <QScreen>

#include <algorithm>
#include <optional>

#include <QDialog>
#include <QDialogButtonBox>
#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPen>
#include <QPushButton>
#include <QTimer>

#include "pictures.h"
#include "secret_edit.h"
#include "ui/ui_helpers.h"
#include "uikit/dialog_test_hook.h"
#include "uikit/gradient_panel.h"
#include "uikit/shape_panel.h"

namespace sablewarden::ui {

namespace {

// With the size retained, a hidden mark keeps its layout cell, so the entries beside it keep their
// width.
void keepPlaceWhenHidden(QWidget* w) {
    QSizePolicy sp = w->sizePolicy();
    sp.setRetainSizeWhenHidden(true);
    w->setSizePolicy(sp);
}

}  // namespace

uikit::TGradientPanel* makeHeaderPanel(QWidget* parent, const char* name, int minimumHeight, bool large) {
    auto* panel = new uikit::TGradientPanel(parent);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setMinimumHeight(minimumHeight);
    if (large) panel->setAlignment(uikit::taLeftJustify);
    panel->setIndent(10);
    QFont font = panel->font();
    font.setBold(true);
    // With large, a 9 point face becomes 11.7 points.
    if (large) font.setPointSizeF(font.pointSizeF() * 1.3);
    panel->setFont(font);
    return panel;
}

void fitHeaderOnOneLine(QWidget* window, const uikit::TGradientPanel* header, int minimumWidth) {
    // The 40 pixels cover the indent and the panel's edges; a caption 300 pixels wide gives a
    // minimum of at least 340.
    window->setMinimumWidth(
        std::max(minimumWidth, QFontMetrics(header->font()).horizontalAdvance(header->Caption()) + 40));
}

void fitTitle(QWidget* window) {
    // the window's own minimum, kept from the first call
    static const char* const kOwnMinimum = "ownMinimumWidth";
    // The first minimum is stored on the window, so a shorter later title can shrink it back: with
    // an own minimum of 200, a title giving 270 widens it to 270, and a later one giving 170
    // returns it to 200.
    if (!window->property(kOwnMinimum).isValid()) window->setProperty(kOwnMinimum, window->minimumWidth());
    QFont bold = window->font();
    bold.setBold(true);
    constexpr int kTitleBarRoom = 5 * 24;  // the picture and up to four buttons
    const int title = QFontMetrics(bold).horizontalAdvance(window->windowTitle()) + kTitleBarRoom;
    window->setMinimumWidth(std::max(window->property(kOwnMinimum).toInt(), title));
}

uikit::TShapePanel* makeFramePanel(QWidget* parent, const char* name) {
    auto* panel = new uikit::TShapePanel(parent);
    panel->setObjectName(QLatin1String(name));
    panel->setShowCaption(true);
    return panel;
}

QLabel* makeLabel(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

QLineEdit* makeEdit(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    return edit;
}

QLineEdit* makePasswordEdit(QWidget* parent, const char* name) {
    QLineEdit* edit = makeEdit(parent, name);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

QDialogButtonBox* makeOkCancel(QDialog* dialog, QPushButton*& ok, QPushButton*& cancel) {
    auto* buttons = new QDialogButtonBox(dialog);
    // The button box, not the order of these calls, decides where OK and Cancel sit for the
    // platform.
    ok = buttons->addButton(QDialogButtonBox::Ok);
    ok->setObjectName(QStringLiteral("btnOK"));
    cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

QHBoxLayout* makeButtonRow(QWidget* parent, QPushButton*& ok, QPushButton*& cancel) {
    ok = new QPushButton(parent);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setDefault(true);
    cancel = new QPushButton(parent);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

bool runModal(QDialog& dialog) {
    // A test's handler answers the window once it is shown; the timer belongs to this run
    // of the window, so it never fires into a later one.
    std::optional<QTimer> answer;
    if (uikit::DialogTestHook::active()) {
        answer.emplace();
        answer->setSingleShot(true);
        QObject::connect(&*answer, &QTimer::timeout, &dialog, [&dialog] {
            if (dialog.isVisible()) uikit::DialogTestHook::runFor(dialog);
        });
        // A zero interval fires once exec's event loop is running; the isVisible check skips a
        // dialog that has closed by then.
        answer->start(0);
    }
    return dialog.exec() == QDialog::Accepted;
}

QRect fitOnScreen(const QRect& frame, const QRect& available) {
    // The size is bounded first, so moving in from the right and then from the left can never push
    // the other edge out again.
    QRect r(frame.topLeft(), frame.size().boundedTo(available.size()));
    // A frame at x 600 that is 800 wide on a screen whose right edge is 1023 ends at 1399 and
    // moves left to start at 224.
    if (r.right() > available.right()) r.moveRight(available.right());
    if (r.bottom() > available.bottom()) r.moveBottom(available.bottom());
    if (r.left() < available.left()) r.moveLeft(available.left());
    if (r.top() < available.top()) r.moveTop(available.top());
    return r;
}

void placeOnScreen(QDialog& dialog, const QWidget* parent) {
    dialog.adjustSize();
    const QScreen* screen = parent ? parent->screen() : dialog.screen();
    if (!screen) return;
    const QRect available = screen->availableGeometry();
    // the frame's margins before the window was ever shown: a title bar's worth
    QMargins margins(dialog.frameGeometry().left() - dialog.geometry().left(),
                     dialog.geometry().top() - dialog.frameGeometry().top(),
                     dialog.frameGeometry().right() - dialog.geometry().right(),
                     dialog.frameGeometry().bottom() - dialog.geometry().bottom());
    // Before a window is shown, its frame and geometry coincide, so an assumed title bar and
    // border are used instead.
    if (!dialog.isVisible() && margins.isNull()) margins = QMargins(4, 32, 4, 4);
    QRect frame = dialog.geometry().marginsAdded(margins);
    // Over a hidden parent, or with no parent, the dialog centres on the screen's available area.
    const QPoint centre = parent && parent->isVisible() ? parent->frameGeometry().center() : available.center();
    frame.moveCenter(centre);
    const QRect fitted = fitOnScreen(frame, available).marginsRemoved(margins);
    // The minimum is lowered to the fitted size first; otherwise a larger minimum would stop
    // setGeometry from shrinking the window.
    dialog.setMinimumSize(dialog.minimumSize().boundedTo(fitted.size()));
    dialog.setGeometry(fitted);
}

// Building from the raw characters makes a separate copy, not a second reference to the caller's
// shared buffer.
QString ownCopy(const QString& text) { return QString(text.constData(), text.size()); }

void addPasswordRows(QGridLayout* grid, int row, QLabel* label, QLineEdit* password, QLabel* confirmLabel,
                     QLineEdit* confirm) {
    label->setBuddy(password);
    confirmLabel->setBuddy(confirm);
    grid->addWidget(label, row, 0);
    grid->addWidget(password, row, 1);
    grid->addWidget(confirmLabel, row + 1, 0);
    grid->addWidget(confirm, row + 1, 1);
}

// The mark widgets are made on parent; the hints read the password's length and the stored colour
// at the time of each click.
void NewPasswordMarks::create(QWidget* parent, QLineEdit* password, const app::TextService& texts) {
    password_ = password;
    texts_ = &texts;
    iShortWarning1 = new ClickLabel(parent);
    iShortWarning1->setObjectName(QStringLiteral("iShortWarning1"));
    iShortWarning1->setPixmap(QualityPicture(16));
    iShortWarning1->setCursor(Qt::PointingHandCursor);
    pShortWarning1 = new uikit::TShapePanel(parent);
    pShortWarning1->setObjectName(QStringLiteral("pShortWarning1"));
    pShortWarning1->setFixedSize(16, 16);
    pShortWarning1->setEdgeRadius(4);
    iWarning1 = new ClickLabel(parent);
    iWarning1->setObjectName(QStringLiteral("iWarning1"));
    iWarning1->setPixmap(WarningPicture(16));
    iWarning1->setCursor(Qt::PointingHandCursor);
    keepPlaceWhenHidden(iShortWarning1);
    keepPlaceWhenHidden(pShortWarning1);
    keepPlaceWhenHidden(iWarning1);
    // Connected with parent as the context, so the connections end when parent is destroyed.
    QObject::connect(iShortWarning1, &ClickLabel::clicked, parent, [this] { ShowQualityHint(*texts_, qualityColour_); });
    QObject::connect(iWarning1, &ClickLabel::clicked, parent,
                     [this] { ShowConfirmWarning(*texts_, static_cast<int>(password_->text().size())); });
}

void NewPasswordMarks::addRows(QGridLayout* grid, int row, QLabel* label, QLineEdit* password, QLabel* confirmLabel,
                            QLineEdit* confirm) const {
    addPasswordRows(grid, row, label, password, confirmLabel, confirm);
    // The key goes in column 2 and the square in column 3 of the password row; the warning goes in
    // column 2 of the confirmation row.
    grid->addWidget(iShortWarning1, row, 2);
    grid->addWidget(pShortWarning1, row, 3);
    grid->addWidget(iWarning1, row + 1, 2);
}

void NewPasswordMarks::show(bool mismatch, bool qualityVisible, uint32_t qualityColour) {
    iWarning1->setVisible(mismatch);
    iShortWarning1->setVisible(qualityVisible);
    pShortWarning1->setVisible(qualityVisible);
    // Stored so that a later click on the key explains the colour shown now.
    qualityColour_ = qualityColour;
    const QColor c = ColourOf(qualityColour);
    // Brush and pen get the same colour, so the square shows as one solid colour with no separate
    // border.
    pShortWarning1->setBrush(c);
    pShortWarning1->setPen(QPen(c));
}

uikit::TShapePanel* makeNewPasswordFrame(QWidget* parent, const app::TextService& texts, QLabel*& label2,
                                         QLineEdit*& password, QLabel*& label3, QLineEdit*& confirm,
                                         NewPasswordMarks& marks) {
    uikit::TShapePanel* frame = makeFramePanel(parent, "pNewPassword");
    label2 = makeLabel(frame, "Label2");
    label3 = makeLabel(frame, "Label3");
    password = makePasswordEdit(frame, "eNewPassword");
    confirm = makePasswordEdit(frame, "eNewPasswordConfirm");
    label2->setBuddy(password);
    label3->setBuddy(confirm);
    marks.create(frame, password, texts);
    auto* grid = new QGridLayout(frame);
    // The top margin is larger than the others, leaving room above the grid for the caption the
    // frame shows.
    grid->setContentsMargins(12, 24, 12, 10);
    marks.addRows(grid, 0, label2, password, label3, confirm);
    // Only the entries' column stretches, so the labels and marks keep their natural width.
    grid->setColumnStretch(1, 1);
    return frame;
}

}  // namespace sablewarden::ui
