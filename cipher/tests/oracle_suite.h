// The suite's file encryption built independently from Crypto++ primitives: key = RIPEMD-256
// of the key text, initial vector = Blowfish of eight 0xFF bytes, then the library's own
// feedback rule (C = E(P xor F), F = C xor F; a short tail is XORed with E(F)).
#pragma once

#include <crypto++/blowfish.h>
#include <crypto++/ripemd.h>

#include <cstring>
#include <string>
#include <string_view>

namespace cipher_test {

class OracleBlowfish {
public:
    explicit OracleBlowfish(const std::string& key)
        : enc_(reinterpret_cast<const uint8_t*>(key.data()), key.size()),
          dec_(reinterpret_cast<const uint8_t*>(key.data()), key.size()) {}
    void encrypt(uint8_t* b) const { enc_.ProcessBlock(b); }
    void decrypt(uint8_t* b) const { dec_.ProcessBlock(b); }
    std::string iv() const {
        std::string v(8, '\xff');
        encrypt(reinterpret_cast<uint8_t*>(v.data()));
        return v;
    }

private:
    CryptoPP::BlowfishEncryption enc_;
    CryptoPP::BlowfishDecryption dec_;
};

inline std::string ripemd256(std::string_view text) {
    CryptoPP::RIPEMD256 h;
    std::string d(32, '\0');
    h.CalculateDigest(reinterpret_cast<uint8_t*>(d.data()), reinterpret_cast<const uint8_t*>(text.data()), text.size());
    return d;
}

// Encrypts (or decrypts) data with the library's feedback rule, starting from iv.
inline std::string ctsRule(const OracleBlowfish& bf, std::string iv, std::string_view data, bool decrypt) {
    std::string out(data);
    auto* F = reinterpret_cast<uint8_t*>(iv.data());
    auto* p = reinterpret_cast<uint8_t*>(out.data());
    size_t i = 0;
    for (; i + 8 <= out.size(); i += 8) {
        uint8_t c[8];
        if (!decrypt) {
            for (int k = 0; k < 8; ++k) c[k] = uint8_t(p[i + k] ^ F[k]);
            bf.encrypt(c);
            for (int k = 0; k < 8; ++k) {
                F[k] ^= c[k];
                p[i + k] = c[k];
            }
        } else {
            uint8_t t[8];
            std::memcpy(c, p + i, 8);
            std::memcpy(t, c, 8);
            bf.decrypt(t);
            for (int k = 0; k < 8; ++k) {
                p[i + k] = uint8_t(t[k] ^ F[k]);
                F[k] ^= c[k];
            }
        }
    }
    if (i < out.size()) {
        uint8_t b[8];
        std::memcpy(b, F, 8);
        bf.encrypt(b);
        for (size_t k = 0; i + k < out.size(); ++k) p[i + k] ^= b[k];
    }
    return out;
}

// The whole suite rule for a key text.
inline std::string suiteEncrypt(std::string_view keyText, std::string_view data, bool decrypt = false) {
    OracleBlowfish bf(ripemd256(keyText));
    return ctsRule(bf, bf.iv(), data, decrypt);
}

}  // namespace cipher_test
