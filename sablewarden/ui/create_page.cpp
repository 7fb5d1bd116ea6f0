/*
 * Builds the page for making a new drive image and runs the creation from it. CreatePageView lays
 * out the image, drive, protection and wizard sections and keeps their captions in the loaded
 * language. CreatePage wires those widgets, enables the create action only for complete input, and
 * hands an app::CreateRequest to app::CreationRoad, which calls back into the page for
 * certificates, auto-mount entries, discs and status. A key-protected image needs the certificate
 * dialog first, completed either through the certificate button (keyReady_) or when the run
 * starts. While the road waits for the drive to be released, a two-second timer polls it; the run
 * then ends with a page reset and a wipe of the certificate fields.
 */
#include "ui/create_page.h"

#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>

#include "app/auto_mount.h"
#include "app/auto_mount_service.h"
#include "app/certificate_service.h"
#include "app/create_model.h"
#include "app/drives_model.h"
#include "app/preferences.h"
#include "app/texts/automount.h"
#include "app/texts/drives.h"
#include "app/texts/frame.h"
#include "app/texts/shared.h"
#include "app/texts/create.h"
#include "app/texts/keys.h"
#include "platform/cdrom.h"
#include "ui/benchmark_dialog.h"
#include "ui/cd_insert_dialog.h"
#include "ui/certificate_dialogs.h"
#include "platform/drives.h"
#include "platform/process_launcher.h"
#include "common/helpers.h"
#include "ui/secret_edit.h"
#include "ui/ui_helpers.h"
#include "ui/page_parts.h"
#include "uikit/gradient_panel.h"
#include "uikit/hint_dialogs.h"
#include "uikit/shape_panel.h"

namespace sablewarden::ui {
// ---------------------------------------------------------------- the page's widgets

CreatePageView::CreatePageView(const app::TextService& texts, const Actions& actions, uikit::TPageBox* box)
    : uikit::TPagePanel(box), texts_(texts) {
    namespace pp = page_parts;
    setObjectName(QStringLiteral("pAddDrives"));
    pp::paintAsPage(this);
    GradientPanel1 = pp::heading(this, "GradientPanel1");
    QVBoxLayout* body = pp::scrollingBody(this, GradientPanel1);
    // named sets the object name and returns the same pointer, so a widget is created, named and
    // stored in one expression; captions() finds widgets by these names.
    auto named = [](auto* w, const char* name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };

    // the image file: its path (or, for a disc, the target and the source drive), and
    // whether a portable image is made
    spImage = pp::section(this, "spImage", true);
    eImage = named(new QLineEdit(spImage), "eImage");
    btnNewImage = named(new QPushButton(spImage), "btnNewImage");
    Label2 = pp::fieldLabel(spImage, "Label2", eImage);
    Label25 = pp::fieldLabel(spImage, "Label25", eImage);
    // Label25 starts hidden; the ISO box swaps it with Label2, which shares its grid cell.
    Label25->hide();
    cbCreateISOImage = named(new QCheckBox(spImage), "cbCreateISOImage");
    cbCDDrive = named(new QComboBox(spImage), "cbCDDrive");
    // The drive list stays off until cbCreateISOImage is checked (see cbCreateISOImageMouseUp).
    cbCDDrive->setEnabled(false);
    Label24 = pp::fieldLabel(spImage, "Label24", cbCDDrive);
    cbAutoMount = named(new QCheckBox(spImage), "cbAutoMount");
    {
        QGridLayout* g = pp::grid(spImage);
        g->addWidget(Label25, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);  // shares Label2's place
        int row = pp::addRow(g, 0, Label2, eImage, btnNewImage);
        row = pp::addWide(g, row, cbCreateISOImage);
        row = pp::addRow(g, row, Label24, cbCDDrive);
        pp::addWide(g, row, cbAutoMount);
    }
    connect(cbCreateISOImage, &QCheckBox::toggled, this, [this](bool iso) {
        Label2->setVisible(!iso);
        Label25->setVisible(iso);
    });
    body->addWidget(spImage);

    // the drive: algorithm, letter, size with the free space, file system, label, start program
    spDrive = pp::section(this, "spDrive", true);
    cbEncryption = named(new QComboBox(spDrive), "cbEncryption");
    Label10 = pp::fieldLabel(spDrive, "Label10", cbEncryption);
    cbDriveLetter = named(new QComboBox(spDrive), "cbDriveLetter");
    Label5 = pp::fieldLabel(spDrive, "Label5", cbDriveLetter);
    pVolume = named(new QWidget(spDrive), "pVolume");
    eSize = named(new QSpinBox(pVolume), "eSize");
    // The spin box accepts any non-negative int; eImageChange narrows the maximum to the free
    // space in the chosen unit.
    eSize->setRange(0, 2147483647);
    // The width fits the largest int plus room for the arrows, so no value is clipped.
    eSize->setMinimumWidth(QFontMetrics(eSize->font()).horizontalAdvance(QStringLiteral("2147483647")) + 40);
    cbSize = named(new QComboBox(pVolume), "cbSize");
    Label6 = pp::fieldLabel(pVolume, "Label6", eSize);
    pFreeSpace = named(new QLabel(pVolume), "pFreeSpace");
    pFreeSpace->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Label20 = pp::fieldLabel(pVolume, "Label20", pFreeSpace);
    cbFormat = named(new QComboBox(pVolume), "cbFormat");
    lFormat = pp::fieldLabel(pVolume, "lFormat", cbFormat);
    eLabel = named(new QLineEdit(pVolume), "eLabel");
    lLabel = pp::fieldLabel(pVolume, "lLabel", eLabel);
    cbStartFile = named(new QComboBox(spDrive), "cbStartFile");
    Label4 = pp::fieldLabel(spDrive, "Label4", cbStartFile);
    {
        QGridLayout* g = pp::grid(spDrive);
        int row = pp::addRow(g, 0, Label10, cbEncryption);
        row = pp::addRow(g, row, Label5, cbDriveLetter);
        // size, free space, file system and label: one panel, hidden while a disc is read
        auto* v = new QGridLayout(pVolume);
        v->setContentsMargins(0, 0, 0, 0);
        // The panel copies the outer grid's spacing, so its rows keep the same distances as the
        // rows around it.
        v->setHorizontalSpacing(g->horizontalSpacing());
        v->setVerticalSpacing(g->verticalSpacing());
        v->setColumnStretch(1, 1);
        auto* size = new QHBoxLayout;
        size->setSpacing(4);
        size->addWidget(eSize);
        size->addWidget(cbSize);
        size->addStretch(1);
        int inner = pp::addRow(v, 0, Label6, size);
        inner = pp::addRow(v, inner, Label20, pFreeSpace);
        inner = pp::addRow(v, inner, lFormat, cbFormat);
        pp::addRow(v, inner, lLabel, eLabel);
        row = pp::addWide(g, row, pVolume);
        pp::addRow(g, row, Label4, cbStartFile);
        // the labels inside the panel keep the column of the labels outside it: set when
        // the panel is shown, with the captions of the language then loaded
        pVolume->installEventFilter(this);
        connect(&texts_, &app::TextService::languageChanged, this,
                [this] { QTimer::singleShot(0, this, [this] { alignLabelColumns(); }); });
    }
    body->addWidget(spDrive);

    // the protection: a password, or a key file with its master-key certificate; the page
    // box shows the fields of the one chosen
    spPassword = pp::section(this, "spPassword", true);
    rbPassword = named(new QRadioButton(spPassword), "rbPassword");
    rbKey = named(new QRadioButton(spPassword), "rbKey");
    PageBox3 = named(new QStackedWidget(spPassword), "PageBox3");
    pPasswordCrypt = named(new QWidget(PageBox3), "pPasswordCrypt");
    ePassword = named(new QLineEdit(pPasswordCrypt), "ePassword");
    ePasswordConfirm = named(new QLineEdit(pPasswordCrypt), "ePasswordConfirm");
    for (QLineEdit* e : {ePassword, ePasswordConfirm}) {
        e->setEchoMode(QLineEdit::Password);
        e->setMaxLength(60);
    }
    Label9 = pp::fieldLabel(pPasswordCrypt, "Label9", ePassword);
    Label7 = pp::fieldLabel(pPasswordCrypt, "Label7", ePasswordConfirm);
    // The quality and warning marks each get a box of their own, placed in the third column beside
    // the two password rows.
    marks = makePasswordMarks(pPasswordCrypt, "iWarning", "iShortWarning1", "pShortWarning1");
    {
        auto* g = new QGridLayout(pPasswordCrypt);
        g->setContentsMargins(0, 0, 0, 0);
        g->setHorizontalSpacing(10);
        g->setColumnStretch(1, 1);
        pp::addRow(g, 0, Label9, ePassword, marks.qualityBox);
        pp::addRow(g, 1, Label7, ePasswordConfirm, marks.warningBox);
        g->setRowStretch(2, 1);  // the rows stay at the top when the key page is taller
    }
    pKeyCrypt = named(new QWidget(PageBox3), "pKeyCrypt");
    eKeyFile = named(new QLineEdit(pKeyCrypt), "eKeyFile");
    btnSelectKey = named(new QPushButton(pKeyCrypt), "btnSelectKey");
    Label8 = pp::fieldLabel(pKeyCrypt, "Label8", eKeyFile);
    eCertificateName = named(new QLineEdit(pKeyCrypt), "eCertificateName");
    lCertificateName = pp::fieldLabel(pKeyCrypt, "lCertificateName", eCertificateName);
    cbExtraPassword = named(new QCheckBox(pKeyCrypt), "cbExtraPassword");
    btnCreateCertificate = named(new QPushButton(pKeyCrypt), "btnCreateCertificate");
    lKeyFileUse = named(new QLabel(pKeyCrypt), "lKeyFileUse");
    lKeyFileUse->setWordWrap(true);
    {
        auto* g = new QGridLayout(pKeyCrypt);
        g->setContentsMargins(0, 0, 0, 0);
        g->setHorizontalSpacing(10);
        g->setColumnStretch(1, 1);
        int row = pp::addRow(g, 0, Label8, eKeyFile, btnSelectKey);
        row = pp::addRow(g, row, lCertificateName, eCertificateName);
        row = pp::addWide(g, row, cbExtraPassword);
        g->addWidget(btnCreateCertificate, row, 0, 1, 3, Qt::AlignLeft);
        g->addWidget(lKeyFileUse, row + 1, 0, 1, 3);
        g->setRowStretch(row + 2, 1);
    }
    // CryptSelectClick picks a page by widget, not by index, so the order of these two additions
    // does not matter to it.
    PageBox3->addWidget(pPasswordCrypt);
    PageBox3->addWidget(pKeyCrypt);
    {
        QGridLayout* g = pp::grid(spPassword);
        auto* choice = new QHBoxLayout;
        choice->addWidget(rbPassword);
        choice->addWidget(rbKey);
        choice->addStretch(1);
        g->addLayout(choice, 0, 0, 1, 3);
        g->addWidget(PageBox3, 1, 0, 1, 3);
    }
    body->addWidget(spPassword);

    // the wizard
    spDetails = pp::section(this, "spDetails", true);
    // Label23 is not placed in the grid here; it is still given a caption through the captions()
    // table.
    Label23 = pp::spareLabel(spDetails, "Label23");
    btnWizard = named(new QPushButton(spDetails), "btnWizard");
    pp::grid(spDetails)->addWidget(btnWizard, 0, 0, 1, 3, Qt::AlignLeft);
    body->addWidget(spDetails);

    // the page's buttons
    auto* buttons = new QHBoxLayout;
    btnCreateDrive = pp::actionButton(actions.createDrive, "btnCreateDrive", this);
    btnBenchmark1 = pp::actionButton(actions.benchmark, "btnBenchmark1", this);
    buttons->addWidget(btnCreateDrive);
    buttons->addWidget(btnBenchmark1);
    buttons->addStretch(1);
    body->addLayout(buttons);
    lCreateHint = named(new QLabel(this), "lCreateHint");
    lCreateHint->setWordWrap(true);
    // The hint starts hidden; UpdateCreateDriveAction shows it only when there is a reason to
    // give.
    lCreateHint->hide();
    body->addWidget(lCreateHint);
    body->addStretch(1);

    // KeepCaptions applies the captions() table by object name; lCertificateName is not in that
    // table, so it is set here and again on every languageChanged.
    KeepCaptions(this, captions(), texts_);
    auto ownTexts = [this] { lCertificateName->setText(texts_.text(txt::keys::CertificateLabel)); };
    ownTexts();
    connect(&texts_, &app::TextService::languageChanged, this, ownTexts);
}

bool CreatePageView::eventFilter(QObject* watched, QEvent* event) {
    // Each time the volume panel becomes visible, for example when the ISO box is unchecked, the
    // label column is measured again.
    if (watched == pVolume && event->type() == QEvent::Show) alignLabelColumns();
    return uikit::TPagePanel::eventFilter(watched, event);
}

void CreatePageView::alignLabelColumns() {
    // Hidden labels are skipped, such as lFormat and lLabel after setFormattersAvailable(false),
    // so they cannot widen the column.
    int widest = 0;
    for (QLabel* l : {Label10, Label5, Label4, Label6, Label20, lFormat, lLabel})
        if (!l->isHidden()) widest = std::max(widest, l->sizeHint().width());
    // Column 0 of both grids gets the same minimum width, so the panel's labels line up with those
    // of the outer section.
    page_parts::grid(spDrive)->setColumnMinimumWidth(0, widest);
    static_cast<QGridLayout*>(pVolume->layout())->setColumnMinimumWidth(0, widest);
}

PasswordMarkWidgets makePasswordMarks(QWidget* parent, const char* warning, const char* quality, const char* shape) {
    PasswordMarkWidgets m;
    auto box = [parent] {
        auto* w = new QWidget(parent);
        auto* h = new QHBoxLayout(w);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(4);
        return w;
    };
    // A mark keeps its space while hidden, so showing or hiding it does not shift the password
    // fields.
    auto mark = [](QWidget* host, const char* name, const QString& glyph) {
        auto* w = new ClickLabel(glyph, host);
        w->setObjectName(QString::fromLatin1(name));
        w->setCursor(Qt::PointingHandCursor);
        QSizePolicy keep = w->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        w->setSizePolicy(keep);
        host->layout()->addWidget(w);
        return w;
    };
    m.qualityBox = box();
    m.quality = mark(m.qualityBox, quality, QStringLiteral("\u2139"));
    m.shape = new QLabel(m.qualityBox);
    m.shape->setObjectName(QString::fromLatin1(shape));
    // The colour shape is a fixed 14x14 square and also keeps its space while hidden.
    m.shape->setFixedSize(14, 14);
    QSizePolicy keep = m.shape->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m.shape->setSizePolicy(keep);
    m.qualityBox->layout()->addWidget(m.shape);
    m.warningBox = box();
    m.warning = mark(m.warningBox, warning, QStringLiteral("\u26A0"));
    // A trailing stretch keeps the marks at the left of their boxes.
    static_cast<QHBoxLayout*>(m.qualityBox->layout())->addStretch(1);
    static_cast<QHBoxLayout*>(m.warningBox->layout())->addStretch(1);
    return m;
}

// The object is parented to the password edit, so it is destroyed together with that edit.
PasswordMarks::PasswordMarks(QLineEdit* password, QLineEdit* confirm, const PasswordMarkWidgets& marks,
                             const app::TextService& texts)
    : QObject(password), password_(password), confirm_(confirm), texts_(texts), warning_(marks.warning),
      quality_(marks.quality), shape_(marks.shape) {
    // A click on the quality mark shows the hint for the colour stored by the last update.
    connect(quality_, &ClickLabel::clicked, this, [this] { ShowQualityHint(texts_, colour_); });
    connect(warning_, &ClickLabel::clicked, this, [this] {
        // The warning hint receives only the password's length, read through a Secret that lives
        // until the end of the lambda.
        const app::Secret pw = TakeText(password_);
        ShowConfirmWarning(texts_, static_cast<int>(pw.size()));
    });
    // The first update, with the declaration's default arguments, sets the marks for the fields'
    // current contents.
    update();
}

bool PasswordMarks::update(bool active, bool bad) {
    const app::Secret pw = TakeText(password_);
    const app::Secret confirm = TakeText(confirm_);
    // A mismatch counts only while active; then an empty password, a problem passed in as bad, or
    // a differing confirmation each show the warning. "abc" against "abd" is a mismatch, and with
    // active false nothing is.
    const bool mismatch = active && (bad || pw.empty() || !(pw == confirm));
    warning_->setVisible(mismatch);
    // The colour is computed even for an empty password; only the visibility of the marks depends
    // on emptiness.
    colour_ = common::PasswordQualityColor(pw.view());
    quality_->setVisible(!pw.empty());
    shape_->setVisible(!pw.empty());
    // The same quality colour fills the shape and draws its border.
    shape_->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid %1;").arg(ColourOf(colour_).name()));
    return mismatch;
}

CreatePage::CreatePage(AppContext& ctx, const app::Services& services, CreatePageView& view,
                       CreatePageView::Actions actions)
    : QObject(&view), ctx_(ctx), services_(services), library_(*services.program->library), view_(view),
      actions_(actions) {
    // The page itself is handed to the road as its callback object, together with the context's
    // launcher.
    road_ = std::make_unique<app::CreationRoad>(library_, *this, ctx_.launcher);
    // PasswordMarks parents itself to ePassword, so this raw pointer needs no delete here.
    marks_ = new PasswordMarks(view_.ePassword, view_.ePasswordConfirm, view_.marks, ctx_.texts);

    formatTimer_ = new QTimer(this);
    formatTimer_->setObjectName(QStringLiteral("FormatTimer"));
    // The release of the drive is retried every 2000 ms; see FormatTimerTimer.
    formatTimer_->setInterval(2000);
    connect(formatTimer_, &QTimer::timeout, this, &CreatePage::FormatTimerTimer);
    connect(view_.btnWizard, &QPushButton::clicked, this, &CreatePage::wizardWanted);

    connect(view_.eImage, &QLineEdit::textChanged, this, [this] {
        keyReady_ = false;  // a certificate is made for one image
        eImageChange();
    });
    // Both path fields are made absolute when the user leaves them.
    for (QLineEdit* e : {view_.eImage, view_.eKeyFile}) page_parts::absolutePathOnExit(e);
    // textEdited fires only for user edits, not for setText, so the names filled in by
    // eImageChange never count as the user's own.
    connect(view_.eCertificateName, &QLineEdit::textEdited, this, [this] { certificateNameEdited_ = true; });
    for (QLineEdit* e : {view_.ePassword, view_.ePasswordConfirm})
        connect(e, &QLineEdit::textChanged, this, &CreatePage::ePasswordChange);
    // Any change of the key file or of the certificate name drops a certificate made before (see
    // KeyEditChange).
    for (QLineEdit* e : {view_.eKeyFile, view_.eCertificateName})
        connect(e, &QLineEdit::textChanged, this, &CreatePage::KeyEditChange);
    // clicked, not toggled: the handler reacts only to the user's click, and the setChecked(false)
    // in ResetCreatePage does not reach it.
    connect(view_.cbExtraPassword, &QCheckBox::clicked, this, &CreatePage::cbExtraPasswordMouseUp);
    connect(view_.btnCreateCertificate, &QPushButton::clicked, this, &CreatePage::btnCreateCertificateClick);
    // A unit change reruns eImageChange, which rescales the size maximum.
    if (auto* cb = view_.cbSize) connect(cb, &QComboBox::currentIndexChanged, this, &CreatePage::eImageChange);
    connect(view_.cbEncryption, &QComboBox::currentIndexChanged, this, &CreatePage::cbEncryptionChange);
    connect(view_.cbFormat, &QComboBox::currentIndexChanged, this, &CreatePage::cbFormatChange);
    connect(view_.cbDriveLetter, &QComboBox::currentIndexChanged, this, &CreatePage::cbFormatChange);
    for (QRadioButton* rb : {view_.rbPassword, view_.rbKey})
        connect(rb, &QRadioButton::toggled, this, &CreatePage::CryptSelectClick);
    // toggled also fires on changes made in code, so resets and ISO mode apply the portable layout
    // as well.
    connect(view_.cbAutoMount, &QCheckBox::toggled, this, &CreatePage::cbAutoMountMouseUp);
    // the hint on portable images answers the user's own click, not a reset
    connect(view_.cbAutoMount, &QCheckBox::clicked, this, [this](bool on) {
        if (on) keyHint(KeyHint::AutoMount);
    });
    connect(view_.cbCreateISOImage, &QCheckBox::toggled, this, &CreatePage::cbCreateISOImageMouseUp);
    connect(view_.eSize, &QSpinBox::valueChanged, this, [this] { UpdateCreateDriveAction(); });
    connect(view_.cbCDDrive, &QComboBox::currentIndexChanged, this, [this] { UpdateCreateDriveAction(); });
    connect(view_.btnNewImage, &QPushButton::clicked, this, [this] { btnNewImageClick(false); });
    connect(view_.btnSelectKey, &QPushButton::clicked, this, [this] { btnSelectKeyClick(); });
    if (actions_.createDrive) {
        connect(actions_.createDrive, &QAction::triggered, this, &CreatePage::aCreateDriveExecute);
        // The action starts disabled; UpdateCreateDriveAction enables it once the input is
        // complete.
        actions_.createDrive->setEnabled(false);
    }
    // the speed test (the page's and the wizard's button)
    if (actions_.benchmark)
        connect(actions_.benchmark, &QAction::triggered, this, [this] {
            // The speed test runs as a modal dialog over the page's window and is destroyed when
            // it closes.
            TBenchmarkDlg dlg(library_, ctx_.texts, view_.window());
            dlg.exec();
        });
    // Password protection is the first choice; the toggled signal runs CryptSelectClick and shows
    // the password page.
    view_.rbPassword->setChecked(true);
    // loadTexts fills the combo boxes and ends by running cbEncryptionChange and cbFormatChange,
    // so the dependent widgets start consistent.
    loadTexts();
    connect(&ctx_.texts, &app::TextService::languageChanged, this, [this] {
        loadTexts();
        // eImageChange rewrites the free-space text in the new language and locale.
        eImageChange();
    });
}

CreatePage::~CreatePage() = default;

app::Prompter& CreatePage::prompter() { return *ctx_.prompter; }

bool CreatePage::readingDisc() const { return road_->readingDisc(); }

void CreatePage::loadTexts() {
    auto setLines = [this](QComboBox* cb, int id, int fallback) {
        // the choice stays; the page reacts once the lists are filled again
        const QSignalBlocker quiet(cb);
        const int keep = cb->currentIndex();
        QStringList lines = text(id).split(u'\n');
        cb->clear();
        cb->addItems(lines);
        // An index that no longer fits falls back to the given default, capped at the last line.
        // With nothing selected (keep -1) and 5 encryption lines, index 4 is chosen; with only 3
        // lines, min(4, 2) picks the last one.
        cb->setCurrentIndex(keep >= 0 && keep < cb->count() ? keep : std::min(fallback, cb->count() - 1));
    };
    setLines(view_.cbEncryption, txt::create::EncryptionChoices, 4);
    setLines(view_.cbFormat, txt::create::FormatChoices, 3);
    if (auto* cb = view_.cbSize) {
        const int keep = cb->currentIndex();
        cb->clear();
        cb->addItems({QStringLiteral("KB"), QStringLiteral("MB"), QStringLiteral("GB")});
        // With nothing chosen yet, the unit defaults to index 1, MB; eImageChange and request()
        // cast this index to app::SizeUnit.
        cb->setCurrentIndex(keep >= 0 ? keep : 1);
    }
    view_.lKeyFileUse->setText(text(txt::create::KeyFileUse));
    fillLetters();
    FillStartPrograms();
    // the CD/DVD drives, with their texts in the new language
    ListCdDrives();
    // the key field of a portable image in the new language
    if (view_.cbAutoMount->isChecked()) view_.eKeyFile->setText(text(txt::create::KeyInsideImage));
    // Both handlers run here because the blocked signals did not fire while the lists were
    // refilled.
    cbEncryptionChange();
    cbFormatChange();
}

void CreatePage::fillLetters() {
    // "automatic", then D: to Z:; the selection stays
    QComboBox* box = view_.cbDriveLetter;
    const QSignalBlocker quiet(box);
    // A missing selection becomes index 0, the automatic letter; the list always holds 24 entries
    // (automatic plus D: to Z:), so a previous index stays valid.
    const int index = std::max(box->currentIndex(), 0);
    box->clear();
    box->addItem(text(txt::shared::AutomaticLetter));
    for (char c = 'D'; c <= 'Z'; ++c) box->addItem(QStringLiteral("%1:").arg(QLatin1Char(c)));
    box->setCurrentIndex(index);
}

void CreatePage::FillStartPrograms() {
    QComboBox* box = view_.cbStartFile;
    const QStringList choices = app::StartProgramChoices(text(txt::automount::StartPrograms), ctx_.appsFolder());
    const int remembered = box->currentIndex();
    box->clear();
    box->addItems(choices);
    box->setCurrentIndex(app::StartProgramSelection(remembered, box->count()));
}

void CreatePage::setFormattersAvailable(bool available) {
    // This only hides: a later call with true does not show the format widgets again.
    if (available) return;
    for (QWidget* w : std::initializer_list<QWidget*>{view_.lFormat, view_.lLabel, view_.cbFormat, view_.eLabel})
        w->hide();
}

void CreatePage::eImageChange() {
    const app::FreeSpace f = app::freeSpaceFor(view_.eImage->text());
    // Unknown free space counts as zero bytes for the size limits.
    targetFreeBytes_ = f.known ? f.bytes : 0;
    view_.pFreeSpace->setText(freeSpaceText(f, text(txt::drives::UnknownReason), ctx_.texts.locale()));
    // Without a unit box the unit is index 1; an index of -1 is raised to 0.
    const auto unit = static_cast<app::SizeUnit>(std::max(0, view_.cbSize ? view_.cbSize->currentIndex() : 1));
    view_.eSize->setMaximum(static_cast<int>(app::maxSizeValue(targetFreeBytes_, unit)));
    // A default is filled in only while the field is zero, so a value the user entered is never
    // replaced; a default of 0 leaves the field at zero.
    if (view_.eSize->value() == 0) {
        auto [value, u] = app::defaultSize(targetFreeBytes_);
        if (value > 0) {
            if (auto* cb = view_.cbSize) cb->setCurrentIndex(static_cast<int>(u));
            view_.eSize->setValue(static_cast<int>(value));
        }
    }
    // The certificate's name follows the image's file name until the user writes a name.
    if (view_.eCertificateName->text().isEmpty() || !certificateNameEdited_) {
        view_.eCertificateName->setText(certificateNameFor(view_.eImage->text()));
        // Clearing the flag makes a name that the user emptied follow the image's file name again.
        certificateNameEdited_ = false;
    }
    UpdateCreateDriveAction();
}

QString CreatePage::freeSpaceText(const app::FreeSpace& space, const QString& unknown, const QLocale& locale) {
    // the label beside it says "Free space:"
    return space.known ? locale.formattedDataSize(space.bytes) + u' ' + space.folder : unknown;
}

QString CreatePage::certificateNameFor(const QString& imagePath) {
    const QString base = QFileInfo(imagePath).completeBaseName();
    // "C:/img/vault.img" gives "vault Certificate"; a path with no base name gives an empty name.
    return base.isEmpty() ? QString() : base + QStringLiteral(" Certificate");
}

void CreatePage::ePasswordChange() {
    // Index 0 of the encryption list means no encryption, and only then are the marks inactive.
    const bool encrypted = view_.cbEncryption && view_.cbEncryption->currentIndex() > 0;
    const app::Secret pw = TakeText(view_.ePassword);
    // A password in which checkImagePassword finds any problem shows the warning just as a
    // mismatch does.
    marks_->update(encrypted, app::checkImagePassword(pw.view()) != app::PasswordProblem::None);
    UpdateCreateDriveAction();
}

void CreatePage::cbEncryptionChange() {
    const bool encrypted = view_.cbEncryption->currentIndex() > 0;
    // The protection section is shown only for an encrypted image.
    view_.spPassword->setVisible(encrypted);
    if (!encrypted) {
        // a plain image is neither portable nor key-protected
        view_.cbAutoMount->setChecked(false);
        view_.rbPassword->setEnabled(true);
        view_.rbPassword->setChecked(true);
    }
    ePasswordChange();
}

void CreatePage::cbFormatChange() {
    // a label only for a file system (the disabled edit shows in the grey-text colour)
    view_.eLabel->setEnabled(view_.cbFormat->currentIndex() > 0);
}

void CreatePage::CryptSelectClick() {
    view_.PageBox3->setCurrentWidget(view_.rbKey->isChecked() ? view_.pKeyCrypt : view_.pPasswordCrypt);
    UpdateCreateDriveAction();
}

void CreatePage::ListCdDrives() {
    QComboBox* cb = view_.cbCDDrive;
    // The previous index is kept if it still exists, otherwise nothing is selected: index 2 with
    // only one drive left gives -1, which UpdateCreateDriveAction then reports as no drive.
    const int keep = cb->currentIndex();
    const QSignalBlocker quiet(cb);
    cb->clear();
    if (ctx_.driveMap) {
        for (const auto& l : ctx_.driveMap->letters()) {
            // Only CD-ROM letters with a known device are listed; the item's data holds the device
            // path, and UserRole + 1 holds the letter for request().
            if (!l.cdRom || l.device.empty()) continue;
            cb->addItem(app::FormatText(text(txt::create::CdDriveEntry), {QString(QLatin1Char(l.letter))}),
                        QString::fromStdString(l.device.string()));
            cb->setItemData(cb->count() - 1, QChar(QLatin1Char(l.letter)), Qt::UserRole + 1);
        }
    }
    cb->setCurrentIndex(keep < cb->count() ? keep : -1);
    view_.cbCreateISOImage->setEnabled(cb->count() > 0);
    // off without a drive, and saying why where the pointer rests
    view_.cbCreateISOImage->setToolTip(cb->count() > 0 ? QString() : text(txt::create::NoCdDrive));
}

void CreatePage::cbCreateISOImageMouseUp() {
    const bool iso = view_.cbCreateISOImage->isChecked();
    view_.cbCDDrive->setEnabled(iso);
    // a disc is read as it is: no size, file system or label
    view_.pVolume->setVisible(!iso);
    if (iso) {
        ListCdDrives();
        // Turning ISO mode on selects the first drive, or none when the list is empty.
        view_.cbCDDrive->setCurrentIndex(view_.cbCDDrive->count() > 0 ? 0 : -1);
        // A portable image is never made from a disc.
        view_.cbAutoMount->setChecked(false);
    }
    view_.cbAutoMount->setVisible(!iso);
    // The portable handling runs even if the box did not change, so the key widgets match the
    // current state.
    cbAutoMountMouseUp();
}

void CreatePage::cbAutoMountMouseUp() {
    const bool portable = view_.cbAutoMount->isChecked();
    // A portable image keeps its key inside itself: key protection with the strongest
    // algorithm, and no key file to choose.
    view_.rbPassword->setEnabled(!portable);
    view_.btnSelectKey->setVisible(!portable);
    view_.eKeyFile->setEnabled(!portable);
    if (portable) {
        view_.rbKey->setChecked(true);
        view_.eKeyFile->setText(text(txt::create::KeyInsideImage));
        // cbEncryptionChange is called directly because no signal fires when the last item was
        // already selected.
        view_.cbEncryption->setCurrentIndex(view_.cbEncryption->count() - 1);
        cbEncryptionChange();
    } else if (view_.eKeyFile->text() == text(txt::create::KeyInsideImage)) {
        view_.eKeyFile->clear();
    }
    CryptSelectClick();
}

bool CreatePage::UpdateCreateDriveAction() {
    const QString path = view_.eImage->text();
    const auto* cbEnc = view_.cbEncryption;
    const bool encrypted = cbEnc && cbEnc->currentIndex() > 0;
    const auto* rbKey = view_.rbKey;
    const bool key = encrypted && rbKey && rbKey->isChecked();
    const bool portable = view_.cbAutoMount && view_.cbAutoMount->isChecked();
    // Only the first hint that applies is shown, checked in order: a missing target folder, no CD
    // drive in ISO mode, a zero size in the other modes.
    bool ok = app::targetFolderExists(path);
    // a reason that is not in sight is said below the button
    const bool iso = view_.cbCreateISOImage && view_.cbCreateISOImage->isChecked();
    QString hint;
    if (!path.isEmpty() && !ok) hint = app::FormatText(text(txt::create::FolderMissing), {path});
    else if (iso && view_.cbCDDrive->currentIndex() < 0) hint = text(txt::create::NoCdDrive);
    else if (!iso && view_.eSize->value() == 0) hint = text(txt::create::NoSize);
    if (!hint.isEmpty()) ok = false;
    view_.lCreateHint->setText(hint);
    view_.lCreateHint->setVisible(!hint.isEmpty());
    // Key protection needs a certificate name and, unless the image is portable, a key file;
    // password protection needs the warning hidden and, when encrypting, a non-empty password.
    if (key) ok = ok && !view_.eCertificateName->text().isEmpty() && (portable || !view_.eKeyFile->text().isEmpty());
    else ok = ok && marks_->warning()->isHidden() && (!encrypted || !view_.ePassword->text().isEmpty());
    // a key-protected image only once its certificate dialog was completed
    if (key) ok = ok && keyReady_;
    // Nothing can start while the road is running.
    if (road_->busy()) ok = false;
    if (actions_.createDrive) actions_.createDrive->setEnabled(ok);
    // The certificate button works only before a certificate is ready, and only with both the key
    // file and the name filled in.
    view_.btnCreateCertificate->setEnabled(!keyReady_ && !view_.eKeyFile->text().isEmpty() &&
                                           !view_.eCertificateName->text().isEmpty());
    return ok;
}

void CreatePage::KeyEditChange() {
    keyReady_ = false;
    // The extra password kept with the earlier certificate is dropped together with it.
    readyExtraPassword_.reset();
    UpdateCreateDriveAction();
}

void CreatePage::cbExtraPasswordMouseUp() {
    if (view_.cbExtraPassword->isChecked()) {
        // a certificate made without the extra password is made again with it
        if (!readyExtraPassword_ || readyExtraPassword_->empty()) KeyEditChange();
        return;
    }
    // Unchecking forgets the extra password here and in the dialog, while the certificate itself
    // stays ready.
    readyExtraPassword_.reset();
    if (certificateDlg_) certificateDlg_->WipeKeyPassword();
}

void CreatePage::btnCreateCertificateClick() {
    if (road_->busy()) return;
    // keyHint may show its hint before the dialog opens.
    keyHint(KeyHint::Certificate);
    const bool withKeyPassword = view_.cbExtraPassword->isChecked();
    std::optional<app::Secret> answer = askCertificate(withKeyPassword);
    if (!answer) {
        // a cancelled dialog keeps none of what was typed into it
        wipeCertificate();
        return;
    }
    // When no extra password was asked for, answer holds an empty Secret; it is kept only when one
    // was asked for.
    keyReady_ = true;
    readyExtraPassword_.reset();
    if (withKeyPassword) readyExtraPassword_ = std::move(*answer);
    UpdateCreateDriveAction();
}

app::CreateRequest CreatePage::request() const {
    app::CreateRequest r;
    r.imagePath = view_.eImage->text();
    auto* iso = view_.cbCreateISOImage;
    r.iso = iso && iso->isChecked();
    // A CD device and letter are sent only when a drive is selected.
    if (r.iso && view_.cbCDDrive->currentIndex() >= 0) {
        r.cdDevice = view_.cbCDDrive->currentData().toString();
        // The letter is read from the UserRole + 1 data stored in ListCdDrives.
        r.cdLetter = view_.cbCDDrive->currentData(Qt::UserRole + 1).toChar().toLatin1();
    }
    auto* portable = view_.cbAutoMount;
    // An ISO image is never portable, even if the box still shows checked.
    r.portable = !r.iso && portable && portable->isChecked();
    if (auto* cb = view_.cbEncryption) r.encryptionIndex = cb->currentIndex();
    if (auto* cb = view_.cbDriveLetter) r.letterIndex = std::max(0, cb->currentIndex());
    const int unit = view_.cbSize ? view_.cbSize->currentIndex() : 1;
    // The unit index is clamped to 0..2: a value of 500 with index 1 (MB in the list) passes 500
    // in that unit to app::imageSize.
    r.size = app::imageSize(view_.eSize->value(), static_cast<app::SizeUnit>(std::clamp(unit, 0, 2)));
    // the file system by the list's index, never by its (translated) text
    // (hidden when the formatters are not installed: no formatting then)
    if (auto* cb = view_.cbFormat) r.formatIndex = cb->isHidden() ? 0 : std::max(0, cb->currentIndex());
    r.label = view_.eLabel->text();
    auto* rbKey = view_.rbKey;
    // An encrypted portable image always counts as key-protected, whichever radio button is
    // checked.
    r.keyProtection = r.encryptionIndex > 0 && ((rbKey && rbKey->isChecked()) || r.portable);
    // The password is sent only for password protection.
    if (!r.keyProtection) r.password = TakeText(view_.ePassword);
    // a portable image's key goes into the image itself: the key field only says so
    if (!r.portable) r.keyFile = view_.eKeyFile->text();
    r.certificateName = view_.eCertificateName->text();
    // Index 0 of the start programs means none; otherwise the visible text is sent.
    if (auto* cb = view_.cbStartFile; cb && cb->currentIndex() > 0) r.startProgram = cb->currentText();
    return r;
}

void CreatePage::aCreateDriveExecute() {
    if (road_->busy()) return;
    // The same check that enables the action guards the run, in case the inputs changed in the
    // meantime.
    if (!UpdateCreateDriveAction()) return;
    app::CreateRequest r = request();
    // the certificate dialog was completed with the certificate button: its copy place and
    // password wait in the dialog, the extra password here
    if (r.keyProtection && keyReady_) {
        if (view_.cbExtraPassword->isChecked() && readyExtraPassword_)
            r.extraPassword = app::Secret(readyExtraPassword_->view());
        runRequest(std::move(r), false, std::nullopt, true);
        return;
    }
    auto* extra = view_.cbExtraPassword;
    // Otherwise runRequest asks for the certificate itself, including the extra password when the
    // box is checked.
    runRequest(std::move(r), extra && extra->isChecked());
}

bool CreatePage::runRequest(app::CreateRequest request, bool askKeyPassword, std::optional<CertificateCopy> copy,
                            bool certificateAsked) {
    if (road_->busy()) return false;
    // without the formatters (the format choice is hidden) the new drive is not formatted
    if (auto* cb = view_.cbFormat; cb && cb->isHidden()) request.formatIndex = 0;
    // Only an encrypted image (algorithm not 0) that is key-protected or portable needs the
    // certificate.
    const bool keyed = app::algorithmOfItem(request.encryptionIndex) != 0 && (request.keyProtection || request.portable);
    if (keyed && certificateAsked) {
        // the dialog holds the copy's place and password already
    } else if (keyed && copy) {
        certificateDialog()->setCopyFields(copy->path, copy->password.view());
    } else if (keyed) {
        // the certificate's copy (and the key file's extra password) before anything is made
        const bool withKeyPassword = askKeyPassword && !request.extraPassword;
        std::optional<app::Secret> answer = askCertificate(withKeyPassword);
        if (!answer) {
            wipeCertificate();
            return false;
        }
        if (withKeyPassword) request.extraPassword = std::move(*answer);
    }
    // From here on the page is busy: the sections and the action stay locked until roadDeclined or
    // roadEnded.
    setBusy(true);
    if (actions_.createDrive) actions_.createDrive->setEnabled(false);
    for (QWidget* w : {view_.spImage, view_.spDrive, view_.spPassword}) w->setEnabled(false);
    road_->start(std::move(request));
    // In the Releasing stage the road waits for the drive; the timer retries every 2 s and
    // finishes the run later.
    if (road_->stage() == app::CreationRoad::Stage::Releasing) {
        formatTimer_->start();
        return true;
    }
    const auto result = road_->result();
    // Refused and Cancelled end the busy state without a reset, so the user's input stays on the
    // page.
    if (result == app::CreationRoad::Result::Refused || result == app::CreationRoad::Result::Cancelled) {
        roadDeclined();
        return false;
    }
    roadEnded();
    return true;
}

void CreatePage::roadDeclined() {
    // a certificate asked for this run only is asked again on the next one
    if (!keyReady_) wipeCertificate();
    for (QWidget* w : {view_.spImage, view_.spDrive, view_.spPassword}) w->setEnabled(true);
    setBusy(false);
    setStatus(QString());
    UpdateCreateDriveAction();
}

void CreatePage::FormatTimerTimer() {
    if (road_->tryRelease() == app::CreationRoad::Stage::Releasing) {
        // A drive that stays busy never keeps the program waiting unseen: after a short
        // time the window shows the state and offers to stop waiting.
        if (road_->releaseAttempts() % kAttemptsBeforeOffer == 0) {
            formatTimer_->stop();
            emit windowWanted();
            const QString letter(QLatin1Char(road_->driveLetter()));
            const auto answer = prompter().messageBox(app::FormatText(text(txt::create::DriveBusy), {letter}),
                                                      app::MessageKind::Confirmation, app::mbYes | app::mbNo);
            // Yes keeps waiting and restarts the timer; No makes the road stop waiting, and the
            // run ends below.
            if (answer == app::MessageResult::Yes) {
                formatTimer_->start();
                return;
            }
            road_->stopWaiting();
        } else {
            return;
        }
    }
    // Reached once the drive was released or the waiting was stopped.
    formatTimer_->stop();
    roadEnded();
}

void CreatePage::roadEnded() {
    // The dialog's fields are wiped after every finished run, even one prepared with the
    // certificate button.
    wipeCertificate();
    emit windowWanted();
    ResetCreatePage();
    // ended is emitted after the reset, so listeners find the page empty.
    emit ended();
}

void CreatePage::showWindow(bool shown) {
    if (shown)
        emit windowWanted();
    else
        emit windowNotWanted();
}

void CreatePage::setBusy(bool busy) {
    // The program-wide busy flag and the signal always change together.
    services_.program->busy = busy;
    emit busyChanged(busy);
}

void CreatePage::keyHint(KeyHint kind) {
    // each hint has its own flag, stored under the flag's name
    app::Preferences& prefs = services_.program->preferences;
    bool* flag = nullptr;
    const char* key = nullptr;
    switch (kind) {
        case KeyHint::KeyFile: flag = &prefs.ShowKeyMsg, key = "ShowKeyMsg"; break;
        case KeyHint::Certificate: flag = &prefs.ShowCertMsg, key = "ShowCertMsg"; break;
        case KeyHint::AutoMount: flag = &prefs.ShowAutoMountMsg, key = "ShowAutoMountMsg"; break;
    }
    // A flag that is already false means this hint was turned off, so nothing is shown.
    if (!*flag) return;
    uikit::TKeyMsg hint(view_.window());
    *flag = hint.Execute(static_cast<int>(kind));
    // The flag's new value from the hint is saved under its key in the preferences file in the
    // data folder.
    app::SaveMessageFlag(QFile::encodeName(ctx_.dataFolder() + QString::fromLatin1(app::kPreferencesName)).toStdString(),
                         key, *flag);
}

TCertificateDlg* CreatePage::certificateDialog() {
    // The dialog is made on first use, parented to the view, and reused afterwards, so a
    // certificate entered through the button is still there when the drive is created.
    if (!certificateDlg_) certificateDlg_ = new TCertificateDlg(ctx_.prompter, ctx_.texts, &view_);
    return certificateDlg_;
}

std::optional<app::Secret> CreatePage::askCertificate(bool withKeyPassword) {
    TCertificateDlg* dlg = certificateDialog();
    if (!dlg->Execute(withKeyPassword)) return std::nullopt;
    // Cancel gives nullopt; OK gives the extra password, or an empty Secret when none was asked
    // for, so callers tell a cancel from "no password" by the optional.
    return withKeyPassword ? dlg->keyPassword() : app::Secret();
}

void CreatePage::wipeCertificate() {
    if (certificateDlg_) certificateDlg_->WipeFields();
}

void CreatePage::ResetCreatePage() {
    // the passwords are overwritten where they are held
    for (QLineEdit* e : {view_.ePassword, view_.ePasswordConfirm}) WipeLineEdit(e, WipeFill::Random);
    // the other fields hold no secret: emptied, with their change signals as a user's edit
    for (QLineEdit* e : {view_.eImage, view_.eKeyFile, view_.eCertificateName, view_.eLabel}) e->clear();
    for (QWidget* w : {view_.spImage, view_.spDrive, view_.spPassword}) w->setEnabled(true);
    view_.cbExtraPassword->setChecked(false);
    keyReady_ = false;
    readyExtraPassword_.reset();
    view_.cbAutoMount->setChecked(false);
    view_.cbCreateISOImage->setChecked(false);
    view_.cbCDDrive->setCurrentIndex(-1);
    view_.cbDriveLetter->setCurrentIndex(0);
    view_.cbStartFile->setCurrentIndex(0);
    // The last encryption item and the last format item become the selections again.
    view_.cbEncryption->setCurrentIndex(view_.cbEncryption->count() - 1);
    view_.cbFormat->setCurrentIndex(view_.cbFormat->count() - 1);
    view_.rbPassword->setEnabled(true);
    view_.rbPassword->setChecked(true);
    view_.rbKey->show();
    // The handlers run directly, because setChecked and setCurrentIndex emit nothing when the
    // value was already set.
    cbEncryptionChange();
    cbCreateISOImageMouseUp();
    cbFormatChange();
    setBusy(false);
    setStatus(QString());
    UpdateCreateDriveAction();
}

QString CreatePage::btnNewImageClick(bool forWizard) {
    app::FileRequest r;
    r.title = text(txt::create::SaveNewImageTitle);
    r.filter = text(txt::shared::ImageFilter);
    auto* iso = view_.cbCreateISOImage;
    // The save dialog starts on filter 1 in ISO mode, otherwise on filter 0.
    r.filterIndex = iso && iso->isChecked() ? 1 : 0;
    r.askToReplace = false;  // an existing file is refused below, in the program's words
    const app::FileAnswer a = prompter().saveFile(r);
    if (!a.ok || a.file().isEmpty()) return {};
    QString path = a.file();
    const QString want = a.filterIndex == 1 ? QStringLiteral("iso") : QStringLiteral("img");
    // The suffix is forced to match the chosen filter: "disk" or "disk.bin" with filter 1 becomes
    // "disk.iso"; any other filter index gives ".img".
    if (QFileInfo(path).suffix().compare(want, Qt::CaseInsensitive) != 0)
        path = QFileInfo(path).path() + u'/' + QFileInfo(path).completeBaseName() + u'.' + want;
    // An existing file is refused rather than replaced: the message is shown, and the field keeps
    // its old value.
    if (QFileInfo::exists(path)) {
        prompter().messageBox(app::FormatText(text(txt::keys::CertificateFileExists), {path}), app::MessageKind::Error,
                              app::mbOK);
        return {};
    }
    // For the wizard the field is left alone and the path is only returned.
    if (!forWizard) view_.eImage->setText(path);
    return path;
}

QString CreatePage::btnSelectKeyClick() {
    keyHint(KeyHint::KeyFile);
    app::FileRequest r;
    r.title = text(txt::keys::SaveKeyFileTitle);
    r.filter = text(txt::keys::KeyFileFilter);
    r.askToReplace = false;  // a key is added to an existing file, after the program's own question
    const app::FileAnswer a = prompter().saveFile(r);
    if (!a.ok || a.file().isEmpty()) return {};
    QString path = a.file();
    // .swk is enforced only with filter index 1; with other filters the name stays as chosen.
    if (a.filterIndex == 1 && QFileInfo(path).suffix().compare(QStringLiteral("swk"), Qt::CaseInsensitive) != 0)
        path = QFileInfo(path).path() + u'/' + QFileInfo(path).completeBaseName() + QStringLiteral(".swk");
    view_.eKeyFile->setText(path);
    return path;
}

bool CreatePage::CreateKeyCertificate(const QString& fileName, const QString& imagePath, const QString& name,
                                      std::span<const unsigned char> key, std::optional<std::string_view> extra,
                                      uint16_t kind) {
    // the copy's place and password are those the certificate dialog was given before
    TCertificateDlg* dlg = certificateDialog();
    // The copy's place and password are read from the dialog's current fields, so this must run
    // before WipeFields empties them.
    app::CertificateCopyInput copy;
    copy.copyPath = dlg->copyPath();
    copy.copyPassword = dlg->copyPassword();
    return services_.certificates->CreateKeyCertificate(fileName, imagePath, name, key, extra, kind, copy);
}

bool CreatePage::removeKeyCertificate(const QString& fileName) {
    return services_.certificates->removeKeyCertificate(fileName);
}

QString CreatePage::lastCertificateFileName() { return services_.certificates->lastCertificateFileName(); }

void CreatePage::AddAutoMountEntry(const app::AutoMountEntry& entry) {
    // The entry is appended and the whole list is saved at once.
    services_.autoMounts->list().push_back(entry);
    services_.autoMounts->SaveAutoMountList();
}

void CreatePage::recordImageHistory(const QString& imagePath) {
    // the drives page's history field; its own handler records the history
    emit imageMade(imagePath);
}

std::filesystem::path CreatePage::deviceOf(char letter) {
    if (!ctx_.driveMap) return {};
    auto l = ctx_.driveMap->letter(letter);
    // An unknown letter, or a missing drive map, gives an empty path.
    return l ? l->device : std::filesystem::path();
}

void CreatePage::setStatus(const QString& t) { emit statusChanged(t); }

bool CreatePage::askForDisc(char letter, const QString& device) {
    // The tray opens for the disc, the prompt (with the drive letter) waits until the
    // drive reports a disc or the user cancels, and the tray closes again.
    const std::filesystem::path dev(QFile::encodeName(device).toStdString());
    // The tray opens before the prompt; Close's destructor loads the media again on every way out
    // of this method, exceptions included.
    platform::ejectMedia(dev);
    struct Close {
        std::filesystem::path dev;
        ~Close() {
            // Events other than user input are processed before the media is loaded again.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            platform::loadMedia(dev);
        }
    } close{dev};
    TCDInsertDlg dlg(ctx_.texts, view_.window());
    // mediaPresent can replace the platform check; when it is unset, the drive's media state must
    // be Present.
    std::function<bool(const std::filesystem::path&)> present = mediaPresent;
    if (!present)
        present = [](const std::filesystem::path& d) { return platform::mediaState(d) == platform::MediaState::Present; };
    // The check captures present and dev by value.
    return dlg.Execute(letter, [present, dev] { return present(dev); });
}

const std::vector<CaptionEntry>& CreatePageView::captions() {
    using namespace txt;
    // The table is built on the first call; each entry maps a text id to an object name given in
    // the constructor, and the two Select buttons share one text.
    static const std::vector<CaptionEntry> table = {
        {frame::CreateDriveHeading, "GradientPanel1"},
        {shared::ImageFrame, "spImage"},
        {create::DriveFrame, "spDrive"},
        {create::PasswordFrame, "spPassword"},
        {shared::DetailsFrame, "spDetails"},
        {shared::Select, "btnNewImage"},
        {shared::Select, "btnSelectKey"},
        {create::CreateCertificate, "btnCreateCertificate"},
        {create::Wizard, "btnWizard"},
        {create::PortableImageBox, "cbAutoMount"},
        {create::WithPassword, "rbPassword"},
        {create::WithKeyFile, "rbKey"},
        {shared::ExtraPassword, "cbExtraPassword"},
        {create::CreateIsoImage, "cbCreateISOImage"},
        {shared::ImageFileLabel, "Label2"},
        {create::DriveLetterLabel, "Label5"},
        {create::FormatLabel, "lFormat"},
        {create::SizeLabel, "Label6"},
        {create::VolumeLabelLabel, "lLabel"},
        {shared::PasswordLabel, "Label9"},
        {shared::ConfirmationLabel, "Label7"},
        {shared::KeyFileLabel, "Label8"},
        {create::EncryptionLabel, "Label10"},
        {create::StartProgramLabel, "Label4"},
        {create::FreeSpaceLabel, "Label20"},
        {automount::LetterLabel, "Label23"},
        {create::SourceLabel, "Label24"},
        {create::TargetLabel, "Label25"},
    };
    return table;
}

}  // namespace sablewarden::ui
