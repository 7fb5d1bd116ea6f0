/*
 * Runs the installer's main window: it reads the menu description, icons and picture from
 * Setup.rsrc in the program folder and builds one clickable panel with a check box for each
 * install entry inside a scroll area. Installing is handed to TInstallerCore, which calls back
 * into this form for error and status messages, the downloaded-file choice, run confirmation and
 * the extract dialog. A click on an entry either installs it at once or opens a popup to choose a
 * local run or a download; remembered_ carries the entry index from the click to the menu action.
 * A second page shows the installation hints converted from RTF, and status texts fall back to the
 * choose prompt after four timer ticks.
 */
#include "main_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include "extract_dlg.h"
#include "installer/menu_model.h"
#include "installer_message.h"
#include "rsrc/resource_qt.h"
#include "uikit/button_keys.h"
#include "uikit/gradient_panel.h"
#include "uikit/page_box.h"
#include "uikit/rtf_to_html.h"
#include "uikit/shadow_label.h"

namespace installer {

// The address the product label opens through the core.
const QString TMainForm::kHomePage = QStringLiteral("https://www.sablewarden.org/");

namespace {
// The file-presence test given to hintButtonVisible and makeEntries: only regular files count, and
// symbolic links do not.
bool isRegularFile(const QString& p) {
    const QFileInfo fi(p);
    return fi.isFile() && !fi.isSymLink();
}

// The window's own font, set on a part explicitly so that the part does not take the
// welcome caption's font from the panel that holds it.
QFont ownFont(const QWidget* window) {
    QFont f = window->font();
    // Setting each attribute again marks it as explicitly set in the font, so Qt does not resolve
    // it from the parent panel's bold, enlarged welcome font.
    f.setFamily(f.family());
    f.setPointSizeF(f.pointSizeF());
    f.setWeight(f.weight());
    f.setItalic(f.italic());
    return f;
}

// The web addresses of the hints become links (the hint box detects them, as a rich edit
// with link detection does): shown as links, and a click on one reaches reHintsURLClick.
// Punctuation that ends a sentence after an address is not part of it.
void markLinks(QTextBrowser& box) {
    // A match runs up to whitespace, an angle bracket or a double quote; the case-insensitive
    // option also finds upper-case schemes.
    static const QRegularExpression address(QStringLiteral(R"(https?://[^\s<>"]+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    QTextDocument* doc = box.document();
    QTextCharFormat link;
    link.setAnchor(true);
    link.setFontUnderline(true);
    link.setForeground(box.palette().brush(QPalette::Link));
    QTextCursor found(doc);
    // Each search starts after the previous match; a null cursor means no further address.
    while (!(found = doc->find(address, found)).isNull()) {
        QString text = found.selectedText();
        while (!text.isEmpty() && QStringLiteral(".,;:!?)'").contains(text.back())) text.chop(1);
        QTextCursor c(doc);
        c.setPosition(found.selectionStart());
        // Only the trimmed length is formatted; the untouched cursor `found` still spans the full
        // match, so the next search resumes after the punctuation.
        c.setPosition(found.selectionStart() + int(text.size()), QTextCursor::KeepAnchor);
        // The trimmed text becomes the href that anchorClicked passes to reHintsURLClick.
        link.setAnchorHref(text);
        c.mergeCharFormat(link);
    }
}

// Keeps a panel with a word-wrapped caption as high as its caption needs at its present
// width (at least `minimum`), so no line is cut at any window size or scaling.
class FitToCaption final : public QObject {
public:
    // Parented to the panel, so the filter is deleted with it; fit() runs once at once so the
    // first layout already has the right height.
    FitToCaption(uikit::TGradientPanel* panel, int minimum, int padding)
        : QObject(panel), panel_(panel), minimum_(minimum), padding_(padding) {
        panel->installEventFilter(this);
        fit();
    }
    void fit() {
        // An empty caption with a zero minimum collapses the panel (pInfo with no hint). Otherwise
        // the caption's height plus padding on both sides, but at least the minimum: a 32-pixel
        // caption with padding 4 and minimum 24 gives 40.
        const int needed = panel_->Caption().isEmpty() && minimum_ == 0
                               ? 0
                               : std::max(minimum_, panel_->CaptionArea().height() + 2 * padding_);
        // setFixedHeight raises another Resize event that reaches fit() again; the comparison ends
        // that recursion once the height matches.
        if (panel_->height() != needed || panel_->minimumHeight() != needed) panel_->setFixedHeight(needed);
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Resize || e->type() == QEvent::FontChange) fit();
        // Returns false so the panel still handles its own resize and font events.
        return false;
    }

private:
    uikit::TGradientPanel* panel_;
    int minimum_;
    int padding_;
};
}  // namespace

TMainForm::TMainForm(const QString& programFolder, TLinkOpener* opener, QWidget* parent)
    : QWidget(parent), programFolder_(programFolder) {
    setObjectName(QStringLiteral("MainForm"));
    // Return and Enter press the button that has the focus.
    uikit::PressFocusedButtonOnReturn(this);
    // A trailing slash lets file names such as Setup.rsrc be appended directly.
    if (!programFolder_.endsWith(QLatin1Char('/'))) programFolder_ += QLatin1Char('/');
    // Without a given opener the form creates a desktop opener and owns it through ownOpener_.
    if (!opener) {
        ownOpener_ = std::make_unique<TDesktopLinkOpener>();
        opener = ownOpener_.get();
    }
    opener_ = opener;
    // The core keeps references to this form and the opener and reports back through the Show...,
    // Choose..., ConfirmRun and ExtractDialog methods.
    core_ = std::make_unique<TInstallerCore>(programFolder_, *this, *opener_);
    // menu_ holds its defaults here; BuildMenu sets the title again from the description.
    setWindowTitle(menu_.title);
    setMinimumSize(538, 398);

    PageBox1 = new uikit::TPageBox(this);
    PageBox1->setObjectName(QStringLiteral("PageBox1"));
    pInstall = new uikit::TPagePanel(PageBox1);
    pInstall->setObjectName(QStringLiteral("pInstall"));
    pHint = new uikit::TPagePanel(PageBox1);
    pHint->setObjectName(QStringLiteral("pHint"));

    // The welcome caption stands at the top of the page, above the panels it holds.
    pBackground = new uikit::TGradientPanel(pInstall);
    pBackground->setObjectName(QStringLiteral("pBackground"));
    pBackground->setAlignment(uikit::taLeftJustify);
    pBackground->setIndent(12);
    pBackground->setTopIndent(8);
    pBackground->setBevelOuter(uikit::bvNone);
    QFont welcome = pBackground->font();
    welcome.setBold(true);
    welcome.setPointSizeF(welcome.pointSizeF() * 1.5);
    pBackground->setFont(welcome);
    pInfo = new uikit::TGradientPanel(pBackground);
    pInfo->setObjectName(QStringLiteral("pInfo"));
    pInfo->setAlignment(uikit::taLeftJustify);
    pInfo->setIndent(8);
    pInfo->setWordWrap(true);
    pInfo->setBevelOuter(uikit::bvNone);
    pInfo->setFont(ownFont(this));
    ScrollBox1 = new QScrollArea(pBackground);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setWidgetResizable(true);
    ScrollBox1->setFont(ownFont(this));
    auto* list = new QWidget;
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    listLayout->addStretch();
    ScrollBox1->setWidget(list);
    pText = new uikit::TGradientPanel(pBackground);
    pText->setObjectName(QStringLiteral("pText"));
    pText->setAlignment(uikit::taLeftJustify);
    pText->setIndent(8);
    pText->setWordWrap(true);
    pText->setBevelOuter(uikit::bvLowered);
    pText->setFont(ownFont(this));
    // kStatusChoose is also the text Timer1Timer restores after a status message.
    pText->setCaption(kStatusChoose);
    pPicture = new uikit::TGradientPanel(pBackground);
    pPicture->setObjectName(QStringLiteral("pPicture"));
    pPicture->setMinimumWidth(140);
    pPicture->setFont(ownFont(this));
    // Hint and status line: as high as their words need; the status line keeps one line
    // even while it is empty.
    const int line = QFontMetrics(font()).height();
    // pInfo may collapse to nothing; pText keeps at least one text line plus 8 pixels.
    new FitToCaption(pInfo, 0, 4);
    new FitToCaption(pText, line + 8, 4);

    auto* bgLayout = new QHBoxLayout(pBackground);
    // The top margin leaves room for the welcome caption in its enlarged bold font, plus 16
    // pixels.
    bgLayout->setContentsMargins(8, QFontMetrics(welcome).height() + 16, 8, 8);
    auto* left = new QVBoxLayout;
    left->addWidget(pInfo);
    left->addWidget(ScrollBox1, 1);
    left->addWidget(pText);
    bgLayout->addLayout(left, 1);
    bgLayout->addWidget(pPicture);
    auto* instLayout = new QVBoxLayout(pInstall);
    instLayout->setContentsMargins(0, 0, 0, 0);
    instLayout->addWidget(pBackground);

    reHints = new QTextBrowser(pHint);
    reHints->setObjectName(QStringLiteral("reHints"));
    // The browser opens no links itself; anchorClicked goes to reHintsURLClick, which opens it
    // through the core.
    reHints->setOpenLinks(false);
    reHints->setOpenExternalLinks(false);
    reHints->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* hintLayout = new QVBoxLayout(pHint);
    hintLayout->addWidget(reHints);

    btnInstallHint = new QPushButton(QStringLiteral("Hinweise zur Installation"), this);
    btnInstallHint->setObjectName(QStringLiteral("btnInstallHint"));
    btnQuit = new QPushButton(QStringLiteral("Beenden"), this);
    btnQuit->setObjectName(QStringLiteral("btnQuit"));
    lProduct = new uikit::TShadowLabel(QStringLiteral("Sablewarden"), this);
    lProduct->setObjectName(QStringLiteral("lProduct"));
    lProduct->setCursor(Qt::PointingHandCursor);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(lProduct);
    bottom->addStretch();
    bottom->addWidget(btnInstallHint);
    bottom->addWidget(btnQuit);
    auto* top = new QVBoxLayout(this);
    top->addWidget(PageBox1, 1);
    top->addLayout(bottom);

    PopupMenu1 = new QMenu(this);
    QAction* mExecute = PopupMenu1->addAction(QStringLiteral("Setup ausführen..."));
    mExecute->setObjectName(QStringLiteral("mExecute"));
    QAction* mDownload = PopupMenu1->addAction(QStringLiteral("Setup aus dem Internet laden..."));
    mDownload->setObjectName(QStringLiteral("mDownload"));
    Timer1 = new QTimer(this);
    // One-second ticks; ShowStatus sets a countdown of 4, so a status text stays for about four
    // seconds.
    Timer1->setInterval(1000);
    // One dialog object serves every ExtractDialog call, so a folder entered once stays in its
    // field.
    extractDlg_ = new TExtractDlg(this);

    // Replaceable file chooser for the downloaded setup; a cancelled dialog yields an empty
    // string.
    chooseDownloadedFile = [this] {
        return QFileDialog::getOpenFileName(this, QString(), QString(),
                                            QStringLiteral("Alle Dateien (*.sh *.zip);;Ausführbare Dateien (*)"
                                                           ";;Zip-Dateien (*.zip)"));
    };
    connect(mExecute, &QAction::triggered, this, &TMainForm::mExecuteClick);
    connect(mDownload, &QAction::triggered, this, &TMainForm::mDownloadClick);
    connect(Timer1, &QTimer::timeout, this, &TMainForm::Timer1Timer);
    connect(btnInstallHint, &QPushButton::clicked, this, &TMainForm::btnInstallHintClick);
    connect(btnQuit, &QPushButton::clicked, this, &TMainForm::btnQuitClick);
    connect(reHints, &QTextBrowser::anchorClicked, this, &TMainForm::reHintsURLClick);
    connect(lProduct, &uikit::TShadowLabel::clicked, this, [this] { core_->OpenLink(kHomePage); });

    PageBox1->setActivePage(pInstall);
    // Runs last because it fills the widgets created above.
    BuildMenu();
}

TMainForm::~TMainForm() = default;

void TMainForm::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // The menu error appears only on the first show, even if the window is hidden and shown again.
    if (menuError_.isEmpty() || menuErrorShown_) return;
    menuErrorShown_ = true;
    // Over the window, once it stands.
    QTimer::singleShot(0, this, [this] { ShowError(menuError_); });
}

void TMainForm::BuildMenu() {
    // Read in place, read-only; the description is parsed from memory. Without the file the
    // menu stays empty with its default texts; a file that cannot be read, or that holds no
    // description, is reported when the window shows.
    rsrc::TResource res;
    const QString file = programFolder_ + QStringLiteral("Setup.rsrc");
    bool open = false;
    std::string ini;
    menuError_.clear();
    if (QFileInfo::exists(file)) {
        try {
            res.OpenFile(QFile::encodeName(file).toStdString(), true);
            open = res.IsOpen();
            if (!open) menuError_ = QStringLiteral("Die Datei \"%1\" kann nicht gelesen werden.").arg(file);
        } catch (const std::exception&) {
            menuError_ = QStringLiteral("Die Datei \"%1\" ist beschädigt; das Menü kann nicht gelesen werden.").arg(file);
        }
        // A resource that opens but lacks the description text, or holds it empty, is also
        // reported.
        if (open && (!res.GetText(ini, kMenuDescriptionText, 0) || ini.empty()))
            menuError_ = QStringLiteral("In der Datei \"%1\" fehlt die Beschreibung des Menüs.").arg(file);
    }
    menu_ = parseMenuDescription(QString::fromUtf8(ini));
    setWindowTitle(menu_.title);
    // The title is the application's name, which the message boxes show as theirs. It is no
    // display name: Qt would add that to every other window's title ("Extrahieren — ...").
    QCoreApplication::setApplicationName(menu_.title);
    pBackground->setCaption(menu_.welcome);
    pInfo->setCaption(menu_.hint);
    btnInstallHint->setVisible(hintButtonVisible(menu_, programFolder_, isRegularFile));
    // An icon or picture index of -1 means none; either is read only from an open resource.
    if (open && menu_.icon != -1) {
        QIcon icon;
        if (rsrc::GetIcon(res, icon, uint32_t(menu_.icon), 0)) QApplication::setWindowIcon(icon);
    }
    if (open && menu_.bitmap != -1) {
        QImage picture;
        if (rsrc::GetBitmap(res, picture, uint32_t(menu_.bitmap), 0)) {
            ApplyBitmapAttrib(menu_.bitmapAttrib);
            // Colours are stored with red in the low byte: 0x00FF0000 gives QColor(0, 0, 255),
            // blue.
            auto colour = [](uint32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); };
            pPicture->setColor(colour(menu_.bitmapColor));
            pPicture->setGradientStartColor(colour(menu_.bitmapColor));
            pPicture->setGradientEndColor(colour(menu_.gradientColor));
            pPicture->setPicture(picture);
        }
    }
    // entries_, panels_ and checks_ share indices; each panel and its check box are pushed in
    // entry order below.
    entries_ = makeEntries(menu_, programFolder_, isRegularFile);
    // The list widget's layout is the QVBoxLayout created in the constructor.
    auto* layout = static_cast<QVBoxLayout*>(ScrollBox1->widget()->layout());
    for (size_t i = 0; i < entries_.size(); ++i) {
        auto* panel = new uikit::TGradientPanel(ScrollBox1->widget());
        panel->setObjectName(QStringLiteral("Component%1").arg(i + 1));
        panel->setColor(Qt::white);
        panel->setBevelOuter(uikit::bvNone);
        panel->setAlignment(uikit::taLeftJustify);
        panel->setIndent(62);
        panel->setTextCutBorder(80);
        panel->setWordWrap(true);
        panel->setPictureIndent(22);
        panel->setPictureOptions(uikit::poCaptionVisible | uikit::poTransparent | uikit::poCenterVertical);
        panel->setHotTrack(true);
        panel->setCaption(entries_[i].spec.info);
        if (open) {
            if (auto cell = res.GetIcon(uint32_t(entries_[i].spec.icon), 0)) panel->setPicture(rsrc::iconToImage(*cell));
        }
        panel->setFont(ownFont(this));
        // Entry panels are at least 49 pixels high with 8 pixels of padding above and below the
        // caption.
        new FitToCaption(panel, 49, 8);
        auto* check = new QCheckBox(panel);
        check->setObjectName(QStringLiteral("CheckBox%1").arg(i + 1));
        // The check box stands at the panel's top right.
        auto* pl = new QHBoxLayout(panel);
        pl->addStretch();
        pl->addWidget(check, 0, Qt::AlignTop);
        pl->setContentsMargins(0, 16, 16, 0);
        // Both the panel and its check box lead to PanelClick with the entry's index, captured by
        // value.
        connect(panel, &uikit::TGradientPanel::clicked, this, [this, i] { PanelClick(i); });
        connect(check, &QCheckBox::clicked, this, [this, i] { PanelClick(i); });
        // Inserted before the trailing stretch, so panels stack from the top in entry order.
        layout->insertWidget(layout->count() - 1, panel);
        panels_.push_back(panel);
        checks_.push_back(check);
        showEntryState(i);
    }
}

void TMainForm::ApplyBitmapAttrib(int bits) {
    // Maps each decoded flag to the matching picture option, then sets the gradient and its
    // direction.
    const TBitmapAttrib a = decodeBitmapAttrib(bits);
    uikit::TPictureOptions o = 0;
    if (a.transparent) o |= uikit::poTransparent;
    if (a.centerVertical) o |= uikit::poCenterVertical;
    if (a.centerHorizontal) o |= uikit::poCenterHorizontal;
    if (a.stretch) o |= uikit::poStretch;
    if (a.keepAspectRatio) o |= uikit::poKeepAspectRatio;
    if (a.halftone) o |= uikit::poHalftone;
    pPicture->setPictureOptions(o);
    pPicture->setGradient(a.gradient);
    pPicture->setGradientDirection(a.horizontal ? uikit::gdHorizontal : uikit::gdVertical);
}

void TMainForm::showEntryState(size_t i) {
    const auto state = entries_[i].state;
    // Only an available entry can be clicked; any other state greys it out, and the box is ticked
    // only for Done.
    const bool available = state == TInstallEntry::State::Available;
    checks_[i]->setChecked(state == TInstallEntry::State::Done);
    checks_[i]->setEnabled(available);
    panels_[i]->setEnabled(available);
    panels_[i]->setTransparency(available ? 0 : 100);
    panels_[i]->setOpaque(available);
    panels_[i]->update();
}

void TMainForm::PanelClick(size_t index) {
    // Any click drops a choice still pending from an earlier popup.
    remembered_ = -1;
    if (index >= entries_.size()) return;
    showEntryState(index);  // a click on the check box alone changes nothing
    if (entries_[index].state != TInstallEntry::State::Available) return;
    // Download entries and entries without a link install in default mode; otherwise the popup
    // asks for a local run or a download, and remembered_ holds the index until one is picked.
    if (entries_[index].download || entries_[index].link.isEmpty()) {
        InstallEntry(index, imDefault);
        return;
    }
    remembered_ = int(index);
    PopupMenu1->popup(QCursor::pos());
}

void TMainForm::mExecuteClick() {
    // Read and reset, so one popup choice installs at most once.
    const int i = remembered_;
    remembered_ = -1;
    if (i >= 0) InstallEntry(size_t(i), imLocal);
}

void TMainForm::mDownloadClick() {
    const int i = remembered_;
    remembered_ = -1;
    if (i >= 0) InstallEntry(size_t(i), imDownload);
}

void TMainForm::InstallEntry(size_t index, TInstallMode mode) {
    TInstallEntry& e = entries_[index];
    if (e.state != TInstallEntry::State::Available) return;
    // Shown as done while it runs; a failure makes it available again.
    checks_[index]->setChecked(true);
    checks_[index]->setEnabled(false);
    panels_[index]->setEnabled(false);
    panels_[index]->setTransparency(100);
    panels_[index]->setOpaque(false);
    panels_[index]->repaint();
    QApplication::processEvents();
    core_->InstallEntry(e, mode);
    showEntryState(index);
}

void TMainForm::btnInstallHintClick() {
    // The "Tag" property is 1 while the hints page is shown; a click then returns to the install
    // page.
    if (btnInstallHint->property("Tag").toInt() == 1) {
        btnInstallHint->setText(QStringLiteral("Hinweise zur Installation"));
        btnInstallHint->setProperty("Tag", 0);
        PageBox1->setActivePage(pInstall);
        return;
    }
    QByteArray rtf;
    // Hints come from the resource or from the file at hintFilePath; an unreadable source or empty
    // text leaves the page unchanged without a message.
    if (menu_.internalStore) {
        rsrc::TResource res;
        try {
            res.OpenFile(QFile::encodeName(programFolder_ + QStringLiteral("Setup.rsrc")).toStdString(), true);
            std::string text;
            if (res.GetText(text, kHintsText, 0)) rtf = QByteArray::fromStdString(text);
        } catch (const std::exception&) {
            return;
        }
    } else {
        QFile f(hintFilePath(menu_, programFolder_));
        if (!f.open(QIODevice::ReadOnly)) return;
        rtf = f.readAll();
    }
    if (rtf.isEmpty()) return;
    reHints->clear();
    reHints->setHtml(uikit::rtfToHtml(rtf));
    markLinks(*reHints);
    btnInstallHint->setText(QStringLiteral("Zurück"));
    btnInstallHint->setProperty("Tag", 1);
    PageBox1->setActivePage(pHint);
}

void TMainForm::reHintsURLClick(const QUrl& url) { core_->OpenLink(url.toString()); }

void TMainForm::Timer1Timer() {
    // With a countdown of 4 the first three ticks return here; the fourth stops the timer and
    // restores the choose prompt.
    if (--countdown_ > 0) return;
    Timer1->stop();
    pText->setCaption(kStatusChoose);
}

void TMainForm::btnQuitClick() { close(); }

void TMainForm::ShowRunError(const QString& name) {
    installer::AMessageDlg(runErrorText(name), uikit::mkError, uikit::btOK);
}

void TMainForm::ShowError(const QString& text) { installer::AMessageDlg(text, uikit::mkError, uikit::btOK); }

void TMainForm::ShowStatus(const QString& text) {
    // Each new status restarts the four-tick countdown.
    countdown_ = 4;
    pText->setCaption(text);
    Timer1->start();
}

void TMainForm::ShowDownloadHint() {
    // Lets pending repaints finish before the modal box appears.
    QApplication::processEvents();
    installer::AMessageDlgHeader(QStringLiteral("Klicken Sie nach dem Download auf \"OK\".\r\n"
                                                "Wählen Sie dann in Ihrem Download-Verzeichnis\r\n"
                                                "die zu installierende Datei aus, um fortzufahren."),
                                 uikit::mkCustom, uikit::btOK, QStringLiteral("Hinweis"));
}

// Returns an empty string when no chooser is set.
QString TMainForm::ChooseDownloadedFile() { return chooseDownloadedFile ? chooseDownloadedFile() : QString(); }

bool TMainForm::ConfirmRun(const QString& fileName) {
    // True only when "Ja" is pressed.
    return installer::AMessageDlg(QStringLiteral("Soll die Datei \"%1\" jetzt ausgeführt werden?").arg(fileName),
                                  uikit::mkConfirmation, uikit::btYes | uikit::btNo) == uikit::mrYes;
}

bool TMainForm::ExtractDialog(const QString& zipFile, const std::vector<TArchiveEntry>& entries, QString& folder,
                              QString& program) {
    // `folder` goes in as the dialog's default and comes back as the chosen folder; `program` is
    // empty when only extracting. On cancel both stay unchanged.
    if (!extractDlg_->Execute(zipFile, entries, folder)) return false;
    folder = extractDlg_->GetTargetFolder();
    program = extractDlg_->GetSetupProgram();
    return true;
}

}  // namespace installer
