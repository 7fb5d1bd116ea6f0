// The block ciphers besides Blowfish: 3-Way, GOST, IDEA, Q128, the SAFER family, SCOP,
// SHARK, Square, the two TEA variants and Twofish. All follow the TCipher frame: sizes from
// the class reference, the key schedule in Init, one block in place per Encrypt/DecryptBlock.
// Unless a class says otherwise, a short key is used as its bytes followed by zero bytes.
#pragma once

#include <cstdint>

#include "cipher/cipher.h"

namespace cipher {

#define WARDEN_OTHER_CIPHER(Name)                                                            \
    WARDEN_CIPHER_CLASS()                                                                    \
    explicit Name(std::string_view key = {}, std::shared_ptr<TProtection> protection = nullptr); \
    ~Name() override;                                                                        \
    void Init(const void* key, int size, const void* ivector) override;                      \
    void EncryptBlock(void* block) override;                                                 \
    void DecryptBlock(void* block) override;

// 3-Way (Daemen), 96-bit block and key, 11 rounds; words little-endian.
class TCipher_3Way : public TCipher {
public:
    WARDEN_OTHER_CIPHER(TCipher_3Way)
    void EncryptBlocks(uint8_t* blocks, size_t count) override;
    void DecryptBlocks(uint8_t* blocks, size_t count) override;
};

// GOST 28147-89 with the S-boxes of the reference listing; words little-endian.
class TCipher_Gost : public TCipher {
public:
    WARDEN_OTHER_CIPHER(TCipher_Gost)
};

// IDEA; block and key as big-endian 16-bit words, so published vectors apply as printed.
class TCipher_IDEA : public TCipher {
public:
    WARDEN_OTHER_CIPHER(TCipher_IDEA)
    void EncryptBlocks(uint8_t* blocks, size_t count) override;
    void DecryptBlocks(uint8_t* blocks, size_t count) override;
};

// Q128: 128-bit block and key, 16 rounds over a 1024-word table.
class TCipher_Q128 : public TCipher {
public:
    WARDEN_OTHER_CIPHER(TCipher_Q128)
};

// SAFER variants (Massey). The base chooses the strengthened variant by key length.
class TCipher_SAFER : public TCipher {
public:
    WARDEN_OTHER_CIPHER(TCipher_SAFER)

    enum Variant : uint8_t { K40 = 1, K64 = 2, K128 = 3, SK40 = 5, SK64 = 6, SK128 = 7 };

    // Round count; a value outside 4..13 is replaced by the variant's default at the next
    // Init, a value inside is kept across keyings.
    int32_t Rounds = 0;
    uint8_t CurrentVariant = 0;

protected:
    TCipher_SAFER(TCipherClass cls, std::shared_ptr<TProtection> protection);
    // The common key setup of every variant.
    void InitVariant(const void* key, int size, const void* ivector, Variant variant);
};

class TCipher_SAFER_K40 : public TCipher_SAFER {
public:
    WARDEN_CIPHER_CLASS()
    explicit TCipher_SAFER_K40(std::string_view key = {}, std::shared_ptr<TProtection> protection = nullptr);
    void Init(const void* key, int size, const void* ivector) override;

protected:
    TCipher_SAFER_K40(TCipherClass cls, std::shared_ptr<TProtection> protection)
        : TCipher_SAFER(cls, std::move(protection)) {}
};

class TCipher_SAFER_SK40 : public TCipher_SAFER_K40 {
public:
    WARDEN_CIPHER_CLASS()
    explicit TCipher_SAFER_SK40(std::string_view key = {}, std::shared_ptr<TProtection> protection = nullptr);
    void Init(const void* key, int size, const void* ivector) override;
};

class TCipher_SAFER_K64 : public TCipher_SAFER {
public:
    WARDEN_CIPHER_CLASS()
    explicit TCipher_SAFER_K64(std::string_view key = {}, std::shared_ptr<TProtection> protection = nullptr);
    void Init(const void* key, int size, const void* ivector) override;

protected:
    TCipher_SAFER_K64(TCipherClass cls, std::shared_ptr<TProtection> protection)
        : TCipher_SAFER(cls, std::move(protection)) {}
};

class TCipher_SAFER_SK64 : public TCipher_SAFER_K64 {
public:
    WARDEN_CIPHER_CLASS()
    explicit TCipher_SAFER_SK64(std::string_view key = {}, std::shared_ptr<TProtection> protection = nullptr);
    void Init(const void* key, int size, const void* ivector) override;
};

class TCipher_SAFER_K128 : public TCipher_SAFER {
public:
    WARDEN_CIPHER_CLASS()
    explicit TCipher_SAFER_K128(std::string_view key = {}, std::shared_ptr<TProtection> protection = nullptr);
    void Init(const void* key, int size, const void* ivector) override;

protected:
    TCipher_SAFER_K128(TCipherClass cls, std::shared_ptr<TProtection> protection)
        : TCipher_SAFER(cls, std::move(protection)) {}
};

class TCipher_SAFER_SK128 : public TCipher_SAFER_K128 {
public:
    WARDEN_CIPHER_CLASS()
    explicit TCipher_SAFER_SK128(std::string_view key = {}, std::shared_ptr<TProtection> protection = nullptr);
    void Init(const void* key, int size, const void* ivector) override;
};

// SCOP key stream as a 128-byte block cipher. The key stream starts afresh at every chain
// restart, so every action (and every driver call) begins at the same stream position.
class TCipher_SCOP : public TCipher {
public:
    WARDEN_OTHER_CIPHER(TCipher_SCOP)
    void RestartChain() override;
};

// SHARK with a 64-bit block, 6 rounds, GF(2^8) modulo 0x1F5.
class TCipher_Shark : public TCipher {
public:
    WARDEN_OTHER_CIPHER(TCipher_Shark)
};

// Square, 8 rounds, 128-bit block and key.
class TCipher_Square : public TCipher {
public:
    WARDEN_OTHER_CIPHER(TCipher_Square)
    void EncryptBlocks(uint8_t* blocks, size_t count) override;
    void DecryptBlocks(uint8_t* blocks, size_t count) override;
};

// The library's TEA variant: 16 to 32 cycles (Rounds), its own round function.
class TCipher_TEA : public TCipher {
public:
    WARDEN_OTHER_CIPHER(TCipher_TEA)
    // Cycle count, brought into 16..32 at every Init (16 in a new object).
    int32_t Rounds = 0;

protected:
    TCipher_TEA(TCipherClass cls, std::shared_ptr<TProtection> protection);
};

// The library's extended TEA variant (registered as "TEA extended").
class TCipher_TEAN : public TCipher_TEA {
public:
    WARDEN_CIPHER_CLASS()
    explicit TCipher_TEAN(std::string_view key = {}, std::shared_ptr<TProtection> protection = nullptr);
    void EncryptBlock(void* block) override;
    void DecryptBlock(void* block) override;
};

// Twofish, 16 rounds; keys padded with zeros to 16, 24 or 32 bytes.
class TCipher_Twofish : public TCipher {
public:
    WARDEN_OTHER_CIPHER(TCipher_Twofish)
};

#undef WARDEN_OTHER_CIPHER

}  // namespace cipher
