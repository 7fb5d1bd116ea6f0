#include "ui/creation_wizard_page.h"

#include <algorithm>
#include <array>
#include <tuple>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QComboBox>
#include <QBoxLayout>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeWidget>

#include "app/auto_mount.h"
#include "app/creation_road.h"
#include "app/drives_model.h"
#include "app/texts/automount.h"
#include "app/texts/drives.h"
#include "app/texts/settings.h"
#include "app/texts/shared.h"
#include "app/texts/create.h"
#include "app/texts/keys.h"
#include "core/file_io.h"
#include "platform/desktop_entry.h"
#include "ui/create_page.h"
#include "ui/page_parts.h"
#include "ui/secret_edit.h"
#include "uikit/gradient_panel.h"
#include "uikit/page_box.h"
#include "uikit/shape_panel.h"

namespace sablewarden::ui {

namespace pp = page_parts;

namespace {

template <class T>
T* named(T* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// A page of the wizard's box: its shape panel filling the page (scrolling when the page
// is smaller than the panel wants), the header band at the panel's top.
uikit::TShapePanel* wizardPage(uikit::TPageBox* box, uikit::TPagePanel*& page, const char* pageName,
                               const char* panelName) {
    page = named(new uikit::TPagePanel(box), pageName);
    pp::paintAsPage(page);
    auto* scroll = new QScrollArea(page);
    scroll->setObjectName(QString::fromLatin1(pageName) + QStringLiteral("Scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    pp::paintAsPage(content);
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 0);
    auto* panel = pp::section(content, panelName, false);
    v->addWidget(panel, 1);
    scroll->setWidget(content);
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(8, 8, 8, 8);
    outer->addWidget(scroll);
    return panel;
}

// A header of a wizard page (bold on light blue) across the panel's first row.
uikit::TGradientPanel* pageHeader(uikit::TShapePanel* panel, const char* name) {
    auto* h = pp::titlePanel(panel, name);
    QFont f = h->font();
    f.setBold(true);
    h->setFont(f);
    pp::addWide(pp::grid(panel), 0, h);
    return h;
}

QLineEdit* passwordEdit(QWidget* parent, const char* name) {
    auto* e = named(new QLineEdit(parent), name);
    e->setEchoMode(QLineEdit::Password);
    e->setMaxLength(60);
    return e;
}

// Pushes the rows of a panel to its top.
void endRows(uikit::TShapePanel* panel) {
    QGridLayout* g = pp::grid(panel);
    g->setRowStretch(g->rowCount(), 1);
}

}  // namespace

WizardPageView::WizardPageView(const app::TextService& texts, QAction* benchmark, uikit::TPageBox* box)
    : uikit::TPagePanel(box), texts_(texts) {
    setObjectName(QStringLiteral("pWizardHome"));
    pp::paintAsPage(this);
    GradientPanel19 = pp::heading(this, "GradientPanel19");
    PageBox5 = named(new uikit::TPageBox(this), "PageBox5");

    // the choice: what to make, each with its hint, and whether the wizard always starts
    ShapePanel1 = wizardPage(PageBox5, pWizard, "pWizard", "ShapePanel1");
    {
        QGridLayout* g = pp::grid(ShapePanel1);
        int row = 0;
        for (auto [panel, name, hint, hintName] :
             {std::tuple{&pCreateISOImage, "pCreateISOImage", &pCreateISOImageHint, "pCreateISOImageHint"},
              std::tuple{&pCreateDriveImage, "pCreateDriveImage", &pCreateDriveImageHint, "pCreateDriveImageHint"},
              std::tuple{&pCreatePortableDrive, "pCreatePortableDrive", &pCreatePortableDriveHint,
                         "pCreatePortableDriveHint"},
              std::tuple{&pExitWizard, "pExitWizard", &pExitWizardHint, "pExitWizardHint"}}) {
            *panel = pp::titlePanel(ShapePanel1, name);
            (*panel)->setCursor(Qt::PointingHandCursor);
            *hint = pp::hintPanel(ShapePanel1, hintName);
            row = pp::addWide(g, row, *panel);
            row = pp::addWide(g, row, *hint);
        }
        pWizardHint = pp::hintPanel(ShapePanel1, "pWizardHint");
        row = pp::addWide(g, row, pWizardHint);
        cbAlwaysUseWizard = named(new QCheckBox(ShapePanel1), "cbAlwaysUseWizard");
        pp::addWide(g, row, cbAlwaysUseWizard);
        endRows(ShapePanel1);
    }

    // the source drive of an ISO image
    ShapePanel2 = wizardPage(PageBox5, pCDImage, "pCDImage", "ShapePanel2");
    pSourceCD = pageHeader(ShapePanel2, "pSourceCD");
    cbSourceDrive = named(new QComboBox(ShapePanel2), "cbSourceDrive");
    Label27 = pp::fieldLabel(ShapePanel2, "Label27", cbSourceDrive);
    pp::addRow(pp::grid(ShapePanel2), 1, Label27, cbSourceDrive);
    lNoCdDrive = named(new QLabel(ShapePanel2), "lNoCdDrive");
    lNoCdDrive->setWordWrap(true);
    lNoCdDrive->hide();
    pp::addWide(pp::grid(ShapePanel2), 2, lNoCdDrive);
    endRows(ShapePanel2);

    // the image file
    ShapePanel4 = wizardPage(PageBox5, pDestination, "pDestination", "ShapePanel4");
    pImageDest = pageHeader(ShapePanel4, "pImageDest");
    eImageDest = named(new QLineEdit(ShapePanel4), "eImageDest");
    btnSelectImage = named(new QPushButton(ShapePanel4), "btnSelectImage");
    Label31 = pp::fieldLabel(ShapePanel4, "Label31", eImageDest);
    pp::addRow(pp::grid(ShapePanel4), 1, Label31, eImageDest, btnSelectImage);
    pp::spareLabel(ShapePanel4, "Label28");
    pp::spareLabel(ShapePanel4, "Label30");
    endRows(ShapePanel4);

    // the size
    ShapePanel5 = wizardPage(PageBox5, pVolumeSize, "pVolumeSize", "ShapePanel5");
    pImageSize = pageHeader(ShapePanel5, "pImageSize");
    eSize2 = named(new QSpinBox(ShapePanel5), "eSize2");
    eSize2->setRange(0, 2147483647);
    eSize2->setValue(10);
    eSize2->setMinimumWidth(QFontMetrics(eSize2->font()).horizontalAdvance(QStringLiteral("2147483647")) + 40);
    cbSize2 = named(new QComboBox(ShapePanel5), "cbSize2");
    cbSize2->addItems({QStringLiteral("KB"), QStringLiteral("MB"), QStringLiteral("GB")});
    cbSize2->setCurrentIndex(1);
    Label29 = pp::fieldLabel(ShapePanel5, "Label29", eSize2);
    {
        auto* size = new QHBoxLayout;
        size->setSpacing(4);
        size->addWidget(eSize2);
        size->addWidget(cbSize2);
        size->addStretch(1);
        const int next = pp::addRow(pp::grid(ShapePanel5), 1, Label29, size);
        pFreeSpace2 = named(new QLabel(ShapePanel5), "pFreeSpace2");
        pFreeSpace2->setTextInteractionFlags(Qt::TextSelectableByMouse);
        lFreeSpace2 = pp::fieldLabel(ShapePanel5, "lFreeSpace2", pFreeSpace2);
        pp::addRow(pp::grid(ShapePanel5), next, lFreeSpace2, pFreeSpace2);
    }
    pp::spareLabel(ShapePanel5, "Label37");
    endRows(ShapePanel5);

    // the file system and the label
    ShapePanel7 = wizardPage(PageBox5, pVolumeFormat, "pVolumeFormat", "ShapePanel7");
    pDriveFormat = pageHeader(ShapePanel7, "pDriveFormat");
    cbFormat2 = named(new QComboBox(ShapePanel7), "cbFormat2");
    Label33 = pp::fieldLabel(ShapePanel7, "Label33", cbFormat2);
    eLabel2 = named(new QLineEdit(ShapePanel7), "eLabel2");
    Label42 = pp::fieldLabel(ShapePanel7, "Label42", eLabel2);
    pp::addRow(pp::grid(ShapePanel7), pp::addRow(pp::grid(ShapePanel7), 1, Label33, cbFormat2), Label42, eLabel2);
    pp::spareLabel(ShapePanel7, "Label32");
    pp::spareLabel(ShapePanel7, "Label41");
    endRows(ShapePanel7);

    // the kind of key and the strength: a choice with its hint below each
    auto choices = [](uikit::TShapePanel* panel, std::initializer_list<std::tuple<QRadioButton**, const char*,
                                                                                   uikit::TGradientPanel**, const char*>>
                                                     rows) {
        QGridLayout* g = pp::grid(panel);
        int row = 1;
        for (auto [button, name, hint, hintName] : rows) {
            *button = named(new QRadioButton(panel), name);
            *hint = pp::hintPanel(panel, hintName);
            row = pp::addWide(g, row, *button);
            row = pp::addWide(g, row, *hint);
        }
        return row;
    };
    ShapePanel8 = wizardPage(PageBox5, pEncryption, "pEncryption", "ShapePanel8");
    pKeyType = pageHeader(ShapePanel8, "pKeyType");
    choices(ShapePanel8, {{&prbPassword, "prbPassword", &pPasswordHint, "pPasswordHint"},
                          {&prbKeyFile, "prbKeyFile", &pKeyFileHint, "pKeyFileHint"},
                          {&prbNoEncrypt, "prbNoEncrypt", &pNoEncryptHint, "pNoEncryptHint"}});
    endRows(ShapePanel8);
    ShapePanel9 = wizardPage(PageBox5, pEncryptType, "pEncryptType", "ShapePanel9");
    pEncryptStrength = pageHeader(ShapePanel9, "pEncryptStrength");
    {
        const int row = choices(ShapePanel9, {{&prbEncTypeLow, "prbEncTypeLow", &pEncTypeLowHint, "pEncTypeLowHint"},
                                              {&prbEncTypeNorm, "prbEncTypeNorm", &pEncTypeNormHint, "pEncTypeNormHint"},
                                              {&prbEncTypeHi, "prbEncTypeHi", &pEncTypeHiHint, "pEncTypeHiHint"}});
        btnBenchmark2 = pp::actionButton(benchmark, "btnBenchmark2", ShapePanel9);
        pp::grid(ShapePanel9)->addWidget(btnBenchmark2, row, 0, 1, 3, Qt::AlignLeft);
    }
    endRows(ShapePanel9);

    // the image's password, or the key file's extra password
    ShapePanel10 = wizardPage(PageBox5, pPasswordEntry, "pPasswordEntry", "ShapePanel10");
    pPasswordEntryHint = pp::hintPanel(ShapePanel10, "pPasswordEntryHint");
    pp::addWide(pp::grid(ShapePanel10), 0, pPasswordEntryHint);
    ePassword2 = passwordEdit(ShapePanel10, "ePassword2");
    ePasswordConfirm2 = passwordEdit(ShapePanel10, "ePasswordConfirm2");
    Label38 = pp::fieldLabel(ShapePanel10, "Label38", ePassword2);
    Label34 = pp::fieldLabel(ShapePanel10, "Label34", ePasswordConfirm2);
    marks2 = makePasswordMarks(ShapePanel10, "iWarning2", "iShortWarning2", "pShortWarning2");
    pp::addRow(pp::grid(ShapePanel10), 1, Label38, ePassword2, marks2.qualityBox);
    pp::addRow(pp::grid(ShapePanel10), 2, Label34, ePasswordConfirm2, marks2.warningBox);
    pp::spareLabel(ShapePanel10, "Label35");
    pp::spareLabel(ShapePanel10, "Label36");
    endRows(ShapePanel10);

    // the key file
    ShapePanel11 = wizardPage(PageBox5, pKeyFile, "pKeyFile", "ShapePanel11");
    pSaveKey = pageHeader(ShapePanel11, "pSaveKey");
    eKeyFile1 = named(new QLineEdit(ShapePanel11), "eKeyFile1");
    btnSelectKey1 = named(new QPushButton(ShapePanel11), "btnSelectKey1");
    Label44 = pp::fieldLabel(ShapePanel11, "Label44", eKeyFile1);
    pp::addRow(pp::grid(ShapePanel11), 1, Label44, eKeyFile1, btnSelectKey1);
    pp::spareLabel(ShapePanel11, "Label49");
    endRows(ShapePanel11);

    // the certificate's name, and whether the key file gets an extra password
    ShapePanel12 = wizardPage(PageBox5, pCertName, "pCertName", "ShapePanel12");
    pCreateCert = pageHeader(ShapePanel12, "pCreateCert");
    eCertName = named(new QLineEdit(ShapePanel12), "eCertName");
    Label52 = pp::fieldLabel(ShapePanel12, "Label52", eCertName);
    cbExtraPassword1 = named(new QCheckBox(ShapePanel12), "cbExtraPassword1");
    pp::addWide(pp::grid(ShapePanel12), pp::addRow(pp::grid(ShapePanel12), 1, Label52, eCertName), cbExtraPassword1);
    pp::spareLabel(ShapePanel12, "Label46");
    endRows(ShapePanel12);

    // the certificate's copy and the password that protects it
    ShapePanel13 = wizardPage(PageBox5, pMainCert, "pMainCert", "ShapePanel13");
    pCreateMainCert = pageHeader(ShapePanel13, "pCreateMainCert");
    eCertificateCopy = named(new QLineEdit(ShapePanel13), "eCertificateCopy");
    btnSaveCertificate = named(new QPushButton(ShapePanel13), "btnSaveCertificate");
    Label48 = pp::fieldLabel(ShapePanel13, "Label48", eCertificateCopy);
    ePassword3 = passwordEdit(ShapePanel13, "ePassword3");
    ePassword3->setMaxLength(32767);
    ePasswordConfirm3 = passwordEdit(ShapePanel13, "ePasswordConfirm3");
    ePasswordConfirm3->setMaxLength(32767);
    Label53 = pp::fieldLabel(ShapePanel13, "Label53", ePassword3);
    Label47 = pp::fieldLabel(ShapePanel13, "Label47", ePasswordConfirm3);
    marks3 = makePasswordMarks(ShapePanel13, "iWarning3", "iShortWarning3", "pShortWarning3");
    {
        QGridLayout* g = pp::grid(ShapePanel13);
        int row = pp::addRow(g, 1, Label48, eCertificateCopy, btnSaveCertificate);
        row = pp::addRow(g, row, Label53, ePassword3, marks3.qualityBox);
        pp::addRow(g, row, Label47, ePasswordConfirm3, marks3.warningBox);
    }
    pp::spareLabel(ShapePanel13, "Label43");
    pp::spareLabel(ShapePanel13, "Label45");
    endRows(ShapePanel13);

    // the drive letter, the start program and mounting at start
    ShapePanel14 = wizardPage(PageBox5, pDriveChar, "pDriveChar", "ShapePanel14");
    pDriveLinks = pageHeader(ShapePanel14, "pDriveLinks");
    cbDriveLetter2 = named(new QComboBox(ShapePanel14), "cbDriveLetter2");
    Label51 = pp::fieldLabel(ShapePanel14, "Label51", cbDriveLetter2);
    cbStartFile = named(new QComboBox(ShapePanel14), "cbStartFile");
    btnSelectFile = named(new QPushButton(ShapePanel14), "btnSelectFile");
    lStartFile = pp::fieldLabel(ShapePanel14, "lStartFile", cbStartFile);
    cbAutomount1 = named(new QCheckBox(ShapePanel14), "cbAutomount1");
    {
        QGridLayout* g = pp::grid(ShapePanel14);
        int row = pp::addRow(g, 1, Label51, cbDriveLetter2);
        row = pp::addRow(g, row, lStartFile, cbStartFile, btnSelectFile);
        pp::addWide(g, row, cbAutomount1);
    }
    pp::spareLabel(ShapePanel14, "Label39");
    pp::spareLabel(ShapePanel14, "Label40");
    endRows(ShapePanel14);

    // the summary
    ShapePanel15 = wizardPage(PageBox5, pCondense, "pCondense", "ShapePanel15");
    {
        QGridLayout* g = pp::grid(ShapePanel15);
        pCondenseTop = pp::hintPanel(ShapePanel15, "pCondenseTop");
        lvCondense = named(new QTreeWidget(ShapePanel15), "lvCondense");
        lvCondense->setColumnCount(2);
        lvCondense->setHeaderHidden(true);
        lvCondense->setRootIsDecorated(false);
        lvCondense->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
        lvCondense->setMinimumHeight(120);
        Label55 = pp::fieldLabel(ShapePanel15, "Label55", lvCondense);
        Label54 = named(new QLabel(ShapePanel15), "Label54");
        Label54->setWordWrap(true);
        pCondenseBottom = pp::hintPanel(ShapePanel15, "pCondenseBottom");
        int row = pp::addWide(g, 0, pCondenseTop);
        row = pp::addWide(g, row, Label55);
        g->addWidget(lvCondense, row, 0, 1, 3);
        g->setRowStretch(row++, 1);
        row = pp::addWide(g, row, Label54);
        pp::addWide(g, row, pCondenseBottom);
    }
    pp::spareLabel(ShapePanel15, "Label26");

    // the reading of a disc: its progress and the time left
    ShapePanel16 = wizardPage(PageBox5, pCreateCD, "pCreateCD", "ShapePanel16");
    lProgress2 = named(new QLabel(ShapePanel16), "lProgress2");
    QProgressBar1 = named(new QProgressBar(ShapePanel16), "QProgressBar1");
    QProgressBar1->setRange(0, 100);
    pp::addWide(pp::grid(ShapePanel16), pp::addWide(pp::grid(ShapePanel16), 0, lProgress2), QProgressBar1);
    endRows(ShapePanel16);

    PageBox5->setActivePage(pWizard);

    // the navigation bar
    pNavigation = named(new QWidget(this), "pNavigation");
    auto* nav = new QHBoxLayout(pNavigation);
    nav->setContentsMargins(0, 0, 0, 0);
    nav->addStretch(1);
    btnWizBack = named(new QPushButton(pNavigation), "btnWizBack");
    btnWizForward = named(new QPushButton(pNavigation), "btnWizForward");
    btnWizReady = named(new QPushButton(pNavigation), "btnWizReady");
    btnWizCancel = named(new QPushButton(pNavigation), "btnWizCancel");
    for (QPushButton* b : {btnWizBack, btnWizForward, btnWizReady, btnWizCancel}) nav->addWidget(b);
    pNavigation->hide();

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(8, 8, 8, 8);
    v->setSpacing(8);
    v->addWidget(GradientPanel19);
    v->addWidget(PageBox5, 1);
    v->addWidget(pNavigation);

    KeepCaptions(this, captions(), texts_);
    auto ownTexts = [this] { lStartFile->setText(texts_.text(txt::create::StartProgramLabel)); };
    ownTexts();
    connect(&texts_, &app::TextService::languageChanged, this, ownTexts);
}

// ---------------------------------------------------------------- the wizard's work

CreationWizardPage::CreationWizardPage(WizardPageView& view, CreatePage& createPage, app::Prompter& prompter,
                                       const app::TextService& texts, QString appsFolder)
    : QObject(&view), view_(view), createPage_(createPage), prompter_(prompter), texts_(texts),
      appsFolder_(std::move(appsFolder)) {
    // the marks beside the wizard's two passwords, each for its own page's password
    for (auto [e, c, marks] : {std::tuple{view_.ePassword2, view_.ePasswordConfirm2, &view_.marks2},
                               std::tuple{view_.ePassword3, view_.ePasswordConfirm3, &view_.marks3}}) {
        auto* m = new PasswordMarks(e, c, *marks, texts_);
        for (QLineEdit* x : {e, c}) connect(x, &QLineEdit::textChanged, m, [m] { m->update(); });
    }
    if (view_.cbFormat2->count() == 0) {
        view_.cbFormat2->addItems(text_(txt::create::FormatChoices).split(u'\n'));
        view_.cbFormat2->setCurrentIndex(3);
    }

    auto panel = [this](uikit::TGradientPanel* p, app::WizardKind kind) {
        connect(p, &uikit::TGradientPanel::clicked, this, [this, kind] { choose(kind); });
    };
    panel(view_.pCreateISOImage, app::WizardKind::Iso);
    panel(view_.pCreateDriveImage, app::WizardKind::Drive);
    panel(view_.pCreatePortableDrive, app::WizardKind::Portable);
    connect(view_.pExitWizard, &uikit::TGradientPanel::clicked, this, &CreationWizardPage::exitRequested);
    connect(view_.btnSelectImage, &QPushButton::clicked, this, [this] {
        const QString path = createPage_.btnNewImageClick(true);
        if (!path.isEmpty()) view_.eImageDest->setText(path);
    });
    connect(view_.btnWizForward, &QPushButton::clicked, this, &CreationWizardPage::btnWizForwardClick);
    connect(view_.btnWizBack, &QPushButton::clicked, this, &CreationWizardPage::btnWizBackClick);
    connect(view_.btnWizCancel, &QPushButton::clicked, this, &CreationWizardPage::btnWizCancelClick);
    connect(view_.btnWizReady, &QPushButton::clicked, this, &CreationWizardPage::btnWizReadyClick);
    connect(view_.btnSelectFile, &QPushButton::clicked, this, &CreationWizardPage::btnSelectFileClick);
    connect(view_.btnSaveCertificate, &QPushButton::clicked, this, &CreationWizardPage::btnSaveCertificateClick);
    connect(view_.btnSelectKey1, &QPushButton::clicked, this, [this] {
        const QString path = createPage_.btnSelectKeyClick();
        if (!path.isEmpty()) view_.eKeyFile1->setText(path);
    });
    // leaving a path field makes what was typed absolute; the copy gets its extension
    for (QLineEdit* e : {view_.eImageDest, view_.eKeyFile1}) pp::absolutePathOnExit(e);
    pp::absolutePathOnExit(view_.eCertificateCopy, ".swc");
    // every change of a field updates Forward
    QWidget* pages = view_.PageBox5;
    for (auto* e : pages->findChildren<QLineEdit*>()) connect(e, &QLineEdit::textChanged, this, &CreationWizardPage::showCurrent);
    for (auto* c : pages->findChildren<QComboBox*>())
        connect(c, &QComboBox::currentIndexChanged, this, &CreationWizardPage::showCurrent);
    for (auto* r : pages->findChildren<QRadioButton*>()) connect(r, &QRadioButton::toggled, this, &CreationWizardPage::showCurrent);
    for (auto* c : pages->findChildren<QCheckBox*>()) connect(c, &QCheckBox::toggled, this, &CreationWizardPage::showCurrent);
    // the size, in any unit, picks the file system that takes it
    auto sizeChanged = [this] {
        if (updating_) return;
        readFields();
        model_.sizeChanged();
        view_.cbFormat2->setCurrentIndex(model_.answers().formatItem);
    };
    connect(view_.eSize2, &QSpinBox::valueChanged, this, sizeChanged);
    connect(view_.cbSize2, &QComboBox::currentIndexChanged, this, [this, sizeChanged] {
        showFreeSpace();
        sizeChanged();
    });
    connect(view_.eImageDest, &QLineEdit::textChanged, this, &CreationWizardPage::showFreeSpace);
    // no file system, no label
    connect(view_.cbFormat2, &QComboBox::currentIndexChanged, this,
            [this](int item) { view_.eLabel2->setEnabled(item > 0); });
    // the certificate's name follows the image's name until the user writes one
    connect(view_.eCertName, &QLineEdit::textEdited, this, [this] { certNameEdited_ = !view_.eCertName->text().isEmpty(); });
    connect(view_.eImageDest, &QLineEdit::textChanged, this, [this](const QString& path) {
        if (!certNameEdited_) view_.eCertName->setText(CreatePage::certificateNameFor(path));
    });
    // the summary and the destination's question are made of language texts: made again
    // in another language
    connect(&texts_, &app::TextService::languageChanged, this, [this] {
        page_parts::renameItems(view_.cbFormat2, text_(txt::create::FormatChoices));
        fillLists();
        showDestinationHeader();
        showFreeSpace();
        if (model_.onSummary()) showCurrent();
    });
    fillLists();
    showDestinationHeader();
    showFreeSpace();
    showCurrent();
}

void CreationWizardPage::fillLists() {
    // the drive letters: the creation page's entries and choice (that page fills its own
    // first at a change of language)
    const QComboBox* letters = createPage_.view().cbDriveLetter;
    QComboBox* box = view_.cbDriveLetter2;
    {
        const QSignalBlocker quiet(box);
        box->clear();
        for (int i = 0; i < letters->count(); ++i) box->addItem(letters->itemText(i));
    }
    box->setCurrentIndex(letters->currentIndex());
    FillStartPrograms();
}

void CreationWizardPage::FillStartPrograms() {
    QComboBox* box = view_.cbStartFile;
    const QStringList choices = app::StartProgramChoices(text_(txt::automount::StartPrograms), appsFolder_);
    const int remembered = box->currentIndex();
    box->clear();
    box->addItems(choices);
    box->setCurrentIndex(app::StartProgramSelection(remembered, box->count()));
}

bool CreationWizardPage::alwaysUseWizard() const { return view_.cbAlwaysUseWizard->isChecked(); }

void CreationWizardPage::setAlwaysUseWizard(bool on) { view_.cbAlwaysUseWizard->setChecked(on); }

void CreationWizardPage::showDiscReading() {
    view_.lProgress2->clear();
    view_.QProgressBar1->setValue(0);
    view_.PageBox5->setActivePage(view_.pCreateCD);
    view_.pNavigation->hide();
}

void CreationWizardPage::showDiscProgress(int percent, const QString& timeLeft) {
    view_.QProgressBar1->setValue(std::min(percent, 100));
    view_.lProgress2->setText(timeLeft);
}

void CreationWizardPage::showFreeSpace() {
    // as on the creation page: the free space of the image's folder is shown and bounds the size
    const app::FreeSpace f = app::freeSpaceFor(view_.eImageDest->text());
    view_.lFreeSpace2->setText(text_(txt::create::FreeSpaceLabel));
    view_.pFreeSpace2->setText(CreatePage::freeSpaceText(f, text_(txt::drives::UnknownReason)));
    const auto unit = static_cast<app::SizeUnit>(std::clamp(view_.cbSize2->currentIndex(), 0, 2));
    view_.eSize2->setMaximum(f.known ? static_cast<int>(app::maxSizeValue(f.bytes, unit)) : 2147483647);
}

void CreationWizardPage::showDestinationHeader() {
    QString t = text_(txt::create::ImageDestination);
    if (model_.kind() == app::WizardKind::Portable) t += text_(txt::create::PortableSuffix);
    view_.pImageDest->setCaption(t);
}

void CreationWizardPage::readFields() {
    app::WizardAnswers& a = model_.answers();
    auto text = [](const QLineEdit* e) { return e->text(); };
    if (auto* c = view_.cbSourceDrive) {
        a.sourceDrive = c->currentIndex();
        a.sourceDevice = c->currentData().toString();
        a.sourceLetter = c->currentData(Qt::UserRole + 1).toChar().toLatin1();
    }
    a.imageDest = text(view_.eImageDest);
    if (auto* r = view_.prbKeyFile; r && r->isChecked()) a.protection = app::WizardProtection::KeyFile;
    if (auto* r = view_.prbNoEncrypt; r && r->isChecked()) a.protection = app::WizardProtection::None;
    if (auto* r = view_.prbPassword; r && r->isChecked()) a.protection = app::WizardProtection::Password;
    if (auto* r = view_.prbEncTypeLow; r && r->isChecked()) a.strengthItem = 2;
    if (auto* r = view_.prbEncTypeNorm; r && r->isChecked()) a.strengthItem = 3;
    if (auto* r = view_.prbEncTypeHi; r && r->isChecked()) a.strengthItem = 4;
    auto secret = [](QLineEdit* e) {
        const app::Secret t = TakeText(e);
        return core::SecureString(t.view().data(), t.view().size());
    };
    a.password2 = secret(view_.ePassword2);
    a.confirm2 = secret(view_.ePasswordConfirm2);
    if (auto* s = view_.eSize2) a.sizeValue = s->value();
    if (auto* c = view_.cbSize2) a.sizeUnit = static_cast<app::SizeUnit>(std::clamp(c->currentIndex(), 0, 2));
    if (auto* c = view_.cbFormat2) a.formatItem = std::max(0, c->currentIndex());
    a.label = text(view_.eLabel2);
    a.certName = text(view_.eCertName);
    if (auto* c = view_.cbExtraPassword1) a.extraPassword = c->isChecked();
    a.keyFile = text(view_.eKeyFile1);
    a.password3 = secret(view_.ePassword3);
    a.confirm3 = secret(view_.ePasswordConfirm3);
    a.certificateCopy = text(view_.eCertificateCopy);
    if (auto* c = view_.cbDriveLetter2) a.driveLetterItem = std::max(0, c->currentIndex());
    if (auto* c = view_.cbAutomount1) a.autoMountAtStart = c->isChecked();
    if (auto* c = view_.cbStartFile) a.startProgram = c->currentIndex() > 0 ? c->currentText() : QString();
}

void CreationWizardPage::choose(app::WizardKind kind) {
    updating_ = true;
    // reset the fields of the walk
    for (QLineEdit* e : {view_.eImageDest, view_.ePassword2, view_.ePasswordConfirm2, view_.eLabel2, view_.eCertName,
                         view_.eKeyFile1, view_.ePassword3, view_.ePasswordConfirm3, view_.eCertificateCopy})
        e->clear();
    (kind == app::WizardKind::Iso        ? view_.prbNoEncrypt
     : kind == app::WizardKind::Portable ? view_.prbKeyFile
                                         : view_.prbPassword)
        ->setChecked(true);
    if (auto* r = view_.prbEncTypeHi) r->setChecked(true);
    if (auto* c = view_.cbAutomount1) c->setChecked(false);
    // every walk starts from the defaults, not from the last walk's answers
    certNameEdited_ = false;
    view_.eSize2->setValue(10);
    view_.cbSize2->setCurrentIndex(static_cast<int>(app::SizeUnit::MB));
    view_.cbExtraPassword1->setChecked(false);
    view_.cbDriveLetter2->setCurrentIndex(view_.cbDriveLetter2->count() > 0 ? 0 : -1);
    if (auto* c = view_.cbStartFile) c->setCurrentIndex(c->count() > 0 ? 0 : -1);
    if (auto* c = view_.cbSourceDrive) {
        // the CD drives of the creation page
        c->clear();
        if (QComboBox* cd = createPage_.view().cbCDDrive)
            for (int i = 0; i < cd->count(); ++i) {
                c->addItem(cd->itemText(i), cd->itemData(i));
                c->setItemData(i, cd->itemData(i, Qt::UserRole + 1), Qt::UserRole + 1);
            }
        c->setCurrentIndex(c->count() > 0 ? 0 : -1);
    }
    updating_ = false;
    model_.choose(kind);
    readFields();
    model_.sizeChanged();
    updating_ = true;
    view_.cbFormat2->setCurrentIndex(model_.answers().formatItem);
    view_.eLabel2->setEnabled(model_.answers().formatItem > 0);
    updating_ = false;
    // the answers the choice implies are the model's
    const app::WizardProtection chosen = kind == app::WizardKind::Iso        ? app::WizardProtection::None
                                         : kind == app::WizardKind::Portable ? app::WizardProtection::KeyFile
                                                                             : app::WizardProtection::Password;
    model_.answers().protection = chosen;
    showDestinationHeader();
    showCurrent();
}

void CreationWizardPage::showCurrent() {
    if (updating_) return;
    uikit::TPageBox* box = view_.PageBox5;
    readFields();
    const app::WizardPage page = model_.current();
    const QString name = QString::fromLatin1(app::wizardPageName(page));
    for (int i = 0; i < box->PageCount(); ++i)
        if (box->Pages(i)->objectName() == name && box->ActivePage() != box->Pages(i)) box->setActivePage(box->Pages(i));
    const bool choice = page == app::WizardPage::Choice;
    if (auto* nav = view_.pNavigation) nav->setVisible(!choice);
    if (auto* f = view_.btnWizForward) {
        f->setVisible(!model_.onSummary());
        f->setEnabled(model_.forwardEnabled());
    }
    if (auto* r = view_.btnWizReady) r->setVisible(model_.onSummary());
    // mounting at start is not offered for an image opened by a key file
    if (auto* c = view_.cbAutomount1)
        c->setVisible(model_.kind() != app::WizardKind::Portable &&
                      model_.answers().protection != app::WizardProtection::KeyFile);
    if (auto* b = view_.btnWizBack) b->setEnabled(model_.sequence().size() > 1 && !choice);
    // a CD route without a drive says why it cannot go on
    if (auto* none = view_.lNoCdDrive) {
        const bool noDrive = page == app::WizardPage::CdImage && view_.cbSourceDrive->count() == 0;
        none->setText(noDrive ? text_(txt::create::NoCdDrive) : QString());
        none->setVisible(noDrive);
    }
    if (model_.onSummary()) {
        QTreeWidget* list = view_.lvCondense;
        list->clear();
        QComboBox* algorithms = createPage_.view().cbEncryption;
        QStringList algorithmItems, formatItems;
        for (int i = 0; algorithms && i < algorithms->count(); ++i) algorithmItems << algorithms->itemText(i);
        if (auto* f = view_.cbFormat2)
            for (int i = 0; i < f->count(); ++i) formatItems << f->itemText(i);
        QStringList letterItems, startItems;
        if (auto* l = view_.cbDriveLetter2)
            for (int i = 0; i < l->count(); ++i) letterItems << l->itemText(i);
        if (auto* p = view_.cbStartFile)
            for (int i = 0; i < p->count(); ++i) startItems << p->itemText(i);
        const auto line = [this](int i) { return text_(txt::create::SummaryFirst + i); };
        for (const auto& [label, value] : model_.summary(line, algorithmItems, formatItems, letterItems, startItems))
            list->addTopLevelItem(new QTreeWidgetItem({line(label), value}));
    }
}

void CreationWizardPage::btnWizForwardClick() {
    readFields();
    if (!model_.forward() && model_.refusal() == txt::create::LabelRefused) {
        const auto& a = model_.answers();
        prompter_.messageBox(app::labelRefusal([this](int id) { return text_(id); }, a.formatItem, a.label).value_or(QString()),
                             app::MessageKind::Error, app::mbOK);
    } else if (model_.refusal() != 0) {
        app::MessageRequest r;
        r.kind = app::MessageKind::Error;
        r.buttons = app::mbOK;
        r.header = text_(txt::shared::FileExistsHeader);
        r.text = model_.refusedFile().isEmpty()
                     ? text_(model_.refusal())
                     : app::FormatText(text_(txt::keys::CertificateFileExists), {model_.refusedFile()});
        prompter_.message(r);
    }
    showCurrent();
}

void CreationWizardPage::btnWizBackClick() {
    model_.back();
    showCurrent();
}

void CreationWizardPage::btnWizCancelClick() {
    // the passwords and paths of the walk do not stay in the fields
    updating_ = true;
    for (QLineEdit* e : {view_.ePassword2, view_.ePasswordConfirm2, view_.ePassword3, view_.ePasswordConfirm3})
        WipeLineEdit(e, WipeFill::Random);
    // paths are emptied, not overwritten in place: the history and lists may share their texts
    for (QLineEdit* e : {view_.eImageDest, view_.eKeyFile1, view_.eCertName, view_.eCertificateCopy}) e->clear();
    updating_ = false;
    model_.cancel();
    showCurrent();
}

void CreationWizardPage::btnWizReadyClick() {
    readFields();
    if (!model_.onSummary()) return;
    // the certificate copy's place and password were asked on the wizard's page
    ui::CreatePage::CertificateCopy copy{model_.answers().certificateCopy, app::Secret(std::string_view(model_.answers().password3))};
    // a refused input or a No keeps the walk for correction; a creation that ran starts the
    // next walk afresh
    if (!createPage_.runRequest(model_.request(), false, std::move(copy))) return;
    model_.cancel();
    showCurrent();
}

void CreationWizardPage::btnSaveCertificateClick() {
    app::FileRequest r;
    r.filter = text_(txt::keys::CertificateFilter);
    const app::FileAnswer a = prompter_.saveFile(r);
    if (!a.ok || a.file().isEmpty()) return;
    QString path = a.file();
    if (QFileInfo(path).suffix().compare(QStringLiteral("swc"), Qt::CaseInsensitive) != 0)
        path = QFileInfo(path).path() + u'/' + QFileInfo(path).completeBaseName() + QStringLiteral(".swc");
    if (QFileInfo::exists(path)) {
        app::MessageRequest m;
        m.kind = app::MessageKind::Error;
        m.buttons = app::mbOK;
        m.header = text_(txt::shared::FileExistsHeader);
        m.text = app::FormatText(text_(txt::keys::CertificateFileExists), {path});
        prompter_.message(m);
        return;
    }
    view_.eCertificateCopy->setText(path);
}

void CreationWizardPage::btnSelectFileClick() {
    app::FileRequest r;
    r.filter = text_(txt::automount::StartFileFilter);
    const app::FileAnswer a = prompter_.openFile(r);
    if (!a.ok || a.file().isEmpty()) return;
    const QFileInfo chosen(a.file());
    const QString name = chosen.completeBaseName();
    if (name.isEmpty()) return;
    // The launcher runs the chosen program in its own folder, with no arguments.
    platform::desktop_entry::Launcher l;
    l.name = name.toStdString();
    l.program = std::filesystem::path(QFile::encodeName(chosen.absoluteFilePath()).toStdString());
    l.workingFolder = std::filesystem::path(QFile::encodeName(chosen.absolutePath()).toStdString());
    l.acceptsFiles = false;
    const QString folder = appsFolder_;
    core::makeFolders(QFile::encodeName(folder).toStdString(), 0700);
    const QString file = QDir(folder).filePath(name + QStringLiteral(".desktop"));
    if (!platform::desktop_entry::writeLauncher(std::filesystem::path(QFile::encodeName(file).toStdString()), l)) {
        prompter_.messageBox(app::FormatText(text_(txt::create::ShortcutFailed), {file}), app::MessageKind::Error, app::mbOK);
        return;
    }
    // both lists of start programs offer the new one
    createPage_.FillStartPrograms();
    FillStartPrograms();
    if (auto* box = view_.cbStartFile) {
        const int at = box->findText(name);
        if (at >= 0) box->setCurrentIndex(at);
    }
}

const std::vector<CaptionEntry>& WizardPageView::captions() {
    using namespace txt;
    static const std::vector<CaptionEntry> table = {
        {create::Wizard, "GradientPanel19"},
        {create::ChoiceIsoImage, "pCreateISOImage"},
        {create::ChoiceDiskImage, "pCreateDriveImage"},
        {create::ChoicePortableImage, "pCreatePortableDrive"},
        {create::ChoiceLeave, "pExitWizard"},
        {create::ChoiceIsoImageHint, "pCreateISOImageHint"},
        {create::ChoiceDiskImageHint, "pCreateDriveImageHint"},
        {create::ChoicePortableImageHint, "pCreatePortableDriveHint"},
        {create::ChoiceLeaveHint, "pExitWizardHint"},
        {create::WizardQuestion, "pWizardHint"},
        {create::CreateCertificateHeading, "pCreateCert"},
        {create::LinksHeading, "pDriveLinks"},
        {create::SaveKeyHeading, "pSaveKey"},
        {create::MainCertificateHeading, "pCreateMainCert"},
        {create::CondenseTop, "pCondenseTop"},
        {create::CondenseBottom, "pCondenseBottom"},
        {create::SourceHeading, "pSourceCD"},
        {create::KindOfKeyHeading, "pKeyType"},
        {create::KindPasswordHint, "pPasswordHint"},
        {create::KindKeyFileHint, "pKeyFileHint"},
        {create::KindNoneHint, "pNoEncryptHint"},
        {create::StrengthHeading, "pEncryptStrength"},
        {create::StrengthBasicHint, "pEncTypeLowHint"},
        {create::StrengthNormalHint, "pEncTypeNormHint"},
        {create::StrengthHighHint, "pEncTypeHiHint"},
        {create::PasswordEntryHint, "pPasswordEntryHint"},
        {create::DriveFormatHeading, "pDriveFormat"},
        {create::ImageSizeHeading, "pImageSize"},
        {shared::Select, "btnSelectImage"},
        {shared::Select, "btnSelectFile"},
        {shared::Select, "btnSelectKey1"},
        {shared::Select, "btnSaveCertificate"},
        {shared::CancelTask, "btnWizCancel"},
        {shared::Back, "btnWizBack"},
        {create::WizardNext, "btnWizForward"},
        {create::WizardFinish, "btnWizReady"},
        {shared::ExtraPassword, "cbExtraPassword1"},
        {create::AlwaysUseWizard, "cbAlwaysUseWizard"},
        {automount::AtStartBox, "cbAutomount1"},
        {create::KindPassword, "prbPassword"},
        {create::KindKeyFile, "prbKeyFile"},
        {create::KindNone, "prbNoEncrypt"},
        {create::StrengthBasic, "prbEncTypeLow"},
        {create::StrengthNormal, "prbEncTypeNorm"},
        {create::StrengthHigh, "prbEncTypeHi"},
        {shared::ImageFileLabel, "Label39"},
        {create::FormatLabel, "Label41"},
        {create::SizeLabel, "Label40"},
        {create::VolumeLabelLabel, "Label42"},
        {shared::PasswordLabel, "Label35"},
        {shared::PasswordLabel, "Label49"},
        {shared::ConfirmationLabel, "Label36"},
        {shared::ConfirmationLabel, "Label47"},
        {shared::KeyFileLabel, "Label43"},
        {create::EncryptionLabel, "Label45"},
        {settings::TargetFolderLabel, "Label26"},
        {automount::LetterLabel, "Label51"},
        {create::SourceLabel, "Label28"},
        {create::TargetLabel, "Label30"},
        {create::SourceDriveLabel, "Label27"},
        {create::TargetImageLabel, "Label31"},
        {create::VolumeSizeLabel, "Label29"},
        {create::FileSystemLabel, "Label33"},
        {create::WizardPasswordLabel, "Label38"},
        {create::WizardConfirmationLabel, "Label34"},
        {create::VolumeFormatLabel, "Label32"},
        {create::VolumeSizeUnitLabel, "Label37"},
        {create::CertificateLabel, "Label46"},
        {create::CertificateNameLabel, "Label52"},
        {create::KeyLocationLabel, "Label44"},
        {create::CopyLabel, "Label48"},
        {create::MainCertificatePasswordLabel, "Label53"},
        {create::SummaryLabel, "Label55"},
        {create::CheckDetails, "Label54"},
    };
    return table;
}

}  // namespace sablewarden::ui
