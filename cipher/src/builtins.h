// The classes registered at start-up (listed in builtins.cpp, in registration order).
#pragma once

#include <vector>

#include "cipher/cipher.h"
#include "cipher/hash.h"

namespace cipher::detail {

struct BuiltinHash {
    THashClass cls;
    const char* name;    // "" derives the name from the class name
    const char* remark;
};

struct BuiltinCipher {
    TCipherClass cls;
    const char* name;
    const char* remark;
};

std::vector<BuiltinHash> builtinHashes();
std::vector<BuiltinCipher> builtinCiphers();

}  // namespace cipher::detail
