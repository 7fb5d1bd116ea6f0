/*
 * Holds the start-up helpers and the dialog that serves both as splash screen and as about box.
 * Free functions turn command-line switches into StartOptions, format and pack the version, and
 * pick a language file. FormCreate() loads the stored logo, draws random characters on a copy of
 * it, reads the version and lists the language files, returning false when there are none. The
 * first show starts a two-second timer that hides the splash and passes the parsed options to
 * handover_, if one is set. ShowAbout() lays out the same widgets as a modal about box, and
 * reject() tells the two uses apart.
 */
#include "ui/splash_screen.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFont>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QUrl>

#include "app/language.h"
#include "app/text_service.h"
#include "app/texts/shared.h"
#include "app/texts/splash.h"
#include "common/internal_key.h"
#include "core/random.h"
#include "rsrc/resource.h"
#include "rsrc/resource_qt.h"
#include "rsrc/version.h"
#include "ui/page_parts.h"
#include "uikit/gradient_panel.h"
#include "uikit/shadow_label.h"

namespace sablewarden::ui {

// Switches are matched case-insensitively and unknown arguments are ignored; {"/HIDE", "x"} gives
// hide true and showMount false.
StartOptions ParseStartOptions(const QStringList& arguments) {
    StartOptions o;
    for (const QString& a : arguments) {
        const QString l = a.toLower();
        if (l == "/hide") o.hide = true;
        else if (l == "/showmount") o.showMount = true;
    }
    return o;
}

// The release part is left out when it is zero: 3, 1, 0 gives "Version 3.1", while 3, 1, 2 gives
// "Version 3.1.2".
QString VersionCaption(unsigned major, unsigned minor, unsigned release) {
    QString text = QStringLiteral("Version %1.%2").arg(major).arg(minor);
    if (release != 0) text += QStringLiteral(".%1").arg(release);
    return text;
}

// One byte per part, with major in the top byte: 3, 1, 2, 45 packs to 0x0301022D. Minor, release
// and build are cut to their low byte, so a build of 300 is stored as 44.
quint32 PackVersionId(unsigned major, unsigned minor, unsigned release, unsigned build) {
    return (quint32(major) << 24) | (quint32(minor & 0xFF) << 16) | (quint32(release & 0xFF) << 8) |
           quint32(build & 0xFF);
}

// Collects the ids in file order so the index returned by app::ChooseLanguage refers into files;
// FormCreate treats a negative result as no match.
int ChooseLanguage(const std::vector<rsrc::LanguageFileInfo>& files, quint16 userLanguage) {
    std::vector<uint16_t> ids;
    for (const auto& f : files) ids.push_back(f.languageId);
    return app::ChooseLanguage(ids, userLanguage);
}

// programFolder_ always ends in a slash, so file names can be appended directly. Geometry comes
// later from splashLayout() or ShowAbout(). By default, ending the program exits the application
// with code 0, and the arguments are kept without the program name for the later handover.
TAboutDlg::TAboutDlg(const QString& programFolder, app::TextService& texts, QWidget* parent)
    : QDialog(parent), programFolder_(programFolder.endsWith('/') ? programFolder : programFolder + '/'),
      texts_(texts) {
    setObjectName("AboutDlg");
    gradientPanel1_ = new uikit::TGradientPanel(this);
    gradientPanel1_->setObjectName("GradientPanel1");
    // the header band with the product's name, in the colours of the main window's headings
    pHeader_ = page_parts::heading(gradientPanel1_, "pHeader");
    pHeader_->setCaption(QStringLiteral("Sablewarden"));
    pHeader_->setAlignment(uikit::taCenter);
    pLogo_ = new uikit::TGradientPanel(gradientPanel1_);
    pLogo_->setObjectName("pLogo");
    pLogo_->setPictureOptions(uikit::poStretch | uikit::poKeepAspectRatio | uikit::poHalftone);
    makerLabel_ = new uikit::TShadowLabel(QStringLiteral("Kestrix"), pLogo_);
    makerLabel_->setObjectName("MakerLabel");
    QFont makerFont(QStringLiteral("Arial"));
    makerFont.setBold(true);
    makerLabel_->setFont(makerFont);
    makerLabel_->setFontColor(Qt::white);
    aboutPanel_ = new uikit::TGradientPanel(gradientPanel1_);
    aboutPanel_->setObjectName("AboutPanel");
    // the program's description is longer than the panel is wide in every language
    aboutPanel_->setWordWrap(true);
    label1_ = new QLabel(aboutPanel_);
    label1_->setObjectName("Label1");
    QFont versionFont(QStringLiteral("Tahoma"));
    versionFont.setBold(true);
    label1_->setFont(versionFont);
    lKestrix_ = new QLabel(QStringLiteral("<a href=\"%1\">Kestrix</a>").arg(kHomePage), aboutPanel_);
    lKestrix_->setObjectName("lKestrix");
    connect(lKestrix_, &QLabel::linkActivated, this, [this] { lKestrixClick(); });
    btnOK_ = new QPushButton(aboutPanel_);
    btnOK_->setObjectName("btnOK");
    btnOK_->setDefault(true);
    connect(btnOK_, &QPushButton::clicked, this, &QDialog::accept);
    timer1_ = std::make_unique<QtOneShotTimer>();
    onEnd_ = [] { QCoreApplication::exit(0); };
    arguments_ = QCoreApplication::arguments().mid(1);
    // Texts are loaded now and again at every language change.
    LoadResources();
    connect(&texts_, &app::TextService::languageChanged, this, &TAboutDlg::LoadResources);
}

TAboutDlg::~TAboutDlg() = default;

bool TAboutDlg::FormCreate() {
    // The user's language and the program values start afresh.
    userLanguage_ = rsrc::systemLanguageId();
    shownOnce_ = false;

    // The logo, kept as stored; a missing file leaves it empty.
    logoBytes_.clear();
    // Opening or reading the resource file may throw; any std::exception leaves the logo empty
    // instead of stopping the start.
    try {
        rsrc::TResource res;
        res.Open((programFolder_ + "Sablewarden.rsrc").toStdString());
        if (res.IsOpen()) {
            if (auto cell = res.GetBitmap(127, 0)) logoBytes_ = cell->bytes();
            res.Close();
        }
    } catch (const std::exception&) {
        logoBytes_.clear();  // a damaged product file: no logo
    }
    // logoBytes_ is not changed after this point, since BuildInternalKey() derives from it; only
    // logoShown_ is drawn on.
    logoShown_ = logoBytes_.empty() ? QImage() : rsrc::bitmapToImage(logoBytes_);

    // The splash layout.
    splashLayout();

    // Random characters on the shown copy of the logo (the stored bytes stay as they are).
    drawRandomCharacters();
    pLogo_->setPicture(logoShown_);

    // The version caption and the packed version id.
    rsrc::TVersion version;
    label1_->setText(VersionCaption(version.Major, version.Minor, version.Release));
    programVersionId_ = PackVersionId(version.Major, version.Minor, version.Release, version.Build);

    // The language files beside the program (a damaged file is skipped, the search goes on).
    languageList_.clear();
    languageFlags_.clear();
    skippedLanguages_.clear();
    std::vector<std::string> skipped;
    const auto files = rsrc::findLanguageFiles(programFolder_.toStdString(), &skipped);
    for (const auto& name : skipped) skippedLanguages_ << QString::fromStdString(name);
    // Files without a language name are not offered. Each entry reads id\file\name, and
    // languageFlags_ stays parallel to languageList_, index for index.
    for (const auto& f : files) {
        if (f.languageName.empty()) continue;
        languageList_ << QStringLiteral("%1\\%2\\%3")
                             .arg(f.languageId)
                             .arg(QString::fromStdString(f.fileName))
                             .arg(QString::fromStdString(f.languageName));
        languageFlags_.push_back(f.flag.empty() ? QImage() : rsrc::bitmapToImage(f.flag));
    }
    // No language file: the caller reports it and ends the program.
    if (languageList_.isEmpty()) return false;

    // Until the main window makes its own choice, the user's language decides.
    const int chosen = ChooseLanguage(files, userLanguage_);
    // The chosen file's full path and id go to the text service; with no match the language stays
    // as it was, and true is still returned.
    if (chosen >= 0)
        texts_.setLanguage(programFolder_ + QString::fromStdString(files[static_cast<size_t>(chosen)].fileName),
                           files[static_cast<size_t>(chosen)].languageId);
    return true;
}

void TAboutDlg::splashLayout() {
    // Splash geometry: a frameless 274 by 361 window, header and logo inset by one pixel, and the
    // about panel hidden and shrunk to zero width. The maker label sits 24 pixels above the logo
    // panel's bottom, at y 295.
    aboutLayout_ = false;
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    aboutPanel_->hide();
    aboutPanel_->resize(0, aboutPanel_->height());
    pHeader_->setGeometry(1, 1, 272, 39);
    pLogo_->setGeometry(1, 41, 272, 319);
    setFixedSize(274, 361);
    gradientPanel1_->setGeometry(0, 0, 274, 361);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    gradientPanel1_->setColor(Qt::black);
    makerLabel_->setGeometry(0, 319 - 24, 272, 20);
    makerLabel_->show();
}

void TAboutDlg::drawRandomCharacters() {
    // Seventeen columns of one to twenty character codes each; they are made even when there is no
    // logo to draw on.
    columns_.assign(17, {});
    for (int c = 0; c <= 16; ++c) {
        const int count = static_cast<int>(core::randomBelow(20)) + 1;
        for (int r = 0; r < count; ++r) {
            int code = static_cast<int>(core::randomBelow(222)) + 33;
            // Codes 127 to 160 are shifted up by 33, to 160 to 193, which keeps DEL, the C1
            // controls and the no-break space out of the picture.
            if (code >= 127 && code <= 160) code += 33;
            columns_[static_cast<size_t>(c)].push_back(code);
        }
    }
    if (logoShown_.isNull()) return;
    // QPainter cannot paint on indexed images, so the copy is converted to RGB32 first.
    logoShown_ = logoShown_.convertToFormat(QImage::Format_RGB32);
    QPainter painter(&logoShown_);
    painter.setPen(Qt::white);
    painter.setBrush(Qt::NoBrush);
    const QFontMetrics fm(painter.font());
    for (int c = 0; c <= 16; ++c)
        for (size_t r = 0; r < columns_[static_cast<size_t>(c)].size(); ++r) {
            // Latin-1 code points, as the logo's 8-bit character set had them
            const QChar ch(static_cast<char16_t>(columns_[static_cast<size_t>(c)][r]));
            // Column c is drawn at x = 16*c + 12 and row r with its top at 14*r + 8; column 16,
            // row 19 starts at (268, 274).
            painter.drawText(16 * c + 12, 14 * static_cast<int>(r) + 8 + fm.ascent(), QString(ch));
        }
}

core::SecureString TAboutDlg::BuildInternalKey() const { return common::BuildInternalKey(logoBytes_); }

void TAboutDlg::LoadResources() {
    setWindowTitle(texts_.text(txt::splash::AboutCaption));
    aboutPanel_->setCaption(texts_.text(txt::splash::AboutText));
    btnOK_->setText(texts_.text(txt::shared::Ok));
}

void TAboutDlg::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Only the first show starts the timer, so showing the dialog again as the about box does not
    // start a second handover.
    if (!shownOnce_) timer1_->start(2000, [this] { Timer1Timer(); });
    shownOnce_ = true;
}

void TAboutDlg::Timer1Timer() {
    timer1_->stop();
    if (!handover_) return;  // no main window yet: the splash stays, closing it ends the program
    // The splash is hidden before the main window receives the parsed start options.
    hide();
    handover_(ParseStartOptions(arguments_));
}

void TAboutDlg::ShowAbout() {
    // Reuses the same widgets with about-box geometry and colours, then runs modally.
    // aboutShowing_ is set only while exec() runs, so reject() knows which mode the dialog is in.
    aboutLayout_ = true;
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    aboutPanel_->resize(281, 281);
    aboutPanel_->setGeometry(232, 8 + 39 + 4, 281, 254 - 39 - 4);
    aboutPanel_->show();
    label1_->setGeometry(8, 8, 260, 20);
    lKestrix_->setGeometry(8, 32, 260, 20);
    btnOK_->setGeometry(190, aboutPanel_->height() - 32, 80, 25);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xCD, 0xCD, 0xCD));
    setPalette(pal);
    gradientPanel1_->setColor(QColor(0xCD, 0xCD, 0xCD));
    pLogo_->setColor(Qt::white);
    pLogo_->setGeometry(8, 8, 217, 254);
    pHeader_->setGeometry(232, 8, 281, 39);
    setFixedSize(520, 295);
    gradientPanel1_->setGeometry(0, 0, 520, 295);
    move(pos() + QPoint(-137, 46));
    makerLabel_->hide();
    aboutShowing_ = true;
    exec();
    aboutShowing_ = false;
}

// Escape or closing the splash ends the program; in the about box it only closes the box.
void TAboutDlg::reject() {
    if (aboutShowing_) {
        QDialog::reject();  // the about box closes; the program goes on
        return;
    }
    EndProgram();
}

void TAboutDlg::EndProgram() {
    // The timer is stopped first so a pending handover cannot run once the end has begun.
    timer1_->stop();
    hide();
    if (onEnd_) onEnd_();
}

void TAboutDlg::lKestrixClick() {
    emit homePageRequested();
    // The signal goes out before the home page is opened in the default browser.
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(kHomePage)));
}

}  // namespace sablewarden::ui
