#include "uikit/crypt_window.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "uikit/gradient_panel.h"
#include "uikit/message_dialog.h"
#include "uikit/shadow_label.h"

namespace uikit {

namespace {

constexpr int kWidth = 298;
// The text column right of the pictures: the file line, the status lines and the bar.
constexpr int kTextLeft = 72;
constexpr int kTextWidth = 209;

template <class W>
W* named(W* w, const char* name) {
    w->setObjectName(QLatin1String(name));
    return w;
}

}  // namespace

void CryptWindowParts::build(QWidget* window, const QString& product, const CryptWindowPlaces& places,
                             const QColor& barColour) {
    pLogo = named(new TGradientPanel(window), "pLogo");
    pLogo->setGeometry(0, 0, kWidth, places.height);
    image1 = named(new QLabel(pLogo), "Image1");
    image1->setGeometry(8, 8, 48, 48);
    iEnCrypt = named(new QLabel(pLogo), "iEnCrypt");
    iEnCrypt->setGeometry(16, places.pictureTop, 32, 32);
    iDecrypt = named(new QLabel(pLogo), "iDecrypt");
    iDecrypt->setGeometry(16, places.pictureTop, 32, 32);
    shadowLabel1 = named(new TShadowLabel(product, pLogo), "ShadowLabel1");
    shadowLabel1->setGeometry(64, 2, 160, 18);
    shadowLabel2 = named(new TShadowLabel(pLogo), "ShadowLabel2");
    shadowLabel4 = named(new TShadowLabel(pLogo), "ShadowLabel4");
    pFile = addStatusLine("pFile", places.fileTop);
    progressBar = named(new QProgressBar(pLogo), "ProgressBar");
    progressBar->setGeometry(kTextLeft, places.barTop, kTextWidth, 16);
    progressBar->setTextVisible(false);
    progressBar->setStyleSheet(QStringLiteral("QProgressBar::chunk { background-color: %1; }").arg(barColour.name()));
    btnCancel = named(new QPushButton(pLogo), "btnCancel");
    btnCancel->setGeometry(206, places.cancelTop, 75, 22);
}

QLabel* CryptWindowParts::addStatusLine(const char* name, int top) const {
    QLabel* line = named(new QLabel(pLogo), name);
    line->setGeometry(kTextLeft, top, kTextWidth, 17);
    return line;
}

bool AskToCancelRun(bool cancelRequested, const QString& question) {
    return !cancelRequested && AMessageDlg(question, mkConfirmation, btYes | btNo) == mrYes;
}

}  // namespace uikit
