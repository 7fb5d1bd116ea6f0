#include "core/wipe.h"

#include <string.h>

namespace core {

void secureWipe(void* data, size_t count) noexcept {
    if (data != nullptr && count != 0) ::explicit_bzero(data, count);
}

void secureWipe(std::string& s) noexcept { secureWipe(s.data(), s.size()); }

}  // namespace core
