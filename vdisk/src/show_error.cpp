// ShowLastError: the calling thread's last-error text in an error box of the running Qt
// application, or on stderr when the process has no QApplication.
#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QThread>

#include <cstdio>

#include "frame.h"
#include "tessarin/tessarin.h"

namespace {

int32_t showText(const std::string& text) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (app) {
        const QString message = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
        auto show = [&] { QMessageBox::critical(nullptr, QString(), message, QMessageBox::Ok); };
        if (QThread::currentThread() == app->thread()) {
            show();
        } else {
            // A worker's own text, in a box of the window thread; the worker waits for OK.
            QMetaObject::invokeMethod(app, show, Qt::BlockingQueuedConnection);
        }
        return 1;
    }
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    return 1;
}

}  // namespace

// Shows the calling thread's text. With an application, the box is shown on its thread
// (a worker waits until it is closed); without one the text goes to stderr.
extern "C" int32_t ShowLastError() {
    try {
        return showText(tessarin::lastErrorText());
    } catch (...) {
        return 1;
    }
}
