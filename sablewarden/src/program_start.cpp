#include "program_start.h"

#include <QApplication>

#include "crypt_dialog.h"
#include "program.h"
#include "splash_screen.h"

namespace sablewarden {

int StartProgram(const QString& programFolder, const std::function<void(const QString&)>& showError) {
    program().setProgramFolder(programFolder);
    TAboutDlg about(program().programFolder);
    if (!about.FormCreate()) {
        showError(QString::fromLatin1(kNoLanguageText));
        return 1;
    }
    TCryptDlg cryptDlg;
    about.show();
    return QApplication::exec();
}

}  // namespace sablewarden
