// The registered hash and cipher classes, in registration order. Registration is explicit
// (a list, not self-registering objects) so that nothing is lost when linking statically.
#include "builtins.h"

#include "cipher/block_ciphers.h"
#include "cipher/blowfish.h"
#include "cipher/checksum.h"
#include "cipher/hash_functions.h"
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
        {&THash_Haval128::ClassInfo, "Haval-128", "Hash"},
        {&THash_Haval160::ClassInfo, "Haval-160", "Hash"},
        {&THash_Haval192::ClassInfo, "Haval-192", "Hash"},
        {&THash_Haval224::ClassInfo, "Haval-224", "Hash"},
        {&THash_Haval256::ClassInfo, "Haval-256", "Hash"},
        {&THash_Sapphire128::ClassInfo, "Sapphire II-128", "Hash"},
        {&THash_Sapphire160::ClassInfo, "Sapphire II-160", "Hash"},
        {&THash_Sapphire192::ClassInfo, "Sapphire II-192", "Hash"},
        {&THash_Sapphire224::ClassInfo, "Sapphire II-224", "Hash"},
        {&THash_Sapphire256::ClassInfo, "Sapphire II-256", "Hash"},
        {&THash_Sapphire288::ClassInfo, "Sapphire II-288", "Hash"},
        {&THash_Sapphire320::ClassInfo, "Sapphire II-320", "Hash"},
        {&THash_Snefru::ClassInfo, "Snefru-256", "Hash"},
        {&THash_Square::ClassInfo, "Square", "Hash"},
        {&THash_Tiger::ClassInfo, "Tiger", "Hash"},
        {&THash_XOR16::ClassInfo, "XOR-16", "Checksum"},
        {&THash_XOR32::ClassInfo, "XOR-32", "Checksum"},
        {&THash_CRC16_CCITT::ClassInfo, "CRC-16 CCITT", "Checksum"},
        {&Thash_CRC16_Standard::ClassInfo, "CRC-16 Standard", "Checksum"},
        {&THash_CRC32::ClassInfo, "CRC-32", "Checksum"},
    };
}

std::vector<BuiltinCipher> builtinCiphers() {
    return {
        {&TCipher_3Way::ClassInfo, "", ""},
        {&TCipher_Blowfish::ClassInfo, "", ""},
        {&TCipher_Gost::ClassInfo, "", ""},
        {&TCipher_IDEA::ClassInfo, "", "free for non-commercial"},
        {&TCipher_Q128::ClassInfo, "", ""},
        {&TCipher_SAFER_K40::ClassInfo, "SAFER-K40", ""},
        {&TCipher_SAFER_SK40::ClassInfo, "SAFER-SK40", "Keyscheduling"},
        {&TCipher_SAFER_K64::ClassInfo, "SAFER-K64", ""},
        {&TCipher_SAFER_SK64::ClassInfo, "SAFER-SK64", "Keyscheduling"},
        {&TCipher_SAFER_K128::ClassInfo, "SAFER-K128", ""},
        {&TCipher_SAFER_SK128::ClassInfo, "SAFER-SK128", "Keyscheduling"},
        {&TCipher_SCOP::ClassInfo, "", ""},
        {&TCipher_Shark::ClassInfo, "", ""},
        {&TCipher_Square::ClassInfo, "", ""},
        {&TCipher_TEA::ClassInfo, "TEA", ""},
        {&TCipher_TEAN::ClassInfo, "TEA extended", ""},
        {&TCipher_Twofish::ClassInfo, "", ""},
    };
}

}  // namespace cipher::detail
