// The marker of the encrypted files' trailers as each encrypting program holds it: a
// cipher keyed with InternalKey and the trailer template built with it, prepared once when
// the program's window is created.
#pragma once

#include <memory>

#include "common/crypt_cipher.h"
#include "common/crypt_format.h"
#include "core/wipe.h"

namespace common {

class CryptMarker {
public:
    // Keys the marker with key when it is a whole InternalKey; the key's characters are
    // wiped and the key emptied either way. True when the marker is ready.
    bool prepare(core::SecureString& key);
    bool ready() const { return cipher_ != nullptr; }
    // Only when ready.
    CryptCipher& cipher() const { return *cipher_; }
    const TrailerTemplate& trailer() const { return trailer_; }

private:
    std::unique_ptr<CryptCipher> cipher_;
    TrailerTemplate trailer_;
};

}  // namespace common
