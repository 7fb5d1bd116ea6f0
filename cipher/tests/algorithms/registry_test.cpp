// One table-driven pass over the whole registry: every cipher in every mode decrypts its
// own output for lengths around its block size; every hash is found by its registered name
// and by its class name and ignores how its input is split.
#include <gtest/gtest.h>

#include <memory>

#include "cipher/block_ciphers.h"
#include "cipher/cipher.h"
#include "cipher/hash.h"
#include "cipher/hash_functions.h"
#include "helpers.h"

using namespace cipher;
using namespace algorithms_test;

namespace {

// One expected registry entry: class name, registered name, remark, and the sizes in bytes checked
// against blockSize, maxKeySize and contextSize.
struct CipherRow {
    const char* className;
    const char* name;
    const char* remark;
    // SCOP, for example, has a 128-byte block, a 48-byte key and a 3104-byte context.
    int block, maxKey, context;
};

// Registration order, names, remarks and sizes.
const CipherRow kCiphers[] = {
    {"TCipher_3Way", "3Way", "", 12, 12, 120},
    {"TCipher_Blowfish", "Blowfish", "", 8, 56, 4168},
    {"TCipher_Gost", "Gost", "", 8, 32, 32},
    {"TCipher_IDEA", "IDEA", "free for non-commercial", 8, 16, 208},
    {"TCipher_Q128", "Q128", "", 16, 16, 256},
    {"TCipher_SAFER_K40", "SAFER-K40", "", 8, 5, 768},
    {"TCipher_SAFER_SK40", "SAFER-SK40", "Keyscheduling", 8, 5, 768},
    {"TCipher_SAFER_K64", "SAFER-K64", "", 8, 8, 768},
    {"TCipher_SAFER_SK64", "SAFER-SK64", "Keyscheduling", 8, 8, 768},
    {"TCipher_SAFER_K128", "SAFER-K128", "", 8, 16, 768},
    {"TCipher_SAFER_SK128", "SAFER-SK128", "Keyscheduling", 8, 16, 768},
    {"TCipher_SCOP", "SCOP", "", 128, 48, 3104},
    {"TCipher_Shark", "Shark", "", 8, 16, 112},
    {"TCipher_Square", "Square", "", 16, 16, 288},
    {"TCipher_TEA", "TEA", "", 8, 16, 32},
    {"TCipher_TEAN", "TEA extended", "", 8, 16, 32},
    {"TCipher_Twofish", "Twofish", "", 16, 32, 4256},
};

struct HashRow {
    const char* className;
    const char* name;
    // Digest length in bytes; Tiger's 24 bytes are 192 bits.
    int digest;
};

// Row i is checked against HashRegistry()[i]. The first 23 rows carry the remark "Hash", and the
// last five (XOR-16 through CRC-32) carry "Checksum".
const HashRow kHashes[] = {
    {"THash_MD4", "Message Digest 4", 16},          {"THash_MD5", "Message Digest 5", 16},
    {"THash_SHA", "Secure Hash Algorithm", 20},     {"THash_SHA1", "Secure Hash Algorithm 1", 20},
    {"THash_RipeMD128", "Ripe Message Digest 128", 16}, {"THash_RipeMD160", "Ripe Message Digest 160", 20},
    {"THash_RipeMD256", "Ripe Message Digest 256", 32}, {"THash_RipeMD320", "Ripe Message Digest 320", 40},
    {"THash_Haval128", "Haval-128", 16},            {"THash_Haval160", "Haval-160", 20},
    {"THash_Haval192", "Haval-192", 24},            {"THash_Haval224", "Haval-224", 28},
    {"THash_Haval256", "Haval-256", 32},            {"THash_Sapphire128", "Sapphire II-128", 16},
    {"THash_Sapphire160", "Sapphire II-160", 20},   {"THash_Sapphire192", "Sapphire II-192", 24},
    {"THash_Sapphire224", "Sapphire II-224", 28},   {"THash_Sapphire256", "Sapphire II-256", 32},
    {"THash_Sapphire288", "Sapphire II-288", 36},   {"THash_Sapphire320", "Sapphire II-320", 40},
    {"THash_Snefru", "Snefru-256", 32},             {"THash_Square", "Square", 16},
    {"THash_Tiger", "Tiger", 24},                   {"THash_XOR16", "XOR-16", 2},
    {"THash_XOR32", "XOR-32", 4},                   {"THash_CRC16_CCITT", "CRC-16 CCITT", 2},
    {"Thash_CRC16_Standard", "CRC-16 Standard", 2}, {"THash_CRC32", "CRC-32", 4},
};

std::string lower(std::string s) {
    // The char is converted to uint8_t first, so bytes above 127 reach tolower as non-negative
    // values.
    for (auto& c : s) c = char(std::tolower(uint8_t(c)));
    return s;
}

// In these modes the buffer is left as it is and the result sits in the feedback register, as the
// mode test below relies on.
bool isMac(TCipherMode m) { return m == cmCTSMAC || m == cmCBCMAC || m == cmCFBMAC; }

}  // namespace

TEST(OtherRegistry, CipherRegistryListsAllSeventeenInOrder) {
    const auto lines = CipherRegistry();
    // Seventeen rows, compared position by position, so the registration order is part of the
    // check.
    ASSERT_EQ(lines.size(), std::size(kCiphers));
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto& row = kCiphers[i];
        EXPECT_STREQ(lines[i].cls->className, row.className);
        EXPECT_EQ(lines[i].line(), std::string(row.name) + "=" + row.remark);
        EXPECT_EQ(lines[i].cls->blockSize, row.block) << row.className;
        EXPECT_EQ(lines[i].cls->maxKeySize, row.maxKey) << row.className;
        EXPECT_EQ(lines[i].cls->contextSize, row.context) << row.className;
        // found by registered name, by class name and by short class name, in any letter case;
        // a short name with an underscore loses its part up to it, so it is not found
        const std::string shortName = std::string(row.className).substr(std::string(row.className).find('_') + 1);
        // The registered name and the class name must each be found both as written and in lower
        // case.
        for (const std::string& n : {std::string(row.name), lower(row.name), std::string(row.className),
                                     lower(row.className)})
            EXPECT_EQ(LookupCipherClass(n), lines[i].cls) << n;
        // The short name drops the text up to the first underscore. "TCipher_Gost" gives "Gost",
        // which is found; "TCipher_SAFER_K40" gives "SAFER_K40", which must not be found.
        if (shortName.find('_') == std::string::npos) {
            EXPECT_EQ(LookupCipherClass(shortName), lines[i].cls) << shortName;
            EXPECT_EQ(LookupCipherClass(lower(shortName)), lines[i].cls) << shortName;
        } else {
            EXPECT_EQ(LookupCipherClass(shortName), nullptr) << shortName;
        }
        // The display name equals the registered name.
        EXPECT_EQ(CipherDisplayName(lines[i].cls), row.name);
    }
    // the SAFER base is not registered, and a registered name with a changed spelling is not found
    EXPECT_EQ(LookupCipherClass("SAFER"), nullptr);
    // The unregistered base still has the display name "SAFER", even though looking that name up
    // fails.
    EXPECT_EQ(CipherDisplayName(&TCipher_SAFER::ClassInfo), "SAFER");
    // "TEA extended" written with a hyphen fails, so lookup does not normalise spelling.
    EXPECT_EQ(LookupCipherClass("TEA-extended"), nullptr);
}

TEST(OtherRegistry, EveryCipherDecryptsItsOwnOutputInEveryMode) {
    std::mt19937 rng(31);
    for (const auto& line : CipherRegistry()) {
        // Separate objects for encrypting and decrypting, so decryption cannot lean on state left
        // behind by encryption.
        auto enc = line.cls->create(nullptr);
        auto dec = line.cls->create(nullptr);
        ASSERT_EQ(enc->ClassName(), line.cls->className);
        const size_t n = size_t(enc->BlockSize());
        // Covers every mode value from cmCTS through cmCFBMAC in turn.
        for (int m = cmCTS; m <= cmCFBMAC; ++m) {
            const auto mode = TCipherMode(m);
            // keyed in the mode itself (the key digest is enciphered in that mode)
            enc->Mode = dec->Mode = mode;
            // Both objects are keyed from the same text after the mode is set, so their key states
            // match.
            enc->InitKey("registry key text");
            dec->InitKey("registry key text");
            // Lengths straddle block boundaries. For n = 8 they are 1, 7, 8, 9, 15, 16, 17, 29 and
            // 4099; for SCOP's n = 128 they run from 127 up to 389 and 4099.
            for (size_t len : {size_t(1), n - 1, n, n + 1, 2 * n - 1, 2 * n, 2 * n + 1, 3 * n + 5, size_t(4096 + 3)}) {
                // Skips a zero length, which n - 1 would produce for a 1-byte block.
                if (len == 0) continue;
                const Bytes plain = randomBytes(rng, len);
                Bytes data = plain;
                const std::string what = std::string(line.cls->className) + " mode " + std::to_string(m) +
                                         " length " + std::to_string(len);
                // A partial block in ECB must throw; for example, n = 8 and len 9 leaves a
                // remainder of 1.
                if (mode == cmECB && len % n) {
                    // whole blocks only: a tail could not be decrypted
                    try {
                        enc->ProcessBuffer(data.data(), data.size(), caEncode);
                        ADD_FAILURE() << what << ": a tail was accepted";
                    } catch (const ECipherException& e) {
                        EXPECT_EQ(e.Reason, ECipherException::kTailNotAllowed) << what;
                    }
                    // The rejected call must leave the buffer untouched.
                    EXPECT_EQ(hex(data), hex(plain)) << what;
                    continue;
                }
                enc->ProcessBuffer(data.data(), data.size(), caEncode);
                // In MAC modes the data stays unchanged, and both objects must end with the same
                // first n feedback bytes.
                if (isMac(mode)) {
                    EXPECT_EQ(hex(data), hex(plain)) << what;
                    const Bytes macEnc(enc->Feedback(), enc->Feedback() + n);
                    dec->ProcessBuffer(data.data(), data.size(), caDecode);
                    EXPECT_EQ(hex(Bytes(dec->Feedback(), dec->Feedback() + n)), hex(macEnc)) << what;
                    continue;
                }
                // Results of 1 to 3 bytes are not checked for change, since they can equal their
                // input by chance.
                if (len >= 4) {
                    EXPECT_NE(hex(data), hex(plain)) << what;
                }
                // the same call again gives the same bytes (the chain restarts)
                Bytes again = plain;
                // Encrypting the same plaintext again with the same object must repeat the output,
                // so each call starts from the same chain state.
                enc->ProcessBuffer(again.data(), again.size(), caEncode);
                EXPECT_EQ(hex(again), hex(data)) << what;
                dec->ProcessBuffer(data.data(), data.size(), caDecode);
                ASSERT_EQ(hex(data), hex(plain)) << what;
            }
        }
    }
}

TEST(OtherRegistry, EveryHashIsFoundByNameAndByClassAndIgnoresSplitting) {
    const auto lines = HashRegistry();
    ASSERT_EQ(lines.size(), std::size(kHashes));
    std::mt19937 rng(32);
    const Bytes msg = randomBytes(rng, 777);
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto& row = kHashes[i];
        const THashClass cls = lines[i].cls;
        EXPECT_STREQ(cls->className, row.className);
        EXPECT_EQ(lines[i].name, row.name);
        // The first 23 rows carry "Hash" and the last five carry "Checksum".
        EXPECT_EQ(lines[i].remark, i < 23 ? "Hash" : "Checksum");
        EXPECT_EQ(cls->digestSize, row.digest);
        const std::string shortName = std::string(row.className).substr(std::string(row.className).find('_') + 1);
        // Unlike the ciphers, hashes are not looked up by a lower-cased class name.
        for (const std::string& n : {std::string(row.name), lower(row.name), std::string(row.className)})
            EXPECT_EQ(LookupHashClass(n), cls) << n;
        if (shortName.find('_') == std::string::npos) {
            EXPECT_EQ(LookupHashClass(shortName), cls) << shortName;
        }
        EXPECT_EQ(HashDisplayName(cls), row.name);

        // XOR-32 folds an odd-sized piece's bytes twice, so only it depends on the split
        if (std::string(row.className) == "THash_XOR32") continue;
        auto h = cls->create(nullptr);
        ASSERT_EQ(h->DigestSize(), size_t(row.digest));
        h->Init();
        h->Update(msg.data(), msg.size());
        h->Finish();
        const Bytes whole(h->Digest(), h->Digest() + h->DigestSize());
        h->Init();
        // Piece sizes run 1, 4, 13, 40, 24, 73, 26 and so on (step*3 % 97 + 1), and the last piece
        // is clipped by std::min.
        for (size_t pos = 0, step = 1; pos < msg.size(); pos += step, step = step * 3 % 97 + 1)
            h->Update(msg.data() + pos, std::min(step, msg.size() - pos));
        h->Finish();
        EXPECT_EQ(hex(Bytes(h->Digest(), h->Digest() + h->DigestSize())), hex(whole)) << row.className;
    }
}

// Each hash also codes data with a key stream, and decoding with the same object must undo
// encoding.
TEST(OtherRegistry, EveryHashIsACoderWhoseKeyStreamUndoesItself) {
    std::mt19937 rng(33);
    for (const auto& line : HashRegistry()) {
        auto h = line.cls->create(nullptr);
        for (size_t len : {size_t(1), size_t(17), size_t(100), size_t(5000)}) {
            const Bytes plain = randomBytes(rng, len);
            Bytes data = plain;
            // The object is reused across lengths, so every call must start the key stream afresh.
            h->ProcessBuffer(data.data(), data.size(), caEncode);
            // (a checksum's key stream may be all zero: XOR-32 of zeros stays zero)
            if (len >= 17 && line.remark == "Hash") {
                EXPECT_NE(hex(data), hex(plain)) << line.cls->className;
            }
            h->ProcessBuffer(data.data(), data.size(), caDecode);
            ASSERT_EQ(hex(data), hex(plain)) << line.cls->className << " " << len;
        }
    }
}

TEST(OtherRegistry, KnownAnswerBytesOfTheFurtherClasses) {
    // Ciphers: the block 00 01 02 .. encrypted under the raw key 00 01 02 .. of the class's
    // maximum length; hashes: the digest of "abc".
    for (const auto& line : CipherRegistry()) {
        // Every class must carry a vector, including those whose bytes are not compared here.
        ASSERT_NE(line.cls->selfTestVector, nullptr) << line.cls->className;
        // Blowfish is skipped because it does not follow the rule stated above.
        if (std::string(line.cls->className) == "TCipher_Blowfish") continue;  // its own rule
        auto c = line.cls->create(nullptr);
        // For a 16-byte key and block, both are 00 01 .. 0F.
        Bytes key(size_t(c->MaxKeySize())), block(size_t(c->BlockSize()));
        for (size_t i = 0; i < key.size(); ++i) key[i] = uint8_t(i);
        for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i);
        c->Init(key.data(), int(key.size()), nullptr);
        c->EncryptBlock(block.data());
        EXPECT_EQ(hex(block), hex(line.cls->selfTestVector, block.size())) << line.cls->className;
    }
    for (const auto& line : HashRegistry()) {
        ASSERT_NE(line.cls->selfTestVector, nullptr) << line.cls->className;
        const std::string name = line.cls->className;
        // Only the Haval, Sapphire, Snefru, Square and Tiger digests of "abc" are compared; the
        // other hashes just need a non-null vector here.
        if (name.find("Haval") == std::string::npos && name.find("Sapphire") == std::string::npos &&
            name != "THash_Snefru" && name != "THash_Square" && name != "THash_Tiger")
            continue;
        auto h = line.cls->create(nullptr);
        h->Init();
        h->Update("abc", 3);
        h->Finish();
        EXPECT_EQ(hex(h->Digest(), h->DigestSize()), hex(line.cls->selfTestVector, h->DigestSize())) << name;
    }
    // published "abc" values among them: HAVAL-128/3 (HAVAL reference data), Tiger
    EXPECT_EQ(hex(THash_Haval128::ClassInfo.selfTestVector, 16), "9E40ED883FB63E985D299B40CDA2B8F2");
    // These two stored vectors are also pinned as literal hex, independent of the loop above.
    EXPECT_EQ(hex(THash_Tiger::ClassInfo.selfTestVector, 24), "2AAB1484E8C158F2BFB8C5FF41B57A525129131C957B5F93");
}
