// Block cipher base: key setup, initial vector, modes, restart, wiping and the registry.
#include "cipher/cipher.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "builtins.h"
#include "cipher/blowfish.h"
#include "core/wipe.h"
#include "registry.h"

namespace cipher {

// When true, ClipKeySize throws for a key longer than the class maximum instead of silently
// cutting it to that maximum.
bool StrictKeySize = false;

namespace {
constexpr size_t kMaxBlock = 128;  // SCOP works on 128-byte blocks
// Rounds up to the next multiple of 8, e.g. 13 gives 16 and 16 stays 16, so each region in
// storage_ starts on an 8-byte boundary.
inline size_t roundUp8(size_t n) { return (n + 7) & ~size_t(7); }
}  // namespace

// Takes block, key and context sizes from the class descriptor and carves one allocation into four
// regions in this order: context, initial vector, feedback and scratch.
TCipher::TCipher(TCipherClass cls, std::shared_ptr<TProtection> protection)
    : TProtection(std::move(protection)),
      blockSize_(cls->blockSize),
      maxKeySize_(cls->maxKeySize),
      contextSize_(cls->contextSize),
      keyHashClass_(StandardHashClass()) {
    // The block limit matters because CodeBlocks keeps a stack copy of one block in a
    // kMaxBlock-byte array.
    if (blockSize_ <= 0 || size_t(blockSize_) > kMaxBlock || contextSize_ < 0)
        throw ECipherException(std::string(cls->className) + ": unsupported block size", 0);
    const size_t ctx = roundUp8(size_t(contextSize_));
    const size_t blk = roundUp8(size_t(blockSize_));
    // Example: contextSize 13 and blockSize 8 give ctx 16 and blk 8, so storage is 16 + 3 * 8 = 40
    // bytes, five uint64_t words; the uint64_t array keeps the context 8-byte aligned.
    storageBytes_ = ctx + 3 * blk;
    storage_ = std::make_unique<uint64_t[]>(storageBytes_ / 8);
    auto* base = reinterpret_cast<uint8_t*>(storage_.get());
    context_ = base;
    initVector_ = base + ctx;
    feedback_ = initVector_ + blk;
    scratch_ = feedback_ + blk;
    // The new cipher starts without the initialized flag, so every coding call throws until a key
    // and vector are set.
    WipeState();
}

TCipher::~TCipher() {
    WipeState();
    // WipeState only touches the used sizes; this clears the whole allocation, including the
    // rounding padding.
    core::secureWipe(storage_.get(), storageBytes_);
}

void TCipher::SetFlag(int bit, bool on) {
    if (on) flags_ |= (1u << bit);
    else flags_ &= ~(1u << bit);
}

// Overwrites every working area with two alternating patterns, then settles it, and clears all
// flags including the initialized one.
void TCipher::WipeState() {
    flags_ = 0;
    const size_t n = size_t(blockSize_);
    const size_t c = size_t(contextSize_);
    for (uint8_t v : {uint8_t(0xAA), uint8_t(0x55)}) {
        std::memset(initVector_, v, n);
        std::memset(feedback_, v, n);
        std::memset(scratch_, v, n);
        std::memset(context_, v, c);
    }
    // IV and feedback end equal, so a RestartChain right after this copies nothing.
    std::memset(initVector_, 0xFF, n);
    std::memset(feedback_, 0xFF, n);
    std::memset(scratch_, 0, n);
    core::secureWipe(context_, c);
}

// Called before a key is installed: drops the initialized flag and the old key state, then clamps
// the requested size into 0..maxKeySize_. Example with maxKeySize_ 56: -3 becomes 0, and 70
// becomes 56, or throws when StrictKeySize is set.
void TCipher::ClipKeySize(int& size) {
    SetFlag(kInitializedFlag, false);
    WipeState();
    if (size < 0) size = 0;
    if (size > maxKeySize_) {
        if (StrictKeySize) RaiseKeyLength();
        size = maxKeySize_;
    }
}

// The message is built in a fixed 256-byte buffer; snprintf cuts a long class name instead of
// writing past it.
void TCipher::RaiseKeyLength(int minSize) const {
    char text[256];
    std::snprintf(text, sizeof text, "Length from Encryptionkey is invalid.\r\nKeysize for %s must be to %d-%d bytes",
                  ClassType()->className, minSize, maxKeySize_);
    throw ECipherException(text, ECipherException::kKeyLengthInvalid);
}

// Every coding entry point calls this first; SetInitVector sets the flag, WipeState and
// ClipKeySize clear it.
void TCipher::CheckInitialized() const {
    if (!HasFlag(kInitializedFlag))
        throw ECipherException(std::string(ClassType()->className) +
                                   " is not initialized call Init() or InitKey() before.",
                               ECipherException::kNotInitialized);
}

// The key hash is made on first use and kept for later InitKey calls; it has no protection chain,
// and a null class falls back to StandardHashClass.
std::shared_ptr<THash> TCipher::KeyHash() {
    if (!keyHash_) {
        if (!keyHashClass_) keyHashClass_ = StandardHashClass();
        keyHash_ = keyHashClass_->create(nullptr);
    }
    return keyHash_;
}

// Choosing the class already in use keeps the cached hash; any other choice drops it so the next
// KeyHash builds one of the new class, with null meaning the standard class.
void TCipher::SetKeyHashClass(THashClass cls) {
    if (cls == keyHashClass_) return;
    keyHash_.reset();
    keyHashClass_ = cls ? cls : StandardHashClass();
}

// The key text is hashed and the digest bytes become the binary key.
void TCipher::InitKey(std::string_view key, const void* ivector) {
    auto h = KeyHash();
    h->Init();
    h->Update(key.data(), key.size());
    h->Finish();
    // Only as many digest bytes as the cipher accepts are used, e.g. a 32-byte digest and a
    // 16-byte maximum give a 16-byte key.
    const int n = std::min(int(h->DigestSize()), maxKeySize_);
    Init(h->Digest(), n, ivector);
    // Do not leave the key material readable in the hash object: encipher it in place (the
    // MAC modes write nothing and cmECB takes whole blocks only, so what they leave is zeroed).
    const size_t digestSize = h->DigestSize();
    size_t covered = digestSize;
    if (Mode == cmECB) covered -= digestSize % size_t(blockSize_);
    // EncipherBuffer checks the initialized flag, so this relies on Init having left the cipher
    // initialized. Example in cmECB with a 20-byte digest and 8-byte blocks: covered is 16, those
    // bytes are enciphered and bytes 16..19 are wiped.
    EncipherBuffer(h->Digest(), h->Digest(), covered);
    if (Mode == cmCTSMAC || Mode == cmCBCMAC || Mode == cmCFBMAC) covered = 0;
    core::secureWipe(h->Digest() + covered, digestSize - covered);
    // Enciphering the digest moved the feedback register, so the chain goes back to the initial
    // vector before real data is coded.
    RestartChain();
}

void TCipher::SetInitVector(const void* ivector) {
    // With no vector given, the current IV bytes are encrypted under the new key instead, which
    // needs the key schedule in the context to be ready; after WipeState those bytes are all 0xFF.
    if (ivector) std::memcpy(initVector_, ivector, size_t(blockSize_));
    else EncryptBlock(initVector_);
    // Feedback starts equal to the IV; RestartChain later compares against this copy.
    std::memcpy(feedback_, initVector_, size_t(blockSize_));
    SetFlag(kInitializedFlag, true);
}

// Puts the chain back to the IV; when it had moved, the old feedback block is first copied into
// scratch, overwriting what was there.
void TCipher::RestartChain() {
    if (CompareBuffers(feedback_, initVector_, size_t(blockSize_)) != 0) {
        std::memcpy(scratch_, feedback_, size_t(blockSize_));
        std::memcpy(feedback_, initVector_, size_t(blockSize_));
    }
}

// The cipher must be initialized; caCalc keeps the running chain, caWipe replaces the feedback
// with clock-seeded bytes so wipe output is not repeatable, and any other action restarts from the
// IV.
void TCipher::BeginAction(TCoderAction action) {
    CheckInitialized();
    if (action == caWipe) ScrambleBuffer(ClockSeed(), feedback_, size_t(blockSize_));
    else if (action != caCalc) RestartChain();
    TProtection::BeginAction(action);
}

// The same per-action chain handling runs after the chained protection is done, so the next action
// finds the chain restarted or scrambled.
void TCipher::EndAction(TCoderAction action) {
    TProtection::EndAction(action);
    if (action == caWipe) ScrambleBuffer(ClockSeed(), feedback_, size_t(blockSize_));
    else if (action != caCalc) RestartChain();
}

// Decoding runs this cipher before the chained protection and encoding runs it after, so layers
// are undone in the reverse order they were applied; HasAction decides whether this object codes
// the action at all.
void TCipher::ProcessChunk(uint8_t* buffer, size_t size, TCoderAction action) {
    if (action == caDecode) {
        if (HasAction(caDecode)) DecipherBuffer(buffer, buffer, size);
        TProtection::ProcessChunk(buffer, size, action);
    } else {
        TProtection::ProcessChunk(buffer, size, action);
        if (HasAction(action)) EncipherBuffer(buffer, buffer, size);
    }
}

void TCipher::EncipherBuffer(const void* source, void* dest, size_t size) {
    CheckInitialized();
    codeBuffer(static_cast<const uint8_t*>(source), static_cast<uint8_t*>(dest), size, false);
}

void TCipher::DecipherBuffer(const void* source, void* dest, size_t size) {
    CheckInitialized();
    codeBuffer(static_cast<const uint8_t*>(source), static_cast<uint8_t*>(dest), size, true);
}

void TCipher::EncryptBlocks(uint8_t* blocks, size_t count) {
    for (const size_t n = size_t(blockSize_); count; --count, blocks += n) EncryptBlock(blocks);
}

void TCipher::DecryptBlocks(uint8_t* blocks, size_t count) {
    for (const size_t n = size_t(blockSize_); count; --count, blocks += n) DecryptBlock(blocks);
}

// Codes count whole blocks; cmCBC and cmCTS chain through the feedback register, and every other
// mode is treated as independent blocks.
void TCipher::CodeBlocks(TCipherMode mode, bool decrypt, const uint8_t* src, uint8_t* dst, size_t count) {
    const size_t n = size_t(blockSize_);
    if (mode != cmCTS && mode != cmCBC) {  // cmECB: blocks are independent
        // memmove because src and dst may overlap; the blocks are then coded in place in dst.
        if (dst != src) std::memmove(dst, src, n * count);
        if (decrypt) DecryptBlocks(dst, count);
        else EncryptBlocks(dst, count);
        return;
    }
    uint8_t* F = feedback_;
    uint8_t* B = scratch_;
    uint8_t c[kMaxBlock];
    for (; count; --count, src += n, dst += n) {
        switch (mode) {
        // Encrypt: C = E(P xor F), then F becomes F xor C, so each block depends on all earlier
        // ciphertext and on the previous feedback.
        case cmCTS:
            if (!decrypt) {
                XORBuffers(src, F, n, B);
                EncryptBlock(B);
                XORBuffers(F, B, n, F);
                std::memcpy(dst, B, n);
            } else {
                // The ciphertext is copied first because dst may be src and it is still needed for
                // F after the plain text is written; this inverts the step above with P = D(C) xor
                // F and F xor= C.
                std::memcpy(c, src, n);
                std::memcpy(B, c, n);
                DecryptBlock(B);
                XORBuffers(B, F, n, dst);
                XORBuffers(F, c, n, F);
            }
            break;
        case cmCBC:
            if (!decrypt) {
                XORBuffers(src, F, n, B);
                EncryptBlock(B);
                // CBC: the ciphertext block itself becomes the next feedback.
                std::memcpy(F, B, n);
                std::memcpy(dst, B, n);
            } else {
                std::memcpy(c, src, n);
                std::memcpy(B, c, n);
                DecryptBlock(B);
                XORBuffers(B, F, n, dst);
                std::memcpy(F, c, n);
            }
            break;
        default:
            break;
        }
    }
    // The local block copy held ciphertext; it is cleared before returning.
    core::secureWipe(c, sizeof c);
}

// Dispatches on Mode; dst receives the output except in the MAC modes, which only update the
// feedback register F.
void TCipher::codeBuffer(const uint8_t* src, uint8_t* dst, size_t size, bool decrypt) {
    const size_t n = size_t(blockSize_);
    uint8_t* F = feedback_;
    uint8_t* B = scratch_;
    switch (Mode) {
    case cmCTS:
    case cmCBC:
    case cmECB: {
        // Example with 8-byte blocks and size 20: two whole blocks go through CodeBlocks and the
        // 4-byte tail is XORed with E(F); in cmECB any tail throws.
        const size_t tail = size % n;
        if (Mode == cmECB && tail != 0)
            throw ECipherException(std::string(ClassType()->className) + ": cmECB needs whole blocks of " +
                                       std::to_string(n) + " bytes.",
                                   ECipherException::kTailNotAllowed);
        const size_t blocks = size / n;
        if (blocks) CodeBlocks(Mode, decrypt, src, dst, blocks);
        if (tail) {
            src += blocks * n;
            dst += blocks * n;
            // The tail uses only the encryption direction as a keystream, so decoding a tail is
            // the same operation as encoding it; F then absorbs the keystream block.
            std::memcpy(B, F, n);
            EncryptBlock(B);
            XORBuffers(src, B, tail, dst);
            XORBuffers(F, B, n, F);
        }
        break;
    }
    // 8-bit CFB: one block encryption per data byte, using only the first output byte, then F
    // shifts left by one byte.
    case cmCFB:
        for (size_t i = 0; i < size; ++i) {
            std::memcpy(B, F, n);
            EncryptBlock(B);
            const uint8_t in = src[i];
            const uint8_t out = uint8_t(in ^ B[0]);
            dst[i] = out;
            std::memmove(F, F + 1, n - 1);
            // The ciphertext byte is fed back in both directions: the input when decrypting, the
            // output when encrypting.
            F[n - 1] = decrypt ? in : out;
        }
        break;
    // 8-bit OFB: the feedback takes the keystream byte, independent of the data, so encoding and
    // decoding are identical.
    case cmOFB:
        for (size_t i = 0; i < size; ++i) {
            std::memcpy(B, F, n);
            EncryptBlock(B);
            dst[i] = uint8_t(src[i] ^ B[0]);
            std::memmove(F, F + 1, n - 1);
            F[n - 1] = B[0];
        }
        break;
    // The MAC modes never write dst; the result is left in the feedback register, with whole
    // blocks chained as in CTS or CBC.
    case cmCTSMAC:
    case cmCBCMAC: {
        size_t i = 0;
        for (; i + n <= size; i += n) {
            XORBuffers(src + i, F, n, B);
            EncryptBlock(B);
            if (Mode == cmCTSMAC) XORBuffers(B, F, n, F);
            else std::memcpy(F, B, n);
        }
        if (i < size) {
            std::memcpy(B, F, n);
            EncryptBlock(B);
            XORBuffers(F, B, n, F);
        }
        break;
    }
    // Like 8-bit CFB encryption, but the would-be ciphertext byte goes only into F.
    case cmCFBMAC:
        for (size_t i = 0; i < size; ++i) {
            std::memcpy(B, F, n);
            EncryptBlock(B);
            std::memmove(F, F + 1, n - 1);
            F[n - 1] = uint8_t(src[i] ^ B[0]);
        }
        break;
    }
}

// ---- registry ----

namespace {
using CipherRegistryT = detail::ClassRegistry<TCipherClass, TCipherRegistryLine>;

// A function-local static, built on first use with the builtin ciphers; C++ makes that first
// construction run once even with concurrent callers.
CipherRegistryT& registry() {
    static CipherRegistryT r([](CipherRegistryT& reg) {
        for (const auto& b : detail::builtinCiphers()) reg.add(b.cls, b.name, b.remark);
    });
    return r;
}
}  // namespace

// Blowfish is the default cipher class.
TCipherClass StandardCipherClass() { return &TCipher_Blowfish::ClassInfo; }

std::vector<TCipherRegistryLine> CipherRegistry() { return registry().snapshot(); }

bool AddCipherClass(TCipherClass cls, std::string_view name, std::string_view remark) {
    return registry().add(cls, name, remark);
}

TCipherClass LookupCipherClass(std::string_view name) { return registry().lookup(name); }

// Null gives an empty string, a registered class its registered name, and otherwise the class name
// after its first underscore, e.g. "TCipher_Blowfish" gives "Blowfish".
std::string CipherDisplayName(TCipherClass cls) {
    if (!cls) return {};
    TCipherRegistryLine copy;
    if (registry().find(cls, copy)) return copy.name;
    return ShortClassName(cls->className);
}

// Empty for null or unregistered classes.
std::string CipherRemark(TCipherClass cls) {
    TCipherRegistryLine copy;
    if (cls && registry().find(cls, copy)) return copy.remark;
    return {};
}

}  // namespace cipher
