/*
 * Shows two modal dialogs and the pie widget one of them uses. TPropertiesDlg builds its widgets
 * once; prepare asks the Query callback for the drive's facts and fills the labels, size texts and
 * pie, and Execute runs prepare before showing the dialog. After a change of language,
 * LoadResources rewrites only the fixed captions. TDeleteDlg asks whether to drop only the
 * auto-mount entry or its file as well. Its captions depend on keyProtected_, so prepare stores
 * that flag before LoadResources runs. The caller reads the answer through deleteImage after
 * Execute.
 */
#include "ui/drive_dialogs.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/texts/drives.h"
#include "app/texts/frame.h"
#include "app/texts/shared.h"
#include "common/helpers.h"
#include "core/wipe.h"
#include "uikit/gradient_panel.h"
#include "ui/dialog_parts.h"
#include "ui/product_pictures.h"

namespace sablewarden::ui {

namespace {

const QColor kUsedColor(0x3A, 0x6E, 0xA5);  // 10841658 as 0x00BBGGRR
const QColor kFreeColor(0xEC, 0xC8, 0x93);  // 9685228

// Formats the full byte count with the locale's digit grouping, for the exact column of the size
// rows.
QString bytesText(int64_t n, const QLocale& locale) { return locale.toString(qlonglong(n)) + QStringLiteral(" Bytes"); }

QString sizeText(int64_t n, const QLocale& locale) {
    // Passes only the first character of the locale's decimal separator, as a Latin-1 char, to
    // common::SizeText for the short form.
    return QString::fromStdString(common::SizeText(n, locale.decimalPoint().at(0).toLatin1()));
}

}  // namespace

// ---------------------------------------------------------------- pie

TPieChart::TPieChart(QWidget* parent) : QWidget(parent) { setMinimumSize(140, 140); }

// Each change to slices_ schedules a repaint through update, so the pie follows clear and append
// at once.
void TPieChart::clear() {
    slices_.clear();
    update();
}

void TPieChart::append(double value, const QColor& colour) {
    slices_.push_back({value, colour});
    update();
}

// Qt angles are in sixteenths of a degree, and negative spans run clockwise. With slices 30 and
// 70, the first span is -int(30/100*360*16) = -1728 from start 1440, and the second starts at
// -288. A zero or negative total paints nothing, which is how an unknown size shows.
void TPieChart::paintEvent(QPaintEvent*) {
    double total = 0;
    for (const auto& s : slices_) total += s.value;
    if (total <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The side is the smaller of width and height minus 8, which leaves a 4-pixel margin around a
    // centred square.
    const int side = std::min(width(), height()) - 8;
    const QRectF r((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    int start = 90 * 16;  // from the top, clockwise
    for (const auto& s : slices_) {
        const int span = -int(s.value / total * 360.0 * 16.0);
        p.setBrush(s.colour);
        // The outline uses the window colour, so the two slices are drawn apart by a one-pixel
        // gap.
        p.setPen(QPen(palette().color(QPalette::Window), 1));
        p.drawPie(r, start, span);
        start += span;
    }
}

// ---------------------------------------------------------------- properties

TPropertiesDlg::TPropertiesDlg(const app::TextService& texts, Query query, QString programFolder, QWidget* parent)
    : QDialog(parent), texts_(texts), query_(std::move(query)), programFolder_(std::move(programFolder)) {
    setObjectName(QStringLiteral("PropertiesDlg"));
    setMinimumSize(380, 420);
    auto* v = new QVBoxLayout(this);
    // the header: the drive kind's picture at its left, the caption beside it
    pHeader_ = new uikit::TGradientPanel(this);
    pHeader_->setObjectName(QStringLiteral("pHeader"));
    pHeader_->setMinimumHeight(48);
    pHeader_->setAlignment(uikit::taLeftJustify);
    pHeader_->setPictureIndent(8);
    pHeader_->setIndent(52);
    pHeader_->setPictureOptions(uikit::poCaptionVisible | uikit::poTransparent | uikit::poCenterVertical);
    v->addWidget(pHeader_);

    auto* g = new QGridLayout;
    lLabel_ = makeLabel(this, "Label1");
    eVolumeName_ = new QLineEdit(this);
    eVolumeName_->setObjectName(QStringLiteral("eVolumeName"));
    lType_ = makeLabel(this, "Label2");
    lVolumeType_ = makeLabel(this, "lVolumeType");
    lFs_ = makeLabel(this, "Label3");
    lFileSystem_ = makeLabel(this, "lFileSystem");
    lEnc_ = makeLabel(this, "Label4");
    lEncryption_ = makeLabel(this, "lEncryption");
    lLabel_->setBuddy(eVolumeName_);
    lType_->setBuddy(lVolumeType_);
    lFs_->setBuddy(lFileSystem_);
    lEnc_->setBuddy(lEncryption_);
    g->addWidget(lLabel_, 0, 0);
    g->addWidget(eVolumeName_, 0, 1, 1, 3);
    g->addWidget(lType_, 1, 0);
    g->addWidget(lVolumeType_, 1, 1, 1, 3);
    g->addWidget(lFs_, 2, 0);
    g->addWidget(lFileSystem_, 2, 1, 1, 3);
    g->addWidget(lEnc_, 3, 0);
    g->addWidget(lEncryption_, 3, 1, 1, 3);
    lUsed_ = makeLabel(this, "Label5");
    lFree_ = makeLabel(this, "Label6");
    lCap_ = makeLabel(this, "Label7");
    lUsedSpace_ = makeLabel(this, "lUsedSpace");
    lFreeSpace_ = makeLabel(this, "lFreeSpace");
    lTotalSpace_ = makeLabel(this, "lTotalSpace");
    lUsedSpace2_ = makeLabel(this, "lUsedSpace2");
    lFreeSpace2_ = makeLabel(this, "lFreeSpace2");
    lTotalSpace2_ = makeLabel(this, "lTotalSpace2");
    // Makes a 14×14 label that fills its background with the given colour, used as the legend
    // swatch for a pie slice.
    auto square = [this](const QColor& c) {
        auto* s = new QLabel(this);
        s->setFixedSize(14, 14);
        s->setAutoFillBackground(true);
        QPalette p = s->palette();
        p.setColor(QPalette::Window, c);
        s->setPalette(p);
        return s;
    };
    // The size rows start below the four text rows at row 4. Used, free and capacity fill rows 4,
    // 5 and 6. Capacity has an invalid QColor, so it gets no swatch.
    int row = 4;
    for (auto [caption, bytes, shortText, colour] :
         {std::tuple{lUsed_, lUsedSpace_, lUsedSpace2_, kUsedColor}, std::tuple{lFree_, lFreeSpace_, lFreeSpace2_, kFreeColor},
          std::tuple{lCap_, lTotalSpace_, lTotalSpace2_, QColor()}}) {
        if (colour.isValid()) g->addWidget(square(colour), row, 0);
        caption->setBuddy(bytes);
        g->addWidget(caption, row, 1);
        bytes->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        shortText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        g->addWidget(bytes, row, 2);
        g->addWidget(shortText, row, 3);
        ++row;
    }
    v->addLayout(g);
    lReadOnly_ = makeLabel(this, "lReadOnly");
    lReadOnly_->setWordWrap(true);
    lReadOnly_->hide();
    v->addWidget(lReadOnly_);

    series1_ = new TPieChart(this);
    series1_->setObjectName(QStringLiteral("Chart1"));
    v->addWidget(series1_, 1);

    v->addWidget(makeOkCancel(this, btnOK_, btnCancel_));
    // Fills the captions now and again whenever the language changes.
    LoadResources();
    connect(&texts_, &app::TextService::languageChanged, this, &TPropertiesDlg::LoadResources);
}

void TPropertiesDlg::LoadResources() {
    auto t = [this](int id) { return texts_.text(id); };
    setWindowTitle(t(txt::frame::Properties));
    pHeader_->setCaption(t(txt::drives::DriveProperties));
    lLabel_->setText(t(txt::drives::VolumeLabel));
    lType_->setText(t(txt::shared::TypeLabel));
    lFs_->setText(t(txt::drives::FileSystem));
    lEnc_->setText(t(txt::drives::Encryption));
    lUsed_->setText(t(txt::drives::UsedSpace));
    lFree_->setText(t(txt::drives::FreeSpace));
    lCap_->setText(t(txt::drives::Capacity));
    btnOK_->setText(t(txt::shared::Ok));
    btnCancel_->setText(t(txt::shared::Cancel));
}

void TPropertiesDlg::prepare(char letter, uint8_t algorithm, uint8_t kind) {
    // Without a Query callback, the dialog shows default-constructed facts.
    const app::DriveFacts facts = query_ ? query_(letter) : app::DriveFacts{};
    eVolumeName_->setText(facts.label);
    // Clears the modified flag after loading the current label, so Execute only reports an edit
    // the user made.
    eVolumeName_->setModified(false);
    const QString unknown = texts_.text(txt::drives::UnknownReason);
    lFileSystem_->setText(facts.fileSystem.isEmpty() ? unknown : facts.fileSystem);
    lReadOnly_->setText(texts_.text(txt::drives::FolderReadOnly));
    lReadOnly_->setVisible(facts.folderReadOnly);
    // If n.known is false, every size label shows the unknown text and the short forms stay empty.
    const app::PropertiesNumbers n = app::ComputeProperties(facts.space);
    const QLocale locale = texts_.locale();
    if (n.known) {
        lUsedSpace_->setText(bytesText(n.used, locale));
        lFreeSpace_->setText(bytesText(n.free, locale));
        lTotalSpace_->setText(bytesText(n.total, locale));
        lUsedSpace2_->setText(sizeText(n.used, locale));
        lFreeSpace2_->setText(sizeText(n.free, locale));
        lTotalSpace2_->setText(sizeText(n.total, locale));
    } else {
        for (QLabel* l : {lUsedSpace_, lFreeSpace_, lTotalSpace_}) l->setText(unknown);
        for (QLabel* l : {lUsedSpace2_, lFreeSpace2_, lTotalSpace2_}) l->clear();
    }
    lEncryption_->setText(app::AlgorithmText(algorithm, true, texts_.lookup()));
    const int typeIds[] = {txt::drives::DiskImage, txt::drives::CdImage, txt::drives::NetworkImage, txt::drives::PortableImage};
    // Kind is an index into typeIds, 0 to 3, and any other value leaves the type empty. The same
    // kind also picks the header picture.
    lVolumeType_->setText(kind < 4 ? texts_.text(typeIds[kind]) : QString());
    pHeader_->setPicture(pictures::DriveKindPicture(programFolder_, kind).toImage());
    // Kind 1 is the index of the CD image type. Its label field is disabled, and Execute never
    // reports a rename for it.
    eVolumeName_->setEnabled(kind != 1);
    series1_->clear();
    // The pie gets slices only when the size is known and the total is above zero, so pieSlices is
    // empty otherwise. Used is drawn as 100 minus freePercent.
    if (n.known && n.total > 0) {
        series1_->append(100 - n.freePercent, kUsedColor);
        series1_->append(n.freePercent, kFreeColor);
    }
    (void)letter;
}

// Reads the values back out of the chart in drawing order: used first, then free.
std::vector<double> TPropertiesDlg::pieSlices() const {
    std::vector<double> out;
    for (const auto& s : series1_->slices()) out.push_back(s.value);
    return out;
}

bool TPropertiesDlg::Execute(char letter, uint8_t algorithm, uint8_t kind) {
    prepare(letter, algorithm, kind);
    placeOnScreen(*this, parentWidget());
    btnOK_->setFocus();
    // OK alone is not enough. The label must have been edited, and the kind must not be 1.
    const bool ok = runModal(*this) && eVolumeName_->isModified() && kind != 1;
    // the encryption text is overwritten before it goes
    QString enc = lEncryption_->text();
    // The byte count is the number of QChar units times their size, so every UTF-16 unit of the
    // text is overwritten.
    core::secureWipe(enc.data(), size_t(enc.size()) * sizeof(QChar));
    lEncryption_->clear();
    return ok;
}

void TPropertiesDlg::GetVolumeName(QString& text) const { text = eVolumeName_->text(); }

// ---------------------------------------------------------------- delete

TDeleteDlg::TDeleteDlg(const app::TextService& texts, QWidget* parent) : QDialog(parent), texts_(texts) {
    setObjectName(QStringLiteral("DeleteDlg"));
    // LoadResources at the end of the constructor replaces this title and both radio texts in the
    // language in use.
    setWindowTitle(QStringLiteral("Laufwerksverwaltung"));
    auto* v = new QVBoxLayout(this);
    header_ = new uikit::TGradientPanel(this);
    header_->setObjectName(QStringLiteral("GradientPanel1"));
    header_->setMinimumHeight(40);
    v->addWidget(header_);
    cbRmvEntry_ = new QRadioButton(QStringLiteral("Nur den Eintrag aus der Laufwerksverwaltung entfernen"), this);
    cbRmvEntry_->setObjectName(QStringLiteral("cbRmvEntry"));
    cbDeleteImage_ = new QRadioButton(QStringLiteral("Eintrag entfernen und Image-Datei löschen"), this);
    cbDeleteImage_->setObjectName(QStringLiteral("cbDeleteImage"));
    cbRmvEntry_->setChecked(true);
    v->addWidget(cbRmvEntry_);
    v->addWidget(cbDeleteImage_);
    v->addWidget(makeOkCancel(this, btnOK_, btnCancel_));
    LoadResources();
    connect(&texts_, &app::TextService::languageChanged, this, &TDeleteDlg::LoadResources);
}

void TDeleteDlg::LoadResources() {
    auto t = [this](int id) { return texts_.text(id); };
    setWindowTitle(t(txt::frame::AutoMountedDrives));
    fitTitle(this);
    btnOK_->setText(t(txt::shared::Ok));
    btnCancel_->setText(t(txt::shared::Cancel));
    cbRmvEntry_->setText(t(txt::drives::RemoveEntryOnly));
    // keyProtected_ chooses between the key-file texts and the image-file texts for the header and
    // the second choice.
    header_->setCaption(t(keyProtected_ ? txt::drives::RemoveKeyDrive : txt::drives::RemoveImageDrive));
    cbDeleteImage_->setText(t(keyProtected_ ? txt::drives::DeleteKeyToo : txt::drives::DeleteImageToo));
}

void TDeleteDlg::prepare(bool keyProtected) {
    // The flag must be set before LoadResources, because that is where it picks the texts.
    keyProtected_ = keyProtected;
    LoadResources();
    // Each run starts on "remove entry only", so an earlier choice to delete the file does not
    // carry over.
    cbRmvEntry_->setChecked(true);
}

bool TDeleteDlg::Execute(bool keyProtected) {
    prepare(keyProtected);
    return runModal(*this);
}

bool TDeleteDlg::deleteImage() const { return cbDeleteImage_->isChecked(); }

}  // namespace sablewarden::ui
