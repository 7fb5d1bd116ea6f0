/*
 * Shows a modal prompt with a CD icon, a word-wrapped message naming the drive, and a single
 * Cancel button. Execute stores the drive letter and the media source, starts a timer that fires
 * every kPollMilliseconds (250 ms), and blocks in exec. On each tick poll accepts the dialog once
 * the source reports a disc. When exec returns, the timer is stopped and the source is dropped, so
 * no later tick calls it.
 */
#include "ui/cd_insert_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "app/drives_model.h"
#include "app/text_service.h"
#include "app/texts/shared.h"
#include "app/texts/create.h"

namespace sablewarden::ui {

TCDInsertDlg::TCDInsertDlg(const app::TextService& texts, QWidget* parent) : QDialog(parent), texts_(texts) {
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
    // Cancel is the default button, so Enter rejects; the dialog reaches Accepted only through
    // poll.
    btnCancel->setDefault(true);
    buttons->addWidget(btnCancel);
    v->addLayout(buttons);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    timer_ = new QTimer(this);
    timer_->setObjectName(QStringLiteral("MediaTimer"));
    timer_->setInterval(kPollMilliseconds);
    connect(timer_, &QTimer::timeout, this, &TCDInsertDlg::poll);
    setMinimumWidth(320);
    LoadResources();
    connect(&texts_, &app::TextService::languageChanged, this, &TCDInsertDlg::LoadResources);
}

void TCDInsertDlg::LoadResources() {
    setWindowTitle(texts_.text(txt::create::InsertCdCaption));
    btnCancel->setText(texts_.text(txt::shared::Cancel));
    // The drive letter is substituted into the message. Before Execute has set a drive (drive_ is
    // 0), an empty text is passed instead.
    pMessage->setText(app::FormatText(texts_.text(txt::create::InsertCdMessage),
                                      {drive_ ? QString(QLatin1Char(drive_)) : QString()}));
}

bool TCDInsertDlg::Execute(char drive, MediaSource media) {
    drive_ = drive;
    media_ = std::move(media);
    // Captions are reloaded here because the drive letter for the message is only known now.
    LoadResources();
    timer_->start();
    const int result = exec();
    timer_->stop();
    // Dropping the source releases whatever it captured and keeps later polls from calling it.
    media_ = nullptr;
    return result == QDialog::Accepted;
}

void TCDInsertDlg::poll() {
    // The visibility check keeps a tick that arrives while the dialog is not shown from accepting
    // it. An empty source is never called.
    if (isVisible() && media_ && media_()) accept();
}

}  // namespace sablewarden::ui
