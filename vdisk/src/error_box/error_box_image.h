// The bytes of the error box module (error_box.cpp, built first), compiled into the
// library by the build (embed_file.cmake).
#pragma once

#include <cstddef>

namespace tessarin {
extern const unsigned char kErrorBoxImage[];
extern const size_t kErrorBoxImageSize;
}  // namespace tessarin
