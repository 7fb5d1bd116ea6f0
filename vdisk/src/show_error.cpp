// ShowLastError: the last-error text in an error box of the running Qt application, or on
// stderr when the process has no QApplication.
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
    if (app && QThread::currentThread() == app->thread()) {
        QMessageBox::critical(nullptr, QString(), QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                              QMessageBox::Ok);
        return 1;
    }
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    return 1;
}

}  // namespace

// Shows the calling thread's text. The box exists only on the application's thread;
// any other thread writes the text to stderr.
extern "C" int32_t ShowLastError() {
    try {
        return showText(tessarin::lastErrorText());
    } catch (...) {
        return 1;
    }
}
