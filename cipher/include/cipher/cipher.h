// Block cipher base: key setup from a key text through a hash, the default initial vector,
// the eight modes, the restart of the chaining at every action, wiping, and the registry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cipher/hash.h"
#include "cipher/protection.h"

namespace cipher {

enum TCipherMode : uint8_t {
    cmCTS = 0,  // this library's feedback mode (not ciphertext stealing)
    cmCBC = 1,
    cmCFB = 2,
    cmOFB = 3,
    cmECB = 4,
    cmCTSMAC = 5,
    cmCBCMAC = 6,
    cmCFBMAC = 7,
};

class ECipherException : public std::runtime_error {
public:
    // Reason codes.
    static constexpr int kKeyLengthInvalid = 2;
    static constexpr int kNotInitialized = 3;
    static constexpr int kTailNotAllowed = 4;  // cmECB given data that is not whole blocks

    ECipherException(const std::string& what, int reason) : std::runtime_error(what), Reason(reason) {}
    int Reason;
};

// Process-wide switch: keys longer than MaxKeySize raise instead of being cut. Off.
extern bool StrictKeySize;

class TCipher;

// A cipher class reference.
struct TCipherClassInfo {
    const char* className;  // e.g. "TCipher_Blowfish"
    int blockSize;          // bytes
    int maxKeySize;         // bytes
    int contextSize;        // bytes of the key schedule
    const uint8_t* selfTestVector;
    std::shared_ptr<TCipher> (*create)(std::shared_ptr<TProtection> protection);
};
using TCipherClass = const TCipherClassInfo*;

template <class T>
constexpr TCipherClassInfo makeCipherClassInfo(const char* name, int blockSize, int maxKeySize,
                                               int contextSize, const uint8_t* selfTest) {
    return {name, blockSize, maxKeySize, contextSize, selfTest,
            [](std::shared_ptr<TProtection> p) -> std::shared_ptr<TCipher> {
                return std::make_shared<T>(std::string_view{}, std::move(p));
            }};
}

// Declares the class reference of a cipher class: put inside the class body, define
// `const TCipherClassInfo T::ClassInfo = makeCipherClassInfo<T>(...)` in its source file.
// The class's constructor must be T(std::string_view key, std::shared_ptr<TProtection>)
// and pass &ClassInfo to TCipher's constructor.
#define WARDEN_CIPHER_CLASS()                           \
    static const ::cipher::TCipherClassInfo ClassInfo;  \
    ::cipher::TCipherClass ClassType() const override { return &ClassInfo; }

class TCipher : public TProtection {
public:
    // State flag tested by the library.
    static constexpr int kInitializedFlag = 0;

    // Allocates the buffers for cls's sizes and wipes them. A derived constructor calls
    // InitKey(key) itself when key is not empty (the base cannot: Init is virtual).
    TCipher(TCipherClass cls, std::shared_ptr<TProtection> protection);
    ~TCipher() override;

    virtual TCipherClass ClassType() const = 0;
    std::string ClassName() const { return ClassType()->className; }
    const uint8_t* SelfTestVector() const { return ClassType()->selfTestVector; }

    int BlockSize() const noexcept { return blockSize_; }
    int MaxKeySize() const noexcept { return maxKeySize_; }
    int ContextSize() const noexcept { return contextSize_; }

    TCipherMode Mode = cmCTS;

    // Hashes key (all its bytes) with the key hash, keys the cipher with the leading
    // min(digest, MaxKeySize) bytes, sets the initial vector (default when ivector is null).
    void InitKey(std::string_view key, const void* ivector = nullptr);
    // Key schedule from size raw key bytes, then SetInitVector(ivector).
    virtual void Init(const void* key, int size, const void* ivector) = 0;

    std::shared_ptr<THash> KeyHash();
    THashClass KeyHashClass() const noexcept { return keyHashClass_; }
    void SetKeyHashClass(THashClass cls);

    // Transform size bytes in the current mode, continuing from the current feedback.
    // Source and dest may be the same buffer.
    void EncipherBuffer(const void* source, void* dest, size_t size);
    void DecipherBuffer(const void* source, void* dest, size_t size);

    virtual void EncryptBlock(void* block) = 0;
    virtual void DecryptBlock(void* block) = 0;
    // `count` whole blocks in place, each on its own (cmECB). By default one EncryptBlock
    // or DecryptBlock after the other; ciphers that can work on several blocks at once
    // override them.
    virtual void EncryptBlocks(uint8_t* blocks, size_t count);
    virtual void DecryptBlocks(uint8_t* blocks, size_t count);

    // Given ivector: its first BlockSize bytes; null: EncryptBlock over the current vector
    // (all 0xFF after wiping). Then Feedback := InitVector; sets the initialized flag.
    virtual void SetInitVector(const void* ivector);
    // Returns the feedback to the initial vector (old feedback kept in Scratch).
    virtual void RestartChain();
    // 0xAA, 0x55, then 0xFF (vector, feedback) / 0x00 (scratch, context); clears flags.
    virtual void WipeState();

    virtual void SetFlag(int bit, bool on);
    bool HasFlag(int bit) const noexcept { return (flags_ >> bit) & 1u; }
    bool Initialized() const noexcept { return HasFlag(kInitializedFlag); }

    const uint8_t* InitVector() const noexcept { return initVector_; }
    const uint8_t* Feedback() const noexcept { return feedback_; }
    const uint8_t* Scratch() const noexcept { return scratch_; }

    void BeginAction(TCoderAction action) override;
    void EndAction(TCoderAction action) override;
    void ProcessChunk(uint8_t* buffer, size_t size, TCoderAction action) override;

protected:
    // Wipes, clears the initialized flag, and brings size into 0..MaxKeySize (raises
    // reason 2 when StrictKeySize is on and size is too large).
    void ClipKeySize(int& size);
    uint8_t* Context() noexcept { return context_; }
    const uint8_t* Context() const noexcept { return context_; }
    uint8_t* InitVectorBuffer() noexcept { return initVector_; }
    uint8_t* FeedbackBuffer() noexcept { return feedback_; }
    uint8_t* ScratchBuffer() noexcept { return scratch_; }

    // Whole-block fast path for cmCTS, cmCBC and cmECB: processes count blocks of
    // BlockSize bytes (source and dest may alias), updating the feedback. A cipher may
    // override it with inlined block functions; the base loops over Encrypt/DecryptBlock.
    virtual void CodeBlocks(TCipherMode mode, bool decrypt, const uint8_t* source, uint8_t* dest,
                            size_t count);

    // Raises reason 3 unless initialized.
    void CheckInitialized() const;
    // Raises reason 2 (invalid key length): sizes minSize to MaxKeySize are valid.
    [[noreturn]] void RaiseKeyLength(int minSize = 0) const;

private:
    void codeBuffer(const uint8_t* source, uint8_t* dest, size_t size, bool decrypt);

    int blockSize_, maxKeySize_, contextSize_;
    uint32_t flags_ = 0;
    std::unique_ptr<uint64_t[]> storage_;  // one aligned block for the four buffers
    uint8_t* context_ = nullptr;
    uint8_t* initVector_ = nullptr;
    uint8_t* feedback_ = nullptr;
    uint8_t* scratch_ = nullptr;
    size_t storageBytes_ = 0;
    THashClass keyHashClass_;
    std::shared_ptr<THash> keyHash_;
};

// ---- Registry ----

struct TCipherRegistryLine {
    std::string name;
    std::string remark;
    TCipherClass cls;
    std::string line() const { return name + "=" + remark; }
};

TCipherClass StandardCipherClass();
std::vector<TCipherRegistryLine> CipherRegistry();
bool AddCipherClass(TCipherClass cls, std::string_view name, std::string_view remark);
TCipherClass LookupCipherClass(std::string_view name);
std::string CipherDisplayName(TCipherClass cls);
std::string CipherRemark(TCipherClass cls);

}  // namespace cipher
