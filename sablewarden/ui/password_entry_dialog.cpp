/*
 * Implements the dialog that creates or edits one password-list entry: name, type, a value shown
 * either as a masked line or as a note box, category and comment. Execute loads the entry form
 * into the fields, runs the dialog modally, copies the fields back into the form and category list
 * on OK, and wipes the fields in every case. Choosing the new-type or new-category item swaps that
 * combo box for a line edit in the same grid cell. Leaving the edit by Return, Down, focus loss or
 * OK picks or adds the typed name. The type list is reloaded through one callback after a language
 * change and saved through another whenever the dialog closes.
 */
#include "password_entry_dialog.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/text_service.h"
#include "app/texts/shared.h"
#include "app/texts/passwords.h"
#include "secret_edit.h"
#include "uikit/button_keys.h"
#include "uikit/gradient_panel.h"
#include "uikit/shape_panel.h"
#include "ui/dialog_parts.h"

namespace sablewarden::ui {

namespace {

// Overwrites what a text box shows with a filler of the same length, then empties it.
void wipePlain(QPlainTextEdit* e) {
    // The filler has the same length as the old text (a 9-character note becomes 000000000) before
    // the box is emptied.
    const int n = int(e->toPlainText().size());
    if (n > 0) e->setPlainText(QString(n, QLatin1Char('0')));
    e->clear();
}

}  // namespace

TPasswordEntryDlg::TPasswordEntryDlg(app::EntryTypeList& types, std::function<void()> reloadTypes,
                                     std::function<void()> saveTypes, const app::TextService& texts, QWidget* parent)
    : QDialog(parent), types_(types), reloadTypes_(std::move(reloadTypes)), saveTypes_(std::move(saveTypes)),
      texts_(texts) {
    setObjectName(QStringLiteral("PasswordEntryDlg"));
    setMinimumSize(420, 400);
    // Return on the show-password button presses it, not OK.
    uikit::PressFocusedButtonOnReturn(this);

    pMsgHeader = makeHeaderPanel(this, "pMsgHeader", 40, true);

    ShapePanel5 = makeFramePanel(this, "ShapePanel5");
    Label13 = makeLabel(ShapePanel5, "Label13");
    eName = makeEdit(ShapePanel5, "eName");
    Label1 = makeLabel(ShapePanel5, "Label1");
    cbType = new QComboBox(ShapePanel5);
    cbType->setObjectName(QStringLiteral("cbType"));
    eType = makeEdit(ShapePanel5, "eType");
    eType->hide();
    lPassword = makeLabel(ShapePanel5, "lPassword");
    ePassword = makePasswordEdit(ShapePanel5, "ePassword");
    btnHidePswd = new QToolButton(ShapePanel5);
    btnHidePswd->setObjectName(QStringLiteral("btnHidePswd"));
    btnHidePswd->setCheckable(true);
    btnHidePswd->setText(QStringLiteral("\u25CF"));
    cbMemo = new QPlainTextEdit(ShapePanel5);
    cbMemo->setObjectName(QStringLiteral("cbMemo"));
    cbMemo->setUndoRedoEnabled(false);
    cbMemo->setTabChangesFocus(true);
    cbMemo->hide();
    Label12 = makeLabel(ShapePanel5, "Label12");
    cbCategory = new QComboBox(ShapePanel5);
    cbCategory->setObjectName(QStringLiteral("cbCategory"));
    eCategory = makeEdit(ShapePanel5, "eCategory");
    // The list file ends a category name with a backslash: one cannot be part of it.
    eCategory->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^\\\\]*")), eCategory));
    eCategory->hide();
    // A refused backslash is not dropped without a word: the line under the field says why.
    lCategoryHint = makeLabel(ShapePanel5, "lCategoryHint");
    lCategoryHint->setWordWrap(true);
    lCategoryHint->hide();
    lComment = makeLabel(ShapePanel5, "lComment");
    eComment = new QPlainTextEdit(ShapePanel5);
    eComment->setObjectName(QStringLiteral("eComment"));
    eComment->setUndoRedoEnabled(false);
    eComment->setTabChangesFocus(false);  // tabs belong to the comment

    auto* grid = new QGridLayout(ShapePanel5);
    // The top margin leaves a text line plus 10 pixels for the frame's caption.
    grid->setContentsMargins(12, QFontMetrics(ShapePanel5->font()).height() + 10, 12, 10);
    Label13->setBuddy(eName);
    Label1->setBuddy(cbType);
    lPassword->setBuddy(ePassword);
    Label12->setBuddy(cbCategory);
    lComment->setBuddy(eComment);
    grid->addWidget(Label13, 0, 0);
    grid->addWidget(eName, 0, 1, 1, 2);
    grid->addWidget(Label1, 1, 0);
    grid->addWidget(cbType, 1, 1, 1, 2);
    // eType shares its cell with cbType, cbMemo shares the cells of ePassword and its button, and
    // eCategory shares the cell of cbCategory. The show functions keep only one of each pair
    // visible.
    grid->addWidget(eType, 1, 1, 1, 2);
    grid->addWidget(lPassword, 2, 0, Qt::AlignTop);
    grid->addWidget(ePassword, 2, 1);
    grid->addWidget(btnHidePswd, 2, 2);
    grid->addWidget(cbMemo, 2, 1, 1, 2);
    grid->addWidget(Label12, 3, 0);
    grid->addWidget(cbCategory, 3, 1, 1, 2);
    grid->addWidget(eCategory, 3, 1, 1, 2);
    grid->addWidget(lCategoryHint, 4, 1, 1, 2);
    grid->addWidget(lComment, 5, 0, Qt::AlignTop);
    grid->addWidget(eComment, 5, 1, 1, 2);
    grid->setColumnStretch(1, 1);

    QHBoxLayout* buttons = makeButtonRow(this, btnOK, btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pMsgHeader);
    layout->addWidget(ShapePanel5, 1);
    layout->addLayout(buttons);

    connect(btnOK, &QPushButton::clicked, this, &TPasswordEntryDlg::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(eName, &QLineEdit::textChanged, this, [this] {
        btnOK->setEnabled(!eName->text().isEmpty());
        EntryChange();
    });
    connect(ePassword, &QLineEdit::textChanged, this, &TPasswordEntryDlg::EntryChange);
    connect(cbMemo, &QPlainTextEdit::textChanged, this, &TPasswordEntryDlg::EntryChange);
    connect(eComment, &QPlainTextEdit::textChanged, this, &TPasswordEntryDlg::EntryChange);
    // activated fires only on a user's choice, not on setCurrentIndex, so code that sets an index
    // calls cbTypeChange itself.
    connect(cbType, &QComboBox::activated, this, [this] { cbTypeChange(); });
    connect(cbCategory, &QComboBox::activated, this, [this] { cbCategoryChange(); });
    // The validator refuses a typed backslash, and each refusal shows the hint line.
    connect(eCategory, &QLineEdit::inputRejected, lCategoryHint, &QWidget::show);
    connect(btnHidePswd, &QToolButton::toggled, this, &TPasswordEntryDlg::btnHidePswdClick);
    eType->installEventFilter(this);
    eCategory->installEventFilter(this);
    LoadResources();
    connect(&texts_, &app::TextService::languageChanged, this, &TPasswordEntryDlg::LoadResources);
}

TPasswordEntryDlg::~TPasswordEntryDlg() { WipeFields(); }

void TPasswordEntryDlg::LoadResources() {
    using namespace txt;
    setWindowTitle(texts_.text(passwords::ChangePasswordCaption));
    ShapePanel5->setCaption(texts_.text(shared::DetailsFrame));
    Label13->setText(texts_.text(shared::NameLabel));
    Label1->setText(texts_.text(shared::TypeLabel));
    lPassword->setText(texts_.text(passwords::ValueLabel));
    Label12->setText(texts_.text(passwords::CategoryLabel));
    lComment->setText(texts_.text(passwords::CommentLabel));
    lCategoryHint->setText(texts_.text(passwords::BadCategoryName));
    btnOK->setText(texts_.text(shared::Ok));
    btnCancel->setText(texts_.text(shared::Cancel));
    // the built-in types are named in the language too
    typesStale_ = true;
}

void TPasswordEntryDlg::LoadTypes() {
    // The current index is kept across the rebuild only while it is still in range: index 3
    // survives a list of 5 items but not one of 3.
    const int index = cbType->currentIndex();
    if (reloadTypes_) reloadTypes_();
    cbType->clear();
    cbType->addItems(types_.items());
    if (index >= 0 && index < cbType->count()) cbType->setCurrentIndex(index);
}

void TPasswordEntryDlg::fill(bool edit, const app::EntryForm& form, const QStringList& categories) {
    // Both boxes are rebuilt from the shared type list and the caller's categories, so entries
    // added in an earlier run show up.
    cbType->clear();
    cbType->addItems(types_.items());
    cbCategory->clear();
    cbCategory->addItems(categories);
    eName->setText(ownCopy(form.name));
    // A new entry always starts with the password type. An edited one uses its own type, falling
    // back to the password type when the index is not above 0 or lies past the list.
    const int typeIndex = edit ? form.typeIndex : app::EntryTypeList::kPassword;
    cbType->setCurrentIndex(typeIndex > 0 && typeIndex < cbType->count() ? typeIndex : app::EntryTypeList::kPassword);
    const QString value = QString::fromUtf8(form.value.view().data(), qsizetype(form.value.size()));
    if (cbType->currentIndex() == app::EntryTypeList::kNote) cbMemo->setPlainText(value);
    else ePassword->setText(value);
    eComment->setPlainText(form.comment);
    // Index 0 opens the category edit (see cbCategoryChange), so an index of 0 or below, or one
    // past the list, shows category 1.
    cbCategory->setCurrentIndex(form.categoryIndex > 0 && form.categoryIndex < cbCategory->count() ? form.categoryIndex
                                                                                                   : 1);
}

void TPasswordEntryDlg::take(app::EntryForm& form, QStringList& categories) {
    form.name = ownCopy(eName->text());
    form.typeIndex = cbType->currentIndex();
    // The value is read from whichever field the type uses: the note box for notes and the masked
    // line for every other type.
    form.value = form.typeIndex == app::EntryTypeList::kNote ? SecretOf(cbMemo->toPlainText()) : TakeText(ePassword);
    form.comment = eComment->toPlainText();
    form.categoryIndex = cbCategory->currentIndex();
    categories.clear();
    for (int i = 0; i < cbCategory->count(); ++i) categories << cbCategory->itemText(i);
}

bool TPasswordEntryDlg::Execute(bool edit, app::EntryForm& form, QStringList& categories) {
    edit_ = edit;
    // typesStale_ is set by LoadResources, which the constructor runs. So the first Execute, and
    // the first one after each language change, reload the types.
    if (typesStale_) {
        LoadTypes();
        typesStale_ = false;
    }
    showTypeEdit(false);
    showCategoryEdit(false);
    // btnHidePswdClick is called directly because toggled fires only when the state changes, and
    // the masking must be reset on every run.
    btnHidePswd->setChecked(false);
    btnHidePswdClick(false);
    fill(edit, form, categories);
    // The comment's text: Tahoma 8, window-text colour, no style; the caret at the start.
    QFont commentFont(QStringLiteral("Tahoma"));
    commentFont.setPointSize(8);
    commentFont.setBold(false);
    commentFont.setItalic(false);
    commentFont.setUnderline(false);
    commentFont.setStrikeOut(false);
    eComment->setFont(commentFont);
    QPalette commentColours = eComment->palette();
    commentColours.setColor(QPalette::Text, commentColours.color(QPalette::WindowText));
    eComment->setPalette(commentColours);
    eComment->moveCursor(QTextCursor::Start);
    // the window is titled as its heading says: a new entry or an entry being edited
    pMsgHeader->setCaption(texts_.text(edit ? txt::passwords::EditEntry : txt::passwords::NewEntry));
    setWindowTitle(pMsgHeader->Caption());
    // Recomputed here because setting an unchanged name emits no textChanged.
    btnOK->setEnabled(!eName->text().isEmpty());
    // Reset after fill, whose setText calls have already fired EntryChange.
    changed_ = false;
    // fill's setCurrentIndex emits no activated, so the value field, its buddy and its label are
    // set up here.
    cbTypeChange();
    eName->setFocus();
    const bool ok = runModal(*this);
    // The form is written only on OK; the fields are wiped either way.
    if (ok) take(form, categories);
    WipeFields();
    return ok;
}

void TPasswordEntryDlg::done(int result) {
    // FormClose: the type list is written back, with OK or Cancel.
    if (saveTypes_) saveTypes_();
    QDialog::done(result);
}

void TPasswordEntryDlg::EntryChange() { changed_ = true; }

void TPasswordEntryDlg::showTypeEdit(bool on) {
    cbType->setVisible(!on);
    eType->setVisible(on);
    Label1->setBuddy(on ? static_cast<QWidget*>(eType) : cbType);
    if (on) {
        eType->clear();
        // While a new type is being typed, the value label shows the new-type prompt; cbTypeChange
        // sets the label back after the edit.
        lPassword->setText(texts_.text(txt::passwords::NewTypeLabel));
        eType->setFocus();
    }
}

void TPasswordEntryDlg::showCategoryEdit(bool on) {
    cbCategory->setVisible(!on);
    eCategory->setVisible(on);
    // Each switch hides the backslash hint, so a refusal is shown only for the edit in use.
    lCategoryHint->hide();
    Label12->setBuddy(on ? static_cast<QWidget*>(eCategory) : cbCategory);
    if (on) {
        eCategory->clear();
        eCategory->setFocus();
    }
}

void TPasswordEntryDlg::cbTypeChange() {
    const int index = cbType->currentIndex();
    const bool note = index == app::EntryTypeList::kNote;
    cbMemo->setVisible(note);
    ePassword->setVisible(!note);
    lPassword->setBuddy(note ? static_cast<QWidget*>(cbMemo) : ePassword);
    btnHidePswd->setVisible(!note);
    // Choosing the new-type item opens the type edit and leaves the label showing its prompt.
    if (index == app::EntryTypeList::kNewType) {
        showTypeEdit(true);
        return;
    }
    lPassword->setText(cbType->currentText() + QStringLiteral(" :"));
}

void TPasswordEntryDlg::eTypeExit() {
    // Runs only while the edit is shown, so repeated triggers (Return, then focus loss, then OK)
    // take the text over once.
    if (!eType->isVisibleTo(this)) return;
    const QString t = eType->text();
    int index = app::EntryTypeList::kPassword;
    if (!t.isEmpty()) {
        index = types_.indexOf(t);
        // Typing the new-type item's own name picks the password type instead of opening the edit
        // again.
        if (index == app::EntryTypeList::kNewType) index = app::EntryTypeList::kPassword;
        if (index < 0) {
            // An unknown name is appended to the type list and to the box, and the returned index
            // selects it in the box, which mirrors types_.
            index = types_.append(t);
            cbType->addItem(t);
        }
    }
    showTypeEdit(false);
    cbType->setCurrentIndex(index);
    cbTypeChange();
}

void TPasswordEntryDlg::cbCategoryChange() {
    if (cbCategory->currentIndex() == 0) showCategoryEdit(true);
}

void TPasswordEntryDlg::eCategoryExit() {
    if (!eCategory->isVisibleTo(this)) return;
    QString t = eCategory->text();
    t.remove(QLatin1Char('\\'));  // never part of a category name, however it got in
    int index = 1;
    if (!t.isEmpty()) {
        index = cbCategory->findText(t, Qt::MatchExactly | Qt::MatchCaseSensitive);
        // Not found (-1) and a match on item 0, the new-category item, both add the name as a new
        // last item: with 6 items, Mail becomes index 6. An empty edit keeps category 1.
        if (index <= 0) {
            cbCategory->addItem(t);
            index = cbCategory->count() - 1;
        }
    }
    showCategoryEdit(false);
    cbCategory->setCurrentIndex(index);
}

void TPasswordEntryDlg::btnOKClick() {
    // A type or category still being typed is taken over first.
    eTypeExit();
    eCategoryExit();
    // The name is checked again here; with an empty name the dialog stays open.
    if (eName->text().isEmpty()) return;
    accept();
}

void TPasswordEntryDlg::btnHidePswdClick(bool down) {
    ePassword->setEchoMode(down ? QLineEdit::Normal : QLineEdit::Password);
    // Shown text takes the name field's font.
    if (down) ePassword->setFont(eName->font());
}

bool TPasswordEntryDlg::eventFilter(QObject* watched, QEvent* event) {
    const bool type = watched == eType;
    if ((type || watched == eCategory) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Return, Enter and Down take the text over and are consumed, so Return does not reach the
        // dialog's buttons.
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Down) {
            type ? eTypeExit() : eCategoryExit();
            return true;
        }
        if (key == Qt::Key_Escape) {
            // back to the list with the default item; the window stays open
            if (type) {
                showTypeEdit(false);
                cbType->setCurrentIndex(app::EntryTypeList::kPassword);
                cbTypeChange();
            } else {
                showCategoryEdit(false);
                cbCategory->setCurrentIndex(1);
            }
            return true;
        }
    }
    if ((type || watched == eCategory) && event->type() == QEvent::FocusOut) {
        // leaving the edit takes the text over (later: the window may be closing)
        QTimer::singleShot(0, this, [this, type] { type ? eTypeExit() : eCategoryExit(); });
    }
    return QDialog::eventFilter(watched, event);
}

void TPasswordEntryDlg::WipeFields() {
    // The single-line fields get random filler and the text boxes zeros, before each is emptied.
    WipeLineEdit(eName, WipeFill::Random);
    WipeLineEdit(ePassword, WipeFill::Random);
    wipePlain(cbMemo);
    wipePlain(eComment);
    // Afterwards the type box points at the password type, provided that index exists.
    if (cbType->count() > app::EntryTypeList::kPassword) cbType->setCurrentIndex(app::EntryTypeList::kPassword);
}

}  // namespace sablewarden::ui
