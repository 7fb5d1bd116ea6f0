/*
 * Implements the frameless password prompt: a gradient panel holding a lock picture, the prompt
 * label, a masked entry, OK and Cancel, a drag grip and brand labels. Execute prepares and centres
 * the window and runs it modally. When retry is above zero, showEvent starts a shake that the 20
 * ms timer steps through, and afterwards Execute puts the window back at the shake's home
 * position. The entry is wiped before each prompt and on destruction.
 */
#include "password_dialog.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "app/text_service.h"
#include "app/texts/shared.h"
#include "app/texts/passwords.h"
#include "pictures.h"
#include "secret_edit.h"
#include "ui/dialog_parts.h"
#include "uikit/gradient_panel.h"
#include "uikit/shadow_label.h"

namespace sablewarden::ui {

TPasswordDlg::TPasswordDlg(const app::TextService& texts, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), texts_(texts) {
    setObjectName(QStringLiteral("PasswordDlg"));
    resize(330, 103);  // the layout keeps it from growing smaller than its contents

    pPanel = new uikit::TGradientPanel(this);
    pPanel->setObjectName(QStringLiteral("pPanel"));
    pPanel->setBevelOuter(uikit::bvRaised);
    pPanel->setAlignment(uikit::taLeftJustify);
    pPanel->setTopIndent(4);
    pPanel->setIndent(70);
    QFont promptFont(QStringLiteral("Tahoma"));
    promptFont.setPointSize(8);
    pPanel->setFont(promptFont);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pPanel);

    Image1 = new QLabel(pPanel);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(LockPicture(48));
    Image1->setFixedSize(48, 48);

    lPassword = new uikit::TShadowLabel(pPanel);
    lPassword->setObjectName(QStringLiteral("lPassword"));
    QFont big(QStringLiteral("Arial"));
    big.setPointSize(16);
    big.setBold(true);
    lPassword->setFont(big);

    ePassword = new QLineEdit(pPanel);
    ePassword->setObjectName(QStringLiteral("ePassword"));
    ePassword->setEchoMode(QLineEdit::Password);
    ePassword->setMinimumWidth(160);
    ePassword->setFrame(false);
    lPassword->setBuddy(ePassword);

    btnOK = new QPushButton(pPanel);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(pPanel);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    Image2 = new QLabel(pPanel);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setPixmap(GripPicture(14));
    Image2->setFixedSize(14, 14);
    Image2->setCursor(Qt::SizeAllCursor);
    // The filter turns mouse presses and moves on the grip into window moves, which stand in for
    // the missing title bar.
    Image2->installEventFilter(this);

    auto* product1 = new uikit::TShadowLabel(QStringLiteral("Sable"), pPanel);
    auto* product2 = new uikit::TShadowLabel(QStringLiteral("warden"), pPanel);
    QFont bold = product2->font();
    bold.setBold(true);
    product2->setFont(bold);
    auto* quill = new uikit::TShadowLabel(QStringLiteral("Quill"), pPanel);

    auto* grid = new QGridLayout(pPanel);
    grid->setContentsMargins(14, 20, 6, 6);
    grid->addWidget(Image1, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(lPassword, 0, 1);
    grid->addWidget(ePassword, 0, 2);
    grid->addWidget(Image2, 0, 3, Qt::AlignTop | Qt::AlignRight);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    grid->addLayout(buttons, 1, 1, 1, 3);
    auto* brand = new QHBoxLayout;
    brand->setSpacing(0);
    brand->addWidget(product1);
    brand->addWidget(product2);
    brand->addSpacing(6);
    brand->addWidget(quill);
    brand->addStretch();
    grid->addLayout(brand, 2, 0, 1, 4);
    grid->setColumnStretch(2, 1);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(20);
    connect(Timer1, &QTimer::timeout, this, &TPasswordDlg::Timer1Timer);

    LoadResources();
    // Every change of language reloads the captions, so an open dialog follows it.
    connect(&texts_, &app::TextService::languageChanged, this, &TPasswordDlg::LoadResources);
}

// The entry is wiped on destruction, so no typed characters stay in the widget.
TPasswordDlg::~TPasswordDlg() { WipePassword(); }

void TPasswordDlg::LoadResources() {
    lPassword->setText(texts_.text(txt::passwords::PasswordPromptLabel));
    btnOK->setText(texts_.text(txt::shared::Ok));
    btnCancel->setText(texts_.text(txt::shared::Cancel));
}

bool TPasswordDlg::Execute(int retry, const QString& prompt) {
    // The flag only asks for a shake; showEvent takes it up once the window is shown and
    // positioned.
    shakeFlag_ = retry > 0;
    pPanel->setCaption(prompt);
    WipePassword();
    // Centred over the program's main window (or the screen without one).
    adjustSize();
    QWidget* over = parentWidget() ? parentWidget()->window() : QApplication::activeWindow();
    const QRect area = over && over != this ? over->frameGeometry()
                                            : (screen() ? screen()->availableGeometry() : QRect());
    // For example, an area centred at (640, 400) and a 330 by 103 window (centre (164, 51)) put
    // the window's top left at (476, 349).
    if (area.isValid()) move(area.center() - rect().center());
    ePassword->setFocus();
    const bool ok = runModal(*this);
    Timer1->stop();
    if (shake_) {
        // A shake still running is ended at its home x, so the next prompt does not start from a
        // shifted spot.
        move(shake_->home(), y());
        shake_.reset();
    }
    return ok;
}

app::Secret TPasswordDlg::GetPassword() const { return TakeText(ePassword); }

void TPasswordDlg::WipePassword() { WipeLineEdit(ePassword, WipeFill::Blanks); }

void TPasswordDlg::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // The flag is cleared so that a later show without a new Execute does not shake again. The
    // shake's home is x() here, after Execute has centred the window.
    if (shakeFlag_) {
        shakeFlag_ = false;
        shake_.emplace(x());
        Timer1->start();
    }
}

void TPasswordDlg::Timer1Timer() {
    if (!shake_) {
        Timer1->stop();
        return;
    }
    // tick gives the next left x, or none when the shake is over. The timer stops and the shake is
    // dropped once there is no value or the shake is no longer running.
    const std::optional<int> left = shake_->tick();
    if (left) move(*left, y());
    if (!left || !shake_->running()) {
        Timer1->stop();
        shake_.reset();
    }
}

bool TPasswordDlg::eventFilter(QObject* watched, QEvent* e) {
    if (watched == Image2) {
        switch (e->type()) {
        case QEvent::MouseButtonPress: {
            auto* m = static_cast<QMouseEvent*>(e);
            if (m->button() == Qt::LeftButton) {
                dragging_ = true;
                dragOrigin_ = m->globalPosition().toPoint();
            }
            return true;
        }
        case QEvent::MouseMove:
            if (dragging_) {
                const QPoint now = static_cast<QMouseEvent*>(e)->globalPosition().toPoint();
                // The window moves by the distance since the last event, and then the origin
                // advances: going from (100, 100) to (105, 98) shifts it by (5, -2). Storing
                // global points keeps this right while the grip moves with the window.
                move(pos() + (now - dragOrigin_));
                dragOrigin_ = now;
                QApplication::processEvents();
            }
            return true;
        case QEvent::MouseButtonRelease:
            dragging_ = false;
            return true;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, e);
}

}  // namespace sablewarden::ui
