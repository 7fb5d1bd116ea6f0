// Hash base, the hash registry and TMAC. A hash is a coder: caCalc computes a digest,
// caEncode/caDecode XOR with a digest key stream, caScramble/caWipe replace data by digests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cipher/protection.h"
#include "core/wipe.h"

namespace cipher {

class THash;

// A hash class reference: everything known about a class without an instance.
struct THashClassInfo {
    const char* className;  // e.g. "THash_RipeMD256"
    int digestSize;         // bytes
    const uint8_t* selfTestVector;  // digestSize known-answer bytes
    std::shared_ptr<THash> (*create)(std::shared_ptr<TProtection> protection);
};
using THashClass = const THashClassInfo*;

template <class T>
constexpr THashClassInfo makeHashClassInfo(const char* name, int digestSize, const uint8_t* selfTest) {
    return {name, digestSize, selfTest, [](std::shared_ptr<TProtection> p) -> std::shared_ptr<THash> {
                return std::make_shared<T>(std::move(p));
            }};
}

// Declares the class reference of a hash class: put inside the class body, define
// `const THashClassInfo T::ClassInfo = makeHashClassInfo<T>(...)` in its source file.
#define WARDEN_HASH_CLASS()                            \
    static const ::cipher::THashClassInfo ClassInfo;   \
    ::cipher::THashClass ClassType() const override { return &ClassInfo; }

class THash : public TProtection {
public:
    using TProtection::TProtection;
    ~THash() override;

    virtual THashClass ClassType() const = 0;
    const uint8_t* SelfTestVector() const { return ClassType()->selfTestVector; }
    std::string ClassName() const { return ClassType()->className; }

    // Reset to the start values; concrete classes call THash::Init last.
    virtual void Init();
    virtual void Update(const void* data, size_t size);
    // Complete the digest in place; concrete classes call THash::Finish last.
    virtual void Finish();
    // The digest bytes (start values after Init, the digest after Finish). The base returns
    // the buffer given to SetDigestBuffer.
    virtual uint8_t* Digest() { return digestBuf_; }
    size_t DigestSize() const { return size_t(ClassType()->digestSize); }
    // The digest as a byte string.
    std::string DigestString() { return std::string(reinterpret_cast<const char*>(Digest()), DigestSize()); }

    void BeginAction(TCoderAction action) override;
    void EndAction(TCoderAction action) override;
    void ProcessChunk(uint8_t* buffer, size_t size, TCoderAction action) override;

    // Tells the next coder that a digest begins (true) or ends (false).
    void NotifyChain(bool begin);

protected:
    // Every concrete class names, in its constructor, the bytes that hold its digest; they
    // are zeroed when the object is destroyed.
    void SetDigestBuffer(uint8_t* digest, size_t size) noexcept { digestBuf_ = digest; digestBufSize_ = size; }

private:
    uint8_t* digestBuf_ = nullptr;
    size_t digestBufSize_ = 0;
};

// Keys a chained hash with a password: its digest's start values are XORed with the
// password's digest. The password is held in wiping memory.
class TMAC : public TProtection {
public:
    using TProtection::TProtection;
    TMAC(std::string_view password, std::shared_ptr<TProtection> protection);
    ~TMAC() override;

    void SetPassword(std::string_view password);
    std::string_view Password() const { return password_; }

    virtual void BeginMAC(THash& hash);
    virtual void EndMAC(THash& hash);

private:
    core::SecureString password_;
};

// ---- Registry ----

struct THashRegistryLine {
    std::string name;    // registered name
    std::string remark;  // text after '='
    THashClass cls;
    std::string line() const { return name + "=" + remark; }
};

THashClass StandardHashClass();
// Snapshot of the registry in registration order (filled with the built-in classes on first use).
std::vector<THashRegistryLine> HashRegistry();
// False for a null class. A blank name is derived from the class name.
bool AddHashClass(THashClass cls, std::string_view name, std::string_view remark);
THashClass LookupHashClass(std::string_view name);
std::string HashDisplayName(THashClass cls);
// The remark of the class's registry line, empty when not registered.
std::string HashRemark(THashClass cls);
// Digest of text's bytes by a fresh instance of hashClass, in the given text format.
std::string DigestText(THashClass hashClass, std::string_view text,
                       std::shared_ptr<TProtection> protection, int formatId);

}  // namespace cipher
