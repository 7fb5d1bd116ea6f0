// Build without the cipher library: no cipher can be made.
#include "common/crypt_cipher.h"

namespace common {

std::unique_ptr<CryptCipher> makeCryptCipher() { return nullptr; }

}  // namespace common
