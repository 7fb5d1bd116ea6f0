/*
 * Edits an auto-mount list as a two-column tree of drive letter and image, backed by a vector of
 * TAutoDrive copies whose order is kept in step with the tree's top-level items. Execute fills the
 * rows from the list, runs modally and clears its list pointer afterwards; only btnOKClick makes
 * the host's drive list follow the ticks and then rewrites the list from the rows. Add and edit go
 * through one TAdminDriveDlg, while remove may delete an image file or certificate at once through
 * the host, whatever the final button. The host supplies texts, prompts, drive rows and callbacks,
 * and callbacks are tested before use.
 */
#include "ui/mount_list_dialog.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <tuple>

#include "common/text_format.h"
#include "ui/dialog_parts.h"
#include "ui/admin_drive_dialog.h"
#include "ui/product_pictures.h"
#include "uikit/gradient_panel.h"
#include "uikit/shape_panel.h"
#include "app/texts/automount.h"
#include "app/texts/drives.h"
#include "app/texts/frame.h"
#include "app/texts/shared.h"

namespace sablewarden::ui {

namespace {

// Passes a single argument to FormatText, converting through std::string both ways.
QString formatWith(const QString& format, const QString& arg) {
    return QString::fromStdString(common::FormatText(format.toStdString(), {arg.toStdString()}));
}

// Raises the suppression of the drive list's tick events for one change.
class Suppressed {
public:
    // Holds only a reference, so the guard must not outlive the host; the destructor lifts the
    // suppression even when the guarded call throws.
    explicit Suppressed(const AutoMountDialogHost& h) : h_(h) {
        if (h_.setTicksSuppressed) h_.setTicksSuppressed(true);
    }
    ~Suppressed() {
        if (h_.setTicksSuppressed) h_.setTicksSuppressed(false);
    }

private:
    const AutoMountDialogHost& h_;
};

}  // namespace

TMountListDlg::TMountListDlg(AutoMountDialogHost host, QWidget* parent) : QDialog(parent), host_(std::move(host)) {
    setObjectName(QStringLiteral("MountListDlg"));
    setMinimumSize(525, 320);
    // One editing dialog serves every add and edit request.
    admin_ = std::make_unique<TAdminDriveDlg>(host_);

    pHint = new uikit::TGradientPanel(this);
    pHint->setObjectName(QStringLiteral("pHint"));
    pHint->setWordWrap(true);
    pHint->setMultiLine(true);
    pHint->setMinimumHeight(36);
    pHeader = makeHeaderPanel(this, "pHeader", 36, false);

    spDrives = makeFramePanel(this, "spDrives");
    vtDrives = new QTreeWidget(spDrives);
    vtDrives->setObjectName(QStringLiteral("vtDrives"));
    // Column 0 holds the check box and letter, column 1 the image, which stretches to the tree's
    // width.
    vtDrives->setColumnCount(2);
    vtDrives->setRootIsDecorated(false);
    vtDrives->setContextMenuPolicy(Qt::CustomContextMenu);
    vtDrives->header()->setStretchLastSection(true);
    vtDrives->setColumnWidth(0, kLetterColumnWidth);
    auto* frameLayout = new QVBoxLayout(spDrives);
    frameLayout->setContentsMargins(12, 24, 12, 10);
    frameLayout->addWidget(vtDrives);

    auto button = [this](const char* name) {
        auto* b = new QPushButton(this);
        b->setObjectName(QLatin1String(name));
        return b;
    };
    btnAddDrive = button("btnAddDrive");
    btnEditDrive = button("btnEditDrive");
    btnRmvDrive = button("btnRmvDrive");
    btnMount = button("btnMount");
    btnOK = button("btnOK");
    btnOK->setDefault(true);
    btnCancel = button("btnCancel");

    pmDrives = new QMenu(this);
    pmDrives->setObjectName(QStringLiteral("pmDrives"));
    auto item = [this](const char* name) {
        auto* a = pmDrives->addAction(QString());
        a->setObjectName(QLatin1String(name));
        return a;
    };
    miAddDrive = item("miAddDrive");
    miEditDrive = item("miEditDrive");
    miRmvDrive = item("miRmvDrive");
    miMount = item("miMount");

    auto* side = new QVBoxLayout;
    for (QPushButton* b : {btnAddDrive, btnEditDrive, btnRmvDrive, btnMount}) side->addWidget(b);
    side->addStretch();
    auto* middle = new QHBoxLayout;
    middle->addWidget(spDrives, 1);
    middle->addLayout(side);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(btnOK);
    bottom->addWidget(btnCancel);
    auto* v = new QVBoxLayout(this);
    v->addWidget(pHint);
    v->addWidget(pHeader);
    v->addLayout(middle, 1);
    v->addLayout(bottom);

    connect(btnOK, &QPushButton::clicked, this, &TMountListDlg::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnAddDrive, &QPushButton::clicked, this, &TMountListDlg::btnAddDriveClick);
    connect(btnEditDrive, &QPushButton::clicked, this, &TMountListDlg::btnEditDriveClick);
    connect(btnRmvDrive, &QPushButton::clicked, this, &TMountListDlg::btnRmvDriveClick);
    connect(btnMount, &QPushButton::clicked, this, &TMountListDlg::btnMountClick);
    connect(miAddDrive, &QAction::triggered, this, &TMountListDlg::btnAddDriveClick);
    connect(miEditDrive, &QAction::triggered, this, &TMountListDlg::btnEditDriveClick);
    connect(miRmvDrive, &QAction::triggered, this, &TMountListDlg::btnRmvDriveClick);
    connect(miMount, &QAction::triggered, this, &TMountListDlg::btnMountClick);
    connect(vtDrives, &QTreeWidget::currentItemChanged, this, [this] { vtDrivesFocusChanged(); });
    // Only column 0 carries the check box, so only its changes reach vtDrivesChecked; showRow and
    // addRow block signals so that their own edits never arrive here.
    connect(vtDrives, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* it, int column) {
        if (column == 0) vtDrivesChecked(it);
    });
    connect(vtDrives, &QTreeWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { pmDrives->popup(vtDrives->viewport()->mapToGlobal(p)); });
    LoadResources();
    // With a text service, captions are loaded again at each change of language.
    if (host_.texts) connect(host_.texts, &app::TextService::languageChanged, this, &TMountListDlg::LoadResources);
}

TMountListDlg::~TMountListDlg() = default;

void TMountListDlg::LoadResources() {
    setWindowTitle(host_.Text(txt::frame::AutoMountedDrives));
    fitTitle(this);
    pHint->setCaption(host_.Text(txt::automount::Hint));
    pHeader->setCaption(host_.Text(txt::automount::Header));
    spDrives->setCaption(host_.Text(txt::shared::Drives));
    vtDrives->setHeaderLabels({host_.Text(txt::drives::DriveColumn), host_.Text(txt::drives::ImageColumn)});
    fitLetterColumn();
    btnOK->setText(host_.Text(txt::shared::Ok));
    btnCancel->setText(host_.Text(txt::shared::Cancel));
    // Each button and its context-menu item share one caption.
    for (auto [b, a, id] : {std::tuple{btnAddDrive, miAddDrive, txt::frame::AddEntry},
                            std::tuple{btnRmvDrive, miRmvDrive, txt::frame::DeleteEntry},
                            std::tuple{btnEditDrive, miEditDrive, txt::frame::EditEntry},
                            std::tuple{btnMount, miMount, txt::frame::Mount}}) {
        b->setText(host_.Text(id));
        a->setText(host_.Text(id));
    }
}

bool TMountListDlg::Execute(app::AutoMountList& list) {
    // The pointer is valid only during the modal run; btnOKClick writes through it.
    list_ = &list;
    rows_.clear();
    {
        // Signals are blocked while clearing, so the tree's change signals don't act on rows
        // already removed.
        const QSignalBlocker block(vtDrives);
        vtDrives->clear();
    }
    for (const app::AutoMountEntry& e : list) addRow(app::AutoDriveFromEntry(e));
    // No current row at start, so Remove, Edit and Mount begin disabled.
    vtDrives->setCurrentItem(nullptr);
    vtDrivesFocusChanged();
    const bool ok = runModal(*this);
    list_ = nullptr;
    return ok;
}

// Linear search by file name; an empty string means no certificate matches.
QString TMountListDlg::certificateName(const QString& fileName) const {
    for (const app::AutoMountCertificate& c : host_.Certificates())
        if (c.fileName == fileName) return c.name;
    return {};
}

void TMountListDlg::showRow(int index) {
    // index has to be valid both for rows_ and for the tree.
    const app::TAutoDrive& d = rows_[size_t(index)];
    QTreeWidgetItem* it = vtDrives->topLevelItem(index);
    const QSignalBlocker block(vtDrives);
    // amAnyLetter shows the automatic-letter caption; any other value is shown as the character
    // with a colon, so 'E' shows "E:".
    it->setText(0, d.Letter == app::amAnyLetter ? host_.Text(txt::shared::AutomaticLetter)
                                                : QStringLiteral("%1:").arg(QLatin1Char(char(d.Letter))));
    QString image = d.ImagePath;
    // For a key-protected row ImagePath names a certificate file, which is shown by its
    // certificate name when one is found and by the path otherwise.
    if (d.keyProtected()) {
        const QString name = certificateName(d.ImagePath);
        if (!name.isEmpty()) image = name;
    }
    it->setText(1, image);
    // A tick means the entry is not NotAtStart; NotAtStart true leaves the box empty.
    it->setCheckState(0, d.NotAtStart ? Qt::Unchecked : Qt::Checked);
    // the drive list's picture of the entry's kind: image (flags and 7) + 6
    const int imageIndex = int(d.Flags & 7) + 6;
    it->setIcon(0, QIcon(pictures::ProductPicture(host_.programFolder, pictures::kMainImageList + uint32_t(imageIndex))));
    fitLetterColumn();
}

void TMountListDlg::fitLetterColumn() {
    // wide enough for its caption and for "Automatic" beside the box in every language
    const int wanted = std::max({kLetterColumnWidth, vtDrives->header()->sectionSizeHint(0),
                                 static_cast<QAbstractItemView*>(vtDrives)->sizeHintForColumn(0)});
    // Only widens, never narrows, so a width set earlier stays when shorter captions come in.
    if (vtDrives->columnWidth(0) < wanted) vtDrives->setColumnWidth(0, wanted);
}

void TMountListDlg::addRow(const app::TAutoDrive& d) {
    // The row goes in before its item, so showRow finds both at index size - 1.
    rows_.push_back(d);
    {
        const QSignalBlocker block(vtDrives);
        auto* it = new QTreeWidgetItem(vtDrives);
        // Signals are blocked so the new item's check flag doesn't fire itemChanged.
        it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
    }
    showRow(int(rows_.size()) - 1);
}

int TMountListDlg::focusedRow() const {
    QTreeWidgetItem* it = vtDrives->currentItem();
    // -1 when no item is current.
    return it ? vtDrives->indexOfTopLevelItem(it) : -1;
}

void TMountListDlg::vtDrivesChecked(QTreeWidgetItem* item) {
    const int i = vtDrives->indexOfTopLevelItem(item);
    // Items without a matching row are ignored.
    if (i < 0 || size_t(i) >= rows_.size()) return;
    rows_[size_t(i)].NotAtStart = item->checkState(0) != Qt::Checked;
}

void TMountListDlg::vtDrivesFocusChanged() {
    const int i = focusedRow();
    const bool row = i >= 0;
    for (QWidget* w : {static_cast<QWidget*>(btnRmvDrive), static_cast<QWidget*>(btnEditDrive)}) w->setEnabled(row);
    miRmvDrive->setEnabled(row);
    miEditDrive->setEnabled(row);
    // Mount needs a current row that isn't key-protected and whose image matches none of the
    // host's drive rows by SameImage.
    bool mountable = row && !rows_[size_t(i)].keyProtected();
    if (mountable) {
        for (const app::AutoMountDriveRow& r : host_.DriveRows())
            if (app::SameImage(r.imagePath, rows_[size_t(i)].ImagePath)) mountable = false;
    }
    btnMount->setEnabled(mountable);
    miMount->setEnabled(mountable);
}

void TMountListDlg::btnAddDriveClick() {
    QStringList taken;
    // The certificate file names of key-protected rows are passed to the editor as taken.
    for (const app::TAutoDrive& r : rows_)
        if (r.keyProtected()) taken << r.ImagePath;
    app::TAutoDrive d;
    // The new row is added only when the editor returns true.
    if (!admin_->Execute(d, true, taken)) return;
    addRow(d);
    vtDrivesFocusChanged();
}

void TMountListDlg::btnEditDriveClick() {
    const int i = focusedRow();
    if (i < 0) return;
    QStringList taken;
    // The list includes the edited row's own file name.
    for (const app::TAutoDrive& r : rows_)
        if (r.keyProtected()) taken << r.ImagePath;
    // A copy is edited, so Cancel in the editor leaves the row as it was.
    app::TAutoDrive copy = rows_[size_t(i)];
    if (!admin_->Execute(copy, false, taken)) return;
    rows_[size_t(i)] = copy;
    showRow(i);
    vtDrivesFocusChanged();
}

void TMountListDlg::message(const QString& text, app::MessageKind kind) {
    if (host_.prompter) host_.prompter->messageBox(text, kind, app::mbOK);
}

void TMountListDlg::removeImage(const QString& path) {
    if (!host_.prompter) return;
    // Only a Yes answer goes on to unmount and delete.
    if (host_.prompter->messageBox(formatWith(host_.Text(txt::automount::ConfirmDeleteImage), path), app::MessageKind::Confirmation,
                                   app::mbYes | app::mbNo) != app::MessageResult::Yes)
        return;
    QCoreApplication::processEvents();
    // A missing unmount callback or one returning no value counts as unmounted; false skips the
    // deletion and the failure message is shown.
    const std::optional<bool> unmounted = host_.unmountImage ? host_.unmountImage(path) : std::nullopt;
    const bool removed = unmounted.value_or(true) && QFile::remove(path);
    if (!removed) message(formatWith(host_.Text(txt::automount::DeleteFailed), path), app::MessageKind::Error);
}

void TMountListDlg::removeCertificate(const QString& fileName) {
    const QString name = certificateName(fileName);
    if (name.isEmpty() || !host_.prompter) return;
    QString text = formatWith(host_.Text(txt::automount::ConfirmDeleteCertificate), name);
    app::MessageKind kind = app::MessageKind::Confirmation;
    // without a key file the certificate is the only way into the image
    if (!(host_.keyFileKnown && host_.keyFileKnown(fileName))) {
        // The missing key-file note is appended and the box becomes a warning.
        text += QStringLiteral("\n\n") + host_.Text(txt::automount::NoKeyFileCopy);
        kind = app::MessageKind::Warning;
    }
    if (host_.prompter->messageBox(text, kind, app::mbYes | app::mbNo) != app::MessageResult::Yes) return;
    // A missing delete callback counts as a failure, reported with the certificate's name.
    if (!(host_.deleteCertificate && host_.deleteCertificate(fileName)))
        message(formatWith(host_.Text(txt::automount::DeleteFailed), name), app::MessageKind::Error);
}

void TMountListDlg::btnRmvDriveClick() {
    const int i = focusedRow();
    if (i < 0) return;
    const app::TAutoDrive d = rows_[size_t(i)];
    // No answer cancels everything; false keeps the files but still drops the row; true first
    // deletes the image or the certificate.
    const std::optional<bool> answer = host_.askDelete ? host_.askDelete(d.keyProtected()) : std::nullopt;
    if (!answer) return;
    if (*answer) {
        if (d.keyProtected()) removeCertificate(d.ImagePath);
        else removeImage(d.ImagePath);
    }
    // the row goes after OK of the delete dialog, whatever happened to the files
    rows_.erase(rows_.begin() + i);
    // takeTopLevelItem detaches the item, which is deleted here, keeping tree indexes in step with
    // rows_.
    delete vtDrives->takeTopLevelItem(i);
    vtDrivesFocusChanged();
}

void TMountListDlg::btnMountClick() {
    const int i = focusedRow();
    if (i < 0) return;
    const app::TAutoDrive d = rows_[size_t(i)];
    if (d.keyProtected()) return;  // key-protected images are mounted through their certificate
    // The letter index goes into the high byte with a zero low byte; index 4 gives 0x0400.
    if (host_.mount) host_.mount(d.ImagePath, d.StartProgram, uint16_t(d.letterIndex() << 8));
    // Buttons are evaluated again against the host's drive rows after the mount call.
    vtDrivesFocusChanged();
}

void TMountListDlg::ApplyToDriveList() {
    // Each drive row with an image is matched against the first row that isn't key-protected and
    // has the same image by SameImage.
    for (const app::AutoMountDriveRow& drive : host_.DriveRows()) {
        if (drive.imagePath.isEmpty()) continue;
        for (const app::TAutoDrive& d : rows_) {
            if (d.keyProtected() || !app::SameImage(drive.imagePath, d.ImagePath)) continue;
            const bool ticked = !d.NotAtStart;
            // Equal ticks with a ticked dialog row for another letter untick the drive row;
            // unequal ticks give the drive row the dialog's tick; otherwise nothing changes.
            // Example: a dialog row ticked for 'F' and a drive row ticked at 'G' gets the drive
            // row unticked.
            if (ticked == drive.checked) {
                if (ticked && d.Letter != uint8_t(drive.letter)) {
                    // Tick events are suppressed only while this one change is made.
                    const Suppressed s(host_);
                    if (host_.setDriveRowChecked) host_.setDriveRowChecked(drive.imagePath, false);
                }
            } else {
                const Suppressed s(host_);
                if (host_.setDriveRowChecked) host_.setDriveRowChecked(drive.imagePath, ticked);
            }
            // Only the first matching row counts for each drive row.
            break;
        }
    }
    QStringList images;
    for (const app::TAutoDrive& d : rows_)
        if (!d.keyProtected() && !d.ImagePath.isEmpty()) images << d.ImagePath;
    // Only image rows with a path go into the history, and only when there is at least one.
    if (host_.addToHistory && !images.isEmpty()) host_.addToHistory(images);
}

void TMountListDlg::btnOKClick() {
    // The drive list is adjusted before the list is rewritten; both happen only on OK.
    ApplyToDriveList();
    if (list_) {
        // The list is replaced as a whole, in row order.
        list_->clear();
        for (const app::TAutoDrive& d : rows_) list_->push_back(app::EntryFromAutoDrive(d));
    }
    accept();
}

}  // namespace sablewarden::ui
