// What the progress windows of the two encrypting programs share.
//
// Both windows are a logo panel that fills the window, with the program's picture, the
// pictures of the two directions at one place, the branding labels (the product, the
// program's version, the direction of the file at work), the line of the current file,
// the green bar and the cancel button. The window keeps a fixed size and is centred each
// time it is shown: over the window it belongs to, or on the screen when it has none.
// Each window adds its own status lines and sets its own captions and button state. Both
// run the plain run core of common/ on a worker thread that reports to the window through
// queued calls, and both ask before a running window closes.
#pragma once

#include <QColor>
#include <QFont>
#include <QMetaObject>
#include <QPixmap>
#include <QString>
#include <QThread>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "common/crypt_run.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace uikit {

class TGradientPanel;
class TShadowLabel;

// The tops of the parts whose places differ between the two windows (all other places
// are the same in both).
struct CryptWindowPlaces {
    int height = 0;      // the logo panel's, the same as the window's client area
    int pictureTop = 0;  // iEnCrypt and iDecrypt
    int fileTop = 0;     // pFile
    int barTop = 0;      // ProgressBar
    int cancelTop = 0;   // btnCancel
};

struct CryptWindowParts {
    // Builds the parts in window and gives the window its fixed size (298 x places.height)
    // and its centring: product is the name in ShadowLabel1, barColour the colour of the
    // bar's filled part. Both direction pictures start hidden.
    void build(QWidget* window, const QString& product, const CryptWindowPlaces& places, const QColor& barColour);
    // A status line (209 x 17) in the text column at top. A text too long for it is drawn
    // in FittingFont; pFile instead leaves out the middle of a long file name.
    QLabel* addStatusLine(const char* name, int top) const;
    // The direction of the file at work: its picture shown, the other hidden, and its
    // words (the language's "encrypt files" or "decrypt files") in ShadowLabel4.
    void showDirection(bool encrypting, const QString& words) const;

    TGradientPanel* pLogo = nullptr;
    QLabel* image1 = nullptr;
    QLabel* iEnCrypt = nullptr;
    QLabel* iDecrypt = nullptr;
    TShadowLabel* shadowLabel1 = nullptr;
    TShadowLabel* shadowLabel2 = nullptr;
    TShadowLabel* shadowLabel4 = nullptr;
    QLabel* pFile = nullptr;
    QProgressBar* progressBar = nullptr;
    QPushButton* btnCancel = nullptr;
};

// The pictures of the window, drawn for a device pixel ratio (sharp at any scaling): the
// suite's shield with its keyhole (Image1, 48 x 48), a closed padlock with an arrow into
// it (iEnCrypt, 32 x 32) and an open one with an arrow out of it (iDecrypt, 32 x 32).
QPixmap ProgramPicture(int size, qreal ratio = 1.0);
QPixmap EncryptPicture(int size, qreal ratio = 1.0);
QPixmap DecryptPicture(int size, qreal ratio = 1.0);

// The font a status line draws a text in: its own, made smaller (to 70 % at most) until
// the text fits the width; beyond that the text's end is left out.
QFont FittingFont(const QFont& font, const QString& text, int width);

// Where a window of this size is centred: over `over` when it is given and shown, else on
// the available area of `screenArea`.
QPoint CentredPosition(const QSize& size, const QWidget* over, const QRect& screenArea);

// Calls f on receiver's thread, queued (a report of the worker to its window).
template <class F>
void postTo(QObject* receiver, F&& f) {
    QMetaObject::invokeMethod(receiver, std::forward<F>(f), Qt::QueuedConnection);
}

// Runs one run of the plain core (Run: common::CryptRun or common::DropRun, reporting to
// an Observer and returning a Report) on its own thread. The observer posts the run's
// reports to the window; when the run has returned, finished is called on the window's
// thread. Destroying the thread waits for the run.
template <class Run, class Observer, class Report>
class TRunThread : public QThread {
public:
    TRunThread(std::unique_ptr<Run> run, std::vector<common::CryptEntry> entries, std::unique_ptr<Observer> observer,
               QObject* window, std::function<void()> finished)
        : run_(std::move(run)),
          entries_(std::move(entries)),
          observer_(std::move(observer)),
          window_(window),
          finished_(std::move(finished)) {}
    ~TRunThread() override { wait(); }

    // From the window: the run stops between entries.
    void requestCancel() { run_->cancel(); }
    bool cancelRequested() const { return run_->cancelRequested(); }
    // Asks the run to stop and waits for it (the window is going away).
    void stop() {
        requestCancel();
        wait();
    }
    // The run's report, once finished has been called.
    const Report& report() const { return report_; }

protected:
    void run() override {
        report_ = run_->run(std::move(entries_), observer_.get());
        postTo(window_, [finished = finished_] { finished(); });
    }

private:
    std::unique_ptr<Run> run_;
    std::vector<common::CryptEntry> entries_;
    std::unique_ptr<Observer> observer_;
    QObject* window_;
    std::function<void()> finished_;
    Report report_;
};

// The question before a running window closes: asked as a confirmation with Yes and No,
// unless a cancel is already under way. True when the user answered Yes (the window then
// cancels as its button does).
bool AskToCancelRun(bool cancelRequested, const QString& question);

}  // namespace uikit
