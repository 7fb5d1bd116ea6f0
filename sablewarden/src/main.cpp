// Sablewarden: the splash window first (it is the application's main window), then the
// windows created at start, then the message loop.
#include <QApplication>
#include <QMessageBox>

#include "program_start.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    return sablewarden::StartProgram(QCoreApplication::applicationDirPath(), [](const QString& text) {
        QMessageBox::critical(nullptr, QStringLiteral("Sablewarden"),
                              QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    });
}
