// Build without the resource library: the logo cannot be read.
#include "common/internal_key.h"

namespace common {

core::SecureString InternalKeyFromProgramFolder(const std::filesystem::path&) { return {}; }

}  // namespace common
