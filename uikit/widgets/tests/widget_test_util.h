#pragma once
// Helpers for the widget tests: rendering, colour comparison, drops.

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QUrl>
#include <QWidget>
#include <cstdlib>

namespace widget_test {

inline QImage render(QWidget& w) {
    return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

inline bool near(const QColor& a, const QColor& b, int tol = 4) {
    return std::abs(a.red() - b.red()) <= tol && std::abs(a.green() - b.green()) <= tol &&
           std::abs(a.blue() - b.blue()) <= tol;
}

// Sends a drag-enter and, when accepted, a drop of `files` at `pos` to `target`.
// Returns whether the drop was accepted.
inline bool dropFiles(QWidget* target, const QStringList& files, QPoint pos = QPoint(5, 5)) {
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& f : files) urls.push_back(QUrl::fromLocalFile(f));
    mime.setUrls(urls);
    QDragEnterEvent enter(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(pos), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

}  // namespace widget_test
