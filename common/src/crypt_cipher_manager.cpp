// CryptCipher through the cipher library's managers: a TCipherManager with its own
// THashManager, both at their defaults (Blowfish, cmCTS, RIPEMD-256).
#include <utility>

#include "cipher/managers.h"
#include "common/crypt_cipher.h"

namespace common {

namespace {

class ManagerCipher final : public CryptCipher {
public:
    ManagerCipher() : hash_(std::make_shared<cipher::THashManager>()) {
        manager_.AssignHashManager(hash_);
    }
    void initKey(std::string_view keyText) override { manager_.InitKey(keyText); }
    void encipherStream(core::Stream& source, core::Stream& dest, int64_t size,
                        const Progress& progress) override {
        code(true, source, dest, size, progress);
    }
    void decipherStream(core::Stream& source, core::Stream& dest, int64_t size,
                        const Progress& progress) override {
        code(false, source, dest, size, progress);
    }

private:
    void code(bool enc, core::Stream& source, core::Stream& dest, int64_t size, const Progress& progress) {
        struct Reset {
            cipher::TCipherManager& m;
            ~Reset() { m.OnProgress = nullptr; }
        } reset{manager_};
        if (progress)
            manager_.OnProgress = [&progress](cipher::TProtection*, int64_t current, int64_t maximal) {
                progress(current, maximal);
            };
        else
            manager_.OnProgress = nullptr;
        if (enc) manager_.EncipherStream(&source, &dest, size);
        else manager_.DecipherStream(&source, &dest, size);
    }

    std::shared_ptr<cipher::THashManager> hash_;
    cipher::TCipherManager manager_;
};

}  // namespace

std::unique_ptr<CryptCipher> makeCryptCipher() { return std::make_unique<ManagerCipher>(); }

}  // namespace common
