/*
 * Builds the marker cipher and trailer template only from a key of the internal length, and wipes
 * and clears the key in every case.
 */
#include "common/crypt_marker.h"

#include <string_view>

#include "common/internal_key.h"

namespace common {

bool CryptMarker::prepare(core::SecureString& key) {
    if (key.size() == kInternalKeyLength) {
        cipher_ = makeCryptCipher();
        cipher_->initKey(std::string_view(key.data(), key.size()));
        trailer_ = TrailerTemplate::build(*cipher_);
    }
    core::secureWipe(key.data(), key.size());
    key.clear();
    return ready();
}

}  // namespace common
