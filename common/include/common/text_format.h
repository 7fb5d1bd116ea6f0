// Format texts of the language files: "%s" and "%d" placeholders (optionally with an
// index "%0:s", a '-' and a width), "%%" for a percent sign.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace common {

// Each argument is already a text (integers converted by the caller); a placeholder
// without an argument gives an empty text.
std::string FormatText(std::string_view format, const std::vector<std::string>& args);

}  // namespace common
