// The CD prompt (TCDInsertDlg): asks for a disc in a CD/DVD drive while its tray is open.
// It has only a Cancel button; it closes with OK by itself as soon as the drive reports a
// disc, which it asks a few times per second. Where the answer comes from is given to
// Execute (the platform's media query of the drive's device; a test's own source).
#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;
class QTimer;

namespace sablewarden::app {
class TextService;
}

namespace sablewarden::ui {

class TCDInsertDlg : public QDialog {
    Q_OBJECT
public:
    // Whether the drive holds a disc now.
    using MediaSource = std::function<bool()>;
    static constexpr int kPollMilliseconds = 250;

    explicit TCDInsertDlg(const app::TextService& texts, QWidget* parent = nullptr);

    // Shows the prompt for the drive letter; true when a disc arrived, false on Cancel.
    bool Execute(char drive, MediaSource media);
    // Sets the captions in the language in use (again at every change of language).
    void LoadResources();
    char drive() const { return drive_; }

private:
    void poll();

    const app::TextService& texts_;
    char drive_ = 0;
    MediaSource media_;
    QLabel* pMessage;
    QPushButton* btnCancel;
    QTimer* timer_;
};

}  // namespace sablewarden::ui
