#include "ui/drives_page.h"

#include <QAction>
#include <QAbstractItemModel>
#include <QApplication>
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

#include "common/helpers.h"
#include "ui/page_parts.h"
#include "uikit/gradient_panel.h"
#include "uikit/shape_panel.h"

namespace sablewarden::ui {

namespace {

constexpr int kLetterRole = Qt::UserRole;
constexpr int kIconRole = Qt::UserRole + 1;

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

DrivesPageView::DrivesPageView(const Actions& actions, uikit::TPageBox* box) : uikit::TPagePanel(box) {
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
    row->setColumnStretch(3, 1);
    body->addLayout(row);
}

DrivesPage::DrivesPage(app::DrivesModel& model, Parts parts, const app::TextService& texts, QObject* parent)
    : QObject(parent), model_(model), parts_(parts), texts_(texts) {
    setObjectName(QStringLiteral("DrivesPage"));
    QTreeWidget* t = parts_.vtDrives;
    t->setColumnCount(6);
    t->setRootIsDecorated(false);
    t->setSortingEnabled(false);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setAcceptDrops(true);
    t->viewport()->setAcceptDrops(true);
    t->viewport()->installEventFilter(this);
    t->header()->setStretchLastSection(false);
    t->header()->setSectionResizeMode(2, QHeaderView::Stretch);
    fitColumns();
    // a caption in another language may be wider than the column's own width
    connect(t->model(), &QAbstractItemModel::headerDataChanged, this, [this] { fitColumns(); });
    connect(t, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (updating_ || column != 0) return;
        const char l = char(item->data(0, kLetterRole).toInt());
        const bool want = item->checkState(0) == Qt::Checked;
        const app::DriveRow* row = model_.row(l);
        if (row && row->checked == want) return;
        if (!model_.setChecked(l, want)) refresh();  // not allowed: the box goes back
    });
    connect(t, &QTreeWidget::currentItemChanged, this, [this] { vtDrivesFocusChanged(); });
    connect(t, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        const char l = char(item->data(0, kLetterRole).toInt());
        const app::DriveRow* row = model_.row(l);
        if (row && row->record.mounted() && openRequested) openRequested(l);
    });

    if (parts_.cbImage) {
        parts_.cbImage->setEditable(true);
        parts_.cbImage->setMaxVisibleItems(8);
        parts_.cbImage->setInsertPolicy(QComboBox::NoInsert);
        connect(parts_.cbImage, &QComboBox::currentTextChanged, this, [this] { cbImageListChange(); });
        if (QLineEdit* e = parts_.cbImage->lineEdit())
            connect(e, &QLineEdit::editingFinished, this, [this] { cbImageListExit(); });
    }

    // the mount button and the history's drop-down button beside the history field
    if (parts_.btnMount) {
        parts_.btnMount->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        if (parts_.aDrive) parts_.btnMount->setDefaultAction(parts_.aDrive);
    }
    if (parts_.btnMountList) {
        parts_.btnMountList->setArrowType(Qt::DownArrow);
        parts_.btnMountList->setCheckable(true);
        connect(parts_.btnMountList, &QToolButton::pressed, this, [this] { btnMountListClick(); });
    }
    pmImageList_ = new QMenu(parts_.vtDrives);
    pmImageList_->setObjectName(QStringLiteral("pmImageList"));
    visibleTimer_ = new QTimer(this);
    visibleTimer_->setObjectName(QStringLiteral("VisibleTimer"));
    visibleTimer_->setInterval(250);
    connect(visibleTimer_, &QTimer::timeout, this, [this] {
        if (parts_.btnMountList) parts_.btnMountList->setChecked(false);
        visibleTimer_->stop();
    });
    // the free space of the mounted drives follows what is written to them while the
    // page is shown
    spaceTimer_ = new QTimer(this);
    spaceTimer_->setObjectName(QStringLiteral("SpaceTimer"));
    spaceTimer_->setInterval(2000);
    connect(spaceTimer_, &QTimer::timeout, this, [this] {
        if (parts_.vtDrives->isVisible()) model_.RefreshSpace();
    });
    spaceTimer_->start();
    // the rows' texts ("automatic", the algorithms) and the mount action's caption
    connect(&texts_, &app::TextService::languageChanged, this, [this] {
        refresh();
        vtDrivesFocusChanged();
    });
    refresh();
}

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
    QString image = r.mounted() ? r.imagePath() : text(app::drive_text::kAnyLetter);
    const QString tip = row.folderReadOnly ? text(app::drive_text::kFolderReadOnly) : QString();
    if (row.folderReadOnly) image += QStringLiteral(" (") + text(app::drive_text::kReadOnlyMark) + u')';
    item->setText(2, image);
    for (int c = 0; c < 6; ++c) item->setToolTip(c, tip);
    const QLocale locale = texts_.locale();
    item->setText(3, sizeText(r.TotalBytes, locale));
    item->setText(4, sizeText(r.FreeBytes, locale));
    item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
    item->setTextAlignment(4, Qt::AlignRight | Qt::AlignVCenter);
    item->setText(5, app::AlgorithmText(r.Algorithm, r.mounted(), texts_.lookup()));
}

void DrivesPage::fitColumns() {
    QTreeWidget* t = parts_.vtDrives;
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
    QTreeWidget* t = parts_.vtDrives;
    const auto& rows = model_.rows();
    bool same = t->topLevelItemCount() == int(rows.size());
    for (int i = 0; same && i < int(rows.size()); ++i)
        same = char(t->topLevelItem(i)->data(0, kLetterRole).toInt()) == rows[size_t(i)].record.Letter;
    if (same) {
        for (int i = 0; i < int(rows.size()); ++i) fillItem(t->topLevelItem(i), rows[size_t(i)]);
    } else {
        const char focused = focusedLetter();
        t->clear();
        for (const auto& row : rows) {
            auto* item = new QTreeWidgetItem(t);
            fillItem(item, row);
        }
        if (focused) focusLetter(focused);
    }
    // the history field's list
    if (parts_.cbImage) {
        const QString current = parts_.cbImage->currentText();
        QStringList items;
        for (int i = 0; i < parts_.cbImage->count(); ++i) items << parts_.cbImage->itemText(i);
        if (items != model_.history()) {
            const QSignalBlocker block(parts_.cbImage);
            parts_.cbImage->clear();
            parts_.cbImage->addItems(model_.history());
            parts_.cbImage->setCurrentIndex(-1);
            parts_.cbImage->setEditText(current);
        }
    }
    rebuildMenus();
    updating_ = false;
    fitColumns();
    vtDrivesFocusChanged();
}

void DrivesPage::rebuildMenus() {
    for (QMenu* m : {parts_.mUnmountDrive, parts_.meUnmountDrive}) {
        if (!m) continue;
        for (QAction* a : m->actions()) {
            m->removeAction(a);
            a->deleteLater();
        }
        for (const auto& row : model_.rows()) {
            if (!row.record.mounted()) continue;
            const char l = row.record.Letter;
            auto* a = new QAction(QString(QChar(l)) + QStringLiteral(": ") + QFileInfo(row.record.imagePath()).fileName(), m);
            a->setObjectName(QStringLiteral("mUnmount") + QChar(l));
            a->setIcon(driveIcon(row.record.Icon));
            a->setData(int(l));
            if (m == parts_.mUnmountDrive) a->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key(Qt::Key_A + (l - 'A'))));
            connect(a, &QAction::triggered, this, [this, l] {
                if (unmountRequested) unmountRequested(l);
            });
            m->addAction(a);
        }
    }
}

char DrivesPage::focusedLetter() const {
    const QTreeWidgetItem* item = parts_.vtDrives->currentItem();
    return item ? char(item->data(0, kLetterRole).toInt()) : 0;
}

void DrivesPage::focusLetter(char letter) {
    QTreeWidget* t = parts_.vtDrives;
    for (int i = 0; i < t->topLevelItemCount(); ++i) {
        if (char(t->topLevelItem(i)->data(0, kLetterRole).toInt()) != letter) continue;
        t->clearSelection();
        t->setCurrentItem(t->topLevelItem(i));
        t->topLevelItem(i)->setSelected(true);
        return;
    }
}

void DrivesPage::vtDrivesFocusChanged() {
    const app::DriveRow* row = model_.row(focusedLetter());
    const bool mounted = row && row->record.mounted();
    if (parts_.aDrive) {
        parts_.aDrive->setText(text(mounted ? app::drive_text::kUnmount : app::drive_text::kMount));
        parts_.aDrive->setData(mounted ? 1 : 0);
        parts_.aDrive->setIcon(QApplication::style()->standardIcon(mounted ? QStyle::SP_MediaStop
                                                                           : QStyle::SP_MediaPlay));
    }
    if (parts_.btnMountList) parts_.btnMountList->setEnabled(!mounted);
    if (parts_.aOpenDrive) parts_.aOpenDrive->setVisible(mounted);
    if (parts_.aProperties) parts_.aProperties->setEnabled(mounted);
}

QString DrivesPage::imageText() const { return parts_.cbImage ? parts_.cbImage->currentText() : QString(); }

void DrivesPage::setImageText(const QString& t) {
    if (!parts_.cbImage) return;
    parts_.cbImage->setEditText(t);
    cbImageListChange();
}

void DrivesPage::clearImageText() {
    if (!parts_.cbImage) return;
    const QSignalBlocker block(parts_.cbImage);
    parts_.cbImage->setEditText(QString());
}

void DrivesPage::showNewImage(const QString& imagePath) {
    QComboBox* box = parts_.cbImage;
    if (!box) return;
    if (box->findText(imagePath) < 0) box->insertItem(0, imagePath);
    box->setCurrentIndex(box->findText(imagePath));
}

bool DrivesPage::cdRomChecked() const { return parts_.cbCDROM && parts_.cbCDROM->isChecked(); }

void DrivesPage::cbImageListExit() { model_.AddToHistory(imageText()); }

void DrivesPage::cbImageListChange() {
    if (parts_.cbCDROM)
        parts_.cbCDROM->setChecked(QFileInfo(imageText().trimmed()).suffix().toLower() == QLatin1String("iso"));
    parts_.vtDrives->clearSelection();
    parts_.vtDrives->setCurrentItem(nullptr);
    vtDrivesFocusChanged();
}

void DrivesPage::btnMountListClick() {
    if (visibleTimer_->isActive() || model_.history().isEmpty()) return;
    pmImageList_->clear();
    int i = 0;
    for (const QString& path : model_.history()) {
        auto* a = pmImageList_->addAction(path);
        a->setData(38 + i++);
        connect(a, &QAction::triggered, this, [this, path] {
            setImageText(path);
            if (historyItemChosen) historyItemChosen();
        });
    }
    QWidget* anchor = parts_.cbImage ? static_cast<QWidget*>(parts_.cbImage) : static_cast<QWidget*>(parts_.btnMountList);
    if (anchor && anchor->isVisible()) pmImageList_->popup(anchor->mapToGlobal(QPoint(0, anchor->height() + 2)));
    if (parts_.btnMountList) parts_.btnMountList->setChecked(false);
    visibleTimer_->start();
}

bool DrivesPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parts_.vtDrives->viewport()) {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            auto* e = static_cast<QDropEvent*>(event);
            e->acceptProposedAction();
            return true;
        }
        if (event->type() == QEvent::Drop) {
            auto* e = static_cast<QDropEvent*>(event);
            QString file;
            for (const QUrl& u : e->mimeData()->urls())
                if (u.isLocalFile()) {
                    file = u.toLocalFile();
                    break;
                }
            if (file.isEmpty()) return true;
            e->acceptProposedAction();
            parts_.vtDrives->clearSelection();
            if (parts_.cbImage) parts_.cbImage->setEditText(file);
            model_.AddToHistory(file);
            QTreeWidgetItem* item = parts_.vtDrives->itemAt(e->position().toPoint());
            const char l = item ? char(item->data(0, kLetterRole).toInt()) : 0;
            if (l) focusLetter(l);
            if (dropped) dropped(file, l);
            vtDrivesFocusChanged();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace sablewarden::ui
