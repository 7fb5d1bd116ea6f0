/*
 * Shows a password list model on one page: a combo of recent lists with its file buttons, a tree
 * of categories and their entries, the focused entry's fields, and buttons bound to the caller's
 * actions. Data flows one way for display: each changed signal from the model runs showModel,
 * which rebuilds the combo, tree, value fields and action states from the model. User input flows
 * the other way, from action triggers and widget signals into the model's handler methods. The
 * page also serves the model as its dialog host, owning the entry and create-list dialogs, and
 * runs the close timer whenever the model asks.
 */
#include "password_page.h"

#include <QAction>
#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/help_topics.h"
#include "app/texts/shared.h"
#include "app/texts/passwords.h"
#include "create_list_dialog.h"
#include "password_entry_dialog.h"
#include "page_parts.h"
#include "pictures.h"
#include "secret_edit.h"

namespace sablewarden::ui {

namespace {

// Category rows: fill and frame colours (0x00BBGGRR 0xECCFBD and 0xB99D7F).
const QColor kCategoryFill(0xBD, 0xCF, 0xEC);
const QColor kCategoryLine(0x7F, 0x9D, 0xB9);
// Every tree row keeps its id under kIdRole in column 0. kIsCategoryRole marks category rows,
// which itemId then reports as 0.
constexpr int kIdRole = Qt::UserRole;
constexpr int kIsCategoryRole = Qt::UserRole + 1;

// Before clearing, sets the text to the same number of '0' characters, so the widget's last
// content is filler. For example, "abc" becomes "000" and then empty.
void wipePlain(QPlainTextEdit* e) {
    const int n = int(e->toPlainText().size());
    if (n > 0) e->setPlainText(QString(n, QLatin1Char('0')));
    e->clear();
}

// Category rows are framed: a line at the top and the bottom of each cell, at the left
// edge of the first column and at the right edge of the last.
class CategoryRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The category flag is stored only in column 0, so every cell reads it from its column-0
    // sibling. In a four-column tree, a category row gets its left edge drawn in column 0 and its
    // right edge in column 3.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        if (!index.sibling(index.row(), 0).data(kIsCategoryRole).toBool()) return;
        const QRect r = option.rect;
        painter->save();
        painter->setPen(QPen(kCategoryLine, 1));
        painter->drawLine(r.topLeft(), r.topRight());
        painter->drawLine(r.bottomLeft(), r.bottomRight());
        if (index.column() == 0) painter->drawLine(r.topLeft(), r.bottomLeft());
        if (index.column() == index.model()->columnCount(index.parent()) - 1)
            painter->drawLine(r.topRight(), r.bottomRight());
        painter->restore();
    }
};

// With a null action the button is still created and placed, but it has no action bound to it.
QToolButton* actionButton(QAction* a, const char* name, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    if (a) b->setDefaultAction(a);
    return b;
}

}  // namespace

// ---------------------------------------------------------------- clipboard

void QtSecretClipboard::putSecret(const QString& text) {
    // Puts the text on the clipboard together with a private format whose content is "secret",
    // which holds uses to recognise it.
    auto* data = new QMimeData;
    data->setText(text);
    data->setData(QString::fromLatin1(kHintFormat), QByteArrayLiteral("secret"));
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

// True only when the clipboard's text equals text and it also carries the "secret" marker. The
// same text copied from elsewhere, without the marker, gives false.
bool QtSecretClipboard::holds(const QString& text) const {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    return data && data->hasText() && data->text() == text &&
           data->data(QString::fromLatin1(kHintFormat)) == QByteArrayLiteral("secret");
}

// Clears only the Clipboard mode, not the selection or find buffers.
void QtSecretClipboard::clear() { QGuiApplication::clipboard()->clear(QClipboard::Clipboard); }

// ---------------------------------------------------------------- page

PasswordPage::PasswordPage(app::PasswordListModel& model, app::Prompter* prompter, const app::TextService& texts,
                           PasswordPageActions actions, QWidget* parent)
    : QWidget(parent), texts_(texts), a_(actions), model_(&model), prompter_(prompter) {
    setObjectName(QStringLiteral("PasswordPage"));
    // The page becomes the model's dialog host. The destructor detaches it again with nullptr.
    model_->setDialogs(this);
    // The dialogs are windows of their own (no parent): their components never meet the
    // main window's caption table.
    entryDlg_ = std::make_unique<TPasswordEntryDlg>(
        model_->types(), [this] { model_->ReloadTypes(); }, [this] { model_->SaveTypes(); }, texts_);
    // Without a prompter there is no create dialog, and createList then returns nullopt.
    if (prompter_) createDlg_ = std::make_unique<TCreatePswdListDlg>(*prompter_, texts_);

    // These two actions belong to the page. showActions sets their captions from the model state,
    // because the texts change with that state.
    aOpenPswdList_ = new QAction(this);
    aOpenPswdList_->setObjectName(QStringLiteral("aOpenPswdList"));
    aSavePswdList_ = new QAction(this);
    aSavePswdList_->setObjectName(QStringLiteral("aSavePswdList"));
    // Shortcuts are set only on the actions the caller supplied.
    if (a_.aNewPasswords) a_.aNewPasswords->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    if (a_.aOpenPasswords) a_.aOpenPasswords->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    if (a_.aOpenLast) a_.aOpenLast->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    if (a_.aSavePasswords) a_.aSavePasswords->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    if (a_.aClosePasswords) a_.aClosePasswords->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));

    // the list box and its buttons
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    cbPasswordList = new PasswordListCombo(this);
    cbPasswordList->setObjectName(QStringLiteral("cbPasswordList"));
    // Editable without inserting: typing never adds items, and editTextChanged passes the text to
    // the model instead.
    cbPasswordList->setEditable(true);
    cbPasswordList->setInsertPolicy(QComboBox::NoInsert);
    cbPasswordList->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Lets eventFilter catch Escape in the combo's edit.
    cbPasswordList->lineEdit()->installEventFilter(this);
    btnSelectPasswords = new QToolButton(this);
    btnSelectPasswords->setObjectName(QStringLiteral("btnSelectPasswords"));
    btnOpenPswdList = actionButton(aOpenPswdList_, "btnOpenPswdList", this);
    btnSavePswdList = actionButton(aSavePswdList_, "btnSavePswdList", this);
    btnChangeListPswd = actionButton(a_.aChangeListPswd, "btnChangeListPswd", this);
    btnCopyPswd = actionButton(a_.aCopyPswd, "btnCopyPswd", this);
    Label1->setBuddy(cbPasswordList);
    auto* top = new QGridLayout;
    top->addWidget(Label1, 0, 0);
    top->addWidget(cbPasswordList, 0, 1);
    top->addWidget(btnSelectPasswords, 0, 2);
    // two to a row: in one row the longer captions were cut at large fonts on a narrow window
    auto* listButtons = new QGridLayout;
    // slot/2 and slot%2 lay the four buttons out two by two: slot 0 goes to (0,0), 1 to (0,1), 2
    // to (1,0) and 3 to (1,1).
    int slot = 0;
    for (QToolButton* b : {btnOpenPswdList, btnSavePswdList, btnChangeListPswd, btnCopyPswd}) {
        b->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
        listButtons->addWidget(b, slot / 2, slot % 2);
        ++slot;
    }
    // The empty third column takes the spare width, so the buttons stay at the left.
    listButtons->setColumnStretch(2, 1);
    // The button grid sits under the combo and the select button, spanning columns 1 and 2.
    top->addLayout(listButtons, 1, 1, 1, 2);
    top->setColumnStretch(1, 1);

    // the tree
    vtPasswords = new QTreeWidget(this);
    vtPasswords->setObjectName(QStringLiteral("vtPasswords"));
    vtPasswords->setColumnCount(4);
    vtPasswords->setRootIsDecorated(true);
    vtPasswords->setSelectionBehavior(QAbstractItemView::SelectRows);
    vtPasswords->setSelectionMode(QAbstractItemView::SingleSelection);
    // Header clicks go to HeaderClick, and showTree sets the indicator from the model's sort
    // column and direction.
    vtPasswords->setSortingEnabled(false);  // the model sorts
    vtPasswords->setContextMenuPolicy(Qt::CustomContextMenu);
    vtPasswords->header()->setSectionsClickable(true);
    vtPasswords->header()->setSortIndicatorShown(true);
    vtPasswords->setMinimumHeight(140);
    vtPasswords->setColumnWidth(0, 180);
    vtPasswords->setColumnWidth(1, 110);
    vtPasswords->setColumnWidth(2, 110);
    vtPasswords->setItemDelegate(new CategoryRowDelegate(vtPasswords));
    pmPasswordlist = new QMenu(this);
    pmPasswordlist->setObjectName(QStringLiteral("pmPasswordlist"));
    // The context menu gets only the actions that were supplied.
    for (QAction* x : {a_.aAddPassword, a_.aEditPassword, a_.aDelPassword})
        if (x) pmPasswordlist->addAction(x);

    // the focused entry: name, type, category, value and comment
    auto label = [this](const char* name) {
        auto* l = new QLabel(this);
        l->setObjectName(QLatin1String(name));
        return l;
    };
    Label11 = label("Label11");
    lEntryName = label("lEntryName");
    Label12 = label("Label12");
    lEntryType = label("lEntryType");
    Label13 = label("Label13");
    lEntryCategory = label("lEntryCategory");
    for (QLabel* l : {lEntryName, lEntryType, lEntryCategory}) l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lPassword = new QLabel(this);
    lPassword->setObjectName(QStringLiteral("lPassword"));
    // The value has three widgets: ePasswordEntry for a revealed value, eMemo for a revealed note
    // and eHiddenPswd for the masked form. showValue decides which of them is visible.
    ePasswordEntry = new QLineEdit(this);
    ePasswordEntry->setObjectName(QStringLiteral("ePasswordEntry"));
    ePasswordEntry->setReadOnly(true);
    eMemo = new QPlainTextEdit(this);
    eMemo->setObjectName(QStringLiteral("eMemo"));
    eMemo->setReadOnly(true);
    eMemo->setUndoRedoEnabled(false);
    eMemo->setMaximumHeight(90);
    eMemo->hide();
    eHiddenPswd = new QLineEdit(this);
    eHiddenPswd->setObjectName(QStringLiteral("eHiddenPswd"));
    eHiddenPswd->setReadOnly(true);
    eHiddenPswd->setEchoMode(QLineEdit::Password);
    lComment = new QLabel(this);
    // The object name "Label15" is the one the captions table uses for the comment label.
    lComment->setObjectName(QStringLiteral("Label15"));
    eComment = new QPlainTextEdit(this);
    eComment->setObjectName(QStringLiteral("eComment"));
    eComment->setReadOnly(true);
    eComment->setUndoRedoEnabled(false);
    eComment->setMaximumHeight(70);
    btnAddPassword = actionButton(a_.aAddPassword, "btnAddPassword", this);
    btnEditPassword = actionButton(a_.aEditPassword, "btnEditPassword", this);
    btnDeletePassword = actionButton(a_.aDelPassword, "btnDeletePassword", this);
    btnHidePassword = actionButton(a_.aHidePassword, "btnHidePassword", this);
    Label11->setBuddy(lEntryName);
    Label12->setBuddy(lEntryType);
    Label13->setBuddy(lEntryCategory);
    lPassword->setBuddy(eHiddenPswd);
    lComment->setBuddy(eComment);
    auto* value = new QGridLayout;
    value->addWidget(Label11, 0, 0);
    value->addWidget(lEntryName, 0, 1);
    value->addWidget(Label12, 1, 0);
    value->addWidget(lEntryType, 1, 1);
    value->addWidget(Label13, 2, 0);
    value->addWidget(lEntryCategory, 2, 1);
    value->addWidget(lPassword, 3, 0, Qt::AlignTop);
    auto* valueFields = new QVBoxLayout;
    valueFields->addWidget(ePasswordEntry);
    valueFields->addWidget(eMemo);
    valueFields->addWidget(eHiddenPswd);
    value->addLayout(valueFields, 3, 1);
    value->addWidget(lComment, 4, 0, Qt::AlignTop);
    value->addWidget(eComment, 4, 1);
    value->setColumnStretch(1, 1);
    auto* entryButtons = new QHBoxLayout;
    for (QToolButton* b : {btnAddPassword, btnEditPassword, btnDeletePassword, btnHidePassword})
        entryButtons->addWidget(b);
    entryButtons->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addLayout(top);
    layout->addWidget(vtPasswords, 1);
    layout->addLayout(value);
    layout->addLayout(entryButtons);

    closeTimer_ = new QTimer(this);
    closeTimer_->setObjectName(QStringLiteral("CloseTimer"));
    // While running, the timer calls the model's CloseTimerTimer every 250 ms. It is started and
    // stopped only through the model's timerChanged signal.
    closeTimer_->setInterval(250);

    // ---- connections ----
    connect(model_, &app::PasswordListModel::changed, this, &PasswordPage::showModel);
    // Passes the model's status text on to the page's listeners.
    connect(model_, &app::PasswordListModel::statusChanged, this, [this] { emit statusChanged(model_->statusText()); });
    connect(model_, &app::PasswordListModel::timerChanged, this, [this](bool running) {
        if (running) closeTimer_->start();
        else closeTimer_->stop();
    });
    connect(closeTimer_, &QTimer::timeout, this, [this] { model_->CloseTimerTimer(); });
    // Connects an action only if it exists. f is moved into the slot that calls it.
    auto run = [this](QAction* action, std::function<void()> f) {
        if (action) connect(action, &QAction::triggered, this, [f = std::move(f)] { f(); });
    };
    run(aOpenPswdList_, [this] { model_->aOpenPswdListExecute(); });
    run(aSavePswdList_, [this] { model_->aSavePswdListExecute(); });
    run(a_.aNewPasswords, [this] { aNewPasswordsExecute(); });
    run(a_.aOpenPasswords, [this] { chooseAndOpen(); });
    run(a_.aOpenLast, [this] { aOpenLastExecute(); });
    run(a_.aSavePasswords, [this] { model_->aSavePasswordsExecute(); });
    run(a_.aClosePasswords, [this] { model_->aClosePasswordsExecute(); });
    run(a_.aAddPassword, [this] { model_->aAddPasswordExecute(); });
    run(a_.aEditPassword, [this] { model_->aEditPasswordExecute(); });
    run(a_.aDelPassword, [this] { model_->aDelPasswordExecute(); });
    run(a_.aHidePassword, [this] { model_->aHidePasswordExecute(); });
    run(a_.aChangeListPswd, [this] { model_->aChangeListPswdExecute(); });
    run(a_.aCopyPswd, [this] { model_->aCopyPswdExecute(); });
    // On the password tab the Insert and Delete keys add and delete entries.
    for (auto [key, target] : {std::pair{a_.aInsert, a_.aAddPassword}, std::pair{a_.aRemove, a_.aDelPassword}})
        if (key && target)
            connect(key, &QAction::triggered, this, [this, target] {
                // Insert or Delete fires the add or delete action only when
                // page_parts::shownInItsBoxes holds for this page and that action is enabled.
                if (page_parts::shownInItsBoxes(this) && target->isEnabled()) target->trigger();
            });
    connect(btnSelectPasswords, &QToolButton::clicked, this, &PasswordPage::btnSelectPasswordsClick);
    connect(cbPasswordList, &QComboBox::editTextChanged, this, [this](const QString& t) {
        // showModel refills the combo with showing_ set, which emits editTextChanged. The guard
        // keeps those refills from being sent back to the model as typing.
        if (!showing_) model_->cbPasswordListChange(t);
    });
    connect(vtPasswords, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // Clearing and refilling the tree also changes the current item, so the same guard
        // applies. A category row reaches the model as id 0.
        if (!showing_) model_->FocusChanged(itemId(item));
    });
    connect(vtPasswords, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        // Category rows give id 0 and so do not open the edit dialog.
        if (itemId(item) != 0) model_->aEditPasswordExecute();
    });
    connect(vtPasswords->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        model_->HeaderClick(column);
    });
    connect(vtPasswords, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        // A right click on a row first makes that row current, so the menu's actions apply to it.
        // Over empty space the current row stays unchanged.
        if (QTreeWidgetItem* item = vtPasswords->itemAt(p)) vtPasswords->setCurrentItem(item);
        pmPasswordlist->popup(vtPasswords->viewport()->mapToGlobal(p));
    });

    // At a change of language the window sets the captions of its table first, this
    // page's actions among them, and this page its own; the page then shows its own state
    // in the new language.
    KeepCaptions(this, captions(), texts_);
    connect(&texts_, &app::TextService::languageChanged, this, &PasswordPage::languageChanged);
    lComment->setText(text(txt::passwords::CommentLabel));
    showModel();
}

QString PasswordPage::text(int id) const { return texts_.text(id); }

// Redisplays the model as well, so the texts it supplies (action captions, the value label, the
// show/hide caption) switch language too.
void PasswordPage::languageChanged() {
    lComment->setText(text(txt::passwords::CommentLabel));
    showModel();
}

PasswordPage::~PasswordPage() {
    // Stops the timer first, so no tick reaches the model after the page has detached from it.
    closeTimer_->stop();
    model_->setDialogs(nullptr);
    wipeEntryFields();
}

bool PasswordPage::editEntry(bool edit, app::EntryForm& form, QStringList& categories) {
    return entryDlg_->Execute(edit, form, categories);
}

std::optional<app::NewListAnswer> PasswordPage::createList() {
    if (!createDlg_) return std::nullopt;
    return createDlg_->Run();
}

// Caches one icon per image index, built the first time that index is asked for, with 16- and
// 32-pixel pixmaps. Later rows with the same index reuse it.
QIcon PasswordPage::rowIcon(int imageIndex) {
    auto it = rowIcons_.find(imageIndex);
    if (it == rowIcons_.end()) {
        QIcon icon;
        for (int size : {16, 32}) icon.addPixmap(PasswordRowPicture(imageIndex, size));
        it = rowIcons_.emplace(imageIndex, icon).first;
    }
    return it->second;
}

uint64_t PasswordPage::itemId(const QTreeWidgetItem* item) const {
    // Returns 0 for no item and for category rows, so callers test for 0 to mean "not an entry".
    if (!item || item->data(0, kIsCategoryRole).toBool()) return 0;
    return item->data(0, kIdRole).toULongLong();
}

bool PasswordPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == cbPasswordList->lineEdit() && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && model_->isOpen()) {
        model_->cbPasswordListEscape();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void PasswordPage::showModel() {
    // showing_ stays true across all four steps, so the widget signals they trigger are ignored by
    // the slots above.
    showing_ = true;
    showCombo();
    showTree();
    showValue();
    showActions();
    showing_ = false;
}

void PasswordPage::showCombo() {
    const app::PasswordListModel& m = *model_;
    QStringList names;
    for (const auto& h : m.history()) names << h.name;
    QStringList current;
    for (int i = 0; i < cbPasswordList->count(); ++i) current << cbPasswordList->itemText(i);
    const bool open = m.isOpen();
    // While a list is open its item's text follows the typing; the list stays as it is.
    if (names != current && !(open && names.size() == current.size())) {
        cbPasswordList->clear();
        for (const auto& h : m.history()) cbPasswordList->addItem(h.name, h.path);
        cbPasswordList->setCurrentIndex(m.currentIndex());
    } else if (!open && cbPasswordList->currentIndex() != m.currentIndex()) {
        cbPasswordList->setCurrentIndex(m.currentIndex());
    }
    // The edit text is set only when it differs, which leaves the cursor alone while the user
    // types.
    if (cbPasswordList->currentText() != m.comboText()) cbPasswordList->setEditText(m.comboText());
    // An open list gives a simple, bold combo, and its tooltip comes from the model.
    cbPasswordList->setSimple(open);
    QFont f = cbPasswordList->font();
    f.setBold(open);
    cbPasswordList->setFont(f);
    cbPasswordList->setToolTip(m.comboHint());
}

void PasswordPage::showTree() {
    const app::PasswordListModel& m = *model_;
    // The scroll position is saved before clear and restored at the end, so a full rebuild does
    // not move the view.
    const int scroll = vtPasswords->verticalScrollBar()->value();
    vtPasswords->clear();
    QTreeWidgetItem* focused = nullptr;
    for (const auto& c : m.categories()) {
        auto* ci = new QTreeWidgetItem(vtPasswords);
        ci->setText(0, m.categoryText(c));
        // Category rows keep their own id too, but kIsCategoryRole makes itemId ignore it.
        ci->setData(0, kIdRole, QVariant::fromValue<qulonglong>(c.id));
        ci->setData(0, kIsCategoryRole, true);
        ci->setIcon(0, rowIcon(app::EntryTypeList::kCategoryImage));
        QFont bold = vtPasswords->font();
        bold.setBold(true);
        // Fill and bold cover all four columns. The delegate adds the frame.
        for (int col = 0; col < 4; ++col) {
            ci->setBackground(col, kCategoryFill);
            ci->setFont(col, bold);
        }
        for (const auto& e : c.entries) {
            auto* ei = new QTreeWidgetItem(ci);
            for (int col = 0; col < 4; ++col) ei->setText(col, m.entryText(e, col));
            ei->setData(0, kIdRole, QVariant::fromValue<qulonglong>(e.id));
            ei->setData(0, kIsCategoryRole, false);
            ei->setIcon(0, rowIcon(app::EntryTypeList::ImageIndex(e.type)));
            // The row for the model's focused entry becomes current after the rebuild. If no entry
            // matches, none is made current.
            if (e.id == m.focusedEntry()) focused = ei;
        }
    }
    vtPasswords->expandAll();
    if (focused) vtPasswords->setCurrentItem(focused);
    // The model's direction 0 means ascending; any other value means descending.
    vtPasswords->header()->setSortIndicator(m.sortColumn(), m.sortDirection() == 0 ? Qt::AscendingOrder
                                                                                   : Qt::DescendingOrder);
    vtPasswords->verticalScrollBar()->setValue(scroll);
}

void PasswordPage::wipeEntryFields() {
    // ePasswordEntry is overwritten with random filler, and the two text boxes with zeros, before
    // any new content is set.
    WipeLineEdit(ePasswordEntry, WipeFill::Random);
    wipePlain(eMemo);
    wipePlain(eComment);
}

void PasswordPage::showValue() {
    const app::ValueView v = model_->valueView();
    // Wiping first means a value from the previously focused entry never remains in a hidden
    // widget.
    wipeEntryFields();
    lPassword->setText(v.entry ? v.label : text(txt::shared::PasswordLabel));
    eComment->setPlainText(v.comment);
    // The name, type and category are looked up by the focused entry's id, and only when the view
    // reports an entry. Otherwise they are left empty.
    const app::PasswordEntry* e = v.entry ? model_->entry(model_->focusedEntry()) : nullptr;
    lEntryName->setText(e ? e->name : QString());
    lEntryType->setText(e ? model_->entryText(*e, 1) : QString());
    const app::PasswordCategory* c = e ? model_->categoryOf(e->id) : nullptr;
    lEntryCategory->setText(c ? model_->categoryText(*c) : QString());
    eHiddenPswd->setText(v.masked);
    eHiddenPswd->setVisible(!v.shown);
    // The real value reaches the widgets only while it is revealed.
    ePasswordEntry->setVisible(v.shown && !v.note);
    eMemo->setVisible(v.shown && v.note);
    // The label's buddy follows the visible widget: eHiddenPswd when masked, eMemo for a revealed
    // note, and ePasswordEntry for a revealed value.
    lPassword->setBuddy(!v.shown ? static_cast<QWidget*>(eHiddenPswd) : v.note ? static_cast<QWidget*>(eMemo) : ePasswordEntry);
    if (v.shown) {
        if (v.note) eMemo->setPlainText(v.value);
        else ePasswordEntry->setText(v.value);
    }
}

void PasswordPage::showActions() {
    // Each flag in the state enables one action. set skips actions that were not supplied.
    const app::PasswordPageState s = model_->state();
    auto set = [](QAction* a, bool on) {
        if (a) a->setEnabled(on);
    };
    aOpenPswdList_->setText(text(s.openCaption));
    aSavePswdList_->setText(text(s.saveCaption));
    set(aOpenPswdList_, s.aOpenPswdList);
    set(aSavePswdList_, s.aSavePswdList);
    set(a_.aSavePasswords, s.aSavePasswords);
    set(a_.aClosePasswords, s.aClosePasswords);
    set(a_.aHidePassword, s.aHidePassword);
    set(a_.aAddPassword, s.aAddPassword);
    set(a_.aEditPassword, s.aEditPassword);
    set(a_.aDelPassword, s.aDelPassword);
    set(a_.aChangeListPswd, s.aChangeListPswd);
    set(a_.aCopyPswd, s.aCopyPswd);
    set(a_.aOpenPasswords, s.aOpenPasswords);
    set(a_.aOpenLast, s.aOpenLast);
    set(a_.aNewPasswords, s.aNewPasswords);
    btnSelectPasswords->setEnabled(s.btnSelectPasswords);
    // The show/hide caption names the opposite of the current view: Hide while the value is
    // revealed, Show while it is masked.
    if (a_.aHidePassword)
        a_.aHidePassword->setText(text(model_->valueView().shown ? txt::passwords::HidePassword
                                                                 : txt::passwords::ShowPassword));
}

std::optional<QString> PasswordPage::chooseListFile() {
    // Gives nullopt when there is no prompter or when the file dialog is cancelled.
    if (!prompter_) return std::nullopt;
    app::FileRequest r;
    r.filter = text(txt::passwords::ListFilter);
    r.filterIndex = 0;
    const app::FileAnswer a = prompter_->openFile(r);
    if (!a.ok) return std::nullopt;
    return a.file();
}

void PasswordPage::restoreSort(int column, int direction) {
    // Redisplays at once, so the tree and the header indicator show the new order.
    model_->setSort(column, direction);
    showModel();
}

void PasswordPage::selectFirstList() { model_->selectFirst(); }

bool PasswordPage::mayCloseWindow() { return model_->ConfirmWindowClose(); }

bool PasswordPage::closeListForQuit() { return model_->ClosePasswordList(); }

PasswordPage::Kept PasswordPage::release() {
    // Reads the sort and current index before Release and returns them. The page is then
    // redisplayed from the model as it stands after Release.
    const Kept kept{model_->sortColumn(), model_->sortDirection(), model_->currentIndex()};
    model_->Release();
    showModel();
    return kept;
}

void PasswordPage::chooseAndOpen() {
    // The help topic is announced before the file dialog, even if the dialog is then cancelled.
    emit contextHelpWanted(app::help_page::Passwords);
    const std::optional<QString> file = chooseListFile();
    if (!file) return;
    // A list still open is closed first (it may ask to save; Cancel keeps it).
    if (model_->isOpen() && !model_->ClosePasswordList()) return;
    model_->setComboText(*file);
    emit pageWanted();
    model_->OpenPasswordList(nullptr);
}

void PasswordPage::aOpenLastExecute() {
    emit contextHelpWanted(app::help_page::Passwords);
    emit pageWanted();
    model_->aOpenLastExecute();
}

void PasswordPage::aNewPasswordsExecute() {
    emit pageWanted();
    model_->aNewPasswordsExecute();
}

// Ignored while a list is open. Otherwise the chosen file only goes into the combo's text and is
// not opened.
void PasswordPage::btnSelectPasswordsClick() {
    if (model_->isOpen()) return;
    if (const std::optional<QString> file = chooseListFile()) model_->setComboText(*file);
}

const std::vector<CaptionEntry>& PasswordPage::captions() {
    using namespace txt;
    // Maps text ids to object names. The Column entries caption the tree's header sections 0 to 3.
    // The table is built once and shared.
    static const std::vector<CaptionEntry> table = {
        {shared::Select, "btnSelectPasswords"},
        {shared::PasswordLabel, "lPassword"},
        {passwords::PasswordListLabel, "Label1"},
        {passwords::EntryNameLabel, "Label11"},
        {passwords::EntryTypeLabel, "Label12"},
        {passwords::CategoryLabel, "Label13"},
        {passwords::CommentLabel, "Label15"},
        {shared::NameColumn, "vtPasswords", CaptionProperty::Column, 0},
        {shared::TypeColumn, "vtPasswords", CaptionProperty::Column, 1},
        {shared::CreatedColumn, "vtPasswords", CaptionProperty::Column, 2},
        {shared::ChangedColumn, "vtPasswords", CaptionProperty::Column, 3},
    };
    return table;
}

}  // namespace sablewarden::ui
