// Helpers of the main window's unit that need the language texts and the message box.
#pragma once

#include <QString>
#include <cstdint>

namespace sablewarden {

// UI string id (127 to 335) of the current language; empty for any other id.
QString LangString(int id);
// Information box with OK: text 158 as a format whose placeholder receives 159 for red,
// 160 for green and an empty text for any other colour.
void ShowQualityHint(uint32_t colour);
// Information box with OK: 162 when a password was entered (the confirmation differs),
// else 161.
void ShowConfirmWarning(int passwordLength);

}  // namespace sablewarden
