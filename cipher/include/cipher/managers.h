// Hash and cipher managers: the components through which the programs encrypt. A new
// TCipherManager encrypts with Blowfish in cmCTS keyed by the RIPEMD-256 digest of the key
// text; every coding call restarts the chaining from the initial vector.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "cipher/cipher.h"
#include "cipher/hash.h"
#include "cipher/protection.h"

namespace cipher {

class THashManager {
public:
    THashManager() = default;

    // The selected class; StandardHashClass when none was chosen.
    THashClass HashClassOf();
    // Null selects StandardHashClass.
    void AssignHashClass(THashClass cls);
    int DigestSize();

    // Registered name of the selected class; writing an unknown name selects the standard.
    std::string Algorithm();
    void SetAlgorithm(std::string_view name);
    // e.g. "Hash, 256bit Digestsize".
    std::string Description();

    // Stored with the settings; nothing in the library raises it.
    TProgressEvent OnProgress;

    // The persisted "Hash" property: the class name, empty when nothing is selected.
    std::string StoreHashProperty() const;
    // Selects the registered class whose class name equals text exactly; else no change.
    void LoadHashProperty(std::string_view text);

private:
    THashClass selected_ = nullptr;
};

class TCipherManager {
public:
    TCipherManager() = default;
    ~TCipherManager();
    TCipherManager(const TCipherManager&) = delete;
    TCipherManager& operator=(const TCipherManager&) = delete;

    // The hash manager whose class keys the cipher; cleared automatically when it is
    // destroyed (held weakly).
    std::shared_ptr<THashManager> HashManager() const { return hashManager_.lock(); }
    void AssignHashManager(const std::shared_ptr<THashManager>& manager);

    TCipherClass CipherClassOf();
    // Destroys the instance (and its key) when the class changes; null = standard.
    void AssignCipherClass(TCipherClass cls);
    // The cipher instance, created unkeyed on first use with the manager's mode.
    std::shared_ptr<TCipher> CipherInstance();

    TCipherMode Mode() const noexcept { return mode_; }
    void AssignMode(TCipherMode mode);

    std::string Algorithm();
    void SetAlgorithm(std::string_view name);
    // e.g. "448bit Key".
    std::string Description();

    // Progress of a file or stream call: (cipher, 0, total) before the first chunk,
    // (done, total) after each chunk, (cipher, 0, 0) at the end, also on failure. Called
    // on the caller's thread; managers in different threads do not disturb each other.
    TProgressEvent OnProgress;

    // Keys the cipher from the key text (its UTF-8 bytes as given, no terminator).
    void InitKey(std::string_view key, const void* ivector = nullptr);

    // Whole files; dest blank or the same file as source means in place. The result
    // replaces dest only when complete. Raise core::StreamError on file errors and
    // ECipherException (reason 3) before InitKey.
    void EncipherFile(const std::filesystem::path& source, const std::filesystem::path& dest);
    void DecipherFile(const std::filesystem::path& source, const std::filesystem::path& dest);
    // dataSize bytes from source's position into dest at its position (dest null: in place);
    // dataSize < 0: the whole source from position 0.
    void EncipherStream(core::Stream* source, core::Stream* dest, int64_t dataSize);
    void DecipherStream(core::Stream* source, core::Stream* dest, int64_t dataSize);

    // The persisted "Cipher" property: the class name, empty when nothing is selected.
    std::string StoreCipherProperty() const;
    void LoadCipherProperty(std::string_view text);

private:
    template <class F>
    void withProgress(F&& f);

    std::weak_ptr<THashManager> hashManager_;
    TCipherClass selected_ = nullptr;
    std::shared_ptr<TCipher> instance_;
    TCipherMode mode_ = cmCTS;
};

}  // namespace cipher
