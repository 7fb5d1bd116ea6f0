/*
 * Builds the drives page and drives it from DrivesModel. DrivesPageView only creates the widgets.
 * DrivesPage sets them up, connects them to the model, the mount and auto-mount services and the
 * page's actions, and mirrors the model's rows into the six-column list. refresh rebuilds the list
 * and sets updating_ while doing so, which keeps the checkbox handler from treating its own writes
 * as user input. vtDrivesFocusChanged then retitles the mount action as Mount or Unmount and sets
 * its data, which aDriveExecute reads to decide which to do. The properties, delete and auto-mount
 * dialogs are created only when first needed.
 */
#include "ui/drives_page.h"

#include <QAction>
#include <QAbstractItemModel>
#include <QApplication>
#include <QPointer>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QBoxLayout>
#include <QGridLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>

#include "app/auto_mount_service.h"
#include "app/certificate_service.h"
#include "app/image_history.h"
#include "app/mount_service.h"
#include "app/settings_service.h"
#include "app/texts/drives.h"
#include "app/texts/frame.h"
#include "app/texts/shared.h"
#include "common/helpers.h"
#include "platform/drives.h"
#include "platform/shell_opener.h"
#include "ui/drive_dialogs.h"
#include "ui/mount_list_dialog.h"
#include "ui/page_parts.h"
#include "uikit/gradient_panel.h"
#include "uikit/shape_panel.h"

namespace sablewarden::ui {

namespace fs = std::filesystem;

namespace {

// Each row keeps its drive letter, as an int, in column 0 under kLetterRole. The icon index sits
// under kIconRole, and column 1 holds -1 there for a writable drive.
constexpr int kLetterRole = Qt::UserRole;
constexpr int kIconRole = Qt::UserRole + 1;

// Icon indices other than CD-ROM, network and portable fall back to the hard-disk icon.
QIcon driveIcon(int icon) {
    QStyle* s = QApplication::style();
    switch (icon) {
        case app::kIconCdRom: return s->standardIcon(QStyle::SP_DriveCDIcon);
        case app::kIconNetwork: return s->standardIcon(QStyle::SP_DriveNetIcon);
        case app::kIconPortable: return s->standardIcon(QStyle::SP_DriveFDIcon);
        default: return s->standardIcon(QStyle::SP_DriveHDIcon);
    }
}

QString sizeText(int64_t n, const QLocale& locale) {
    return QString::fromStdString(common::SizeText(n, locale.decimalPoint().at(0).toLatin1()));
}

}  // namespace

DrivesPageView::DrivesPageView(const DrivesPageActions& actions, uikit::TPageBox* box) : uikit::TPagePanel(box) {
    namespace pp = page_parts;
    setObjectName(QStringLiteral("pAdminDrives"));
    pp::paintAsPage(this);
    GradientPanel5 = pp::heading(this, "GradientPanel5");
    QVBoxLayout* body = pp::scrollingBody(this, GradientPanel5);

    // the drive list
    ppDrivesList = pp::section(this, "ppDrivesList", false);
    vtDrives = new QTreeWidget(ppDrivesList);
    vtDrives->setObjectName(QStringLiteral("vtDrives"));
    vtDrives->setColumnCount(6);
    // The six headers start empty. The caption table at the end of this file fills columns 0 and 2
    // to 5, and column 1, the read-only icon, has no caption.
    vtDrives->setHeaderLabels(QStringList(6, QString()));
    vtDrives->setMinimumHeight(120);
    pp::addWide(pp::grid(ppDrivesList), 0, vtDrives);
    body->addWidget(ppDrivesList, 1);

    // the image to mount: the history field with the history's drop-down and the select
    // button beside it, the CD-ROM box below, then the mount button
    spImage2 = pp::section(this, "spImage2", true);
    cbImage = new QComboBox(spImage2);
    cbImage->setObjectName(QStringLiteral("cbImage"));
    cbImage->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    cbImage->setMinimumContentsLength(20);
    cbImage->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    btnMountList = new QToolButton(spImage2);
    btnMountList->setObjectName(QStringLiteral("btnMountList"));
    btnSelect = new QPushButton(spImage2);
    btnSelect->setObjectName(QStringLiteral("btnSelect"));
    cbCDROM = new QCheckBox(spImage2);
    cbCDROM->setObjectName(QStringLiteral("cbCDROM"));
    btnMount = new QToolButton(spImage2);
    btnMount->setObjectName(QStringLiteral("btnMount"));
    auto* g = pp::grid(spImage2);
    auto* imageRow = new QHBoxLayout;
    imageRow->setSpacing(4);
    imageRow->addWidget(cbImage, 1);
    imageRow->addWidget(btnMountList);
    imageRow->addWidget(btnSelect);
    g->addLayout(imageRow, 0, 0, 1, 3);
    g->addWidget(cbCDROM, 1, 0, 1, 3);
    g->addWidget(btnMount, 2, 0, 1, 3, Qt::AlignLeft);
    body->addWidget(spImage2);

    // the page's actions, three to a row so that long texts still fit
    auto* row = new QGridLayout;
    int i = 0;
    // Buttons fill a grid three per row, at row i/3 and column i%3. For example, adminAutoDrives
    // at index 4 lands at row 1, column 1.
    const std::pair<QAction*, const char*> buttons[] = {{actions.driveMount, "tb_aDriveMount"},
                                                        {actions.selectImage, "tb_aSelectImage"},
                                                        {actions.properties, "tb_aProperties"},
                                                        {actions.unmountAll, "tb_aUnmountAll"},
                                                        {actions.adminAutoDrives, "tb_aAdminAutoDrives"},
                                                        {actions.openDrive, "tb_aOpenDrive"}};
    for (const auto& [a, name] : buttons) {
        QToolButton* b = pp::actionButton(a, name, this);
        row->addWidget(b, i / 3, i % 3);
        // the open button is there only while a mounted drive is focused
        if (a && a == actions.openDrive) {
            b->setVisible(a->isVisible());
            connect(a, &QAction::visibleChanged, b, [a, b] { b->setVisible(a->isVisible()); });
        }
        ++i;
    }
    // The empty fourth column takes the spare width, which keeps the buttons packed to the left.
    row->setColumnStretch(3, 1);
    body->addLayout(row);
}

DrivesPage::DrivesPage(AppContext& ctx, const app::Services& services, DrivesPageView& view, DrivesPageActions actions,
                       Menus menus, QObject* parent)
    : QObject(parent), ctx_(ctx), services_(services), model_(*services.drives), view_(view), actions_(actions),
      menus_(menus) {
    setObjectName(QStringLiteral("DrivesPage"));
    QTreeWidget* t = view_.vtDrives;
    t->setColumnCount(6);
    t->setRootIsDecorated(false);
    t->setSortingEnabled(false);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    // Drops arrive on the viewport, and eventFilter handles them there.
    t->setAcceptDrops(true);
    t->viewport()->setAcceptDrops(true);
    t->viewport()->installEventFilter(this);
    t->header()->setStretchLastSection(false);
    // Only the image column stretches. fitColumns sizes the others.
    t->header()->setSectionResizeMode(2, QHeaderView::Stretch);
    fitColumns();
    // a caption in another language may be wider than the column's own width
    connect(t->model(), &QAbstractItemModel::headerDataChanged, this, [this] { fitColumns(); });
    // updating_ ignores the check-state writes fillItem makes during refresh, and only column 0
    // has a checkbox. A state that already matches the model is a no-op. When setChecked refuses,
    // refresh puts the box back to the model's value.
    connect(t, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (updating_ || column != 0) return;
        const char l = char(item->data(0, kLetterRole).toInt());
        const bool want = item->checkState(0) == Qt::Checked;
        const app::DriveRow* row = model_.row(l);
        if (row && row->checked == want) return;
        if (!model_.setChecked(l, want)) refresh();  // not allowed: the box goes back
    });
    connect(t, &QTreeWidget::currentItemChanged, this, [this] { vtDrivesFocusChanged(); });
    // A double click opens the folder only for a mounted drive. Double-clicking an unmounted row
    // does nothing.
    connect(t, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        const char l = char(item->data(0, kLetterRole).toInt());
        const app::DriveRow* row = model_.row(l);
        if (row && row->record.mounted()) openDriveFolder(l);
    });

    QComboBox* image = view_.cbImage;
    image->setEditable(true);
    image->setMaxVisibleItems(8);
    // Typing does not add entries to the list. Its items always come from the model's history in
    // refresh.
    image->setInsertPolicy(QComboBox::NoInsert);
    connect(image, &QComboBox::currentTextChanged, this, [this] { cbImageListChange(); });
    // When the user finishes editing the field, the typed path is added to the model's history.
    if (QLineEdit* e = image->lineEdit()) connect(e, &QLineEdit::editingFinished, this, [this] { cbImageListExit(); });
    // the drive list learns the CD-ROM box as the user sets it
    connect(view_.cbCDROM, &QCheckBox::toggled, this, [this](bool on) { model_.setPageChoice(focusedLetter(), on); });

    // the mount button and the history's drop-down button beside the history field
    view_.btnMount->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // As the button's default action, the mount action's text and icon, set in
    // vtDrivesFocusChanged, show on this button.
    if (actions_.drive) view_.btnMount->setDefaultAction(actions_.drive);
    view_.btnMountList->setArrowType(Qt::DownArrow);
    view_.btnMountList->setCheckable(true);
    connect(view_.btnMountList, &QToolButton::pressed, this, [this] { btnMountListClick(); });
    pmImageList_ = new QMenu(view_.vtDrives);
    pmImageList_->setObjectName(QStringLiteral("pmImageList"));
    // After the history menu pops up, this 250 ms timer blocks reopening. btnMountListClick
    // returns while the timer is active, and the timeout unchecks the button and stops the timer.
    visibleTimer_ = new QTimer(this);
    visibleTimer_->setObjectName(QStringLiteral("VisibleTimer"));
    visibleTimer_->setInterval(250);
    connect(visibleTimer_, &QTimer::timeout, this, [this] {
        view_.btnMountList->setChecked(false);
        visibleTimer_->stop();
    });
    // the free space of the mounted drives follows what is written to them while the
    // page is shown
    spaceTimer_ = new QTimer(this);
    spaceTimer_->setObjectName(QStringLiteral("SpaceTimer"));
    spaceTimer_->setInterval(2000);
    // Every 2 seconds the model refreshes free space, but only while the list is visible.
    connect(spaceTimer_, &QTimer::timeout, this, [this] {
        if (view_.vtDrives->isVisible()) model_.RefreshSpace();
    });
    spaceTimer_->start();
    // KeepCaptions applies the captions table to the view's widgets, by the object names listed
    // there.
    KeepCaptions(&view_, DrivesPageView::captions(), ctx_.texts);
    // the rows' texts ("automatic", the algorithms) and the mount action's caption
    connect(&ctx_.texts, &app::TextService::languageChanged, this, [this] {
        // refresh rewrites the row texts, and vtDrivesFocusChanged then rewrites the Mount or
        // Unmount caption.
        refresh();
        vtDrivesFocusChanged();
    });

    // what the drive list and the mount road report
    connect(&model_, &app::DrivesModel::changed, this, &DrivesPage::refresh);
    connect(services_.mounts, &app::MountService::mounted, this, &DrivesPage::showMounted);
    connect(services_.mounts, &app::MountService::imageChosen, this, &DrivesPage::setImageText);

    // the page's actions
    const auto run = [this](QAction* a, void (DrivesPage::*f)()) {
        if (a) connect(a, &QAction::triggered, this, f);
    };
    run(actions_.drive, &DrivesPage::aDriveExecute);
    run(actions_.driveMount, &DrivesPage::chooseAndMount);
    run(actions_.selectImage, &DrivesPage::aSelectImageExecute);
    run(actions_.insert, &DrivesPage::aInsertExecute);
    run(actions_.remove, &DrivesPage::aRemoveExecute);
    run(actions_.properties, &DrivesPage::aPropertiesExecute);
    run(actions_.openDrive, &DrivesPage::aOpenDriveExecute);
    run(actions_.adminAutoDrives, &DrivesPage::aAutoMountExecute);
    // Both auto-mount actions open the same dialog.
    run(actions_.autoMount, &DrivesPage::aAutoMountExecute);
    if (actions_.unmountAll)
        connect(actions_.unmountAll, &QAction::triggered, this, [this] { services_.mounts->UnmountAll(); });
    connect(view_.btnSelect, &QPushButton::clicked, this, &DrivesPage::aSelectImageExecute);
    refresh();
}

DrivesPage::~DrivesPage() = default;

// Columns are: 0 letter and checkbox, 1 read-only icon, 2 image path or the automatic text for an
// unmounted row, 3 total size, 4 free size, 5 algorithm. The letter role set here is how every
// other method finds a row's drive.
void DrivesPage::fillItem(QTreeWidgetItem* item, const app::DriveRow& row) {
    const app::TDriveRecord& r = row.record;
    item->setData(0, kLetterRole, int(r.Letter));
    item->setData(0, kIconRole, r.Icon);
    item->setText(0, QString(QChar(r.Letter)) + u':');
    item->setIcon(0, driveIcon(r.Icon));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, row.checked ? Qt::Checked : Qt::Unchecked);
    // read only: a CD-ROM drive, or a drive whose folder no writing driver could mount
    const bool readOnly = r.ReadOnly || row.folderReadOnly;
    item->setData(1, kIconRole, readOnly ? app::kIconReadOnly : -1);
    item->setIcon(1, readOnly ? QApplication::style()->standardIcon(QStyle::SP_FileDialogDetailedView) : QIcon());
    QString image = r.mounted() ? r.imagePath() : text(txt::shared::AutomaticLetter);
    const QString tip = row.folderReadOnly ? text(txt::drives::FolderReadOnly) : QString();
    // A folder mounted read-only gets a mark after its image path. The same explanation becomes
    // the tooltip on all six columns, and other rows get an empty tooltip.
    if (row.folderReadOnly) image += QStringLiteral(" (") + text(txt::drives::ReadOnlyMark) + u')';
    item->setText(2, image);
    for (int c = 0; c < 6; ++c) item->setToolTip(c, tip);
    const QLocale locale = ctx_.texts.locale();
    item->setText(3, sizeText(r.TotalBytes, locale));
    item->setText(4, sizeText(r.FreeBytes, locale));
    item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
    item->setTextAlignment(4, Qt::AlignRight | Qt::AlignVCenter);
    item->setText(5, app::AlgorithmText(r.Algorithm, r.mounted(), ctx_.texts.lookup()));
}

// Each listed column gets the largest of its minimum, the header's hint and, except for icon
// column 1, the rows' hint. For example, column 3 with minimum 100 and a 120-pixel header becomes
// 120. Column 2 is left out because it stretches. A width is set only when it differs from the
// current one.
void DrivesPage::fitColumns() {
    QTreeWidget* t = view_.vtDrives;
    QHeaderView* h = t->header();
    // the list's own widths, widened to what the caption and the rows need
    const std::pair<int, int> widths[] = {{0, 63}, {1, 18}, {3, 100}, {4, 100}, {5, 90}};
    for (const auto& [column, width] : widths) {
        int w = std::max(width, h->sectionSizeHint(column));
        if (column != 1) w = std::max(w, static_cast<QAbstractItemView*>(t)->sizeHintForColumn(column));
        if (t->columnWidth(column) != w) t->setColumnWidth(column, w);
    }
}

void DrivesPage::refresh() {
    updating_ = true;
    QTreeWidget* t = view_.vtDrives;
    const auto& rows = model_.rows();
    // The items are reused only when the count and the letter order match the model's. For
    // example, items A,C against rows A,B forces a rebuild. Refilling in place keeps the current
    // item and the selection.
    bool same = t->topLevelItemCount() == int(rows.size());
    for (int i = 0; same && i < int(rows.size()); ++i)
        same = char(t->topLevelItem(i)->data(0, kLetterRole).toInt()) == rows[size_t(i)].record.Letter;
    if (same) {
        for (int i = 0; i < int(rows.size()); ++i) fillItem(t->topLevelItem(i), rows[size_t(i)]);
    } else {
        // Clearing the list drops the current item, so the focused letter is saved first and
        // refocused afterwards if that row still exists.
        const char focused = focusedLetter();
        t->clear();
        for (const auto& row : rows) {
            auto* item = new QTreeWidgetItem(t);
            fillItem(item, row);
        }
        if (focused) focusLetter(focused);
    }
    // the history field's list
    QComboBox* box = view_.cbImage;
    const QString current = box->currentText();
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    // The combo is rebuilt only when its items differ from the history. The blocker stops
    // currentTextChanged, which would otherwise reset the CD-ROM box and drop the row focus. Index
    // -1 plus setEditText keeps whatever the user had typed.
    if (items != model_.history()) {
        const QSignalBlocker block(box);
        box->clear();
        box->addItems(model_.history());
        box->setCurrentIndex(-1);
        box->setEditText(current);
    }
    rebuildMenus();
    // updating_ is cleared before fitColumns and the focus update, whose own signals are ordinary
    // user-facing ones.
    updating_ = false;
    fitColumns();
    vtDrivesFocusChanged();
}

void DrivesPage::rebuildMenus() {
    // Each of the two menus that exists is emptied and refilled with one entry per mounted drive.
    // The old actions are removed first and deleted later, so an action triggered from the menu is
    // not freed while its signal is running.
    for (QMenu* m : {menus_.mUnmountDrive, menus_.meUnmountDrive}) {
        if (!m) continue;
        for (QAction* a : m->actions()) {
            m->removeAction(a);
            a->deleteLater();
        }
        for (const auto& row : model_.rows()) {
            if (!row.record.mounted()) continue;
            const char l = row.record.Letter;
            // the drive's letter is the entry's access key; a "&" in the image's name is shown
            const QString image = QFileInfo(row.record.imagePath()).fileName().replace(QLatin1Char('&'), QStringLiteral("&&"));
            auto* a = new QAction(QStringLiteral("&") + QChar(l) + QStringLiteral(": ") + image, m);
            a->setObjectName(QStringLiteral("mUnmount") + QChar(l));
            a->setIcon(driveIcon(row.record.Icon));
            a->setData(int(l));
            // Only the first menu gets keyboard shortcuts: Ctrl+Shift plus the drive letter. For
            // 'E', Key_A + ('E' - 'A') = Key_E.
            if (m == menus_.mUnmountDrive) a->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key(Qt::Key_A + (l - 'A'))));
            connect(a, &QAction::triggered, this, [this, l] { UnmountDriveNode(l); });
            m->addAction(a);
        }
    }
}

// Returns 0 when no row is current, and callers treat 0 as "no drive".
char DrivesPage::focusedLetter() const {
    const QTreeWidgetItem* item = view_.vtDrives->currentItem();
    return item ? char(item->data(0, kLetterRole).toInt()) : 0;
}

// If no row has the letter, the current item and selection stay as they were.
void DrivesPage::focusLetter(char letter) {
    QTreeWidget* t = view_.vtDrives;
    for (int i = 0; i < t->topLevelItemCount(); ++i) {
        if (char(t->topLevelItem(i)->data(0, kLetterRole).toInt()) != letter) continue;
        t->clearSelection();
        t->setCurrentItem(t->topLevelItem(i));
        t->topLevelItem(i)->setSelected(true);
        return;
    }
}

// Tells the model the focused letter and the CD-ROM choice. The drive action's data becomes 1 for
// a mounted row and 0 otherwise, and aDriveExecute uses it to pick unmount or mount. With a
// mounted row focused, the history button is disabled, Open is shown and Properties is enabled.
void DrivesPage::vtDrivesFocusChanged() {
    const char focused = focusedLetter();
    model_.setPageChoice(focused, cdRomChecked());
    const app::DriveRow* row = model_.row(focused);
    const bool mounted = row && row->record.mounted();
    if (actions_.drive) {
        actions_.drive->setText(text(mounted ? txt::drives::Unmount : txt::drives::Mount));
        actions_.drive->setData(mounted ? 1 : 0);
        actions_.drive->setIcon(QApplication::style()->standardIcon(mounted ? QStyle::SP_MediaStop
                                                                            : QStyle::SP_MediaPlay));
    }
    view_.btnMountList->setEnabled(!mounted);
    if (actions_.openDrive) actions_.openDrive->setVisible(mounted);
    if (actions_.properties) actions_.properties->setEnabled(mounted);
}

QString DrivesPage::imageText() const { return view_.cbImage->currentText(); }

// Runs cbImageListChange so the CD-ROM box and the row focus follow the new text.
void DrivesPage::setImageText(const QString& t) {
    view_.cbImage->setEditText(t);
    cbImageListChange();
}

void DrivesPage::clearImageText() {
    // Signals are blocked so that clearing the text does not run cbImageListChange, which would
    // drop the new drive's focused row.
    const QSignalBlocker block(view_.cbImage);
    view_.cbImage->setEditText(QString());
}

void DrivesPage::showNewImage(const QString& imagePath) {
    QComboBox* box = view_.cbImage;
    // A path not in the list yet is inserted first, and then the entry is selected either way.
    if (box->findText(imagePath) < 0) box->insertItem(0, imagePath);
    box->setCurrentIndex(box->findText(imagePath));
}

void DrivesPage::offerImage(const QString& imagePath) {
    setImageText(imagePath);
    // This goes to the image history service directly, not through model_.AddToHistory.
    services_.imageHistory->add(imagePath);
}

bool DrivesPage::cdRomChecked() const { return view_.cbCDROM->isChecked(); }

void DrivesPage::cbImageListExit() { model_.AddToHistory(imageText()); }

void DrivesPage::cbImageListChange() {
    // The box is checked only for an .iso suffix, in any case. For " D:/x/Disk.ISO ", trimming
    // gives suffix "ISO", which lowers to "iso", so the box is checked. Focus is then dropped so
    // the typed image, not a row, is what the mount action acts on.
    view_.cbCDROM->setChecked(QFileInfo(imageText().trimmed()).suffix().toLower() == QLatin1String("iso"));
    view_.vtDrives->clearSelection();
    view_.vtDrives->setCurrentItem(nullptr);
    vtDrivesFocusChanged();
}

void DrivesPage::btnMountListClick() {
    // Nothing happens while the timer is running or when the history is empty.
    if (visibleTimer_->isActive() || model_.history().isEmpty()) return;
    pmImageList_->clear();
    // each entry keeps the index of its picture in the window's image list: the history's
    // pictures follow one another from this one
    constexpr int kFirstHistoryPicture = 38;
    int i = 0;
    for (const QString& path : model_.history()) {
        auto* a = pmImageList_->addAction(path);
        // Entry i keeps picture index 38 + i. Choosing an entry puts its path in the field and
        // mounts it at once through aDriveExecute.
        a->setData(kFirstHistoryPicture + i++);
        connect(a, &QAction::triggered, this, [this, path] {
            setImageText(path);
            aDriveExecute();
        });
    }
    QWidget* anchor = view_.cbImage;
    // The menu opens 2 pixels below the history field, and only while the field is visible.
    if (anchor->isVisible()) pmImageList_->popup(anchor->mapToGlobal(QPoint(0, anchor->height() + 2)));
    view_.btnMountList->setChecked(false);
    visibleTimer_->start();
}

bool DrivesPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_.vtDrives->viewport()) {
        // Drag enter and drag move are accepted whatever they carry. Only the drop checks for a
        // file.
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            auto* e = static_cast<QDropEvent*>(event);
            e->acceptProposedAction();
            return true;
        }
        if (event->type() == QEvent::Drop) {
            auto* e = static_cast<QDropEvent*>(event);
            QString file;
            // Only the first local file among the dropped URLs is used. A drop with none is
            // consumed and does nothing.
            for (const QUrl& u : e->mimeData()->urls())
                if (u.isLocalFile()) {
                    file = u.toLocalFile();
                    break;
                }
            if (file.isEmpty()) return true;
            e->acceptProposedAction();
            view_.vtDrives->clearSelection();
            view_.cbImage->setEditText(file);
            model_.AddToHistory(file);
            QTreeWidgetItem* item = view_.vtDrives->itemAt(e->position().toPoint());
            // A drop on a row targets that row's letter as index l - 'A', so 'F' gives 5. A drop
            // on empty space passes kNoLetterIndex.
            const char l = item ? char(item->data(0, kLetterRole).toInt()) : 0;
            if (l) focusLetter(l);
            // a drop below the last row mounts on any letter
            services_.mounts->MountImageFile(
                file, std::nullopt, app::mountFlags(0, l ? l - 'A' : app::kNoLetterIndex, false, false), false, false,
                QString());
            // Focus is re-read after the mount request, so the drive action shows Mount or Unmount
            // for whichever row ends up focused.
            vtDrivesFocusChanged();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// ---------------------------------------------------------------- the page's actions

bool DrivesPage::shown() const { return page_parts::shownInItsBoxes(&view_); }

void DrivesPage::showMounted(char letter) {
    refresh();
    // the new drive's row becomes the focused and selected one (unmount button, properties)
    if (letter) {
        focusLetter(letter);
        vtDrivesFocusChanged();
    }
}

bool DrivesPage::UnmountDriveNode(char letter) {
    // 0 means the focused row. With no focused row either, nothing is unmounted and the result is
    // false.
    if (!letter) letter = focusedLetter();
    if (!letter) return false;  // no row: nothing to unmount
    return model_.UnmountDriveNode(letter);
}

void DrivesPage::aDriveExecute() {
    // Data 1 comes from vtDrivesFocusChanged and means a mounted row is focused, so the action
    // unmounts it.
    if (actions_.drive && actions_.drive->data().toInt() == 1) {
        UnmountDriveNode(focusedLetter());
        return;
    }
    QString path = imageText().trimmed();
    if (path.isEmpty()) {
        // With an empty field, the file dialog is offered instead. chooseImage writes its answer
        // into the field, so the path is read again from there.
        aSelectImageExecute();
        path = imageText().trimmed();
        if (path.isEmpty()) return;
    }
    mountChosen(path);
}

void DrivesPage::mountChosen(const QString& path) {
    services_.mounts->mountChosenImage(path);
    // The field is cleared with signals blocked.
    clearImageText();  // the new drive's row stays focused
}

QString DrivesPage::chooseImage() {
    // With no prompter, there is no dialog and the result is empty, just as for a cancel.
    if (!ctx_.prompter) return QString();
    app::FileRequest req;
    req.title = text(txt::shared::SelectImageTitle);
    req.filter = text(txt::shared::ImagesFilter);
    // The dialog starts from whatever path is currently in the field.
    req.fileName = imageText();
    const app::FileAnswer a = ctx_.prompter->openFile(req);
    if (!a.ok || a.file().isEmpty()) return QString();
    setImageText(a.file());
    return a.file();
}

void DrivesPage::aSelectImageExecute() {
    const QString file = chooseImage();
    // Selecting only fills the field and the history. chooseAndMount below also mounts the chosen
    // file.
    if (!file.isEmpty()) model_.AddToHistory(file);
}

void DrivesPage::chooseAndMount() {
    const QString file = chooseImage();
    if (!file.isEmpty()) mountChosen(file);
}

void DrivesPage::aInsertExecute() {
    // Does nothing unless the page is shown in its boxes. The field's image is mounted on any free
    // letter.
    if (!shown()) return;
    const QString path = imageText().trimmed();
    if (path.isEmpty()) return;
    services_.mounts->MountImageFile(path, std::nullopt, app::mountFlags(0, app::kNoLetterIndex, false, false), false,
                                     false, QString());
}

void DrivesPage::aRemoveExecute() {
    if (shown()) UnmountDriveNode(0);
}

void DrivesPage::aOpenDriveExecute() { openDriveFolder(focusedLetter()); }

void DrivesPage::openDriveFolder(char letter) {
    const app::DriveRow* row = model_.row(letter);
    if (!row || !row->record.mounted()) return;
    fs::path folder = row->folder;
    // The row's own folder comes first. Only when it is empty is the letter looked up in
    // driveFolders.
    if (folder.empty() && ctx_.driveFolders) folder = ctx_.driveFolders->folder(letter);
    if (folder.empty()) {
        if (ctx_.prompter)
            ctx_.prompter->messageBox(app::FormatText(text(txt::drives::NoFolder),
                                                      {QString(QChar(letter)), text(txt::drives::UnknownReason)}),
                                      app::MessageKind::Information, app::mbOK);
        return;
    }
    // without a program that shows folders nothing would happen at all: say so (at once,
    // or once the desktop's opener has ended)
    QPointer<DrivesPage> self(this);
    auto notOpened = [self, folder, letter] {
        if (!self || !self->ctx_.prompter) return;
        self->ctx_.prompter->messageBox(
            app::FormatText(self->text(txt::drives::FolderNotOpened),
                            {QString::fromStdString(folder.string()), QString(QChar(letter))}),
            app::MessageKind::Error, app::mbOK);
    };
    // The error is shown in three cases: there is no shell, openPath returns false, or its
    // callback later reports the folder was not shown.
    if (!ctx_.shell || !ctx_.shell->openPath(folder, [notOpened](bool shown) {
            if (!shown) notOpened();
        }))
        notOpened();
}

TPropertiesDlg* DrivesPage::propertiesDialog() {
    // The dialog is created once, parented to the window. Its query asks the model for the drive's
    // facts by letter.
    if (!propertiesDlg_)
        propertiesDlg_ = new TPropertiesDlg(
            ctx_.texts, [this](char l) { return model_.QueryDrive(l); }, ctx_.programFolder, view_.window());
    return propertiesDlg_;
}

TDeleteDlg* DrivesPage::deleteDialog() {
    if (!deleteDlg_) deleteDlg_ = new TDeleteDlg(ctx_.texts, view_.window());
    return deleteDlg_;
}

void DrivesPage::aPropertiesExecute() {
    const app::DriveRow* row = model_.row(focusedLetter());
    if (!row || !row->record.mounted()) return;
    // The record is copied before the modal dialog runs. From here on, its letter, algorithm and
    // kind come from the copy, not through row.
    const app::TDriveRecord rec = row->record;
    if (!propertiesDialog()->Execute(rec.Letter, rec.Algorithm, rec.kind())) return;
    // A read-only drive keeps its label even if the dialog reports a change.
    if (rec.ReadOnly) return;  // a CD-ROM drive is never renamed
    QString label;
    propertiesDialog()->GetVolumeName(label);
    model_.SetVolumeLabel(rec.Letter, label);
}

// ---------------------------------------------------------------- the auto-mount dialog

TMountListDlg* DrivesPage::mountListDialog() {
    // The dialog is built on first use. It reaches the services only through the host's callbacks,
    // each of which captures one service pointer.
    if (mountListDlg_) return mountListDlg_.get();
    app::MountService* mounts = services_.mounts;
    app::AutoMountService* autoMounts = services_.autoMounts;
    app::CertificateService* certificates = services_.certificates;
    app::ImageHistory* history = services_.imageHistory;
    AutoMountDialogHost h;
    h.prompter = ctx_.prompter;
    h.library = services_.program->loadedLibrary();
    h.appsFolder = ctx_.appsFolder();
    h.programFolder = ctx_.programFolder;
    h.texts = &ctx_.texts;
    h.driveRows = [mounts] { return mounts->driveRows(); };
    h.setDriveRowChecked = [mounts](const QString& p, bool on) { mounts->setDriveRowChecked(p, on); };
    h.setTicksSuppressed = [autoMounts](bool on) { autoMounts->setTicksSuppressed(on); };
    h.unmountImage = [mounts](const QString& p) { return mounts->unmountImageDrive(p); };
    h.mount = [mounts](const QString& p, const QString& s, uint16_t f) { mounts->mountFromAutoMountDialog(p, s, f); };
    h.addToHistory = [history](const QStringList& paths) { history->addImages(paths); };
    h.certificates = [certificates] { return certificates->autoMountCertificates(); };
    h.keyFileKnown = [certificates](const QString& f) { return certificates->keyFileKnown(f); };
    h.deleteCertificate = [certificates](const QString& f) { return certificates->deleteCertificateWithFile(f); };
    // the drive list's delete dialog: nullopt when cancelled, else whether the file goes too
    h.askDelete = [this](bool keyProtected) -> std::optional<bool> {
        TDeleteDlg* d = deleteDialog();
        if (!d->Execute(keyProtected)) return std::nullopt;
        return d->deleteImage();
    };
    // no parent: its components must not stand in for the window's own of the same names
    mountListDlg_ = std::make_unique<TMountListDlg>(std::move(h));
    // With no parent, application modality is what blocks the rest of the program while the dialog
    // is open.
    mountListDlg_->setWindowModality(Qt::ApplicationModal);
    return mountListDlg_.get();
}

void DrivesPage::aAutoMountExecute() {
    // Nothing opens without a loaded library or with the access password refused.
    if (!services_.program->loadedLibrary()) return;
    if (!services_.settings->AskAccessPassword(false)) return;
    TMountListDlg* dlg = mountListDialog();
    const QRect frame = view_.window()->frameGeometry();
    dlg->adjustSize();
    // The dialog is centred on the main window's frame after being sized to its contents.
    dlg->move(frame.center() - dlg->rect().center());
    // The auto-mount list is saved only when the dialog reports true.
    if (dlg->Execute(services_.autoMounts->list())) services_.autoMounts->SaveAutoMountList();
}

const std::vector<CaptionEntry>& DrivesPageView::captions() {
    using namespace txt;
    // Each entry pairs a text id with an object name. Entries for vtDrives also give a column
    // index, which sets that column's header instead of a widget caption.
    static const std::vector<CaptionEntry> table = {
        {frame::ManageDrivesHeading, "GradientPanel5"},
        {shared::ImageFrame, "spImage2"},
        {shared::Select, "btnSelect"},
        {drives::MountAsCdRom, "cbCDROM"},
        {drives::DriveColumn, "vtDrives", CaptionProperty::Column, 0},
        {drives::ImageColumn, "vtDrives", CaptionProperty::Column, 2},
        {drives::SizeColumn, "vtDrives", CaptionProperty::Column, 3},
        {drives::FreeColumn, "vtDrives", CaptionProperty::Column, 4},
        {drives::EncryptionColumn, "vtDrives", CaptionProperty::Column, 5},
    };
    return table;
}

}  // namespace sablewarden::ui
