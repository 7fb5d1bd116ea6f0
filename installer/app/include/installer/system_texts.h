// The system's reasons in the installer's language: its texts are German (it reads no
// language file), and so are the reasons it gives for a failure, whatever language the
// system itself speaks.
#pragma once

#include <QString>

namespace installer {

// The reason of an errno value.
QString systemErrorText(int error);
// The reason of a ZIP library error code; for an error of the system underneath, its
// errno value (0 when not known) is said too.
QString zipErrorText(int zipError, int systemError = 0);

}  // namespace installer
