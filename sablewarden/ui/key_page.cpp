/*
 * Builds the key page: the certificate tree at the top and, below it, a page box with three
 * sub-pages. The first sub-page offers four clickable task panels, the second runs one task from a
 * certificate copy's path, and the third deletes the current certificate once a confirm word is
 * typed. The tree is rebuilt from the certificate store's entries whenever the index or the
 * language changes. Each row keeps the entry's 16-byte GUID and numeric sort values. A task panel
 * or window action sets task_ and switches sub-pages, and btnCreateClick then runs the store
 * method that task_ selects. A deletion finds the store entry by the row's GUID.
 */
#include "ui/key_page.h"

#include <QAction>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstring>

#include "app/certificate_service.h"
#include "app/certificate_store.h"
#include "app/prompter.h"
#include "app/text_service.h"
#include "app/texts/keys.h"
#include "app/texts/shared.h"
#include "ui/page_parts.h"
#include "ui/product_pictures.h"
#include "uikit/gradient_panel.h"
#include "uikit/page_box.h"
#include "uikit/shape_panel.h"

namespace sablewarden::ui {

namespace {

// kGuidRole holds the entry's GUID on column 0. kSortRole holds a double on columns 1 and 2, which
// the sort below compares.
constexpr int kGuidRole = Qt::UserRole;
constexpr int kSortRole = Qt::UserRole + 1;

// A tree row that sorts its kind and date columns by value.
class CertificateItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    // Column 0 compares the displayed names. Columns 1 and 2 compare kSortRole, so kinds sort by
    // their flag bits as a number and dates sort by the stored day value rather than by their
    // text. An item without a tree sorts by column 0.
    bool operator<(const QTreeWidgetItem& other) const override {
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        if (column == 0) return text(0) < other.text(0);  // ordinal, case-sensitive
        return data(column, kSortRole).toDouble() < other.data(column, kSortRole).toDouble();
    }
};

// Subtracting 25569 and multiplying by 86,400,000 ms per day turns the day number into
// milliseconds since 1970-01-01 UTC. For example, 25569.5 gives 43,200,000 ms, which is noon on
// that day. The UTC date and time fields are then rebuilt as local time, so no zone offset shifts
// the shown hour.
QDateTime fromDateTimeValue(double value) {
    const qint64 ms = qint64((value - 25569.0) * 86400000.0);
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    return QDateTime(utc.date(), utc.time());  // the wall time it was stored as
}

// Naming a widget while creating it matters because captions() finds widgets by these object
// names.
template <class W>
W* named(W* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// The texts of the task page, in the order of app::KeyTask: the certificate again, the key
// file again, a second key file.
struct TaskLook {
    int button, headline, explanation;
};
// showTaskTexts indexes this array with static_cast<size_t>(task_), so the order must follow
// app::KeyTask: 0 certificate again, 1 key file again, 2 second key file.
constexpr TaskLook kTaskLooks[3] = {
    {txt::keys::RestoreButton, txt::keys::CertificateAgainHeadline, txt::keys::CertificateAgainHint},
    {txt::keys::CreateButton, txt::keys::KeyFileAgainHeadline, txt::keys::KeyFileAgainHint},
    {txt::keys::CreateButton, txt::keys::SecondKeyFileHeadline, txt::keys::SecondKeyFileHint},
};

// The panel fills its background with the page colour.
uikit::TPagePanel* subPage(uikit::TPageBox* box, const char* name) {
    auto* p = new uikit::TPagePanel(box);
    p->setObjectName(QString::fromLatin1(name));
    p->setAutoFillBackground(true);
    QPalette pal = p->palette();
    pal.setColor(QPalette::Window, page_parts::pageColor());
    p->setPalette(pal);
    return p;
}

}  // namespace

KeyPage::KeyPage(app::CertificateService& certificates, app::Prompter* prompter, const app::TextService& texts,
                 KeyPageActions actions, QWidget* parent)
    : QWidget(parent),
      certificates_(certificates),
      prompter_(prompter),
      texts_(texts),
      programFolder_(actions.programFolder) {
    setObjectName(QStringLiteral("KeyPage"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(8, 8, 8, 8);
    v->setSpacing(8);

    // the certificate index
    auto* list = page_parts::section(this, "ppCertificates", false);
    vtCertificates_ = named(new QTreeWidget(list), "vtCertificates");
    vtCertificates_->setColumnCount(3);
    // The header texts start empty. The captions table sets columns 0 to 2 by language.
    vtCertificates_->setHeaderLabels({QString(), QString(), QString()});
    vtCertificates_->setRootIsDecorated(false);
    vtCertificates_->header()->setStretchLastSection(true);
    vtCertificates_->setMinimumHeight(120);
    // The tree starts sorted by name, ascending. fillCertificateTree re-sorts by whatever column
    // and order the header shows at that point.
    vtCertificates_->setSortingEnabled(true);
    vtCertificates_->sortByColumn(0, Qt::AscendingOrder);
    vtCertificates_->setSelectionBehavior(QAbstractItemView::SelectRows);
    page_parts::addWide(page_parts::grid(list), 0, vtCertificates_);
    v->addWidget(list, 1);

    PageBox4_ = named(new uikit::TPageBox(this), "PageBox4");
    v->addWidget(PageBox4_, 1);

    // the task choice: four panels that start a task when clicked
    ppCertMain_ = subPage(PageBox4_, "ppCertMain");
    auto* mv = new QVBoxLayout(ppCertMain_);
    mv->setContentsMargins(0, 0, 0, 0);
    auto* choices = page_parts::section(ppCertMain_, "ShapePanel3", false);
    int choiceRow = 0;
    // One row per task panel: its object name (used by captions()), its picture and the member
    // function a click runs. These are the same functions the window's actions run.
    const struct {
        const char* name;
        const char* pictureName;
        uint32_t picture;
        void (KeyPage::*run)();
    } tasks[] = {
        {"pKeyDuplicate", "iKeyDuplicate", pictures::kSecondKeyFile, &KeyPage::aKeyDuplicateExecute},
        {"pKeyRepair", "iKeyRepair", pictures::kKeyFileAgain, &KeyPage::aKeyRepairExecute},
        {"pCertRepair", "iCertRepair", pictures::kCertificateAgain, &KeyPage::aCertRepairExecute},
        {"pCertDelete", "iCertDelete", pictures::kDeleteCertificate, &KeyPage::aCertDeleteExecute},
    };
    for (const auto& t : tasks) {
        auto* p = new uikit::TGradientPanel(choices);
        p->setObjectName(QString::fromLatin1(t.name));
        p->setColor(QColor(0xDD, 0xE6, 0xF4));
        p->setHotTrack(true);
        // the task's picture at the panel's left, its caption beside it
        // (drawn smaller, so the four panels keep their height)
        constexpr int side = 24;
        auto* picture = named(new QLabel(p), t.pictureName);
        picture->setPixmap(pictures::ProductPicture(programFolder_, t.picture));
        picture->setScaledContents(true);
        picture->setFixedSize(side, side);
        auto* pl = new QHBoxLayout(p);
        pl->setContentsMargins(6, 3, 6, 3);
        pl->addWidget(picture, 0, Qt::AlignVCenter);
        pl->addStretch(1);
        // The indent is 6 px margin, plus the 24 px picture, plus an 8 px gap, which is 38 px, so
        // the caption starts right of the picture. The minimum height is the larger of font height
        // plus 14 and 30. For example, a 16 px font gives 30.
        p->setIndent(6 + side + 8);
        p->setMinimumHeight(std::max(QFontMetrics(p->font()).height() + 14, side + 6));
        p->setCursor(Qt::PointingHandCursor);
        // The member pointer is copied into a local so the lambda captures it by value. tasks is a
        // local array that is gone once the constructor returns.
        const auto run = t.run;
        connect(p, &uikit::TGradientPanel::clicked, this, [this, run] { (this->*run)(); });
        choiceRow = page_parts::addWide(page_parts::grid(choices), choiceRow, p);
    }
    mv->addWidget(choices);
    mv->addStretch(1);

    // one task: its headline and explanation, the certificate copy, run and back
    ppCreate_ = subPage(PageBox4_, "ppCreate");
    auto* crv = new QVBoxLayout(ppCreate_);
    crv->setContentsMargins(0, 0, 0, 0);
    auto* frame = page_parts::section(ppCreate_, "pCreatePanelFrame", false);
    QGridLayout* g = page_parts::grid(frame);
    lCreate_ = named(new QLabel(frame), "lCreate");
    QFont bold = lCreate_->font();
    bold.setBold(true);
    lCreate_->setFont(bold);
    pCreatePanel_ = named(new QLabel(frame), "pCreatePanel");
    pCreatePanel_->setWordWrap(true);
    eMainCertPath_ = named(new QLineEdit(frame), "eMainCertPath");
    eMainCertPath_->setMinimumWidth(200);
    Label17_ = page_parts::fieldLabel(frame, "Label17", eMainCertPath_);
    btnSelectCert_ = named(new QPushButton(frame), "btnSelectCert");
    // the caption table's location label: the task asks for the target in its dialog
    page_parts::spareLabel(frame, "Label50");
    btnCreate_ = named(new QPushButton(frame), "btnCreate");
    btnBack1_ = named(new QPushButton(frame), "btnBack1");
    // the task's picture beside its headline
    iCreate_ = named(new QLabel(frame), "iCreate");
    iCreate_->setFixedSize(32, 32);
    auto* headline = new QHBoxLayout;
    headline->addWidget(iCreate_);
    headline->addWidget(lCreate_, 1);
    // Grid rows: 0 holds the picture and headline, 1 the explanation, 2 the label, path field and
    // Select button, and 3 the run and back buttons.
    g->addLayout(headline, 0, 0, 1, 3);
    g->addWidget(pCreatePanel_, 1, 0, 1, 3);
    g->addWidget(Label17_, 2, 0);
    g->addWidget(eMainCertPath_, 2, 1);
    g->addWidget(btnSelectCert_, 2, 2);
    auto* run = new QHBoxLayout;
    run->addWidget(btnCreate_);
    run->addWidget(btnBack1_);
    run->addStretch(1);
    g->addLayout(run, 3, 0, 1, 3);
    crv->addWidget(frame);
    crv->addStretch(1);

    // deleting: the warning with the word to type, the word, delete and back
    ppCertDelete_ = subPage(PageBox4_, "ppCertDelete");
    auto* dv = new QVBoxLayout(ppCertDelete_);
    dv->setContentsMargins(0, 0, 0, 0);
    auto* del = page_parts::section(ppCertDelete_, "pCertDeleteFrame", false);
    pCertDeletePanel_ = named(new uikit::TGradientPanel(del), "pCertDeletePanel");
    pCertDeletePanel_->setMultiLine(true);
    pCertDeletePanel_->setWordWrap(true);
    pCertDeletePanel_->setColor(page_parts::pageColor());
    // The warning panel's minimum height is two text lines plus 12 px.
    pCertDeletePanel_->setMinimumHeight(2 * QFontMetrics(font()).height() + 12);
    eCertDelete_ = named(new QLineEdit(del), "eCertDelete");
    eCertDelete_->setMaximumWidth(240);
    btnCertDelete_ = named(new QPushButton(del), "btnCertDelete");
    btnBack2_ = named(new QPushButton(del), "btnBack2");
    QGridLayout* dg = page_parts::grid(del);
    dg->addWidget(pCertDeletePanel_, 0, 0, 1, 3);
    dg->addWidget(eCertDelete_, 1, 0, 1, 2, Qt::AlignLeft);
    auto* dh = new QHBoxLayout;
    dh->addWidget(btnCertDelete_);
    dh->addWidget(btnBack2_);
    dh->addStretch(1);
    dg->addLayout(dh, 2, 0, 1, 3);
    dv->addWidget(del);
    dv->addStretch(1);
    // The page always opens on the task choice.
    PageBox4_->setActivePage(ppCertMain_);

    connect(eMainCertPath_, &QLineEdit::textChanged, this, &KeyPage::updateCreate);
    page_parts::absolutePathOnExit(eMainCertPath_);
    // setText inside this handler emits textChanged again. On that second pass the text is already
    // upper case, so no further setText happens. The cursor position is restored because setText
    // moves the cursor to the end.
    connect(eCertDelete_, &QLineEdit::textChanged, this, [this] {
        // the confirm word is typed in capitals
        const QString upper = eCertDelete_->text().toUpper();
        if (upper != eCertDelete_->text()) {
            const int pos = eCertDelete_->cursorPosition();
            eCertDelete_->setText(upper);
            eCertDelete_->setCursorPosition(pos);
        }
        updateDelete();
    });
    // A new current row clears the typed word, so the word must be typed again for each
    // certificate before it can be deleted.
    connect(vtCertificates_, &QTreeWidget::currentItemChanged, this, [this] {
        eCertDelete_->clear();
        updateDelete();
    });
    connect(btnCreate_, &QPushButton::clicked, this, &KeyPage::btnCreateClick);
    connect(btnCertDelete_, &QPushButton::clicked, this, &KeyPage::btnCertDeleteClick);
    connect(btnSelectCert_, &QPushButton::clicked, this, &KeyPage::btnSelectCertClick);
    connect(btnBack1_, &QPushButton::clicked, this, &KeyPage::showTaskChoice);
    connect(btnBack2_, &QPushButton::clicked, this, &KeyPage::showTaskChoice);
    // KeepCaptions runs after every widget named in captions() exists.
    KeepCaptions(this, captions(), texts_);
    // another language: the certificates' kinds and dates, the deletion warning, the open
    // task's texts
    connect(&texts_, &app::TextService::languageChanged, this, &KeyPage::showTexts);
    // the index as the certificates change it
    connect(&certificates_, &app::CertificateService::indexChanged, this, &KeyPage::fillCertificateTree);
    // the window's actions of the tasks
    for (const auto& [action, run] : {std::pair{actions.keyDuplicate, &KeyPage::aKeyDuplicateExecute},
                                      std::pair{actions.keyRepair, &KeyPage::aKeyRepairExecute},
                                      std::pair{actions.certRepair, &KeyPage::aCertRepairExecute},
                                      std::pair{actions.certDelete, &KeyPage::aCertDeleteExecute}})
        if (action) connect(action, &QAction::triggered, this, run);
    // These calls need every widget built above. Because the path field and confirm word start
    // empty, both buttons start disabled.
    updateCreate();
    updateDelete();
    showTexts();
    if (parent) page_parts::fillHost(parent, this);
}

// The "%s" in the warning becomes the confirm word, so the warning names the exact word to type.
// The tree is refilled because its kind and date texts depend on the language. updateDelete runs
// last because a typed word may no longer match the new language's word.
void KeyPage::showTexts() {
    QString warning = texts_.text(txt::keys::DeleteWarning);
    warning.replace(QStringLiteral("%s"), texts_.text(txt::keys::DeleteConfirmWord));
    pCertDeletePanel_->setCaption(warning);
    fillCertificateTree();
    if (PageBox4_->ActivePage() == ppCreate_) showTaskTexts();
    updateDelete();
}

// Without a store the tree is left empty. Kind text is portable or normal, with the password
// prefix word put in front when cfKeyPassword is set. A certificate created today at 9:05 shows
// the Today word followed by ", 9:05". Any other day shows the locale's short date and then the
// time.
void KeyPage::fillCertificateTree() {
    vtCertificates_->clear();
    app::CertificateStore* store = certificates_.store();
    if (!store) return;
    const QDate today = QDate::currentDate();
    const QLocale locale = texts_.locale();  // dates in the program's language
    for (const app::TCertificateEntry& e : store->entries()) {
        auto* item = new CertificateItem(vtCertificates_);
        item->setText(0, QString::fromStdString(e.name));
        QString kind = (e.flags & app::cfPortable) ? texts_.text(txt::keys::KindPortable) : texts_.text(txt::keys::KindNormal);
        if (e.flags & app::cfKeyPassword) kind = texts_.text(txt::keys::KindPasswordPrefix) + u' ' + kind;
        item->setText(1, kind);
        item->setData(1, kSortRole, double(e.flags));
        const QDateTime created = fromDateTimeValue(e.created);
        item->setText(2, created.date() == today
                             ? texts_.text(txt::shared::Today) + locale.toString(created.time(), QStringLiteral(", h:mm"))
                             : locale.toString(created.date(), QLocale::ShortFormat) +
                                   locale.toString(created.time(), QStringLiteral(", h:mm")));
        item->setData(2, kSortRole, e.created);
        item->setData(0, kGuidRole, QByteArray(reinterpret_cast<const char*>(e.guid.data()), 16));
    }
    // sortColumn() is -1 when no column is sorted, so column 0 is used instead.
    vtCertificates_->sortItems(vtCertificates_->sortColumn() < 0 ? 0 : vtCertificates_->sortColumn(),
                               vtCertificates_->header()->sortIndicatorOrder());
}

void KeyPage::showTaskChoice() { PageBox4_->setActivePage(ppCertMain_); }

void KeyPage::showTaskTexts() {
    const TaskLook& look = kTaskLooks[static_cast<size_t>(task_)];
    btnCreate_->setText(texts_.text(look.button));
    lCreate_->setText(texts_.text(look.headline));
    pCreatePanel_->setText(texts_.text(look.explanation));
}

// Clearing the path emits textChanged, which disables btnCreate until a copy is given. Making it
// the default button lets Enter run the task.
void KeyPage::chooseTask(app::KeyTask task) {
    task_ = task;
    // the pictures of the tasks in their order: certificate again, key file again, second key file
    iCreate_->setPixmap(pictures::ProductPicture(programFolder_, pictures::kCertificateAgain + uint32_t(task)));
    eMainCertPath_->clear();
    showTaskTexts();
    btnCreate_->setProperty("mode", static_cast<int>(task));
    btnCreate_->setDefault(true);
    PageBox4_->setActivePage(ppCreate_);
}

// Clearing the word keeps the delete button disabled until the confirm word is typed.
void KeyPage::aCertDeleteExecute() {
    eCertDelete_->clear();
    btnCertDelete_->setDefault(true);
    PageBox4_->setActivePage(ppCertDelete_);
}

void KeyPage::updateCreate() { btnCreate_->setEnabled(!eMainCertPath_->text().isEmpty()); }

// The button is enabled only when a row is current and the typed text equals the confirm word
// exactly.
void KeyPage::updateDelete() {
    btnCertDelete_->setEnabled(vtCertificates_->currentItem() &&
                               eCertDelete_->text() == texts_.text(txt::keys::DeleteConfirmWord));
}

// With no prompter nothing can be chosen. A chosen file goes into the field, and its textChanged
// enables btnCreate.
void KeyPage::btnSelectCertClick() {
    if (!prompter_) return;
    app::FileRequest r;
    r.title = texts_.text(txt::keys::SelectCertificateTitle);
    r.filter = texts_.text(txt::keys::CertificateFilter);
    const app::FileAnswer a = prompter_->openFile(r);
    if (a.ok) eMainCertPath_->setText(a.file());
}

// openStore is used here, whereas the other methods use store(). If it returns null, no task runs,
// but the field is still cleared and the tree refilled.
void KeyPage::btnCreateClick() {
    app::CertificateStore* store = certificates_.openStore();
    const QString path = eMainCertPath_->text();
    if (store) {
        switch (task_) {
            case app::KeyTask::CertificateAgain: store->RepairCertificate(path); break;
            case app::KeyTask::KeyFileAgain: store->RepairKey(path); break;
            case app::KeyTask::SecondKeyFile: store->DuplicateKey(path); break;
        }
    }
    eMainCertPath_->clear();
    fillCertificateTree();
}

// The row order follows the tree's sorting rather than the store's order, so the entry is found by
// its GUID. A GUID that is not 16 bytes long, or that no entry has, deletes nothing. With no
// current row, the index is only saved.
void KeyPage::btnCertDeleteClick() {
    eCertDelete_->clear();
    app::CertificateStore* store = certificates_.store();
    if (!store) return;
    if (QTreeWidgetItem* item = vtCertificates_->currentItem()) {
        const QByteArray guid = item->data(0, kGuidRole).toByteArray();
        const auto& entries = store->entries();
        for (size_t i = 0; i < entries.size(); ++i) {
            if (guid.size() == 16 && std::memcmp(entries[i].guid.data(), guid.constData(), 16) == 0) {
                store->DeleteCertificate(i);
                break;
            }
        }
    } else {
        store->SaveIndex();
    }
    fillCertificateTree();
}

// The table is built once. Each object name must match a name set in the constructor, and the
// Column entries fill the tree's header texts by column index.
const std::vector<CaptionEntry>& KeyPage::captions() {
    using namespace txt;
    static const std::vector<CaptionEntry> table = {
        {shared::Select, "btnSelectCert"},
        {shared::Back, "btnBack1"},
        {shared::Back, "btnBack2"},
        {keys::DeleteButton, "btnCertDelete"},
        {keys::CertificateLabel, "Label17"},
        {keys::LocationLabel, "Label50"},
        {shared::NameColumn, "vtCertificates", CaptionProperty::Column, 0},
        {shared::TypeColumn, "vtCertificates", CaptionProperty::Column, 1},
        {shared::CreatedColumn, "vtCertificates", CaptionProperty::Column, 2},
        {keys::TaskDuplicateKeyFile, "pKeyDuplicate"},
        {keys::TaskRestoreKeyFile, "pKeyRepair"},
        {keys::TaskRestoreCertificate, "pCertRepair"},
        {keys::TaskDeleteCertificate, "pCertDelete"},
    };
    return table;
}

}  // namespace sablewarden::ui
