// The suite's file cipher rebuilt from Crypto++ parts (Blowfish, RIPEMD-256) and the
// cmCTS rule, for checking our files independently of our own cipher code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/crypt_cipher.h"

namespace oracle {

// cmCTS over a whole buffer, starting from the initial vector.
std::vector<uint8_t> encrypt(std::string_view keyText, const std::vector<uint8_t>& plain);
std::vector<uint8_t> decrypt(std::string_view keyText, const std::vector<uint8_t>& cipher);

// The same as a CryptCipher (for driving the format code without our cipher library).
class OracleCipher final : public common::CryptCipher {
public:
    void initKey(std::string_view keyText) override { key_.assign(keyText); }
    void encipherStream(core::Stream& source, core::Stream& dest, int64_t size,
                        const Progress& progress) override;
    void decipherStream(core::Stream& source, core::Stream& dest, int64_t size,
                        const Progress& progress) override;

private:
    void code(bool enc, core::Stream& source, core::Stream& dest, int64_t size, const Progress& progress);
    std::string key_;
};

}  // namespace oracle
