// ShowLastError: the last-error text in an error box of the running Qt application, or on
// stderr when the process has no QApplication.
#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QThread>

#include <cstdio>

#include "frame.h"
#include "tessarin/tessarin.h"

extern "C" int32_t ShowLastError() {
    const std::string text = tessarin::lastErrorText();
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
