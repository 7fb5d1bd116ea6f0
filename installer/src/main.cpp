// installer: the setup menu described by "Setup.rsrc" beside the program.
#include <QApplication>

#include "installer_message.h"
#include "main_form.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    installer::useInstallerTexts();
    installer::TMainForm form(QCoreApplication::applicationDirPath());
    form.show();
    return app.exec();
}
