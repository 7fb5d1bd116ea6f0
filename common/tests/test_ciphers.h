// The cipher the tests drive our format code with: the library's own (the checks always use
// the Crypto++ rebuild as the oracle).
#pragma once

#include <memory>

#include "common/crypt_cipher.h"
#include "oracle_cipher.h"

namespace testciphers {

inline std::unique_ptr<common::CryptCipher> ours() { return common::makeCryptCipher(); }

// A stand-in InternalKey for the format tests (41 characters 1..255).
inline std::string testInternalKey() {
    std::string k;
    for (int i = 1; i <= 41; ++i) k += static_cast<char>((i * 53) % 255 + 1);
    return k;
}

}  // namespace testciphers
