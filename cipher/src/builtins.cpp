// The registered hash and cipher classes, in registration order. Registration is explicit
// (a list, not self-registering objects) so that nothing is lost when linking statically.
#include "builtins.h"

#include "cipher/blowfish.h"
#include "cipher/checksum.h"
#include "cipher/hash_md4.h"

namespace cipher::detail {

std::vector<BuiltinHash> builtinHashes() {
    return {
        {&THash_MD4::ClassInfo, "Message Digest 4", "Hash"},
        {&THash_MD5::ClassInfo, "Message Digest 5", "Hash"},
        {&THash_SHA::ClassInfo, "Secure Hash Algorithm", "Hash"},
        {&THash_SHA1::ClassInfo, "Secure Hash Algorithm 1", "Hash"},
        {&THash_RipeMD128::ClassInfo, "Ripe Message Digest 128", "Hash"},
        {&THash_RipeMD160::ClassInfo, "Ripe Message Digest 160", "Hash"},
        {&THash_RipeMD256::ClassInfo, "Ripe Message Digest 256", "Hash"},
        {&THash_RipeMD320::ClassInfo, "Ripe Message Digest 320", "Hash"},
        // -- other hashes (Haval, Sapphire, Snefru, Square, Tiger) go here --
        {&THash_XOR16::ClassInfo, "XOR-16", "Checksum"},
        {&THash_XOR32::ClassInfo, "XOR-32", "Checksum"},
        {&THash_CRC16_CCITT::ClassInfo, "CRC-16 CCITT", "Checksum"},
        {&Thash_CRC16_Standard::ClassInfo, "CRC-16 Standard", "Checksum"},
        {&THash_CRC32::ClassInfo, "CRC-32", "Checksum"},
    };
}

std::vector<BuiltinCipher> builtinCiphers() {
    return {
        // -- 3Way goes here --
        {&TCipher_Blowfish::ClassInfo, "", ""},
        // -- Gost, IDEA, Q128, SAFER..., SCOP, Shark, Square, TEA, TEAN, Twofish go here --
    };
}

}  // namespace cipher::detail
