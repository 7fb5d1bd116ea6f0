// Independent decryption of the disk library's sector format with OpenSSL (AES) and nettle
// (Twofish), and the key derivation written out with the same libraries: the oracle of
// every test that reads images, encrypted streams or key trailers.
#pragma once

#include <nettle/cbc.h>
#include <nettle/ripemd160.h>
#include <nettle/twofish.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace oracle {

using Bytes = std::vector<uint8_t>;

// The marker in the trailer of the library's encrypted streams, as stored files carry it.
inline constexpr char kStreamMarker[] = "Tessarin-v1";

// An empty result stands for a call the library refused, so it never matches our output.
inline Bytes digest(const EVP_MD* md, const Bytes& msg) {
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned len = 0;
    if (EVP_Digest(msg.data(), msg.size(), out.data(), &len, md, nullptr) != 1) return {};
    out.resize(len);
    return out;
}

inline Bytes ripemd160(const Bytes& msg) {
    ripemd160_ctx ctx;
    ripemd160_init(&ctx);
    ripemd160_update(&ctx, msg.size(), msg.data());
    Bytes out(RIPEMD160_DIGEST_SIZE);
    ripemd160_digest(&ctx, out.size(), out.data());
    return out;
}

// Key of an algorithm id for a short password (below the long-password thresholds).
inline Bytes key(uint16_t alg, const std::string& pw) {
    const Bytes msg(pw.begin(), pw.end());
    switch (alg) {
        case 1: return ripemd160(msg);
        case 2: { Bytes d = digest(EVP_sha512(), msg); d.resize(32); return d; }
        case 3: { Bytes d = digest(EVP_sha256(), msg); d.resize(16); return d; }
        case 4: { Bytes d = digest(EVP_sha384(), msg); d.resize(24); return d; }
        default: return {};
    }
}

// AES-CBC without padding (n a multiple of 16); the key length picks AES-128/192/256.
inline Bytes aesCbc(const Bytes& k, const uint8_t iv[16], const uint8_t* data, size_t n, bool enc) {
    const EVP_CIPHER* c = k.size() == 16 ? EVP_aes_128_cbc() : k.size() == 24 ? EVP_aes_192_cbc() : EVP_aes_256_cbc();
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    Bytes out(n + 16);
    int len = 0, fin = 0;
    const bool ok = ctx && EVP_CipherInit_ex(ctx, c, nullptr, k.data(), iv, enc ? 1 : 0) == 1 &&
                    EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
                    EVP_CipherUpdate(ctx, out.data(), &len, data, static_cast<int>(n)) == 1 &&
                    EVP_CipherFinal_ex(ctx, out.data() + len, &fin) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) return {};
    out.resize(static_cast<size_t>(len + fin));
    return out;
}

// Twofish-CBC with a zero vector; a 160-bit key is completed with zeros to 192 bits.
inline Bytes twofishCbc(const Bytes& k20, const uint8_t* data, size_t n, bool enc) {
    Bytes k24 = k20;
    k24.resize(24, 0);
    twofish_ctx ctx;
    twofish_set_key(&ctx, k24.size(), k24.data());
    uint8_t iv[16] = {};
    Bytes out(n);
    if (enc) cbc_encrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(twofish_encrypt), 16, iv, n, out.data(), data);
    else cbc_decrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(twofish_decrypt), 16, iv, n, out.data(), data);
    return out;
}

// One piece of the sector format: AES with the piece number as 128-bit little-endian
// vector, Twofish with a zero vector.
inline Bytes piece(uint16_t alg, const Bytes& k, uint64_t number, const uint8_t* data, size_t n, bool enc) {
    if (alg == 1) return twofishCbc(k, data, n, enc);
    uint8_t iv[16] = {};
    for (int i = 0; i < 8; ++i) iv[i] = static_cast<uint8_t>(number >> (8 * i));
    return aesCbc(k, iv, data, n, enc);
}

// A whole image in the sector format (length a multiple of 512).
inline Bytes image(uint16_t alg, const Bytes& k, const Bytes& data, bool enc) {
    if (alg < 1 || alg > 4) return data;
    Bytes out;
    for (size_t s = 0; s * 512 < data.size(); ++s) {
        const Bytes p = piece(alg, k, s, data.data() + 512 * s, 512, enc);
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// A stream in 64 KiB chunks: AES pieces are numbered on across chunks from the start of
// each chunk; a Twofish chunk whose length is not a multiple of 512 starts with a piece
// of that remainder.
inline Bytes stream(uint16_t alg, const Bytes& k, const Bytes& data, bool enc) {
    Bytes out;
    uint64_t number = 0;
    for (size_t off = 0; off < data.size(); off += 65536) {
        const size_t len = std::min<size_t>(65536, data.size() - off);
        const uint8_t* chunk = data.data() + off;
        size_t pos = 0;
        if (alg == 1 && len % 512) {
            const Bytes p = twofishCbc(k, chunk, len % 512, enc);
            out.insert(out.end(), p.begin(), p.end());
            pos = len % 512;
        }
        while (pos < len) {
            const size_t n = std::min<size_t>(512, len - pos);
            const Bytes p = piece(alg, k, number++, chunk + pos, n, enc);
            out.insert(out.end(), p.begin(), p.end());
            pos += n;
        }
    }
    return out;
}

}  // namespace oracle
