// Key derivation from passwords and the sector cipher built on AES and Twofish.
#include "diskcrypto/sector_cipher.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "aes.h"
#include "core/bytes.h"
#include "core/wipe.h"
#include "hashes.h"
#include "twofish.h"

namespace tessarin {

using namespace crypto;

// True for ids from dcTwofish through dcAES192 inclusive, so it relies on the cipher ids forming
// one contiguous range; keyLength returns 0 for any id outside its four cases.
bool isCipher(uint16_t algorithm) noexcept { return algorithm >= dcTwofish && algorithm <= dcAES192; }

// Each key is a prefix of that cipher's password hash: Twofish takes all 20 bytes of RIPEMD-160,
// AES-256 32 of SHA-512's 64, AES-192 24 of SHA-384's 48, AES-128 16 of SHA-256's 32.
size_t keyLength(uint16_t algorithm) noexcept {
    switch (algorithm) {
        case dcTwofish: return 20;
        case dcAES256: return 32;
        case dcAES128: return 16;
        case dcAES192: return 24;
        default: return 0;
    }
}

namespace {

// SHA-384/512 of long passwords (129 bytes and more) hash the message with byte 0 moved
// behind the first 1 + 128k bytes, k = (L - 1) / 128; RIPEMD-160 of passwords of 128 bytes
// and more hashes the first 64 bytes written 1 + k times, then the bytes from 64 + 64k,
// k = (L - 64) / 64. Shorter passwords hash as they are. Images depend on these digests.
void reorderForSha512(const uint8_t* pw, size_t len, uint8_t* out) {
    // Worked: len 300 gives k = 2 and head = 256, so out[0..255] = pw[1..256], out[256] = pw[0],
    // then the last 43 bytes pw[257..299]; len 129 simply moves byte 0 to the end. Output length
    // always equals len.
    const size_t k = (len - 1) / 128;
    const size_t head = 128 * k;  // bytes 1 .. 1 + 128k
    std::memcpy(out, pw + 1, head);
    out[head] = pw[0];
    std::memcpy(out + head + 1, pw + 1 + head, len - 1 - head);
}

// Writes exactly len bytes, 64(k + 1) from the repeated head plus len - 64 - 64k from the rest:
// len 200 gives k = 2, three copies of pw[0..63] in out[0..191], then pw[192..199]; len 128 gives
// two copies and nothing more.
void reorderForRipemd(const uint8_t* pw, size_t len, uint8_t* out) {
    const size_t k = (len - 64) / 64;
    for (size_t i = 0; i <= k; ++i) std::memcpy(out + 64 * i, pw, 64);
    std::memcpy(out + 64 * (k + 1), pw + 64 + 64 * k, len - 64 - 64 * k);
}

}  // namespace

// Returns the key length written, or 0 when the id is not a cipher or the buffer for a reordered
// long password cannot be allocated; a null password is hashed as an empty message whatever length
// is passed.
size_t deriveKey(uint16_t algorithm, const void* password, size_t length, uint8_t key[kMaxKeySize]) noexcept {
    const size_t keyLen = keyLength(algorithm);
    if (keyLen == 0) return 0;
    const auto* pw = static_cast<const uint8_t*>(password);
    static const uint8_t kEmpty = 0;
    if (!pw) {
        pw = &kEmpty;
        length = 0;
    }
    uint8_t digest[64];
    core::SecureBytes moved;
    const uint8_t* msg = pw;
    // Thresholds follow the rule above: SHA-384/512 reorder from 129 bytes, RIPEMD-160 from 128;
    // AES-128's SHA-256 always hashes the password as given.
    const bool longSha = (algorithm == dcAES256 || algorithm == dcAES192) && length >= 129;
    const bool longRmd = algorithm == dcTwofish && length >= 128;
    if (longSha || longRmd) {
        try {
            // resize may throw and the function is noexcept, so allocation failure is caught here
            // and turned into the 0 result.
            moved.resize(length);
        } catch (const std::bad_alloc&) {
            return 0;
        }
        if (longSha) reorderForSha512(pw, length, moved.data());
        else reorderForRipemd(pw, length, moved.data());
        msg = moved.data();
    }
    switch (algorithm) {
        case dcTwofish: ripemd160(msg, length, digest); break;
        case dcAES256: sha512(msg, length, digest); break;
        case dcAES128: sha256(msg, length, digest); break;
        case dcAES192: sha384(msg, length, digest); break;
        default: break;
    }
    // Only keyLen bytes reach key; the rest of the digest is wiped with it.
    std::memcpy(key, digest, keyLen);
    core::secureWipe(digest, sizeof digest);
    return keyLen;
}

// Appends one derived key, up to 64 keys; a full record or a 0 from deriveKey changes nothing.
// keyLength is overwritten on each add with the length for the record's algorithm.
void addKey(KeyRecord& record, const void* password, size_t length) noexcept {
    if (record.keyCount >= 64) return;
    uint8_t key[kMaxKeySize] = {};
    const size_t n = deriveKey(record.algorithm, password, length, key);
    if (n == 0) return;
    record.keyLength = static_cast<uint16_t>(n);
    std::memcpy(record.keys[record.keyCount], key, n);
    ++record.keyCount;
    core::secureWipe(key, sizeof key);
}

// Wipes the whole record, including its algorithm, count and every key slot.
void wipeKeyRecord(KeyRecord& record) noexcept { core::secureWipe(&record, sizeof record); }

// Holds the key schedules of both ciphers; setKey fills only the one matching algorithm_, the
// other stays wiped.
struct SectorCipher::Context {
    AesKey aes;
    TwofishKey twofish;
};

// The new Context is wiped at once so neither schedule holds data before setKey.
SectorCipher::SectorCipher() : ctx_(new Context) { core::secureWipe(ctx_, sizeof(Context)); }

SectorCipher::~SectorCipher() {
    core::secureWipe(ctx_, sizeof(Context));
    delete ctx_;
}

// Clears both schedules and sets dcNone, after which transforms() is false and the encrypt and
// decrypt calls leave data unchanged.
void SectorCipher::wipe() noexcept {
    core::secureWipe(ctx_, sizeof(Context));
    algorithm_ = dcNone;
}

bool SectorCipher::transforms() const noexcept { return isCipher(algorithm_); }

// The key is copied into a zero-padded area of kMaxKeySize bytes, so a short or null key is read
// as padding, never past its end; Twofish always schedules 20 bytes, AES keyLength(algorithm)
// bytes. A non-cipher id succeeds with both schedules wiped.
bool SectorCipher::setKey(uint16_t algorithm, const uint8_t* key, size_t length) noexcept {
    wipe();
    uint8_t area[kMaxKeySize] = {};
    if (key) std::memcpy(area, key, std::min(length, kMaxKeySize));
    bool ok = true;
    if (algorithm == dcTwofish) {
        twofishSetKey(ctx_->twofish, area, 20);
    } else if (isCipher(algorithm)) {
        ok = aesSetKey(ctx_->aes, area, keyLength(algorithm), 0) == 0;
    }
    core::secureWipe(area, sizeof area);
    // A failed AES schedule leaves no partial key, and algorithm_ stays dcNone.
    if (!ok) {
        wipe();
        return false;
    }
    algorithm_ = algorithm;
    return true;
}

bool SectorCipher::setPassword(uint16_t algorithm, const void* password, size_t length) noexcept {
    uint8_t key[kMaxKeySize] = {};
    const size_t n = deriveKey(algorithm, password, length, key);
    // A cipher id with no derived key (memory for a long password ran out) must never
    // fall back to an all-zero key.
    const bool ok = (n != 0 || !isCipher(algorithm)) && setKey(algorithm, key, n);
    // When derivation yields nothing setKey is skipped, so this wipe also removes the key of any
    // earlier call.
    if (!ok) wipe();
    core::secureWipe(key, sizeof key);
    return ok;
}

// The Twofish call takes no sector number; AES gets firstSector as the low 64 bits of its 128-bit
// sector number with the high half 0. Any other algorithm leaves data as it is.
void SectorCipher::encryptSectors(uint8_t* data, size_t count, uint64_t firstSector) const noexcept {
    if (algorithm_ == dcTwofish) twofishEncryptSectors(ctx_->twofish, data, count);
    else if (isCipher(algorithm_)) aesEncryptSectors(ctx_->aes, data, count, firstSector, 0);
}

// Mirrors encryptSectors, so the same key and firstSector must be used to undo it.
void SectorCipher::decryptSectors(uint8_t* data, size_t count, uint64_t firstSector) const noexcept {
    if (algorithm_ == dcTwofish) twofishDecryptSectors(ctx_->twofish, data, count);
    else if (isCipher(algorithm_)) aesDecryptSectors(ctx_->aes, data, count, firstSector, 0);
}

namespace {

void addToCounter(uint8_t counter[16], uint64_t n) {
    // 128-bit little-endian addition, carried from each 32-bit word into the next.
    uint64_t lo = core::getLE64(counter), hi = core::getLE64(counter + 8);
    // Carry from the low 64-bit half into the high half, detected by unsigned wrap: lo = 2^64 - 1
    // plus n = 1 gives sum 0 < lo, so hi rises by one.
    const uint64_t sum = lo + n;
    if (sum < lo) ++hi;
    core::putLE64(counter, sum);
    core::putLE64(counter + 8, hi);
}

template <bool Encrypt>
bool aesBuffer(const AesKey& key, uint8_t* data, size_t count, uint8_t counter[16]) {
    // Whole 512-byte sectors go first, numbered from counter, which then advances by their count;
    // the remaining 16-byte blocks form one chain whose IV is the current counter, which then
    // moves on by one. Example: count 1100 gives 2 sectors and counter + 2, then 4 chained blocks
    // and counter + 1; the last 12 bytes are left as they are.
    const size_t whole = count / 512;
    if (whole) {
        const uint64_t lo = core::getLE64(counter), hi = core::getLE64(counter + 8);
        if (Encrypt) aesEncryptSectors(key, data, whole, lo, hi);
        else aesDecryptSectors(key, data, whole, lo, hi);
        addToCounter(counter, whole);
    }
    const size_t blocks = (count % 512) / 16;
    if (blocks) {
        uint8_t iv[16];
        std::memcpy(iv, counter, 16);
        addToCounter(counter, 1);
        if (Encrypt) aesEncryptChain(key, data + 512 * whole, blocks, iv);
        else aesDecryptChain(key, data + 512 * whole, blocks, iv);
    }
    return true;
}

// count must be a multiple of 16, else false is returned before data is touched. The partial part
// goes first here, unlike the AES path: count 1040 gives head 16, one block chained from zero at
// data, then 2 sectors at data + 16. No counter is used.
template <bool Encrypt>
bool twofishBuffer(const TwofishKey& key, uint8_t* data, size_t count) {
    if (count % 16) return false;
    const size_t head = count % 512;
    if (head) {
        if (Encrypt) twofishEncryptChain(key, data, head / 16);
        else twofishDecryptChain(key, data, head / 16);
    }
    if (Encrypt) twofishEncryptSectors(key, data + head, count / 512);
    else twofishDecryptSectors(key, data + head, count / 512);
    return true;
}

}  // namespace

// Non-cipher algorithms leave data unchanged and report success; counter changes only on the AES
// path.
bool SectorCipher::encryptBuffer(uint8_t* data, size_t count, uint8_t counter[16]) const noexcept {
    if (algorithm_ == dcTwofish) return twofishBuffer<true>(ctx_->twofish, data, count);
    if (isCipher(algorithm_)) return aesBuffer<true>(ctx_->aes, data, count, counter);
    return true;
}

bool SectorCipher::decryptBuffer(uint8_t* data, size_t count, uint8_t counter[16]) const noexcept {
    if (algorithm_ == dcTwofish) return twofishBuffer<false>(ctx_->twofish, data, count);
    if (isCipher(algorithm_)) return aesBuffer<false>(ctx_->aes, data, count, counter);
    return true;
}

// Names the active AES code path; any path not listed reports "portable".
const char* aesImplementation() noexcept {
    switch (aesActivePath()) {
        case AesPath::Vaes512: return "vaes-avx512";
        case AesPath::Vaes256: return "vaes-avx2";
        case AesPath::AesNi: return "aesni";
        default: return "portable";
    }
}

namespace {

struct TwofishPathName {
    TwofishPath path;
    const char* name;
};
// Searched by path in twofishImplementation and by name in selectTwofishImplementation.
constexpr TwofishPathName kTwofishPaths[] = {
    {TwofishPath::Avx512, "avx512-gfni"}, {TwofishPath::Avx2, "avx2"}, {TwofishPath::Portable, "portable"}};

}  // namespace

// Falls back to "portable" when the active path has no entry.
const char* twofishImplementation() noexcept {
    const TwofishPath active = twofishActivePath();
    for (const auto& p : kTwofishPaths)
        if (p.path == active) return p.name;
    return "portable";
}

// Null restores the detected best path. A known name switches only if that exact path is
// supported; twofishSelectPath may step down to a lower one, in which case the previous path is
// put back and false returned. An unknown name changes nothing.
bool selectTwofishImplementation(const char* name) noexcept {
    if (!name) {
        twofishSelectPath(twofishBestPath());
        return true;
    }
    for (const auto& p : kTwofishPaths) {
        if (std::strcmp(p.name, name) != 0) continue;
        const TwofishPath before = twofishActivePath();
        if (twofishSelectPath(p.path) == p.path) return true;
        twofishSelectPath(before);
        return false;
    }
    return false;
}

}  // namespace tessarin
