/*
 * Drives the page that hides files inside a picture: the user loads a carrier picture, adds or
 * removes attachments, picks a compression and saves a bitmap holding the archive, or reads the
 * archive back and extracts its files. Every action handler asks SteganoModel to do the work and
 * then refreshes the list, the enabled actions and the capacity display from the model's state.
 * The flag interactive_ separates combo changes made by the code from those made by the user.
 * Unsaved changes are confirmed before any new picture or close replaces the current one.
 */
#include "ui/stegano_page.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPixmap>
#include <QProgressBar>
#include <QGridLayout>
#include <QVBoxLayout>

#include "app/drives_model.h"
#include "app/texts/shared.h"
#include "app/texts/frame.h"
#include "app/texts/pictures.h"
#include "common/text_format.h"
#include "ui/file_tree.h"
#include "ui/page_parts.h"
#include "uikit/gradient_panel.h"
#include "uikit/shape_panel.h"
#include "core/random.h"

namespace sablewarden::ui {

namespace {

template <class W>
W* named(W* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// Returns the action the caller supplied, or creates a named one owned by the page, so every
// action pointer is non-null before the connections are made.
QAction* orMake(QAction* a, const char* name, QObject* parent) {
    if (a) return a;
    a = new QAction(parent);
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

// "%d x %d ... %.0f" with the values filled in, the capacity in the language's own form.
QString pictureInfo(QString text, int w, int h, int64_t capacity, const QLocale& locale) {
    // Each replacement takes the first remaining "%d", so the width fills the first and the height
    // the second; e.g. "%d x %d, %.0f bytes" with 800, 600 and 1234567 in an English locale gives
    // "800 x 600, 1,234,567 bytes".
    text.replace(text.indexOf(QLatin1String("%d")), 2, QString::number(w));
    text.replace(text.indexOf(QLatin1String("%d")), 2, QString::number(h));
    const int f = text.indexOf(QLatin1String("%.0f"));
    if (f >= 0) text.replace(f, 4, locale.toString(static_cast<qlonglong>(capacity)));
    return text;
}

}  // namespace

SteganoPage::SteganoPage(Actions actions, app::Prompter& prompter, const app::TextService& texts,
                         core::SecureString internalKey, QWidget* host)
    : QWidget(host), actions_(actions), prompter_(prompter), texts_(texts), model_(std::move(internalKey)) {
    setObjectName(QStringLiteral("SteganoPage"));
    // Actions the host left null get their own here, so the handlers below can be connected and
    // enabled without null checks.
    actions_.aOpenFile = orMake(actions_.aOpenFile, "aOpenFile", this);
    actions_.aSaveFile = orMake(actions_.aSaveFile, "aSaveFile", this);
    actions_.aCloseFile = orMake(actions_.aCloseFile, "aCloseFile", this);
    actions_.aAddAttachment = orMake(actions_.aAddAttachment, "aAddAttachment", this);
    actions_.aRmvAttachment = orMake(actions_.aRmvAttachment, "aRmvAttachment", this);
    actions_.aRmvAllAttachments = orMake(actions_.aRmvAllAttachments, "aRmvAllAttachments", this);
    actions_.aViewAttachments = orMake(actions_.aViewAttachments, "aViewAttachments", this);
    actions_.aSaveAttachment = orMake(actions_.aSaveAttachment, "aSaveAttachment", this);
    actions_.aSaveAllAttachments = orMake(actions_.aSaveAllAttachments, "aSaveAllAttachments", this);
    build();
    if (host) page_parts::fillHost(host, this);
    KeepCaptions(this, captions(), texts_);
    connect(&texts_, &app::TextService::languageChanged, this, &SteganoPage::showTexts);

    connect(actions_.aOpenFile, &QAction::triggered, this, [this] { aOpenFileExecute(); });
    connect(actions_.aSaveFile, &QAction::triggered, this, [this] { aSaveFileExecute(); });
    connect(actions_.aCloseFile, &QAction::triggered, this, [this] { aCloseFileExecute(); });
    connect(actions_.aAddAttachment, &QAction::triggered, this, [this] { aAddAttachmentExecute(); });
    connect(actions_.aRmvAttachment, &QAction::triggered, this, [this] { aRmvAttachmentExecute(); });
    connect(actions_.aRmvAllAttachments, &QAction::triggered, this, [this] { aRmvAllAttachmentsExecute(); });
    connect(actions_.aViewAttachments, &QAction::triggered, this, [this] { aViewAttachmentsExecute(); });
    connect(actions_.aSaveAttachment, &QAction::triggered, this, [this] { aSaveAttachmentExecute(); });
    connect(actions_.aSaveAllAttachments, &QAction::triggered, this, [this] { aSaveAllAttachmentsExecute(); });
    page_parts::runWhileShown(actions_.aSelectAll, this, &SteganoPage::aSelectAllExecute);
    connect(cbCompression_, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this](int i) { cbCompressionChange(i); });
    connect(dlFileList_, &QListWidget::itemSelectionChanged, this, [this] { updateActions(); });

    pPicture_->setAcceptDrops(true);
    pPicture_->installEventFilter(this);
    dlFileList_->installEventFilter(this);
    dlFileList_->viewport()->installEventFilter(this);
    AddListKeys(dlFileList_, actions_.aAddAttachment, actions_.aRmvAttachment);

    // The combo is set with interactive_ off, so cbCompressionChange only passes index 3 to the
    // model and shows no message.
    interactive_ = false;
    cbCompression_->setCurrentIndex(3);
    interactive_ = true;
    // The model is closed before aCloseFileExecute runs, which then puts the actions, the list and
    // the labels into the no-picture state.
    model_.close();
    aCloseFileExecute();
}

void SteganoPage::build() {
    // The page: its heading, the picture with its file and size, the room left, the
    // attachments, the compression and the note, then the buttons of the actions.
    page_parts::paintAsPage(this);
    heading_ = page_parts::heading(this, "pSteganoHeader");
    QVBoxLayout* body = page_parts::scrollingBody(this, heading_);
    static_cast<QVBoxLayout*>(layout())->addLayout(page_parts::actionRow(
        {actions_.aOpenFile, actions_.aSaveFile, actions_.aCloseFile, actions_.aAddAttachment, actions_.aRmvAttachment,
         actions_.aRmvAllAttachments, actions_.aViewAttachments, actions_.aSaveAttachment,
         actions_.aSaveAllAttachments},
        this));
    auto* frame = page_parts::section(this, "pPictureFrame", false);
    QGridLayout* g = page_parts::grid(frame);
    pPictureFile_ = named(new QLabel(frame), "pPictureFile");
    pPictureFile_->setWordWrap(true);
    pPictureFile_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Label16_ = page_parts::fieldLabel(frame, "Label16", pPictureFile_);
    pPicture_ = named(new QLabel(frame), "pPicture");
    pPicture_->setAlignment(Qt::AlignCenter);
    pPicture_->setMinimumSize(160, 120);
    pPicture_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    lImageInfo_ = named(new QLabel(frame), "lImageInfo");
    lImageInfo_->setWordWrap(true);
    FreeProgress_ = named(new QProgressBar(frame), "FreeProgress");
    FreeProgress_->setRange(0, 100);
    lFreeBytes_ = named(new QLabel(frame), "lFreeBytes");
    Label19_ = page_parts::fieldLabel(frame, "Label19", FreeProgress_);
    dlFileList_ = named(new QListWidget(frame), "dlFileList");
    dlFileList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    dlFileList_->setMinimumHeight(100);
    Label18_ = page_parts::fieldLabel(frame, "Label18", dlFileList_);
    cbCompression_ = named(new QComboBox(frame), "cbCompression");
    // Four choices, shown as the level CompressionLevelOf gives for index 0 to 3; showTexts later
    // renames them in the language in use.
    for (int i = 0; i < 4; ++i) cbCompression_->addItem(QString::number(app::CompressionLevelOf(i)));
    lCompression_ = page_parts::fieldLabel(frame, "lCompression", cbCompression_);
    lSteganoNote_ = named(new QLabel(frame), "lSteganoNote");
    lSteganoNote_->setWordWrap(true);

    g->addWidget(Label16_, 0, 0);
    g->addWidget(pPictureFile_, 0, 1, 1, 2);
    g->addWidget(pPicture_, 1, 1, 1, 2);
    g->addWidget(lImageInfo_, 2, 1, 1, 2);
    g->addWidget(Label19_, 3, 0);
    g->addWidget(FreeProgress_, 3, 1);
    g->addWidget(lFreeBytes_, 3, 2);
    g->addWidget(Label18_, 4, 0, Qt::AlignTop);
    g->addWidget(dlFileList_, 4, 1, 1, 2);
    g->addWidget(lCompression_, 5, 0);
    g->addWidget(cbCompression_, 5, 1, Qt::AlignLeft);
    g->addWidget(lSteganoNote_, 6, 0, 1, 3);
    body->addWidget(frame, 1);
    showTexts();
}

void SteganoPage::error(const QString& text, const QString& detail) {
    app::MessageRequest r;
    // The detail, when there is one, goes on its own line below the main text.
    r.text = detail.isEmpty() ? text : text + QLatin1Char('\n') + detail;
    r.kind = app::MessageKind::Error;
    r.buttons = app::mbOK;
    prompter_.message(r);
}

QString SteganoPage::reasonOf(const app::SteganoModel::Outcome& outcome) const {
    // Without a structured reason the model's own detail string is shown; otherwise the reason is
    // worded with the program's texts.
    if (!outcome.reason) return QString::fromStdString(outcome.detail);
    return QString::fromStdString(
        app::ArchiveReasonText([this](int id) { return text_(id).toStdString(); }, *outcome.reason));
}

void SteganoPage::fillList() {
    dlFileList_->clear();
    for (const auto& e : model_.archive().entries()) {
        auto* item = new QListWidgetItem(QString::fromStdString(e.name), dlFileList_);
        // The item shows the name stored in the archive; its user data keeps the source path, or
        // that same name when the entry has no source path.
        item->setData(Qt::UserRole, QString::fromStdString(e.sourcePath.empty() ? e.name : e.sourcePath));
    }
}

// Adding and closing need a loaded picture; saving also needs attachments or a change in the
// model; removing one needs a selection. Drops on the list are accepted only while a picture is
// loaded.
void SteganoPage::updateActions() {
    const bool loaded = model_.hasCarrier();
    const bool any = dlFileList_->count() > 0;
    const bool selected = !dlFileList_->selectedItems().isEmpty();
    actions_.aAddAttachment->setEnabled(loaded);
    actions_.aCloseFile->setEnabled(loaded);
    actions_.aSaveFile->setEnabled(loaded && (any || model_.changed()));
    actions_.aRmvAllAttachments->setEnabled(any);
    actions_.aRmvAttachment->setEnabled(any && selected);
    actions_.aSaveAttachment->setEnabled(any);
    actions_.aSaveAllAttachments->setEnabled(any);
    dlFileList_->setAcceptDrops(loaded);
}

void SteganoPage::showTexts() {
    // Runs again on every language change, so captions and the picture information follow the
    // language and its number format.
    if (heading_) heading_->setCaption(page_parts::withoutMnemonic(text_(txt::frame::HideFilesInPictures)));
    Label16_->setText(text_(txt::pictures::PictureLabel));
    Label18_->setText(text_(txt::pictures::AttachmentsLabel));
    Label19_->setText(text_(txt::pictures::AttachmentsLabel));
    lCompression_->setText(text_(txt::pictures::CompressionLabel));
    page_parts::renameItems(cbCompression_, text_(txt::pictures::CompressionChoices));
    lSteganoNote_->setText(text_(txt::pictures::ContainerNote));
    if (model_.hasCarrier()) {
        const auto& c = model_.carrier();
        lImageInfo_->setText(pictureInfo(text_(txt::pictures::PictureInfo), c.width(), c.height(), model_.largestArchive(), texts_.locale()));
    } else {
        lImageInfo_->setText(text_(txt::pictures::NoPicture));
    }
    UpdateFreeCapacity();
}

void SteganoPage::UpdateFreeCapacity() {
    if (!model_.hasCarrier()) {
        FreeProgress_->setValue(0);
        lFreeBytes_->clear();
        return;
    }
    lFreeBytes_->setText(texts_.locale().toString(static_cast<qlonglong>(model_.freeBytes())) + QLatin1Char(' ') +
                         text_(txt::pictures::BytesFree));
    // The model's percentage is clamped into the bar's 0 to 100 range.
    FreeProgress_->setValue(std::clamp(model_.usedPercent(), 0, 100));
}

void SteganoPage::ClearAttachments() {
    dlFileList_->clear();
}

bool SteganoPage::LoadCarrierPicture(const QString& fileName) {
    // Cancel in the save question leaves the current picture and its attachments untouched.
    if (!ConfirmSaveContainer()) return false;
    ClearAttachments();
    interactive_ = false;
    // With interactive_ off, the model takes index 3 only when it holds no picture or an empty
    // archive, as cbCompressionChange decides.
    cbCompression_->setCurrentIndex(3);
    interactive_ = true;
    const auto r = model_.loadCarrier(fileName);
    if (!r.ok()) {
        // The page stays without a picture; the message says whether it could not be read
        // or is too small.
        aCloseFileExecute();
        // A picture too small to hold an archive gets a message with its name, width and height;
        // any other failure gets the model's reason.
        if (r.result == app::SteganoModel::Result::NoCapacity)
            error(QString::fromStdString(common::FormatText(
                text_(txt::pictures::PictureTooSmall).toStdString(),
                {fileName.toStdString(), std::to_string(r.width), std::to_string(r.height)})));
        else
            error(text_(txt::pictures::PictureUnusable), reasonOf(r));
        return false;
    }
    const auto& c = model_.carrier();
    QImage shown(c.width(), c.height(), QImage::Format_RGB32);
    for (int y = 0; y < c.height(); ++y) {
        auto* line = reinterpret_cast<uint32_t*>(shown.scanLine(c.height() - 1 - y));
        for (int x = 0; x < c.width(); ++x) line[x] = 0xFF000000u | c.pixels()[static_cast<size_t>(y) * static_cast<size_t>(c.width()) + static_cast<size_t>(x)];
    }
    // The preview is scaled to fit twice the label's minimum size, 320 by 240, keeping the aspect
    // ratio.
    pPicture_->setPixmap(QPixmap::fromImage(shown.scaled(pPicture_->minimumSize() * 2, Qt::KeepAspectRatio)));
    lImageInfo_->setText(pictureInfo(text_(txt::pictures::PictureInfo), c.width(), c.height(), model_.largestArchive(), texts_.locale()));
    pPictureFile_->setText(model_.carrierPath());
    lSteganoNote_->setText(text_(txt::pictures::ContainerNote));
    // Reading the attachments becomes possible again for each new picture; aViewAttachmentsExecute
    // turns it off after one reading.
    actions_.aViewAttachments->setEnabled(true);
    cbCompression_->setEnabled(true);
    updateActions();
    UpdateFreeCapacity();
    return true;
}

void SteganoPage::aOpenFileExecute() {
    app::FileRequest req;
    req.title = text_(txt::pictures::OpenPictureTitle);
    req.filter = text_(txt::pictures::PictureFilter);
    const auto a = prompter_.openFile(req);
    if (!a.ok) return;
    LoadCarrierPicture(a.file());
}

void SteganoPage::AddAttachmentFiles(const QStringList& files) {
    for (const QString& f : files) {
        // A folder ends the whole batch with a message; files added before it stay attached.
        if (QFileInfo(f).isDir()) {
            error(text_(txt::pictures::NoFolders));
            break;
        }
        const std::string name = QFileInfo(f).fileName().toStdString();
        // A file whose bare name is already in the archive is skipped without a message, even when
        // it comes from another folder.
        if (model_.archive().find(name) >= 0) continue;
        const auto r = model_.addFile(f.toStdString());
        if (r.result == app::SteganoModel::Result::TooLarge) {
            // what it would have needed against what the picture holds: a file smaller than
            // the bytes shown free still needs room for its name and the archive's records;
            // the figures in the form of the program's language, as the page shows them
            const QLocale l = texts_.locale();
            error(app::FormatText(text_(txt::pictures::DoesNotFit),
                                  {QString::fromStdString(name), l.toString(qlonglong(r.needed)),
                                   l.toString(qlonglong(model_.largestArchive())), l.toString(qlonglong(model_.freeBytes()))}));
            break;
        }
        // Any other failure of the model also ends the batch after one message.
        if (!r.ok()) {
            error(text_(txt::pictures::NotAttached), reasonOf(r));
            break;
        }
    }
    // The list, actions and capacity are refreshed even when the loop stopped early, so they show
    // what the archive now holds.
    fillList();
    updateActions();
    UpdateFreeCapacity();
}

void SteganoPage::aAddAttachmentExecute() {
    app::FileRequest req;
    req.title = text_(txt::shared::SelectFile);
    req.filter = text_(txt::shared::AllFilesFilter);
    req.multiple = true;
    const auto a = prompter_.openFile(req);
    if (!a.ok) return;
    AddAttachmentFiles(a.files);
}

void SteganoPage::aRmvAttachmentExecute() {
    std::vector<std::string> names;
    // Entries are removed by the name shown in the list, which is the name stored in the archive.
    for (auto* item : dlFileList_->selectedItems()) names.push_back(item->text().toStdString());
    if (!names.empty()) {
        const auto r = model_.remove(names);
        if (!r.ok()) error(text_(txt::pictures::ArchiveError), reasonOf(r));
    }
    fillList();
    updateActions();
    // Compression can be changed only while no attachment is listed.
    cbCompression_->setEnabled(dlFileList_->count() == 0);
    UpdateFreeCapacity();
}

void SteganoPage::aRmvAllAttachmentsExecute() {
    // Selecting every item lets the single removal handler remove them all in one call to the
    // model.
    dlFileList_->selectAll();
    aRmvAttachmentExecute();
}

void SteganoPage::aSelectAllExecute() {
    dlFileList_->selectAll();
    updateActions();
}

void SteganoPage::cbCompressionChange(int index) {
    // The combo reports -1 when it has no current item; nothing is passed to the model then.
    if (index < 0) return;
    if (!interactive_) {
        // A change made by the code reaches the model only when there is nothing to repack: no
        // picture, or an empty archive.
        if (!model_.hasCarrier() || model_.archive().empty()) model_.setCompressionIndex(index);
        return;
    }
    // A change by the user may repack the archive; if that fails, the combo goes back to the
    // model's index with interactive_ off, so this handler does not run a second time, and the
    // message names a repack too large or another archive error.
    const auto r = model_.setCompressionIndex(index);
    if (!r.ok()) {
        interactive_ = false;
        cbCompression_->setCurrentIndex(model_.compressionIndex());
        interactive_ = true;
        error(r.result == app::SteganoModel::Result::TooLarge ? text_(txt::pictures::RepackTooLarge) : text_(txt::pictures::ArchiveError),
              reasonOf(r));
    }
    UpdateFreeCapacity();
}

void SteganoPage::aSaveFileExecute() {
    if (!model_.hasCarrier()) return;
    // Without attachments the current password is kept as it is and no password is asked.
    app::Secret password = model_.password().copy();
    if (!model_.archive().empty()) {
        // The window holds the password in use: OK alone keeps the container protected.
        auto a = prompter_.askNewPassword(model_.password().view());
        if (!a.ok) return;
        password = std::move(a.password);
        // Emptied entries would leave the attachments readable by anyone with the
        // program: only when the user says so.
        if (model_.removesProtection(password.view()) &&
            prompter_.messageBox(text_(txt::pictures::SaveWithoutPassword), app::MessageKind::Warning,
                                 app::mbYes | app::mbNo) != app::MessageResult::Yes)
            return;
    }
    QString target;
    // Every path through the loop ends it: a cancelled dialog or a refused replacement returns,
    // anything else breaks out after one pass.
    for (;;) {
        app::FileRequest req;
        req.title = text_(txt::pictures::SavePictureTitle);
        req.filter = text_(txt::pictures::BitmapFilter);
        req.fileName = model_.carrierPath();
        req.defaultSuffix = QStringLiteral("bmp");
        // The dialog's own replace question is off; replacesAnotherFile decides below whether the
        // program asks.
        req.askToReplace = false;  // asked below, in the program's words
        const auto a = prompter_.saveFile(req);
        if (!a.ok) return;
        target = app::WithBmpExtension(a.file());
        // the proposed name is a ".bmp" beside the picture loaded: another file may have it
        if (model_.replacesAnotherFile(target)) {
            if (prompter_.messageBox(text_(txt::shared::FileExists) + QLatin1Char('\n') + text_(txt::shared::ReplaceIt),
                                     app::MessageKind::Confirmation, app::mbYes | app::mbNo) != app::MessageResult::Yes)
                return;
        }
        break;
    }
    // The model saves with the chosen password; a TooLarge result is reported as files that could
    // not be attached.
    const auto r = model_.save(target, password.view());
    if (!r.ok()) {
        error(r.result == app::SteganoModel::Result::TooLarge ? text_(txt::pictures::NotAttached) : text_(txt::pictures::ArchiveError),
              reasonOf(r));
        return;
    }
    // The file label is refreshed from the path the model reports after saving.
    pPictureFile_->setText(model_.carrierPath());
    updateActions();
}

void SteganoPage::aViewAttachmentsExecute() {
    if (!model_.hasCarrier()) return;
    dlFileList_->clear();
    const auto r = model_.view([this](int attempt) -> std::optional<core::SecureString> {
        // The model passes the number of the attempt and the prompter gets one less, so attempt 1
        // is shown as 0; a cancelled question returns an empty optional.
        auto a = prompter_.askPassword(attempt - 1, QString());
        std::optional<core::SecureString> entry;
        if (a.ok) entry.emplace(a.password.view().data(), a.password.view().size());
        return entry;
    });
    using R = app::SteganoModel::Result;
    // A wrong password gets its own message with a header; damage and other failures get the
    // model's reason; any other result leaves the list empty without a message.
    switch (r.result) {
    case R::Ok: break;
    case R::WrongPassword: {
        app::MessageRequest m;
        m.text = text_(txt::shared::WrongPassword);
        m.header = text_(txt::shared::WrongPasswordHeader);
        m.kind = app::MessageKind::Error;
        prompter_.message(m);
        break;
    }
    case R::Damaged:
        error(text_(txt::pictures::ContainerDamaged), reasonOf(r));
        break;
    case R::Failed:
        error(text_(txt::pictures::ArchiveError), reasonOf(r));
        break;
    default: break;  // no container or cancelled: the list stays empty
    }
    interactive_ = false;
    // The combo shows the compression the model reports after reading, set with interactive_ off
    // so nothing is repacked.
    cbCompression_->setCurrentIndex(model_.compressionIndex());
    interactive_ = true;
    fillList();
    // The archive is read once per picture; loading a picture enables this action again.
    actions_.aViewAttachments->setEnabled(false);
    cbCompression_->setEnabled(dlFileList_->count() == 0);
    updateActions();
    UpdateFreeCapacity();
}

bool SteganoPage::extractTo(const std::string& name, const QString& target, bool replace) {
    const auto r = model_.extract(name, target.toStdString(), replace);
    if (!r.ok()) error(text_(txt::pictures::ArchiveError), reasonOf(r));
    // A failed extraction shows its message and the result goes back to the caller.
    return r.ok();
}

void SteganoPage::aSaveAttachmentExecute() {
    const auto selected = dlFileList_->selectedItems();
    // With exactly one item selected, the user picks a file name for it; with none or several, a
    // folder is chosen instead.
    if (selected.size() == 1) {
        const std::string name = selected.front()->text().toStdString();
        for (;;) {
            app::FileRequest req;
            req.title = text_(txt::pictures::SaveAttachmentTitle);
            req.filter = text_(txt::pictures::AttachmentFilter);
            req.fileName = selected.front()->text();
            req.askToReplace = false;  // asked below, in the program's words
            const auto a = prompter_.saveFile(req);
            if (!a.ok) return;
            bool replace = false;
            if (QFileInfo::exists(a.file())) {
                const auto answer = prompter_.messageBox(text_(txt::shared::ReplaceNamedFile).replace(QLatin1String("%s"), a.file()),
                                                         app::MessageKind::Confirmation,
                                                         app::mbYes | app::mbNo | app::mbCancel);
                if (answer == app::MessageResult::Cancel) return;
                // No reopens the save dialog for another name; Cancel ends without extracting.
                if (answer == app::MessageResult::No) continue;
                replace = true;
            }
            extractTo(name, a.file(), replace);
            return;
        }
    }
    const auto folder = prompter_.chooseFolder(text_(txt::pictures::ChooseAttachmentFolder), QString());
    if (!folder) return;
    // With nothing selected every listed item is saved, which aSaveAllAttachmentsExecute relies
    // on.
    QList<QListWidgetItem*> items = selected;
    if (items.isEmpty())
        for (int i = 0; i < dlFileList_->count(); ++i) items.push_back(dlFileList_->item(i));
    bool yesToAll = false;
    for (auto* item : items) {
        QString target = QDir(*folder).filePath(item->text());
        bool replace = yesToAll;
        // Yes to all replaces this and every later existing file without asking again.
        if (!yesToAll && QFileInfo::exists(target)) {
            const auto answer = prompter_.messageBox(text_(txt::shared::ReplaceNamedFile).replace(QLatin1String("%s"), target),
                                                     app::MessageKind::Confirmation,
                                                     app::mbYes | app::mbNo | app::mbCancel | app::mbYesToAll);
            // Cancel skips only this item; the loop goes on with the next one.
            if (answer == app::MessageResult::Cancel) continue;
            // No asks for another name for this item, and replaces only if the file chosen there
            // already exists.
            if (answer == app::MessageResult::No) {
                app::FileRequest req;
                req.title = text_(txt::pictures::SaveAttachmentTitle);
                req.filter = text_(txt::pictures::AttachmentFilter);
                req.fileName = item->text();
                const auto a = prompter_.saveFile(req);
                if (!a.ok) continue;
                target = a.file();
                replace = QFileInfo::exists(target);
            } else {
                replace = true;
                if (answer == app::MessageResult::YesToAll) yesToAll = true;
            }
        }
        // An extraction error is shown but does not stop the remaining items.
        extractTo(item->text().toStdString(), target, replace);
    }
}

void SteganoPage::aSaveAllAttachmentsExecute() {
    // Clearing the selection sends aSaveAttachmentExecute down the folder path with every item,
    // even when the list holds only one.
    dlFileList_->clearSelection();
    aSaveAttachmentExecute();
}

void SteganoPage::aCloseFileExecute() {
    // Cancel in the save question keeps the picture loaded.
    if (!ConfirmSaveContainer()) return;
    model_.close();
    ClearAttachments();
    actions_.aSaveFile->setEnabled(false);
    actions_.aAddAttachment->setEnabled(false);
    actions_.aViewAttachments->setEnabled(false);
    actions_.aSaveAttachment->setEnabled(false);
    actions_.aSaveAllAttachments->setEnabled(false);
    actions_.aRmvAttachment->setEnabled(false);
    actions_.aRmvAllAttachments->setEnabled(false);
    actions_.aCloseFile->setEnabled(false);
    cbCompression_->setEnabled(false);
    dlFileList_->setAcceptDrops(false);
    pPicture_->clear();
    FreeProgress_->setValue(0);
    lImageInfo_->setText(text_(txt::pictures::NoPicture));
    lSteganoNote_->setText(text_(txt::pictures::ContainerNote));
    lFreeBytes_->clear();
    pPictureFile_->clear();
}

namespace {

QStringList localFiles(const QMimeData* mime) {
    QStringList files;
    if (!mime) return files;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile()) files << url.toLocalFile();
    return files;
}

}  // namespace

bool SteganoPage::eventFilter(QObject* watched, QEvent* event) {
    // Both the list and its viewport are watched, because drag events over the list's items arrive
    // at the viewport.
    const bool onList = watched == dlFileList_ || watched == dlFileList_->viewport();
    const bool onPicture = watched == pPicture_;
    if (!onList && !onPicture) return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
        auto* e = static_cast<QDropEvent*>(event);
        // Drags with local files are accepted on the picture at any time, but on the list only
        // while a picture is loaded. Returning true stops the widget's own drag handling.
        const bool wanted = !localFiles(e->mimeData()).isEmpty() && (onPicture || model_.hasCarrier());
        if (wanted) e->acceptProposedAction();
        else e->ignore();
        return true;
    }
    if (event->type() == QEvent::Drop) {
        auto* e = static_cast<QDropEvent*>(event);
        const QStringList files = localFiles(e->mimeData());
        // The drop is routed by target: the picture loads the first file, the list adds every file
        // as an attachment.
        e->acceptProposedAction();
        if (onPicture)
            pPictureSystemDrop(files);
        else
            dlFileListSystemDrop(files);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void SteganoPage::pPictureSystemDrop(const QStringList& files) {
    if (files.isEmpty()) return;
    // Only a picture whose extension the picture filter names.
    const QString pattern = QStringLiteral("*.") + QFileInfo(files.front()).suffix().toLower();
    const QStringList parts = text_(txt::pictures::PictureFilter).toLower().split(QLatin1Char('|'));
    bool known = false;
    for (int i = 1; i < parts.size(); i += 2)
        if (parts[i].split(QLatin1Char(';')).contains(pattern)) known = true;
    if (known) LoadCarrierPicture(files.front());
}

void SteganoPage::dlFileListSystemDrop(const QStringList& files) {
    // A drop that arrives with no picture loaded is ignored.
    if (!model_.hasCarrier()) return;
    AddAttachmentFiles(files);
}

bool SteganoPage::ConfirmSaveContainer() {
    // Without changes nothing is asked; the result is false only when the user cancels, and No
    // discards the changes.
    if (!model_.changed()) return true;
    const auto answer = prompter_.messageBox(text_(txt::pictures::SaveChanges), app::MessageKind::Confirmation,
                                             app::mbYes | app::mbNo | app::mbCancel);
    if (answer == app::MessageResult::Cancel) return false;
    // Yes runs the full save, with its own password and file questions, before the caller goes on.
    if (answer == app::MessageResult::Yes) aSaveFileExecute();
    return true;
}

const std::vector<CaptionEntry>& SteganoPage::captions() {
    using namespace txt;
    // Object names tied to text ids, built once and handed to KeepCaptions by the constructor.
    static const std::vector<CaptionEntry> table = {
        {pictures::PictureLabel, "Label16"},
        {pictures::AttachmentsLabel, "Label18"},
        {pictures::AttachmentsLabel, "Label19"},
    };
    return table;
}

}  // namespace sablewarden::ui
