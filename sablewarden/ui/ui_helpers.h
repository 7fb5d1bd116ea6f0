// The password windows' hints about a new password, shown in the suite's message box.
#pragma once

#include <cstdint>

namespace sablewarden::app {
class TextService;
}

namespace sablewarden::ui {

// Information box with OK: what the quality colour of a new password means (weak for
// red, strong for green, nothing more for any other colour).
void ShowQualityHint(const app::TextService& texts, uint32_t colour);
// Information box with OK: that the confirmation differs when a password was entered,
// else that none was.
void ShowConfirmWarning(const app::TextService& texts, int passwordLength);

}  // namespace sablewarden::ui
