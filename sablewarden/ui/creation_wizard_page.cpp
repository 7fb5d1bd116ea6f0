/*
 * Builds the creation wizard's screen and runs its steps. WizardPageView lays one page per step
 * inside the page box PageBox5: the choice of what to make, the CD source, the image file, the
 * size, the file system, the kind of key, the strength, the password, the key file, the
 * certificate, its copy, the drive links, the summary and the disc progress, with a navigation bar
 * below them. CreationWizardPage keeps the walk's answers in model_: readFields copies every field
 * into the model, showCurrent shows the page the model names and sets the buttons, and Ready hands
 * the model's request to CreatePage::runRequest. The flag updating_ silences showCurrent and the
 * size reaction while fields are set by code. The drive letters, CD drives and algorithms are
 * copied from the creation page's widgets, so that page must fill its lists first.
 */
#include "ui/creation_wizard_page.h"

#include <algorithm>
#include <array>
#include <functional>
#include <tuple>
#include <vector>

#include <QCheckBox>
#include <QDir>
#include <QEvent>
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

// Sets the object name and hands the widget back, so a widget can be made and named in one
// expression. The caption table finds widgets by these names, and showCurrent finds a page by
// comparing its name with app::wizardPageName.
template <class T>
T* named(T* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// The rows of a wizard page's panel, laid from the top down: the page makes its widgets
// on `panel` and puts each into the next row.
struct PageRows {
    // The parent of every widget the page makes, and the owner of the grid the rows go into.
    uikit::TShapePanel* panel;
    // The next free grid row; each helper below moves it on past what it placed.
    int row = 0;
    // When this stays false, wizardPage adds an empty stretching row under the last one.
    bool stretched = false;  // a row takes the page's spare height

    // Fetched through page_parts each time rather than stored, so it is whatever grid the panel
    // holds now.
    QGridLayout* grid() const { return pp::grid(panel); }
    // A label (its buddy the field) with its field and what stands beside it (a button,
    // the password marks).
    QLabel* field(const char* labelName, QWidget* field, QWidget* extra = nullptr) {
        // The label is made with the field as its buddy, so the label's mnemonic moves the focus
        // to the field.
        QLabel* label = pp::fieldLabel(panel, labelName, field);
        // row takes the row number that addRow hands back, so the next call places its widgets
        // below this one.
        row = pp::addRow(grid(), row, label, field, extra);
        return label;
    }
    // A label with several fields in one line; its buddy is the first.
    QLabel* field(const char* labelName, QWidget* buddy, QBoxLayout* fields) {
        // Same as the overload above, except that the fields come as one box layout and only
        // `buddy` is linked to the label.
        QLabel* label = pp::fieldLabel(panel, labelName, buddy);
        row = pp::addRow(grid(), row, label, fields);
        return label;
    }
    // A widget across the row.
    template <class W>
    W* wide(W* w, Qt::Alignment align = {}) {
        // Spans three columns from column 0, covering the label, field and extra columns that
        // field() uses; row moves on after the widget is placed.
        grid()->addWidget(w, row++, 0, 1, 3, align);
        return w;
    }
    // A widget across the row that takes the page's spare height.
    template <class W>
    W* stretching(W* w) {
        // The stretch goes on the current row before wide() uses that row, so the widget placed
        // there is the one that grows.
        grid()->setRowStretch(row, 1);
        stretched = true;
        return wide(w);
    }
    // Choices, each a radio button with its hint below it.
    void choices(std::initializer_list<std::tuple<QRadioButton**, const char*, uikit::TGradientPanel**, const char*>>
                     rows) {
        // Each tuple holds where to store the button, its object name, where to store its hint
        // panel, and the hint's name. The button and then its hint each take a full row, so every
        // hint sits directly under its own button.
        for (auto [button, name, hint, hintName] : rows) {
            *button = wide(named(new QRadioButton(panel), name));
            *hint = wide(pp::hintPanel(panel, hintName));
        }
    }
};

// A panel's font becomes bold with the window-text colour while the mouse is over it, and
// normal again when the mouse leaves.
class BoldWhileHovered final : public QObject {
public:
    // The filter is a child of the widget it watches, so Qt deletes it together with that widget.
    explicit BoldWhileHovered(QWidget* w) : QObject(w), w_(w) { w->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        // Returns false for every event, these two included, so the widget still gets them and
        // nothing is swallowed.
        if (e->type() != QEvent::Enter && e->type() != QEvent::Leave) return false;
        const bool hovered = e->type() == QEvent::Enter;
        QFont f = w_->font();
        f.setBold(hovered);
        w_->setFont(f);
        // The text colour is read from the widget's palette after the font changes. Only a
        // TGradientPanel is given it; radio buttons just switch to bold.
        const QColor text = w_->palette().color(QPalette::WindowText);
        if (auto* panel = qobject_cast<uikit::TGradientPanel*>(w_)) {
            panel->setFontColor(text);
        }
        return false;
    }

private:
    QWidget* w_;
};

// What stands across the first row of a wizard page: a bold header, a hint, or nothing.
enum class PageTop { None, Header, Hint };

// The frame of one wizard page and the names the language gives its parts.
struct PageShape {
    // Where wizardPage stores the page it makes, so the view's member points at it.
    uikit::TPagePanel** page;
    const char* pageName;
    const char* panelName;
    // With None, topPanel and topName are never used; Header and Hint each need both.
    PageTop top = PageTop::None;
    uikit::TGradientPanel** topPanel = nullptr;
    const char* topName = nullptr;
    // labels whose captions the language sets but that this page does not show
    std::vector<const char*> spares = {};
};

// A page of the wizard's box: its shape panel filling the page (scrolling when the page is
// smaller than the panel wants), the header or hint across the panel's first row, the rows
// that `fill` makes, the spare labels, and the rows pushed to the panel's top unless one of
// them takes the spare height. Returns the panel.
uikit::TShapePanel* wizardPage(uikit::TPageBox* box, const PageShape& shape, const std::function<void(PageRows&)>& fill) {
    // The page is named pageName; showCurrent finds the model's current page among PageBox5's
    // pages by this name.
    auto* page = named(new uikit::TPagePanel(box), shape.pageName);
    *shape.page = page;
    pp::paintAsPage(page);
    // The scroll area sits between the page and its content, so a small window scrolls the step
    // instead of squeezing its rows.
    auto* scroll = new QScrollArea(page);
    scroll->setObjectName(QString::fromLatin1(shape.pageName) + QStringLiteral("Scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // A resizable widget follows the viewport's width; with the horizontal bar off, the content
    // only ever scrolls vertically.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    pp::paintAsPage(content);
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 0);
    // Stretch factor 1 lets the shape panel fill the content's whole height, so a stretching row
    // inside it really gets the spare space.
    auto* panel = pp::section(content, shape.panelName, false);
    v->addWidget(panel, 1);
    scroll->setWidget(content);
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(8, 8, 8, 8);
    outer->addWidget(scroll);

    // The rows start at row 0 of the panel's grid, so a header or hint always takes the first row.
    PageRows rows{panel};
    // A header is a title panel made bold here; a hint is a hint panel as it comes. Either one
    // goes into the first row and is stored through topPanel.
    if (shape.top == PageTop::Header) {
        auto* h = pp::titlePanel(panel, shape.topName);
        QFont f = h->font();
        f.setBold(true);
        h->setFont(f);
        *shape.topPanel = rows.wide(h);
    } else if (shape.top == PageTop::Hint) {
        *shape.topPanel = rows.wide(pp::hintPanel(panel, shape.topName));
    }
    // The page's own rows follow the top one, if any.
    fill(rows);
    // Spare labels are made on the panel only so the caption table still finds them; the page's
    // rows do not place them.
    for (const char* name : shape.spares) pp::spareLabel(panel, name);
    // rowCount() is one past the last used row, so the stretch lands on an empty row below
    // everything. Example: a header and one field take rows 0 and 1, the stretch goes on row 2,
    // and both sit at the panel's top.
    if (!rows.stretched) rows.grid()->setRowStretch(rows.grid()->rowCount(), 1);
    return panel;
}

// A masked field with a 60-character limit; the certificate copy's password fields raise that
// limit after they are made.
QLineEdit* passwordEdit(QWidget* parent, const char* name) {
    auto* e = named(new QLineEdit(parent), name);
    e->setEchoMode(QLineEdit::Password);
    e->setMaxLength(60);
    return e;
}

}  // namespace

// Makes every step of the wizard in the order they stand in PageBox5, the navigation bar, and the
// captions. No page's content depends on language texts at this point.
WizardPageView::WizardPageView(const app::TextService& texts, QAction* benchmark, uikit::TPageBox* box)
    : uikit::TPagePanel(box), texts_(texts) {
    setObjectName(QStringLiteral("pWizardHome"));
    pp::paintAsPage(this);
    GradientPanel19 = pp::heading(this, "GradientPanel19");
    // PageBox5 holds one page per step; showCurrent switches between them.
    PageBox5 = named(new uikit::TPageBox(this), "PageBox5");

    // the choice: what to make, each with its hint, and whether the wizard always starts
    ShapePanel1 = wizardPage(PageBox5, {&pWizard, "pWizard", "ShapePanel1"}, [&](PageRows& r) {
        // The four choice panels, each with its hint right under it; the pointing-hand cursor
        // marks them as clickable, and the constructor of CreationWizardPage connects their
        // clicks.
        for (auto [panel, name, hint, hintName] :
             {std::tuple{&pCreateISOImage, "pCreateISOImage", &pCreateISOImageHint, "pCreateISOImageHint"},
              std::tuple{&pCreateDriveImage, "pCreateDriveImage", &pCreateDriveImageHint, "pCreateDriveImageHint"},
              std::tuple{&pCreatePortableDrive, "pCreatePortableDrive", &pCreatePortableDriveHint,
                         "pCreatePortableDriveHint"},
              std::tuple{&pExitWizard, "pExitWizard", &pExitWizardHint, "pExitWizardHint"}}) {
            *panel = pp::titlePanel(r.panel, name);
            (*panel)->setCursor(Qt::PointingHandCursor);
            *hint = pp::hintPanel(r.panel, hintName);
            r.wide(*panel);
            r.wide(*hint);
        }
        // The question and the always-use box follow the four choices on the same page.
        pWizardHint = r.wide(pp::hintPanel(r.panel, "pWizardHint"));
        cbAlwaysUseWizard = r.wide(named(new QCheckBox(r.panel), "cbAlwaysUseWizard"));
    });

    // the source drive of an ISO image
    ShapePanel2 = wizardPage(PageBox5, {&pCDImage, "pCDImage", "ShapePanel2", PageTop::Header, &pSourceCD, "pSourceCD"},
                             [&](PageRows& r) {
                                 cbSourceDrive = named(new QComboBox(r.panel), "cbSourceDrive");
                                 Label27 = r.field("Label27", cbSourceDrive);
                                 // Stays empty and hidden until showCurrent finds the CD page has
                                 // no drive to offer, and then gives the reason here.
                                 lNoCdDrive = named(new QLabel(r.panel), "lNoCdDrive");
                                 lNoCdDrive->setWordWrap(true);
                                 lNoCdDrive->hide();
                                 r.wide(lNoCdDrive);
                             });

    // the image file
    ShapePanel4 = wizardPage(PageBox5,
                             {&pDestination, "pDestination", "ShapePanel4", PageTop::Header, &pImageDest, "pImageDest",
                              {"Label28", "Label30"}},
                             [&](PageRows& r) {
                                 eImageDest = named(new QLineEdit(r.panel), "eImageDest");
                                 btnSelectImage = named(new QPushButton(r.panel), "btnSelectImage");
                                 // The image path with its Select button beside it.
                                 Label31 = r.field("Label31", eImageDest, btnSelectImage);
                             });

    // the size
    ShapePanel5 = wizardPage(
        PageBox5, {&pVolumeSize, "pVolumeSize", "ShapePanel5", PageTop::Header, &pImageSize, "pImageSize", {"Label37"}},
        [&](PageRows& r) {
            eSize2 = named(new QSpinBox(r.panel), "eSize2");
            // The full non-negative int range at first; showFreeSpace later lowers the maximum to
            // what the image's folder can hold.
            eSize2->setRange(0, 2147483647);
            // 10 together with unit index 1 below is the default size; choose sets the same two
            // values again for every walk.
            eSize2->setValue(10);
            // Wide enough for the longest value, "2147483647", plus 40 pixels of room for the spin
            // arrows.
            eSize2->setMinimumWidth(QFontMetrics(eSize2->font()).horizontalAdvance(QStringLiteral("2147483647")) + 40);
            cbSize2 = named(new QComboBox(r.panel), "cbSize2");
            // The unit's index is cast to app::SizeUnit in readFields and showFreeSpace (clamped
            // to 0..2), so these three items must stay in this order.
            cbSize2->addItems({QStringLiteral("KB"), QStringLiteral("MB"), QStringLiteral("GB")});
            cbSize2->setCurrentIndex(1);
            auto* size = new QHBoxLayout;
            size->setSpacing(4);
            size->addWidget(eSize2);
            size->addWidget(cbSize2);
            size->addStretch(1);
            Label29 = r.field("Label29", eSize2, size);
            pFreeSpace2 = named(new QLabel(r.panel), "pFreeSpace2");
            // The free space can be selected and copied, but not edited.
            pFreeSpace2->setTextInteractionFlags(Qt::TextSelectableByMouse);
            // The free space gets its own labelled row under the size.
            lFreeSpace2 = r.field("lFreeSpace2", pFreeSpace2);
        });

    // the file system and the label
    ShapePanel7 = wizardPage(PageBox5,
                             {&pVolumeFormat, "pVolumeFormat", "ShapePanel7", PageTop::Header, &pDriveFormat,
                              "pDriveFormat", {"Label32", "Label41"}},
                             [&](PageRows& r) {
                                 cbFormat2 = named(new QComboBox(r.panel), "cbFormat2");
                                 Label33 = r.field("Label33", cbFormat2);
                                 eLabel2 = named(new QLineEdit(r.panel), "eLabel2");
                                 // The label field; the constructor disables it while the file
                                 // system item is 0.
                                 Label42 = r.field("Label42", eLabel2);
                             });

    // the kind of key and the strength: a choice with its hint below each
    ShapePanel8 = wizardPage(PageBox5, {&pEncryption, "pEncryption", "ShapePanel8", PageTop::Header, &pKeyType, "pKeyType"},
                             [&](PageRows& r) {
                                 // The key kinds; readFields turns the checked one into the
                                 // answers' protection.
                                 r.choices({{&prbPassword, "prbPassword", &pPasswordHint, "pPasswordHint"},
                                            {&prbKeyFile, "prbKeyFile", &pKeyFileHint, "pKeyFileHint"},
                                            {&prbNoEncrypt, "prbNoEncrypt", &pNoEncryptHint, "pNoEncryptHint"}});
                             });
    ShapePanel9 = wizardPage(
        PageBox5, {&pEncryptType, "pEncryptType", "ShapePanel9", PageTop::Header, &pEncryptStrength, "pEncryptStrength"},
        [&](PageRows& r) {
            // The strengths; readFields records low, normal and high as strength items 2, 3 and 4.
            r.choices({{&prbEncTypeLow, "prbEncTypeLow", &pEncTypeLowHint, "pEncTypeLowHint"},
                       {&prbEncTypeNorm, "prbEncTypeNorm", &pEncTypeNormHint, "pEncTypeNormHint"},
                       {&prbEncTypeHi, "prbEncTypeHi", &pEncTypeHiHint, "pEncTypeHiHint"}});
            // The benchmark button works through the shared action passed in, and is left-aligned
            // rather than spread across the row.
            btnBenchmark2 = r.wide(pp::actionButton(benchmark, "btnBenchmark2", r.panel), Qt::AlignLeft);
        });

    // the image's password, or the key file's extra password
    ShapePanel10 = wizardPage(PageBox5,
                              {&pPasswordEntry, "pPasswordEntry", "ShapePanel10", PageTop::Hint, &pPasswordEntryHint,
                               "pPasswordEntryHint", {"Label35", "Label36"}},
                              [&](PageRows& r) {
                                  ePassword2 = passwordEdit(r.panel, "ePassword2");
                                  ePasswordConfirm2 = passwordEdit(r.panel, "ePasswordConfirm2");
                                  // Each password page has its own set of marks;
                                  // CreationWizardPage attaches a PasswordMarks to each set.
                                  marks2 = makePasswordMarks(r.panel, "iWarning2", "iShortWarning2", "pShortWarning2");
                                  // The quality mark stands beside the password and the mismatch
                                  // mark beside its confirmation.
                                  Label38 = r.field("Label38", ePassword2, marks2.qualityBox);
                                  Label34 = r.field("Label34", ePasswordConfirm2, marks2.warningBox);
                              });

    // the key file
    ShapePanel11 = wizardPage(
        PageBox5, {&pKeyFile, "pKeyFile", "ShapePanel11", PageTop::Header, &pSaveKey, "pSaveKey", {"Label49"}},
        [&](PageRows& r) {
            eKeyFile1 = named(new QLineEdit(r.panel), "eKeyFile1");
            btnSelectKey1 = named(new QPushButton(r.panel), "btnSelectKey1");
            Label44 = r.field("Label44", eKeyFile1, btnSelectKey1);
        });

    // the certificate's name, and whether the key file gets an extra password
    ShapePanel12 = wizardPage(
        PageBox5, {&pCertName, "pCertName", "ShapePanel12", PageTop::Header, &pCreateCert, "pCreateCert", {"Label46"}},
        [&](PageRows& r) {
            eCertName = named(new QLineEdit(r.panel), "eCertName");
            Label52 = r.field("Label52", eCertName);
            cbExtraPassword1 = r.wide(named(new QCheckBox(r.panel), "cbExtraPassword1"));
        });

    // the certificate's copy and the password that protects it
    ShapePanel13 = wizardPage(PageBox5,
                              {&pMainCert, "pMainCert", "ShapePanel13", PageTop::Header, &pCreateMainCert,
                               "pCreateMainCert", {"Label43", "Label45"}},
                              [&](PageRows& r) {
                                  eCertificateCopy = named(new QLineEdit(r.panel), "eCertificateCopy");
                                  btnSaveCertificate = named(new QPushButton(r.panel), "btnSaveCertificate");
                                  Label48 = r.field("Label48", eCertificateCopy, btnSaveCertificate);
                                  ePassword3 = passwordEdit(r.panel, "ePassword3");
                                  // The certificate copy's password takes far longer texts than
                                  // the 60 characters passwordEdit allows.
                                  ePassword3->setMaxLength(32767);
                                  ePasswordConfirm3 = passwordEdit(r.panel, "ePasswordConfirm3");
                                  ePasswordConfirm3->setMaxLength(32767);
                                  marks3 = makePasswordMarks(r.panel, "iWarning3", "iShortWarning3", "pShortWarning3");
                                  Label53 = r.field("Label53", ePassword3, marks3.qualityBox);
                                  Label47 = r.field("Label47", ePasswordConfirm3, marks3.warningBox);
                              });

    // the drive letter, the start program and mounting at start
    ShapePanel14 = wizardPage(PageBox5,
                              {&pDriveChar, "pDriveChar", "ShapePanel14", PageTop::Header, &pDriveLinks, "pDriveLinks",
                               {"Label39", "Label40"}},
                              [&](PageRows& r) {
                                  cbDriveLetter2 = named(new QComboBox(r.panel), "cbDriveLetter2");
                                  Label51 = r.field("Label51", cbDriveLetter2);
                                  cbStartFile = named(new QComboBox(r.panel), "cbStartFile");
                                  btnSelectFile = named(new QPushButton(r.panel), "btnSelectFile");
                                  lStartFile = r.field("lStartFile", cbStartFile, btnSelectFile);
                                  // The auto-mount box; showCurrent hides it for portable images
                                  // and key-file protection.
                                  cbAutomount1 = r.wide(named(new QCheckBox(r.panel), "cbAutomount1"));
                              });

    // the summary
    ShapePanel15 = wizardPage(PageBox5,
                              {&pCondense, "pCondense", "ShapePanel15", PageTop::Hint, &pCondenseTop, "pCondenseTop",
                               {"Label26"}},
                              [&](PageRows& r) {
                                  lvCondense = named(new QTreeWidget(r.panel), "lvCondense");
                                  // Column 0 holds a summary line's label and column 1 its value;
                                  // column 0 fits its contents.
                                  lvCondense->setColumnCount(2);
                                  lvCondense->setHeaderHidden(true);
                                  lvCondense->setRootIsDecorated(false);
                                  lvCondense->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
                                  lvCondense->setMinimumHeight(120);
                                  // The label spans the row above the list and is its buddy.
                                  Label55 = r.wide(pp::fieldLabel(r.panel, "Label55", lvCondense));
                                  // The summary list is the only row on any page that takes the
                                  // spare height, so this page gets no extra stretch row from
                                  // wizardPage.
                                  r.stretching(lvCondense);
                                  Label54 = named(new QLabel(r.panel), "Label54");
                                  Label54->setWordWrap(true);
                                  r.wide(Label54);
                                  pCondenseBottom = r.wide(pp::hintPanel(r.panel, "pCondenseBottom"));
                              });

    // the reading of a disc: its progress and the time left
    ShapePanel16 = wizardPage(PageBox5, {&pCreateCD, "pCreateCD", "ShapePanel16"}, [&](PageRows& r) {
        lProgress2 = r.wide(named(new QLabel(r.panel), "lProgress2"));
        QProgressBar1 = named(new QProgressBar(r.panel), "QProgressBar1");
        // Percent; showDiscProgress caps values above 100.
        QProgressBar1->setRange(0, 100);
        r.wide(QProgressBar1);
    });

    // The wizard opens on the choice page.
    PageBox5->setActivePage(pWizard);

    // the navigation bar
    pNavigation = named(new QWidget(this), "pNavigation");
    auto* nav = new QHBoxLayout(pNavigation);
    nav->setContentsMargins(0, 0, 0, 0);
    // The stretch comes first, so the four buttons sit at the right edge.
    nav->addStretch(1);
    btnWizBack = named(new QPushButton(pNavigation), "btnWizBack");
    btnWizForward = named(new QPushButton(pNavigation), "btnWizForward");
    btnWizReady = named(new QPushButton(pNavigation), "btnWizReady");
    btnWizCancel = named(new QPushButton(pNavigation), "btnWizCancel");
    for (QPushButton* b : {btnWizBack, btnWizForward, btnWizReady, btnWizCancel}) nav->addWidget(b);
    // Hidden at first; showCurrent shows the bar on every page except the choice.
    pNavigation->hide();

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(8, 8, 8, 8);
    v->setSpacing(8);
    v->addWidget(GradientPanel19);
    // The page box takes all the height the heading and the bar leave.
    v->addWidget(PageBox5, 1);
    v->addWidget(pNavigation);

    // the choice and option panels stand out in bold while the mouse is over them
    for (QWidget* w : std::initializer_list<QWidget*>{pCreateISOImage, pCreateDriveImage, pCreatePortableDrive, pExitWizard,
                                                      prbPassword, prbKeyFile, prbNoEncrypt, prbEncTypeLow,
                                                      prbEncTypeNorm, prbEncTypeHi})
        new BoldWhileHovered(w);

    // The named widgets get their captions from the table, now and at every change of language.
    KeepCaptions(this, captions(), texts_);
    // lStartFile is not in the caption table, so its text is set here, once now and again at each
    // languageChanged.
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
        // One PasswordMarks per password and confirmation pair; a change to either field updates
        // only that pair's marks.
        auto* m = new PasswordMarks(e, c, *marks, texts_);
        for (QLineEdit* x : {e, c}) connect(x, &QLineEdit::textChanged, m, [m] { m->update(); });
    }
    // The file systems are filled only when the list is empty. A change of language renames the
    // items in place, so the chosen index survives. Item 3 is the default.
    if (view_.cbFormat2->count() == 0) {
        view_.cbFormat2->addItems(text_(txt::create::FormatChoices).split(u'\n'));
        view_.cbFormat2->setCurrentIndex(3);
    }

    // Each choice panel starts a fresh walk of its kind through choose.
    auto panel = [this](uikit::TGradientPanel* p, app::WizardKind kind) {
        connect(p, &uikit::TGradientPanel::clicked, this, [this, kind] { choose(kind); });
    };
    panel(view_.pCreateISOImage, app::WizardKind::Iso);
    panel(view_.pCreateDriveImage, app::WizardKind::Drive);
    panel(view_.pCreatePortableDrive, app::WizardKind::Portable);
    // The exit panel is passed on as the wizard's own signal; leaving is up to whoever listens.
    connect(view_.pExitWizard, &uikit::TGradientPanel::clicked, this, &CreationWizardPage::exitRequested);
    connect(view_.btnSelectImage, &QPushButton::clicked, this, [this] {
        // The creation page's save dialog, in its wizard form; an empty path means it was
        // cancelled, and the field is left as it was.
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
        // An empty path means no file was chosen; the wizard's key file field is then left as it
        // was.
        const QString path = createPage_.btnSelectKeyClick();
        if (!path.isEmpty()) view_.eKeyFile1->setText(path);
    });
    // leaving a path field makes what was typed absolute; the copy gets its extension
    for (QLineEdit* e : {view_.eImageDest, view_.eKeyFile1}) pp::absolutePathOnExit(e);
    // The certificate copy field also gets the ".swc" extension when the user leaves it.
    pp::absolutePathOnExit(view_.eCertificateCopy, ".swc");
    // every change of a field updates Forward
    QWidget* pages = view_.PageBox5;
    // Any change to a field, combo, radio or box on any step rebuilds the page state, so Forward
    // stays in step with the input; showCurrent ignores these while updating_ is set.
    for (auto* e : pages->findChildren<QLineEdit*>()) connect(e, &QLineEdit::textChanged, this, &CreationWizardPage::showCurrent);
    for (auto* c : pages->findChildren<QComboBox*>())
        connect(c, &QComboBox::currentIndexChanged, this, &CreationWizardPage::showCurrent);
    for (auto* r : pages->findChildren<QRadioButton*>()) connect(r, &QRadioButton::toggled, this, &CreationWizardPage::showCurrent);
    for (auto* c : pages->findChildren<QCheckBox*>()) connect(c, &QCheckBox::toggled, this, &CreationWizardPage::showCurrent);
    // the size, in any unit, picks the file system that takes it
    auto sizeChanged = [this] {
        // Skipped while choose or cancel sets fields, so the model is not asked about half-reset
        // answers.
        if (updating_) return;
        // The model reads the size from its answers, so the fields are copied in first; the file
        // system the model picks is then put into cbFormat2.
        readFields();
        model_.sizeChanged();
        view_.cbFormat2->setCurrentIndex(model_.answers().formatItem);
    };
    connect(view_.eSize2, &QSpinBox::valueChanged, this, sizeChanged);
    connect(view_.cbSize2, &QComboBox::currentIndexChanged, this, [this, sizeChanged] {
        // The maximum for the new unit is set first; lowering it clamps the spin's value, so
        // sizeChanged reads a size that fits.
        showFreeSpace();
        sizeChanged();
    });
    // The free space belongs to the folder of the typed path, so each edit asks again.
    connect(view_.eImageDest, &QLineEdit::textChanged, this, &CreationWizardPage::showFreeSpace);
    // no file system, no label
    connect(view_.cbFormat2, &QComboBox::currentIndexChanged, this,
            [this](int item) { view_.eLabel2->setEnabled(item > 0); });
    // the certificate's name follows the image's name until the user writes one
    connect(view_.eCertName, &QLineEdit::textEdited, this, [this] { certNameEdited_ = !view_.eCertName->text().isEmpty(); });
    // textEdited fires only for the user's typing, so the setText here never counts as the user's
    // name; clearing the name by hand lets it follow the image again. The name is taken from
    // CreatePage::certificateNameFor.
    connect(view_.eImageDest, &QLineEdit::textChanged, this, [this](const QString& path) {
        if (!certNameEdited_) view_.eCertName->setText(CreatePage::certificateNameFor(path));
    });
    // the summary and the destination's question are made of language texts: made again
    // in another language
    connect(&texts_, &app::TextService::languageChanged, this, [this] {
        // Order matters: the format items are renamed first, then fillLists copies the creation
        // page's letters, which that page refills first, then the header, the free space and, when
        // shown, the summary are rebuilt from the new texts.
        page_parts::renameItems(view_.cbFormat2, text_(txt::create::FormatChoices));
        fillLists();
        showDestinationHeader();
        showFreeSpace();
        if (model_.onSummary()) showCurrent();
    });
    // The initial state: lists, header, free space, and the page the model starts on.
    fillLists();
    showDestinationHeader();
    showFreeSpace();
    showCurrent();
}

void CreationWizardPage::fillLists() {
    // the drive letters: the creation page's entries and choice (that page fills its own
    // first at a change of language)
    const QComboBox* letters = createPage_.view().cbDriveLetter;
    // The wizard's letters mirror the creation page's list, item by item.
    QComboBox* box = view_.cbDriveLetter2;
    {
        // Signals are blocked while the list is emptied and refilled, so showCurrent does not run
        // on an empty or half-filled list.
        const QSignalBlocker quiet(box);
        box->clear();
        for (int i = 0; i < letters->count(); ++i) box->addItem(letters->itemText(i));
    }
    // Set outside the blocker, so this one change reaches showCurrent. The creation page's choice
    // wins over the wizard's earlier one.
    box->setCurrentIndex(letters->currentIndex());
    FillStartPrograms();
}

void CreationWizardPage::FillStartPrograms() {
    QComboBox* box = view_.cbStartFile;
    // The fixed language entries and the programs found in appsFolder_, as one list.
    const QStringList choices = app::StartProgramChoices(text_(txt::automount::StartPrograms), appsFolder_);
    // The index before the refill and the new count go to app::StartProgramSelection, which
    // decides where the selection lands.
    const int remembered = box->currentIndex();
    box->clear();
    box->addItems(choices);
    box->setCurrentIndex(app::StartProgramSelection(remembered, box->count()));
}

bool CreationWizardPage::alwaysUseWizard() const { return view_.cbAlwaysUseWizard->isChecked(); }

void CreationWizardPage::setAlwaysUseWizard(bool on) { view_.cbAlwaysUseWizard->setChecked(on); }

// Called when an ISO image is read from a disc: clears the last progress, shows the progress page,
// and hides navigation so the walk cannot move while reading.
void CreationWizardPage::showDiscReading() {
    view_.lProgress2->clear();
    view_.QProgressBar1->setValue(0);
    view_.PageBox5->setActivePage(view_.pCreateCD);
    view_.pNavigation->hide();
}

void CreationWizardPage::showDiscProgress(int percent, const QString& timeLeft) {
    // Values above 100 are capped to the bar's maximum.
    view_.QProgressBar1->setValue(std::min(percent, 100));
    view_.lProgress2->setText(timeLeft);
}

void CreationWizardPage::showFreeSpace() {
    // as on the creation page: the free space of the image's folder is shown and bounds the size
    const app::FreeSpace f = app::freeSpaceFor(view_.eImageDest->text());
    view_.lFreeSpace2->setText(text_(txt::create::FreeSpaceLabel));
    view_.pFreeSpace2->setText(CreatePage::freeSpaceText(f, text_(txt::drives::UnknownReason), texts_.locale()));
    // An empty unit list (index -1) counts as index 0, the first unit.
    const auto unit = static_cast<app::SizeUnit>(std::clamp(view_.cbSize2->currentIndex(), 0, 2));
    // With known free space, the maximum is the largest size value that fits in the chosen unit;
    // when it is unknown the full int range stays open.
    view_.eSize2->setMaximum(f.known ? static_cast<int>(app::maxSizeValue(f.bytes, unit)) : 2147483647);
}

void CreationWizardPage::showDestinationHeader() {
    QString t = text_(txt::create::ImageDestination);
    // A portable image's destination heading carries an extra suffix text.
    if (model_.kind() == app::WizardKind::Portable) t += text_(txt::create::PortableSuffix);
    view_.pImageDest->setCaption(t);
}

// Copies every field into the model's answers; showCurrent calls it on every change, so the model
// always sees the fields as they are now. The null checks let it run on a view with some steps
// absent.
void CreationWizardPage::readFields() {
    app::WizardAnswers& a = model_.answers();
    auto text = [](const QLineEdit* e) { return e->text(); };
    // The combo's item data holds the device (UserRole) and the drive letter (UserRole + 1);
    // choose copies both roles from the creation page's CD list.
    if (auto* c = view_.cbSourceDrive) {
        a.sourceDrive = c->currentIndex();
        a.sourceDevice = c->currentData().toString();
        a.sourceLetter = c->currentData(Qt::UserRole + 1).toChar().toLatin1();
    }
    a.imageDest = text(view_.eImageDest);
    // Protection and strength change only when a button is checked; with none checked the answers
    // keep their last value. The key kinds and the strengths sit on different panels, so each
    // set's radio buttons are exclusive only among themselves.
    if (auto* r = view_.prbKeyFile; r && r->isChecked()) a.protection = app::WizardProtection::KeyFile;
    if (auto* r = view_.prbNoEncrypt; r && r->isChecked()) a.protection = app::WizardProtection::None;
    if (auto* r = view_.prbPassword; r && r->isChecked()) a.protection = app::WizardProtection::Password;
    if (auto* r = view_.prbEncTypeLow; r && r->isChecked()) a.strengthItem = 2;
    if (auto* r = view_.prbEncTypeNorm; r && r->isChecked()) a.strengthItem = 3;
    if (auto* r = view_.prbEncTypeHi; r && r->isChecked()) a.strengthItem = 4;
    auto secret = [](QLineEdit* e) {
        // Each password is taken through TakeText as an app::Secret and copied into the
        // SecureString the answers hold.
        const app::Secret t = TakeText(e);
        return core::SecureString(t.view().data(), t.view().size());
    };
    a.password2 = secret(view_.ePassword2);
    a.confirm2 = secret(view_.ePasswordConfirm2);
    if (auto* s = view_.eSize2) a.sizeValue = s->value();
    if (auto* c = view_.cbSize2) a.sizeUnit = static_cast<app::SizeUnit>(std::clamp(c->currentIndex(), 0, 2));
    // An empty list gives item 0.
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
    // Item 0 of the start list means no program, so it gives an empty name; any other item gives
    // its text.
    if (auto* c = view_.cbStartFile) a.startProgram = c->currentIndex() > 0 ? c->currentText() : QString();
}

// Starts a fresh walk of the given kind: every field goes back to its default and the model
// restarts, whatever the last walk left.
void CreationWizardPage::choose(app::WizardKind kind) {
    // Set while fields are reset, so the many change signals do not run showCurrent or sizeChanged
    // on a half-reset form.
    updating_ = true;
    // reset the fields of the walk
    for (QLineEdit* e : {view_.eImageDest, view_.ePassword2, view_.ePasswordConfirm2, view_.eLabel2, view_.eCertName,
                         view_.eKeyFile1, view_.ePassword3, view_.ePasswordConfirm3, view_.eCertificateCopy})
        e->clear();
    (kind == app::WizardKind::Iso        ? view_.prbNoEncrypt
     : kind == app::WizardKind::Portable ? view_.prbKeyFile
                                         : view_.prbPassword)
        ->setChecked(true);
    // Every walk starts with the high strength and without auto-mount.
    if (auto* r = view_.prbEncTypeHi) r->setChecked(true);
    if (auto* c = view_.cbAutomount1) c->setChecked(false);
    // every walk starts from the defaults, not from the last walk's answers
    certNameEdited_ = false;
    // 10 in MB, the same default the view is made with.
    view_.eSize2->setValue(10);
    view_.cbSize2->setCurrentIndex(static_cast<int>(app::SizeUnit::MB));
    view_.cbExtraPassword1->setChecked(false);
    view_.cbDriveLetter2->setCurrentIndex(view_.cbDriveLetter2->count() > 0 ? 0 : -1);
    if (auto* c = view_.cbStartFile) c->setCurrentIndex(c->count() > 0 ? 0 : -1);
    // The CD list is copied from the creation page each time, with the device in UserRole and the
    // letter in UserRole + 1, so readFields finds both.
    if (auto* c = view_.cbSourceDrive) {
        // the CD drives of the creation page
        c->clear();
        if (QComboBox* cd = createPage_.view().cbCDDrive)
            for (int i = 0; i < cd->count(); ++i) {
                c->addItem(cd->itemText(i), cd->itemData(i));
                c->setItemData(i, cd->itemData(i, Qt::UserRole + 1), Qt::UserRole + 1);
            }
        // With no drive the index is -1; showCurrent then shows lNoCdDrive on the CD page.
        c->setCurrentIndex(c->count() > 0 ? 0 : -1);
    }
    // Cleared before the model restarts, then readFields and sizeChanged let the model pick the
    // file system for the default size.
    updating_ = false;
    model_.choose(kind);
    readFields();
    model_.sizeChanged();
    // Set again while the chosen file system is shown, so this change does not run showCurrent
    // before the protection is settled below.
    updating_ = true;
    view_.cbFormat2->setCurrentIndex(model_.answers().formatItem);
    // Set here as well, since an unchanged index emits no currentIndexChanged and the label's own
    // connection would not run.
    view_.eLabel2->setEnabled(model_.answers().formatItem > 0);
    updating_ = false;
    // the answers the choice implies are the model's
    const app::WizardProtection chosen = kind == app::WizardKind::Iso        ? app::WizardProtection::None
                                         : kind == app::WizardKind::Portable ? app::WizardProtection::KeyFile
                                                                             : app::WizardProtection::Password;
    // readFields took protection from the radio buttons; the model's answer is set from the kind
    // here all the same.
    model_.answers().protection = chosen;
    showDestinationHeader();
    showCurrent();
}

void CreationWizardPage::showCurrent() {
    // Skipped while fields are set by code; the caller calls it once they are all set.
    if (updating_) return;
    uikit::TPageBox* box = view_.PageBox5;
    readFields();
    const app::WizardPage page = model_.current();
    const QString name = QString::fromLatin1(app::wizardPageName(page));
    // The page whose object name matches the model's page name is made active; it is switched only
    // when it is not already active.
    for (int i = 0; i < box->PageCount(); ++i)
        if (box->Pages(i)->objectName() == name && box->ActivePage() != box->Pages(i)) box->setActivePage(box->Pages(i));
    const bool choice = page == app::WizardPage::Choice;
    // The choice page stands alone; its panels are the only way to start a walk.
    if (auto* nav = view_.pNavigation) nav->setVisible(!choice);
    if (auto* f = view_.btnWizForward) {
        // Forward gives way to Ready on the summary.
        f->setVisible(!model_.onSummary());
        f->setEnabled(model_.forwardEnabled());
    }
    if (auto* r = view_.btnWizReady) r->setVisible(model_.onSummary());
    // mounting at start is not offered for an image opened by a key file
    if (auto* c = view_.cbAutomount1)
        c->setVisible(model_.kind() != app::WizardKind::Portable &&
                      model_.answers().protection != app::WizardProtection::KeyFile);
    // Back needs an earlier page in the model's sequence, and never shows on the choice.
    if (auto* b = view_.btnWizBack) b->setEnabled(model_.sequence().size() > 1 && !choice);
    // a CD route without a drive says why it cannot go on
    if (auto* none = view_.lNoCdDrive) {
        // Only the CD page with an empty source list shows this reason; everywhere else it is
        // emptied and hidden.
        const bool noDrive = page == app::WizardPage::CdImage && view_.cbSourceDrive->count() == 0;
        none->setText(noDrive ? text_(txt::create::NoCdDrive) : QString());
        none->setVisible(noDrive);
    }
    // The summary is rebuilt from scratch each time. The model gets the item texts of the creation
    // page's algorithm list and the wizard's own file system, letter and start lists, so it can
    // turn indices into readable values.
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
        // The model gives line labels as offsets from SummaryFirst. Example: label 2 shows the
        // text with id SummaryFirst + 2 in the first column, beside its value.
        const auto line = [this](int i) { return text_(txt::create::SummaryFirst + i); };
        for (const auto& [label, value] : model_.summary(line, algorithmItems, formatItems, letterItems, startItems))
            list->addTopLevelItem(new QTreeWidgetItem({line(label), value}));
    }
}

void CreationWizardPage::btnWizForwardClick() {
    readFields();
    // A refused volume label gets the message that app::labelRefusal builds from the file system
    // item and the label; when it builds none, an empty text is shown.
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
    // Shows the page the model is on now, whether it moved or not.
    showCurrent();
}

void CreationWizardPage::btnWizBackClick() {
    // The model decides which page comes before; showCurrent then shows it.
    model_.back();
    showCurrent();
}

void CreationWizardPage::btnWizCancelClick() {
    // the passwords and paths of the walk do not stay in the fields
    updating_ = true;
    // The four password fields are overwritten with random fill by WipeLineEdit, not simply
    // cleared.
    for (QLineEdit* e : {view_.ePassword2, view_.ePasswordConfirm2, view_.ePassword3, view_.ePasswordConfirm3})
        WipeLineEdit(e, WipeFill::Random);
    // paths are emptied, not overwritten in place: the history and lists may share their texts
    for (QLineEdit* e : {view_.eImageDest, view_.eKeyFile1, view_.eCertName, view_.eCertificateCopy}) e->clear();
    updating_ = false;
    // The model ends the walk; showCurrent shows whatever page the model then names.
    model_.cancel();
    showCurrent();
}

void CreationWizardPage::btnWizReadyClick() {
    readFields();
    // Ready acts only on the summary.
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
    r.askToReplace = false;  // an existing copy is refused below, in the program's words
    const app::FileAnswer a = prompter_.saveFile(r);
    // Nothing changes when the dialog is cancelled or returns no file.
    if (!a.ok || a.file().isEmpty()) return;
    QString path = a.file();
    // The extension is forced to ".swc", ignoring case. Example: "/home/u/cert.txt" becomes
    // "/home/u/cert.swc", "a.b.txt" becomes "a.b.swc", and "copy.SWC" stays as it is.
    if (QFileInfo(path).suffix().compare(QStringLiteral("swc"), Qt::CaseInsensitive) != 0)
        path = QFileInfo(path).path() + u'/' + QFileInfo(path).completeBaseName() + QStringLiteral(".swc");
    // Checked after the extension is set, so the refusal names the file that would really be
    // written.
    if (QFileInfo::exists(path)) {
        app::MessageRequest m;
        m.kind = app::MessageKind::Error;
        m.buttons = app::mbOK;
        m.header = text_(txt::shared::FileExistsHeader);
        m.text = app::FormatText(text_(txt::keys::CertificateFileExists), {path});
        prompter_.message(m);
        return;
    }
    // The field's own textChanged then runs showCurrent.
    view_.eCertificateCopy->setText(path);
}

// Makes a desktop launcher in the apps folder for a program the user picks, then selects it in the
// wizard's start list.
void CreationWizardPage::btnSelectFileClick() {
    app::FileRequest r;
    r.filter = text_(txt::automount::StartFileFilter);
    const app::FileAnswer a = prompter_.openFile(r);
    // Nothing changes when the dialog is cancelled or returns no file.
    if (!a.ok || a.file().isEmpty()) return;
    const QFileInfo chosen(a.file());
    // The launcher's name and file name come from the base name. Example: "/opt/tool/run.sh" gives
    // "run" and "run.desktop"; a file such as ".bashrc" gives an empty name and is skipped.
    const QString name = chosen.completeBaseName();
    if (name.isEmpty()) return;
    // The launcher runs the chosen program in its own folder, with no arguments.
    platform::desktop_entry::Launcher l;
    l.name = name.toStdString();
    l.program = std::filesystem::path(QFile::encodeName(chosen.absoluteFilePath()).toStdString());
    // The working folder is the program's own folder.
    l.workingFolder = std::filesystem::path(QFile::encodeName(chosen.absolutePath()).toStdString());
    l.acceptsFiles = false;
    const QString folder = appsFolder_;
    // The apps folder is made first, mode 0700, so the launcher can be written there; only the
    // write's result is checked.
    core::makeFolders(QFile::encodeName(folder).toStdString(), 0700);
    const QString file = QDir(folder).filePath(name + QStringLiteral(".desktop"));
    // A failed write reports the launcher's path and leaves both lists as they were.
    if (!platform::desktop_entry::writeLauncher(std::filesystem::path(QFile::encodeName(file).toStdString()), l)) {
        prompter_.messageBox(app::FormatText(text_(txt::create::ShortcutFailed), {file}), app::MessageKind::Error, app::mbOK);
        return;
    }
    // both lists of start programs offer the new one
    createPage_.FillStartPrograms();
    FillStartPrograms();
    if (auto* box = view_.cbStartFile) {
        // The new entry is picked by its name; when the refilled list has no item of that name,
        // the selection stays where FillStartPrograms put it.
        const int at = box->findText(name);
        if (at >= 0) box->setCurrentIndex(at);
    }
}

const std::vector<CaptionEntry>& WizardPageView::captions() {
    using namespace txt;
    // Built once, on the first call, and kept for the program's life. Each entry pairs a text id
    // with an object name; one id may caption several widgets, as shared::Select does for all four
    // Select buttons. The spare labels that wizardPage makes are listed here too.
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
