// Hash and cipher managers.
#include "cipher/managers.h"

#include "registry.h"

namespace cipher {

// ---- THashManager ----

THashClass THashManager::HashClassOf() {
    if (!selected_) selected_ = StandardHashClass();
    return selected_;
}

void THashManager::AssignHashClass(THashClass cls) {
    if (cls == selected_) return;
    selected_ = cls ? cls : StandardHashClass();
}

int THashManager::DigestSize() { return HashClassOf()->digestSize; }

std::string THashManager::Algorithm() { return HashDisplayName(HashClassOf()); }

void THashManager::SetAlgorithm(std::string_view name) { AssignHashClass(LookupHashClass(name)); }

std::string THashManager::Description() {
    THashClass cls = HashClassOf();
    std::string remark = detail::trimBlanks(HashRemark(cls));
    if (!remark.empty()) remark += ", ";
    return remark + std::to_string(cls->digestSize * 8) + "bit Digestsize";
}

std::string THashManager::StoreHashProperty() const { return selected_ ? selected_->className : std::string(); }

void THashManager::LoadHashProperty(std::string_view text) {
    for (const auto& line : HashRegistry()) {
        if (text == line.cls->className) {
            AssignHashClass(line.cls);
            return;
        }
    }
}

// ---- TCipherManager ----

TCipherManager::~TCipherManager() = default;

void TCipherManager::AssignHashManager(const std::shared_ptr<THashManager>& manager) {
    if (manager == hashManager_.lock() && !hashManager_.expired()) return;
    hashManager_ = manager;
}

TCipherClass TCipherManager::CipherClassOf() {
    if (!selected_) selected_ = StandardCipherClass();
    return selected_;
}

void TCipherManager::AssignCipherClass(TCipherClass cls) {
    // None never equals the selected class: it drops the instance (and its key) and leaves
    // nothing selected, which reads back as the standard class.
    if (cls && cls == CipherClassOf()) return;
    instance_.reset();
    selected_ = cls;
}

std::shared_ptr<TCipher> TCipherManager::CipherInstance() {
    if (!instance_) {
        instance_ = CipherClassOf()->create(nullptr);
        instance_->Mode = mode_;
    }
    return instance_;
}

void TCipherManager::AssignMode(TCipherMode mode) {
    mode_ = mode;
    if (instance_) instance_->Mode = mode;
}

std::string TCipherManager::Algorithm() { return CipherDisplayName(CipherClassOf()); }

void TCipherManager::SetAlgorithm(std::string_view name) { AssignCipherClass(LookupCipherClass(name)); }

std::string TCipherManager::Description() {
    TCipherClass cls = CipherClassOf();
    std::string remark = detail::trimBlanks(CipherRemark(cls));
    if (!remark.empty()) remark += ", ";
    return remark + std::to_string(cls->maxKeySize * 8) + "bit Key";
}

void TCipherManager::InitKey(std::string_view key, const void* ivector) {
    auto cipher = CipherInstance();
    if (auto hm = HashManager()) cipher->SetKeyHashClass(hm->HashClassOf());
    cipher->InitKey(key, ivector);
}

template <class F>
void TCipherManager::withProgress(F&& f) {
    // The hook belongs to this thread and this call only.
    ProgressHookScope scope(OnProgress);
    f(*CipherInstance());
}

void TCipherManager::EncipherFile(const std::filesystem::path& source, const std::filesystem::path& dest) {
    withProgress([&](TCipher& c) { c.ProcessFile(source, dest, caEncode); });
}

void TCipherManager::DecipherFile(const std::filesystem::path& source, const std::filesystem::path& dest) {
    withProgress([&](TCipher& c) { c.ProcessFile(source, dest, caDecode); });
}

void TCipherManager::EncipherStream(core::Stream* source, core::Stream* dest, int64_t dataSize) {
    withProgress([&](TCipher& c) { c.ProcessStream(source, dest, dataSize, caEncode); });
}

void TCipherManager::DecipherStream(core::Stream* source, core::Stream* dest, int64_t dataSize) {
    withProgress([&](TCipher& c) { c.ProcessStream(source, dest, dataSize, caDecode); });
}

std::string TCipherManager::StoreCipherProperty() const { return selected_ ? selected_->className : std::string(); }

void TCipherManager::LoadCipherProperty(std::string_view text) {
    for (const auto& line : CipherRegistry()) {
        if (text == line.cls->className) {
            AssignCipherClass(line.cls);
            return;
        }
    }
}

}  // namespace cipher
