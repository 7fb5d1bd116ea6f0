// Ids of the language texts of the splash window and about box.
#pragma once

namespace sablewarden::txt::splash {

inline constexpr int AboutCaption = 549;
inline constexpr int AboutText = 552;

}  // namespace sablewarden::txt::splash
