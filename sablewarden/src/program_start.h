// The program block of the main program.
#pragma once

#include <QString>
#include <functional>

namespace sablewarden {

// Creates the splash window (the application's main window) and the windows made at
// start, then runs the message loop. Without a language file: showError gets the message
// and the result is 1 at once. Returns the exit code.
int StartProgram(const QString& programFolder, const std::function<void(const QString&)>& showError);

}  // namespace sablewarden
