// The program block of the main program.
#pragma once

#include <QString>
#include <functional>

namespace sablewarden {

namespace ui {
struct AppContext;
class TAboutDlg;
}  // namespace ui

// What the main window takes from the splash window once that is made: the version (as a
// number and as the splash shows it), the user's language and the language files found.
void TakeFromSplash(ui::AppContext& ctx, ui::TAboutDlg& about);

// Creates the splash window (the application's main window) and the windows made at
// start, then runs the message loop. Without a language file: showError gets the message
// and the result is 1 at once. Returns the exit code.
int StartProgram(const QString& programFolder, const std::function<void(const QString&)>& showError);

}  // namespace sablewarden
