#include "uikit/hint_dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <QTimer>

#include "uikit/dialog_test_hook.h"
#include "uikit/gradient_panel.h"
#include "uikit/message_dialog.h"
#include "uikit/rtf_to_html.h"
#include "uikit/shape_panel.h"
#include "uikit/text_source.h"

namespace uikit {

namespace {

// Headings of the four hints; their bodies are the 'TEXT' resources from kFirstBody on.
constexpr int kHeadings[4] = {138, 140, 141, 142};
constexpr int kFirstBody = 127;
constexpr quint16 kBodyLanguage = 1031;

QString str(const std::shared_ptr<const TextSource>& s, int id) { return s ? s->string(id) : QString(); }

// True when the texts must be read (language or source changed since the last load).
bool languageChanged(int& lastLanguage, const void*& lastSource, const std::shared_ptr<const TextSource>& s) {
    const int language = s ? s->currentLanguage() : 0;
    if (language == lastLanguage && s.get() == lastSource) return false;
    lastLanguage = language;
    lastSource = s.get();
    return true;
}

void centreOver(QWidget* w, bool onScreen) {
    QWidget* over = onScreen ? nullptr : QApplication::activeWindow();
    if (over == w) over = nullptr;
    QScreen* scr = over ? over->screen() : QGuiApplication::primaryScreen();
    if (!scr) return;
    QRect g(QPoint(0, 0), w->size());
    g.moveCenter(over ? over->frameGeometry().center() : scr->availableGeometry().center());
    w->move(g.topLeft());
}

void armTestHook(QDialog* d) {
    if (DialogTestHook::active()) QTimer::singleShot(0, d, [d] { DialogTestHook::runFor(*d); });
}

}  // namespace

TKeyMsg::TKeyMsg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("KeyMsg"));
    setFixedSize(493, 364);
    setModal(true);

    auto* background = new TGradientPanel(this);
    background->setBevelOuter(bvNone);
    background->setColor(palette().color(QPalette::Window));
    background->setGeometry(0, 0, 493, 364);

    pMsgHeader_ = new TGradientPanel(this);
    pMsgHeader_->setObjectName(QStringLiteral("pMsgHeader"));
    pMsgHeader_->setBevelOuter(bvNone);
    pMsgHeader_->setGradient(true);
    pMsgHeader_->setGradientDirection(gdHorizontal);
    pMsgHeader_->setGradientStartColor(QColor(0x2B, 0x4E, 0x8C));
    pMsgHeader_->setGradientEndColor(QColor(0x9D, 0xB9, 0xE6));
    pMsgHeader_->setFontColor(Qt::white);
    pMsgHeader_->setAlignment(taLeftJustify);
    pMsgHeader_->setIndent(12);
    pMsgHeader_->setShowAccelChar(false);
    QFont hf(QStringLiteral("Arial"));
    hf.setPixelSize(21);
    hf.setBold(true);
    pMsgHeader_->setFont(hf);
    pMsgHeader_->setGeometry(0, 0, 493, 44);

    pHint_ = new TGradientPanel(this);
    pHint_->setObjectName(QStringLiteral("pHint"));
    pHint_->setBevelOuter(bvNone);
    pHint_->setColor(palette().color(QPalette::Window));
    pHint_->setAlignment(taLeftJustify);
    pHint_->setIndent(12);
    pHint_->setShowAccelChar(false);
    QFont sf(QStringLiteral("Arial"));
    sf.setPixelSize(16);
    pHint_->setFont(sf);
    pHint_->setGeometry(0, 44, 493, 30);

    frame_ = new TShapePanel(this);
    frame_->setColor(palette().color(QPalette::Window));
    frame_->setGeometry(10, 78, 473, 230);
    eHint_ = new QTextEdit(frame_);
    eHint_->setObjectName(QStringLiteral("eHint"));
    eHint_->setReadOnly(true);
    eHint_->setFrameShape(QFrame::NoFrame);
    eHint_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    eHint_->setAcceptRichText(true);
    eHint_->setGeometry(6, 6, 473 - 12, 230 - 12);

    cbShowMessage_ = new QCheckBox(this);
    cbShowMessage_->setObjectName(QStringLiteral("cbShowMessage"));
    cbShowMessage_->setGeometry(14, 322, 360, 24);

    btnOK_ = new QPushButton(this);
    btnOK_->setObjectName(QStringLiteral("btnOK"));
    btnOK_->setGeometry(493 - 89, 320, 75, 25);
    btnOK_->setDefault(true);
    connect(btnOK_, &QPushButton::clicked, this, [this] { done(mrOk); });
}

void TKeyMsg::LoadResources() {
    const auto s = textSource();
    if (!languageChanged(lastLanguage_, lastSource_, s)) return;
    setWindowTitle(str(s, 536));
    pHint_->setCaption(str(s, 417));
    cbShowMessage_->setText(str(s, 535));
    btnOK_->setText(str(s, 500));
}

bool TKeyMsg::Execute(int kind) {
    LoadResources();
    const auto s = textSource();
    if (kind >= 0 && kind <= 3) pMsgHeader_->setCaption(str(s, kHeadings[kind]));
    cbShowMessage_->setChecked(false);
    const QByteArray body = s ? s->text(kFirstBody + kind, kBodyLanguage) : QByteArray();
    eHint_->setHtml(body.isEmpty() ? QString() : rtfToHtml(body));
    centreOver(this, false);
    armTestHook(this);
    exec();
    // Closing the window answers as OK does.
    return !cbShowMessage_->isChecked();
}

THintDlg::THintDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("HintDlg"));
    setFixedSize(379, 209);
    setModal(true);

    pHint_ = new TGradientPanel(this);
    pHint_->setObjectName(QStringLiteral("pHint"));
    pHint_->setBevelOuter(bvNone);
    pHint_->setGradient(true);
    pHint_->setGradientStartColor(Qt::white);
    pHint_->setGradientEndColor(QColor(0xDD, 0xE6, 0xF4));
    pHint_->setAlignment(taLeftJustify);
    pHint_->setWordWrap(true);
    pHint_->setShowAccelChar(false);
    pHint_->setTopIndent(56);
    pHint_->setIndent(16);
    pHint_->setTextCutBorder(16);
    pHint_->setGeometry(0, 0, 379, 209);

    image1_ = new QLabel(pHint_);
    image1_->setObjectName(QStringLiteral("Image1"));
    image1_->setGeometry(12, 10, 32, 32);
    label1_ = new QLabel(pHint_);
    label1_->setObjectName(QStringLiteral("Label1"));
    label1_->setTextFormat(Qt::PlainText);
    QFont hf(QStringLiteral("Arial"));
    hf.setPixelSize(19);
    label1_->setFont(hf);
    label1_->setGeometry(56, 14, 379 - 56 - 56, 26);
    image2_ = new QLabel(pHint_);
    image2_->setObjectName(QStringLiteral("Image2"));
    image2_->setGeometry(379 - 44, 10, 32, 32);

    cbDontShow_ = new QCheckBox(pHint_);
    cbDontShow_->setObjectName(QStringLiteral("cbDontShow"));
    cbDontShow_->setGeometry(16, 209 - 36, 260, 24);
    btnOK_ = new QPushButton(pHint_);
    btnOK_->setObjectName(QStringLiteral("btnOK"));
    btnOK_->setGeometry(379 - 91, 209 - 37, 75, 25);
    btnOK_->setDefault(true);
    connect(btnOK_, &QPushButton::clicked, this, [this] { done(mrOk); });

    setWindowTitle(QGuiApplication::applicationDisplayName());
}

void THintDlg::setPictures(const QImage& image1, const QImage& image2) {
    image1_->setPixmap(QPixmap::fromImage(image1));
    image2_->setPixmap(QPixmap::fromImage(image2));
}

void THintDlg::LoadResources() {
    const auto s = textSource();
    if (!languageChanged(lastLanguage_, lastSource_, s)) return;
    label1_->setText(str(s, 417));
    pHint_->setCaption(str(s, 534));
    cbDontShow_->setText(str(s, 535));
    btnOK_->setText(str(s, 500));
}

void THintDlg::showEvent(QShowEvent* e) {
    LoadResources();
    QDialog::showEvent(e);
}

int THintDlg::exec() {
    setWindowTitle(QGuiApplication::applicationDisplayName());
    centreOver(this, true);
    armTestHook(this);
    return QDialog::exec();
}

bool THintDlg::dontShow() const { return cbDontShow_->isChecked(); }

}  // namespace uikit
