// The one entry of the error box module, looked up by this name when it is loaded.
#pragma once

#include <cstdint>

extern "C" {
using TessarinShowErrorBox = int32_t (*)(const char* text);
}

inline constexpr const char* kErrorBoxEntry = "tessarinShowErrorBox";
