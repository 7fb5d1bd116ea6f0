/*
 * Encrypts and decrypts whole buffers with Blowfish keyed by the RIPEMD-256 digest of the key
 * text. Each 8-byte block is chained into a running feedback value, and a short tail is covered by
 * a keystream. The free functions encrypt and decrypt and the OracleCipher stream methods all go
 * through run. code reads the whole source into memory first, so a stream is handled in one pass,
 * not in chunks.
 */
#include "oracle_cipher.h"

#include <cryptopp/blowfish.h>
#include <cryptopp/ripemd.h>

#include <cstring>

namespace oracle {

namespace {

struct Keyed {
    CryptoPP::BlowfishEncryption enc;
    CryptoPP::BlowfishDecryption dec;
    uint8_t iv[8];
    explicit Keyed(std::string_view keyText) {
        uint8_t digest[32];
        CryptoPP::RIPEMD256 h;
        h.CalculateDigest(digest, reinterpret_cast<const CryptoPP::byte*>(keyText.data()), keyText.size());
        enc.SetKey(digest, 32);
        dec.SetKey(digest, 32);
        // The initial vector is the Blowfish encryption of eight 0xFF bytes, so it depends only on
        // the key.
        std::memset(iv, 0xFF, 8);
        enc.ProcessBlock(iv);
    }
};

std::vector<uint8_t> run(bool encrypting, std::string_view keyText, const std::vector<uint8_t>& in) {
    Keyed k(keyText);
    std::vector<uint8_t> out(in.size());
    uint8_t f[8];
    std::memcpy(f, k.iv, 8);
    size_t i = 0;
    for (; i + 8 <= in.size(); i += 8) {
        uint8_t b[8];
        if (encrypting) {
            for (int j = 0; j < 8; ++j) b[j] = in[i + j] ^ f[j];
            k.enc.ProcessBlock(b);
            for (int j = 0; j < 8; ++j) {
                out[i + j] = b[j];
                // The feedback is XORed with each ciphertext block, not replaced by it. Decryption
                // folds in the same ciphertext, so both directions keep f in step.
                f[j] ^= b[j];
            }
        } else {
            std::memcpy(b, &in[i], 8);
            k.dec.ProcessBlock(b);
            for (int j = 0; j < 8; ++j) {
                out[i + j] = b[j] ^ f[j];
                f[j] ^= in[i + j];
            }
        }
    }
    // A tail under 8 bytes, for example the last 5 of 13, is XORed with the first 5 bytes of the
    // encrypted feedback, so the output is exactly as long as the input.
    if (i < in.size()) {
        uint8_t b[8];
        std::memcpy(b, f, 8);
        k.enc.ProcessBlock(b);
        for (size_t j = 0; i + j < in.size(); ++j) out[i + j] = in[i + j] ^ b[j];
    }
    return out;
}

}  // namespace

std::vector<uint8_t> encrypt(std::string_view keyText, const std::vector<uint8_t>& plain) {
    return run(true, keyText, plain);
}
std::vector<uint8_t> decrypt(std::string_view keyText, const std::vector<uint8_t>& cipher) {
    return run(false, keyText, cipher);
}

void OracleCipher::code(bool enc, core::Stream& source, core::Stream& dest, int64_t size,
                        const Progress& progress) {
    // A negative size means the whole source, read from its start.
    if (size < 0) {
        source.setPosition(0);
        size = source.size();
    }
    std::vector<uint8_t> in(static_cast<size_t>(size));
    if (size > 0) source.readBuffer(in.data(), in.size());
    // Progress is reported as begun (0 of size), then done (size of size), then reset to 0 of 0.
    if (progress) progress(0, size);
    auto out = run(enc, key_, in);
    // Nothing is written for empty input.
    if (!out.empty()) dest.writeBuffer(out.data(), out.size());
    if (progress) {
        progress(size, size);
        progress(0, 0);
    }
}

void OracleCipher::encipherStream(core::Stream& s, core::Stream& d, int64_t n, const Progress& p) {
    code(true, s, d, n, p);
}
void OracleCipher::decipherStream(core::Stream& s, core::Stream& d, int64_t n, const Progress& p) {
    code(false, s, d, n, p);
}

}  // namespace oracle
