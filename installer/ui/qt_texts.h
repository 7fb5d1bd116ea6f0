// Qt's own texts in the installer's language: the folder browser of the extract dialog,
// the pop-up menus of text fields and the buttons of Qt's standard dialogs speak German,
// like every text of the installer.
#pragma once

namespace installer {

// Installs Qt's German translation in the application (once; later calls change nothing).
// False when the translation is not there: Qt's texts then stay English.
bool useGermanQtTexts();

}  // namespace installer
