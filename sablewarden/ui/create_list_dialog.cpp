#include "create_list_dialog.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/password_rules.h"
#include "pictures.h"
#include "program.h"
#include "secret_edit.h"
#include "ui_helpers.h"
#include "uikit/dialog_test_hook.h"
#include "uikit/gradient_panel.h"
#include "uikit/shape_panel.h"
#include "ui/dialog_parts.h"

namespace sablewarden::ui {

const char* const kListFileFilter = "Passwortlisten (*.swl)|*.swl|Alle Dateien (*.*)|*.*";

namespace {

constexpr int kCaption = 528;
constexpr int kHeader = 529;
constexpr int kFrame = 530;
constexpr int kNameLabel = 531;
constexpr int kFileLabel = 532;
constexpr int kPasswordLabel = 463;
constexpr int kConfirmLabel = 464;
constexpr int kOk = 500;
constexpr int kCancel = 501;
constexpr int kSelect = 432;


void keepPlace(QWidget* w) {
    QSizePolicy sp = w->sizePolicy();
    sp.setRetainSizeWhenHidden(true);
    w->setSizePolicy(sp);
}

}  // namespace

TCreatePswdListDlg::TCreatePswdListDlg(app::Prompter& prompter, QWidget* parent)
    : QDialog(parent), prompter_(prompter) {
    setObjectName(QStringLiteral("CreatePswdListDlg"));
    setMinimumWidth(440);

    pMsgHeader = makeHeaderPanel(this, "pMsgHeader", 40, true);

    ShapePanel5 = new uikit::TShapePanel(this);
    ShapePanel5->setObjectName(QStringLiteral("ShapePanel5"));
    ShapePanel5->setShowCaption(true);
    auto label = [this](const char* name) {
        auto* l = new QLabel(ShapePanel5);
        l->setObjectName(QLatin1String(name));
        return l;
    };
    auto edit = [this](const char* name, bool password) {
        auto* e = new QLineEdit(ShapePanel5);
        e->setObjectName(QLatin1String(name));
        if (password) e->setEchoMode(QLineEdit::Password);
        return e;
    };
    lPassword = label("lPassword");
    eFileName = edit("eFileName", false);
    btnSelect = new QPushButton(ShapePanel5);
    btnSelect->setObjectName(QStringLiteral("btnSelect"));
    Label13 = label("Label13");
    eDescription = edit("eDescription", false);
    Label9 = label("Label9");
    ePassword = edit("ePassword", true);
    Label7 = label("Label7");
    ePasswordConfirm = edit("ePasswordConfirm", true);
    iShortWarning1 = new ClickLabel(ShapePanel5);
    iShortWarning1->setObjectName(QStringLiteral("iShortWarning1"));
    iShortWarning1->setPixmap(QualityPicture(16));
    iShortWarning1->setCursor(Qt::PointingHandCursor);
    pShortWarning1 = new uikit::TShapePanel(ShapePanel5);
    pShortWarning1->setObjectName(QStringLiteral("pShortWarning1"));
    pShortWarning1->setFixedSize(16, 16);
    pShortWarning1->setEdgeRadius(4);
    iWarning1 = new ClickLabel(ShapePanel5);
    iWarning1->setObjectName(QStringLiteral("iWarning1"));
    iWarning1->setPixmap(WarningPicture(16));
    iWarning1->setCursor(Qt::PointingHandCursor);
    keepPlace(iShortWarning1);
    keepPlace(pShortWarning1);
    keepPlace(iWarning1);

    auto* grid = new QGridLayout(ShapePanel5);
    grid->setContentsMargins(12, QFontMetrics(ShapePanel5->font()).height() + 10, 12, 10);
    grid->addWidget(lPassword, 0, 0);
    grid->addWidget(eFileName, 0, 1);
    grid->addWidget(btnSelect, 0, 2, 1, 2);
    grid->addWidget(Label13, 1, 0);
    grid->addWidget(eDescription, 1, 1, 1, 3);
    grid->addWidget(Label9, 2, 0);
    grid->addWidget(ePassword, 2, 1);
    grid->addWidget(iShortWarning1, 2, 2);
    grid->addWidget(pShortWarning1, 2, 3);
    grid->addWidget(Label7, 3, 0);
    grid->addWidget(ePasswordConfirm, 3, 1);
    grid->addWidget(iWarning1, 3, 2);
    grid->setColumnStretch(1, 1);

    btnOK = new QPushButton(this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pMsgHeader);
    layout->addWidget(ShapePanel5);
    layout->addStretch();
    layout->addLayout(buttons);

    connect(btnOK, &QPushButton::clicked, this, &TCreatePswdListDlg::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnSelect, &QPushButton::clicked, this, &TCreatePswdListDlg::btnSelectClick);
    connect(ePassword, &QLineEdit::textChanged, this, &TCreatePswdListDlg::ePasswordChange);
    connect(ePasswordConfirm, &QLineEdit::textChanged, this, &TCreatePswdListDlg::ePasswordChange);
    connect(eFileName, &QLineEdit::textChanged, this, &TCreatePswdListDlg::EntryChange);
    connect(eDescription, &QLineEdit::textChanged, this, &TCreatePswdListDlg::EntryChange);
    connect(iShortWarning1, &ClickLabel::clicked, this, [this] { ShowQualityHint(qualityColour_); });
    connect(iWarning1, &ClickLabel::clicked, this, [this] {
        ShowConfirmWarning(static_cast<int>(ePassword->text().size()));
    });
    eFileName->installEventFilter(this);
}

TCreatePswdListDlg::~TCreatePswdListDlg() { WipeFields(); }

void TCreatePswdListDlg::LoadResources() {
    if (program().CurrentLanguage == languageLastLoaded_) return;
    languageLastLoaded_ = program().CurrentLanguage;
    setWindowTitle(ResStr(kCaption));
    pMsgHeader->setCaption(ResStr(kHeader));
    ShapePanel5->setCaption(ResStr(kFrame));
    Label13->setText(ResStr(kNameLabel));
    lPassword->setText(ResStr(kFileLabel));
    Label9->setText(ResStr(kPasswordLabel));
    Label7->setText(ResStr(kConfirmLabel));
    btnOK->setText(ResStr(kOk));
    btnCancel->setText(ResStr(kCancel));
    btnSelect->setText(ResStr(kSelect));
}

bool TCreatePswdListDlg::Execute() {
    LoadResources();
    eFileName->clear();
    eDescription->clear();
    confirmedPath_.clear();
    eFileName->setFocus();
    ePasswordChange();
    if (uikit::DialogTestHook::active()) QTimer::singleShot(0, this, [this] { uikit::DialogTestHook::runFor(*this); });
    return exec() == QDialog::Accepted;
}

std::optional<app::NewListAnswer> TCreatePswdListDlg::Run() {
    std::optional<app::NewListAnswer> answer;
    if (Execute()) {
        app::NewListAnswer a;
        a.name = GetListName();
        a.path = GetFileName();
        a.password = TakeText(ePassword);
        a.replaceConfirmed = !confirmedPath_.isEmpty() && a.path == confirmedPath_;
        answer = std::move(a);
    }
    WipeFields();
    return answer;
}

QString TCreatePswdListDlg::GetListName() const { return ownCopy(eDescription->text()); }
QString TCreatePswdListDlg::GetFileName() const { return ownCopy(eFileName->text()); }

bool TCreatePswdListDlg::confirmReplace(const QString& path) {
    if (path == confirmedPath_) return true;
    app::MessageRequest r;
    r.text = LangString(app::pwtext::kFileExists) + QStringLiteral("\r\n") + LangString(app::pwtext::kReplaceFile);
    r.kind = app::MessageKind::Confirmation;
    r.buttons = app::mbYes | app::mbNo;
    if (prompter_.message(r).result == app::MessageResult::No) return false;
    confirmedPath_ = path;
    return true;
}

void TCreatePswdListDlg::btnSelectClick() {
    app::FileRequest request;
    request.filter = QString::fromUtf8(kListFileFilter);
    request.filterIndex = 0;
    const app::FileAnswer a = prompter_.saveFile(request);
    if (!a.ok) return;
    QString name = a.file();
    const QFileInfo info(name);
    if (a.filterIndex == 0 && info.suffix().toLower() != QLatin1String("swl")) {
        const QString base = info.suffix().isEmpty() ? info.fileName() : info.completeBaseName();
        name = info.dir().filePath(base + QStringLiteral(".swl"));
    }
    if (QFileInfo::exists(name) && !confirmReplace(name)) return;  // No keeps the previous path
    eFileName->setText(name);
}

void TCreatePswdListDlg::ePasswordChange() {
    const app::Secret pw = TakeText(ePassword);
    const app::Secret confirm = TakeText(ePasswordConfirm);
    app::ChangePasswordInputs in;
    in.newPassword = pw.view();
    in.confirmation = confirm.view();
    const app::ChangePasswordState s = app::ChangePasswordRule(in);
    mismatch_ = s.mismatchWarning;
    iWarning1->setVisible(s.mismatchWarning);
    iShortWarning1->setVisible(s.qualityVisible);
    pShortWarning1->setVisible(s.qualityVisible);
    qualityColour_ = s.qualityColour;
    const QColor c = ColourOf(s.qualityColour);
    pShortWarning1->setBrush(c);
    pShortWarning1->setPen(QPen(c));
    EntryChange();
}

void TCreatePswdListDlg::EntryChange() {
    btnOK->setEnabled(!eFileName->text().isEmpty() && !eDescription->text().isEmpty() && !mismatch_);
}

void TCreatePswdListDlg::eFileNameExit() {
    QString t = eFileName->text();
    if (t.isEmpty()) return;
    QFileInfo info(t);
    t = info.absoluteFilePath();
    if (info.suffix().isEmpty()) t += QStringLiteral(".swl");
    if (t != eFileName->text()) eFileName->setText(t);
}

void TCreatePswdListDlg::btnOKClick() {
    eFileNameExit();
    if (!btnOK->isEnabled()) return;
    // A typed or completed path is asked about like a chosen one.
    const QString path = eFileName->text();
    if (QFileInfo::exists(path) && !confirmReplace(path)) {
        eFileName->setFocus();
        return;
    }
    accept();
}

bool TCreatePswdListDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == eFileName && event->type() == QEvent::FocusOut) eFileNameExit();
    return QDialog::eventFilter(watched, event);
}

void TCreatePswdListDlg::WipeFields() {
    for (QLineEdit* e : {eFileName, ePassword, ePasswordConfirm, eDescription}) WipeLineEdit(e, WipeFill::Random);
}

}  // namespace sablewarden::ui
