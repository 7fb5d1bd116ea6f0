// Hash base: coder actions, chain notification, TMAC, the hash registry.
#include "cipher/hash.h"

#include <algorithm>

#include "builtins.h"
#include "cipher/hash_md4.h"
#include "cipher/string_format.h"
#include "core/wipe.h"
#include "registry.h"

namespace cipher {

// The digest buffer is set by the subclass (the MD4 line points it at its State) and is wiped here
// when one was set.
THash::~THash() {
    if (digestBuf_) core::secureWipe(digestBuf_, digestBufSize_);
}

// The base only notifies the chain; subclasses reset or finish their engine first and then call
// these, so a chained TMAC sees the fresh starting state and the finished digest.
void THash::Init() { NotifyChain(true); }
void THash::Update(const void*, size_t) {}
void THash::Finish() { NotifyChain(false); }

// caWipe also scrambles the fresh state with clock-seeded bytes, so wipe output is not repeatable.
void THash::BeginAction(TCoderAction action) {
    Init();
    if (action == caWipe) ScrambleBuffer(ClockSeed(), Digest(), DigestSize());
    TProtection::BeginAction(action);
}

// After caCalc the digest holds the result over all chunks; every other action resets the state.
void THash::EndAction(TCoderAction action) {
    TProtection::EndAction(action);
    if (action == caCalc) Finish();
    else Init();
}

// Encoding actions pass through the chained protection before this hash and decoding after it, so
// layers are undone in reverse order.
void THash::ProcessChunk(uint8_t* buffer, size_t size, TCoderAction action) {
    if (action != caDecode) TProtection::ProcessChunk(buffer, size, action);
    if (HasAction(action) && buffer) {
        const size_t n = DigestSize();
        switch (action) {
        case caCalc:
            Update(buffer, size);
            break;
        case caScramble:
        case caWipe:
            // Example with a 16-byte digest and 40 bytes: pieces of 16, 16 and 8 bytes are each
            // hashed on top of the running state and replaced by digest bytes; n > 0 keeps a
            // zero-size digest from looping forever.
            for (size_t pos = 0; pos < size && n > 0;) {
                const size_t piece = std::min(n, size - pos);
                Update(buffer + pos, piece);
                Finish();
                std::copy_n(Digest(), piece, buffer + pos);
                pos += piece;
            }
            break;
        case caEncode:
        case caDecode:
            // A keystream made by hashing the digest again and again is XORed in, so decoding from
            // the same starting state repeats the encoding step exactly.
            for (size_t pos = 0; pos < size && n > 0;) {
                const size_t piece = std::min(n, size - pos);
                Update(Digest(), n);
                Finish();
                XORBuffers(buffer + pos, Digest(), piece, buffer + pos);
                pos += piece;
            }
            break;
        }
    }
    if (action == caDecode) TProtection::ProcessChunk(buffer, size, action);
}

// A chained TMAC gets BeginMAC and EndMAC; any other chained protection only gets the finished
// digest, scrambled in place.
void THash::NotifyChain(bool begin) {
    const auto& next = Protection();
    if (!next) return;
    if (auto* mac = dynamic_cast<TMAC*>(next.get())) {
        if (begin) mac->BeginMAC(*this);
        else mac->EndMAC(*this);
        return;
    }
    if (!begin) next->ProcessBuffer(Digest(), DigestSize(), caScramble);
}

// ---- TMAC ----

TMAC::TMAC(std::string_view password, std::shared_ptr<TProtection> protection)
    : TProtection(std::move(protection)), password_(password) {}

// The password bytes are overwritten before the string releases its storage.
TMAC::~TMAC() {
    std::fill(password_.begin(), password_.end(), char(0xAA));
    std::fill(password_.begin(), password_.end(), char(0x55));
    core::secureWipe(password_.data(), password_.size());
}

// The old password bytes are wiped before the new ones replace them.
void TMAC::SetPassword(std::string_view password) {
    core::secureWipe(password_.data(), password_.size());
    password_.assign(password);
}

// An empty password leaves the hash plain. Otherwise the password is digested with the same class
// through the MAC's own chain, not the MAC, so this does not recurse, and that text is XORed into
// the fresh starting state up to the shorter of the two lengths.
void TMAC::BeginMAC(THash& hash) {
    if (password_.empty()) return;
    std::string x = DigestText(hash.ClassType(), password_, Protection(), 1);
    XORBuffers(hash.Digest(), x.data(), std::min(x.size(), hash.DigestSize()), hash.Digest());
    std::fill(x.begin(), x.end(), char(0xAA));
    std::fill(x.begin(), x.end(), char(0x55));
    core::secureWipe(x);
}

// The finished digest is scrambled by the MAC's chained protection, if there is one.
void TMAC::EndMAC(THash& hash) {
    if (Protection()) Protection()->ProcessBuffer(hash.Digest(), hash.DigestSize(), caScramble);
}

// ---- registry ----

namespace {
using HashRegistryT = detail::ClassRegistry<THashClass, THashRegistryLine>;

HashRegistryT& registry() {
    static HashRegistryT r([](HashRegistryT& reg) {
        for (const auto& b : detail::builtinHashes()) reg.add(b.cls, b.name, b.remark);
    });
    return r;
}
}  // namespace

// Also the default key hash of TCipher.
THashClass StandardHashClass() { return &THash_RipeMD256::ClassInfo; }

std::vector<THashRegistryLine> HashRegistry() { return registry().snapshot(); }

bool AddHashClass(THashClass cls, std::string_view name, std::string_view remark) {
    return registry().add(cls, name, remark);
}

THashClass LookupHashClass(std::string_view name) { return registry().lookup(name); }

std::string HashDisplayName(THashClass cls) {
    if (!cls) return {};
    THashRegistryLine copy;
    if (registry().find(cls, copy)) return copy.name;
    return ShortClassName(cls->className);
}

std::string HashRemark(THashClass cls) {
    THashRegistryLine copy;
    if (cls && registry().find(cls, copy)) return copy.remark;
    return {};
}

// hashClass is used without a null check; the digest is returned in the text format that formatId
// selects.
std::string DigestText(THashClass hashClass, std::string_view text, std::shared_ptr<TProtection> protection,
                       int formatId) {
    auto hash = hashClass->create(std::move(protection));
    hash->Init();
    hash->Update(text.data(), text.size());
    hash->Finish();
    return ConvertToFormat(hash->Digest(), int64_t(hash->DigestSize()), formatId);
}

}  // namespace cipher
