// Blowfish: 16 rounds, 64-bit block, keys of 1 to 56 bytes.
#pragma once

#include "cipher/cipher.h"

namespace cipher {

class TCipher_Blowfish : public TCipher {
public:
    WARDEN_CIPHER_CLASS()
    explicit TCipher_Blowfish(std::string_view key = {}, std::shared_ptr<TProtection> protection = nullptr);
    ~TCipher_Blowfish() override;

    // An empty key raises ECipherException (reason 2).
    void Init(const void* key, int size, const void* ivector) override;
    void EncryptBlock(void* block) override;
    void DecryptBlock(void* block) override;

protected:
    void CodeBlocks(TCipherMode mode, bool decrypt, const uint8_t* source, uint8_t* dest,
                    size_t count) override;
};

}  // namespace cipher
