// The speed-test dialog: encrypts and decrypts one mebibyte in memory with each of the
// disk library's algorithms and shows the throughput of each as a bar and a value.
#pragma once

#include <QDialog>
#include <array>
#include <functional>

#include "app/disk_library.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QFrame;

namespace uikit {
class TShapePanel;
}

namespace sablewarden::app {
class TextService;
}

namespace sablewarden::ui {

class TBenchmarkDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kBarWidth = 168;
    static constexpr size_t kTestBytes = 1048576;

    TBenchmarkDlg(app::DiskLibrary& library, const app::TextService& texts, QWidget* parent = nullptr);

    // Sets the captions in the language in use (again at every change of language).
    void LoadResources();
    // Runs the test over the five algorithms and shows the rates.
    void btnTestClick();
    // Bytes per second that one encryption and decryption of the test data processed;
    // 0 when a call failed.
    int64_t RunTest(uint16_t algorithm);
    // Rates of the last run by row: none, Twofish, AES-128, AES-192, AES-256.
    const std::array<int64_t, 5>& rates() const { return rates_; }
    int barWidthOf(int row) const;
    QString rateTextOf(int row) const;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void showRate(int row, int64_t rate);

    app::DiskLibrary& library_;
    const app::TextService& texts_;
    std::array<int64_t, 5> rates_{};
    int64_t bestRate_ = -1;
    uikit::TShapePanel* group_ = nullptr;
    QLabel* hcAlgorithm_ = nullptr;
    QLabel* hcThroughput_ = nullptr;
    std::array<QLabel*, 5> names_{};
    std::array<QFrame*, 5> bars_{};
    std::array<QLabel*, 5> values_{};
    QLabel* lTest_ = nullptr;
    QProgressBar* pbTest_ = nullptr;
    QPushButton* btnTest_ = nullptr;
    QPushButton* btnClose_ = nullptr;
};

}  // namespace sablewarden::ui
