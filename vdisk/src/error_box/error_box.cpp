// The error box of ShowLastError: the only part of the disk library that uses Qt. It is
// built as a module of its own and kept inside libTessarin.so as bytes (error_box_image.h);
// the library loads it only when a text is to be shown in a process that runs Qt Widgets,
// so the library itself links no Qt.
#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QThread>

#include "error_box/error_box_entry.h"

// Shows `text` (UTF-8) in an error box with one OK button, on the application's thread
// (a worker waits until the box is closed). Returns 1 (the box's OK) when it was shown,
// 0 when the process has no QApplication.
extern "C" __attribute__((visibility("default"))) int32_t tessarinShowErrorBox(const char* text) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) return 0;
    const QString message = QString::fromUtf8(text);
    auto show = [&] { QMessageBox::critical(nullptr, QString(), message, QMessageBox::Ok); };
    if (QThread::currentThread() == app->thread()) {
        show();
    } else {
        QMetaObject::invokeMethod(app, show, Qt::BlockingQueuedConnection);
    }
    return 1;
}
