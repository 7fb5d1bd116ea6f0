// The one cipher combination through which the encrypting programs code files: Blowfish
// in the library's cmCTS feedback mode, keyed by the RIPEMD-256 digest of a key text,
// initial vector = Blowfish of eight 0xFF bytes. Every call restarts the chain.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "core/stream.h"

namespace common {

class CryptCipher {
public:
    // (bytes done, total): (0, total) first, after each chunk, (0, 0) at the end.
    using Progress = std::function<void(int64_t current, int64_t maximum)>;

    virtual ~CryptCipher() = default;
    virtual void initKey(std::string_view keyText) = 0;
    // Codes size bytes from source's position to dest's position (size < 0: the whole
    // source from its start). Raises on a stream or cipher error.
    virtual void encipherStream(core::Stream& source, core::Stream& dest, int64_t size,
                                const Progress& progress = {}) = 0;
    virtual void decipherStream(core::Stream& source, core::Stream& dest, int64_t size,
                                const Progress& progress = {}) = 0;
};

// A new, unkeyed cipher of the suite's combination (through the cipher library's
// TCipherManager). Never null.
std::unique_ptr<CryptCipher> makeCryptCipher();

}  // namespace common
