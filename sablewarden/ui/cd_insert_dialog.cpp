#include "ui/cd_insert_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "program.h"

namespace sablewarden::ui {

TCDInsertDlg::TCDInsertDlg(std::function<QString(int)> text, QWidget* parent)
    : QDialog(parent), text_(std::move(text)) {
    setObjectName(QStringLiteral("CDInsertDlg"));
    setModal(true);
    auto* v = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("iPicture"));
    picture->setPixmap(style()->standardIcon(QStyle::SP_DriveCDIcon).pixmap(32, 32));
    row->addWidget(picture, 0, Qt::AlignTop);
    pMessage = new QLabel(this);
    pMessage->setObjectName(QStringLiteral("pMessage"));
    pMessage->setWordWrap(true);
    row->addWidget(pMessage, 1);
    v->addLayout(row, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setDefault(true);
    buttons->addWidget(btnCancel);
    v->addLayout(buttons);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    timer_ = new QTimer(this);
    timer_->setObjectName(QStringLiteral("MediaTimer"));
    timer_->setInterval(kPollMilliseconds);
    connect(timer_, &QTimer::timeout, this, &TCDInsertDlg::poll);
    setMinimumWidth(320);
}

void TCDInsertDlg::LoadResources() {
    if (program().CurrentLanguage == languageLastLoaded_ && languageLastLoaded_ != 0) return;
    languageLastLoaded_ = program().CurrentLanguage;
    const auto t = [this](int id) { return text_ ? text_(id) : QString(); };
    setWindowTitle(t(584));
    messageFormat_ = t(585);
    btnCancel->setText(t(501));
}

bool TCDInsertDlg::Execute(char drive, MediaSource media) {
    LoadResources();
    drive_ = drive;
    media_ = std::move(media);
    QString message = messageFormat_;
    const int at = message.indexOf(QStringLiteral("%s"));
    if (at >= 0) message.replace(at, 2, QString(QLatin1Char(drive)));
    pMessage->setText(message);
    timer_->start();
    const int result = exec();
    timer_->stop();
    media_ = nullptr;
    return result == QDialog::Accepted;
}

void TCDInsertDlg::poll() {
    if (isVisible() && media_ && media_()) accept();
}

}  // namespace sablewarden::ui
