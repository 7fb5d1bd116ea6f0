/*
 * Builds and runs the speed-test dialog. Each of five rows has a name label, a bar frame inside a
 * fixed-width box, and a right-aligned value. Test runs app::speedTestRate on the library once for
 * each row's algorithm id, using a fixed ten-byte password and kTestBytes of data. It stores each
 * rate in rates_ and the largest in bestRate_, then draws every bar scaled against that best.
 * Captions come from the TextService and are set again on every languageChanged. barWidthOf and
 * rateTextOf read back what a row currently shows.
 */
#include "ui/benchmark_dialog.h"

#include <QApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/create_model.h"
#include "app/text_service.h"
#include "app/texts/create.h"
#include "app/texts/frame.h"
#include "ui/dialog_parts.h"
#include "uikit/shape_panel.h"

namespace sablewarden::ui {
namespace {

// The fixed test password of the speed test.
constexpr unsigned char kTestPassword[] = {'4', '8', '2', '6', '0', '3', '9', '1', '7', '5'};

// Object names of each row's bar and value, indexed by row in the same order as the row captions
// and rates_.
const char* const kBarNames[] = {"pNone", "pTwoFish", "pAES128", "pAES192", "pAES256"};
const char* const kValueNames[] = {"lNone", "lTwoFish", "lAES128", "lAES192", "lAES256"};

}  // namespace

TBenchmarkDlg::TBenchmarkDlg(app::DiskLibrary& library, const app::TextService& texts, QWidget* parent)
    : QDialog(parent), library_(library), texts_(texts) {
    setObjectName(QStringLiteral("TBenchmarkDlg"));
    auto* v = new QVBoxLayout(this);
    group_ = makeFramePanel(this, "ShapePanel1");
    auto* group = group_;
    // Column 0 holds the names, column 1 the bars and column 2 the values; row 0 holds the headers
    // and rows 1 to 5 the algorithms.
    auto* grid = new QGridLayout(group);
    grid->setContentsMargins(12, 24, 12, 10);
    // the column titles: algorithm, (the bar), throughput
    hcAlgorithm_ = new QLabel(group);
    hcAlgorithm_->setObjectName(QStringLiteral("hcAlgorithm"));
    hcThroughput_ = new QLabel(group);
    hcThroughput_->setObjectName(QStringLiteral("hcThroughput"));
    hcThroughput_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    for (QLabel* l : {hcAlgorithm_, hcThroughput_}) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    grid->addWidget(hcAlgorithm_, 0, 0);
    grid->addWidget(hcThroughput_, 0, 2);
    for (int i = 0; i < 5; ++i) {
        names_[i] = new QLabel(group);
        names_[i]->setObjectName(QStringLiteral("Label%1").arg(i + 1));
        bars_[i] = new QFrame(group);
        bars_[i]->setObjectName(QString::fromLatin1(kBarNames[i]));
        bars_[i]->setFrameShape(QFrame::Box);
        bars_[i]->setFixedHeight(14);
        bars_[i]->setStyleSheet(QStringLiteral("background-color: #3a6ea5;"));
        values_[i] = new QLabel(group);
        values_[i]->setObjectName(QString::fromLatin1(kValueNames[i]));
        values_[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(names_[i], i + 1, 0);
        // The bar is not put in a layout but parented to a box of minimum width kBarWidth (168).
        // Its setFixedWidth therefore sets the drawn length, while the column keeps its full width
        // even when a bar is short or hidden.
        auto* barBox = new QWidget(group);
        barBox->setMinimumWidth(kBarWidth);
        bars_[i]->setParent(barBox);
        grid->addWidget(barBox, i + 1, 1);
        grid->addWidget(values_[i], i + 1, 2);
    }
    v->addWidget(group);
    lTest_ = new QLabel(this);
    lTest_->setObjectName(QStringLiteral("lTest"));
    pbTest_ = new QProgressBar(this);
    pbTest_->setObjectName(QStringLiteral("pbTest"));
    // Range 0 to 6: btnTestClick sets 1 before the first test and adds one after each of the five
    // rows, so the bar ends full at 6.
    pbTest_->setRange(0, 6);
    v->addWidget(lTest_);
    v->addWidget(pbTest_);
    auto* buttons = new QHBoxLayout;
    btnTest_ = new QPushButton(this);
    btnTest_->setObjectName(QStringLiteral("btnTest"));
    btnClose_ = new QPushButton(this);
    btnClose_->setObjectName(QStringLiteral("btnClose"));
    buttons->addStretch(1);
    buttons->addWidget(btnTest_);
    buttons->addWidget(btnClose_);
    v->addLayout(buttons);
    // the progress keeps its place while hidden: showing it during a run does not grow the
    // window for good
    for (QWidget* w : std::initializer_list<QWidget*>{lTest_, pbTest_}) {
        QSizePolicy p = w->sizePolicy();
        p.setRetainSizeWhenHidden(true);
        w->setSizePolicy(p);
        w->hide();
    }
    connect(btnTest_, &QPushButton::clicked, this, &TBenchmarkDlg::btnTestClick);
    connect(btnClose_, &QPushButton::clicked, this, &QDialog::accept);
    // Called only after every widget exists, since it sets texts on all of them.
    LoadResources();
    connect(&texts_, &app::TextService::languageChanged, this, &TBenchmarkDlg::LoadResources);
}

void TBenchmarkDlg::LoadResources() {
    using namespace txt;
    setWindowTitle(texts_.text(frame::SpeedTest));
    group_->setCaption(texts_.text(create::SpeedTestResults));
    hcAlgorithm_->setText(texts_.text(create::SpeedTestAlgorithm));
    hcThroughput_->setText(texts_.text(create::SpeedTestThroughput));
    // the widest rate the column can show, so that a run does not widen the window
    const QFontMetrics fm(values_[0]->font());
    // The value column is sized to the wider of the header and the text rateText gives for 1023 <<
    // 30 (1,098,437,885,952). This is redone on each language change because both the locale and
    // the header text can change.
    const int widest = std::max(fm.horizontalAdvance(app::rateText(int64_t(1023) << 30, texts_.locale())),
                                fm.horizontalAdvance(hcThroughput_->text()));
    for (QLabel* l : values_) l->setMinimumWidth(widest);
    // The row captions are consecutive text ids starting at SpeedTestRowFirst, so row i uses
    // SpeedTestRowFirst + i.
    for (int i = 0; i < 5; ++i) names_[i]->setText(texts_.text(create::SpeedTestRowFirst + i));
    lTest_->setText(texts_.text(create::Testing));
    btnTest_->setText(texts_.text(create::TestButton));
    btnClose_->setText(texts_.text(create::CloseButton));
}

void TBenchmarkDlg::showEvent(QShowEvent* e) {
    // Every showing clears all five rows, and showRate with 0 also zeroes rates_, so a reopened
    // dialog shows no results from an earlier run.
    for (int i = 0; i < 5; ++i) showRate(i, 0);
    QDialog::showEvent(e);
}

int64_t TBenchmarkDlg::RunTest(uint16_t algorithm) {
    // Returns speedTestRate's result unchanged; the password is passed as a span over the ten
    // bytes, with no terminator.
    return app::speedTestRate(library_, algorithm, kTestBytes,
                              std::span<const unsigned char>(kTestPassword, sizeof kTestPassword));
}

void TBenchmarkDlg::btnTestClick() {
    for (int i = 0; i < 5; ++i) showRate(i, 0);
    pbTest_->setValue(0);
    lTest_->show();
    pbTest_->show();
    // Repaints so the progress label and bar appear before the blocking tests start. User input is
    // excluded, so a click such as a second Test cannot be handled in the middle of a run.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // Starting below any real rate makes the first result, even a 0 from a failed call, the
    // maximum so far.
    bestRate_ = -1;
    pbTest_->setValue(1);
    // rows: none, Twofish, AES-128, AES-192, AES-256 = ids 0, 1, 3, 4, 2
    static constexpr uint16_t kIds[] = {0, 1, 3, 4, 2};
    // rates_ is filled by row and not by id, so rates() comes back in display order.
    for (int row = 0; row < 5; ++row) {
        rates_[row] = RunTest(kIds[row]);
        bestRate_ = std::max(bestRate_, rates_[row]);
        pbTest_->setValue(pbTest_->value() + 1);
        // Lets the progress bar repaint after each test; the ids are still not taken from user
        // input.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    lTest_->hide();
    pbTest_->hide();
    // Bars are drawn only after the loop because each width is scaled against bestRate_, which is
    // final only once all five rates are known.
    for (int i = 0; i < 5; ++i) showRate(i, rates_[i]);
}

void TBenchmarkDlg::showRate(int row, int64_t rate) {
    // A zero clears the stored rate too, so clearing rows before a run or on show leaves rates()
    // all zero. Nonzero rates are stored by btnTestClick itself.
    if (rate == 0) rates_[row] = 0;
    // app::barWidth gives the length for this rate relative to bestRate_ within kBarWidth. The
    // result is floored at 0 before it reaches setFixedWidth.
    bars_[row]->setFixedWidth(std::max(0, app::barWidth(rate, bestRate_, kBarWidth)));
    // A rate of 0, whether cleared or failed, hides the bar entirely rather than drawing it at
    // zero width.
    bars_[row]->setVisible(rate > 0);
    values_[row]->setText(app::rateText(rate, texts_.locale()));
}

// isVisibleTo(this) asks whether the bar would show if the dialog were shown. A hidden bar
// therefore reads as 0 even while the dialog itself is off screen.
int TBenchmarkDlg::barWidthOf(int row) const { return bars_[row]->isVisibleTo(this) ? bars_[row]->width() : 0; }

QString TBenchmarkDlg::rateTextOf(int row) const { return values_[row]->text(); }

}  // namespace sablewarden::ui
