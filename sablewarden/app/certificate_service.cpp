/*
 * Puts a CertificateStore behind the CertificateService interface and emits indexChanged after the
 * calls that may alter the index. openStore builds the store the first time it is needed, from a
 * copy of the parts' context plus the library and dialogs, and only when the disk library is
 * loaded. SaveIndex, ClearIndex, the removals and the listings never create the store: until
 * something else has opened it, they do nothing or return false or empty. The removals judge
 * success afterwards, from the index and, for removeKeyCertificate, also from the data folder.
 */
#include "app/certificate_service.h"

#include <algorithm>
#include <optional>
#include <string>
#include <system_error>

#include "common/helpers.h"

namespace sablewarden::app {

namespace fs = std::filesystem;

namespace {

// The index entry of a certificate file, by its name in the data folder.
std::optional<size_t> entryOf(const CertificateStore& store, const std::string& file) {
    // A linear search that gives the first entry whose file name matches exactly.
    const auto& entries = store.entries();
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const TCertificateEntry& e) { return e.fileName == file; });
    if (it == entries.end()) return std::nullopt;
    return size_t(it - entries.begin());
}

}  // namespace

common::TDriveBinding VolumeIdentity(const fs::path& path) {
    std::error_code ec;
    // For a path that does not exist yet, such as an image still to be created, the parent
    // folder's volume is measured; an error while checking counts as not existing.
    const fs::path p = fs::exists(path, ec) ? path : path.parent_path();
    common::TDriveBinding b;
    common::GetDriveId(p, b.serial, b.totalBytes);
    return b;
}

StoreCertificateService::StoreCertificateService(CertificateServiceParts parts) : parts_(std::move(parts)) {}

StoreCertificateService::~StoreCertificateService() = default;

CertificateStore* StoreCertificateService::openStore() {
    // Once built, the store is kept for the service's lifetime; later calls do not check the
    // library again.
    if (store_) return store_.get();
    DiskLibrary* library = parts_.library;
    if (!library || !library->loaded()) return nullptr;
    // A copy is made, so parts_.store keeps its own library and dialogs fields.
    CertificateContext c = parts_.store;
    c.library = library;
    c.dialogs = parts_.dialogs;
    store_ = std::make_unique<CertificateStore>(std::move(c));
    return store_.get();
}

ListLoad StoreCertificateService::LoadIndex() {
    CertificateStore* s = openStore();
    if (!s) return ListLoad::NotTried;
    const ListLoad load = s->LoadIndex();
    // Emitted whatever the load result, so listeners refresh even after a failure.
    emit indexChanged();
    return load;
}

void StoreCertificateService::SaveIndex() {
    if (store_) store_->SaveIndex();
}

void StoreCertificateService::ClearIndex() {
    if (!store_) return;
    store_->ClearIndex();
    emit indexChanged();
}

bool StoreCertificateService::CreateKeyCertificate(const QString& fileName, const QString& imagePath,
                                                   const QString& name, std::span<const unsigned char> key,
                                                   std::optional<std::string_view> extraPassword, uint16_t kind,
                                                   const CertificateCopyInput& copy) {
    CertificateStore* s = openStore();
    if (!s) return false;
    const bool ok = s->CreateKeyCertificate(fileName, imagePath, name, key, extraPassword, kind, copy);
    // Emitted even when creation failed, because the store may have changed the index partway.
    emit indexChanged();
    return ok;
}

bool StoreCertificateService::removeKeyCertificate(const QString& fileName) {
    if (!store_ || fileName.isEmpty()) return false;
    const std::string file = fileName.toStdString();
    const std::optional<size_t> entry = entryOf(*store_, file);
    if (!entry) return false;
    // the certificate file, its index entry and any auto-mount entry of it
    store_->DeleteCertificate(*entry);
    // The last-created certificate is forgotten, whichever one it was.
    store_->clearLastCertificate();
    emit indexChanged();
    // Success needs both the entry gone and the file absent; an error while probing for the file
    // counts as failure.
    if (entryOf(*store_, file)) return false;
    std::error_code ec;
    return !fs::exists(parts_.store.dataFolder / fs::path(file), ec) && !ec;
}

QString StoreCertificateService::lastCertificateFileName() {
    const TCertificateEntry* e = store_ ? store_->lastCertificate() : nullptr;
    return e ? QString::fromStdString(e->fileName) : QString();
}

void CertificateService::CheckKeyTrailers(const QStringList& files) {
    // Each file is checked through the virtual CheckKeyTrailer, and the single results are
    // ignored.
    for (const QString& file : files) CheckKeyTrailer(file);
}

bool StoreCertificateService::CheckKeyTrailer(const QString& fileName) {
    CertificateStore* s = openStore();
    // Unlike the listings, this may open the store, and it is false when the library is not
    // loaded.
    return s && s->CheckKeyTrailer(fileName);
}

std::vector<AutoMountCertificate> StoreCertificateService::autoMountCertificates() {
    std::vector<AutoMountCertificate> list;
    // Empty until the store has been opened by some other call.
    if (!store_) return list;
    for (const TCertificateEntry& e : store_->entries())
        list.push_back({QString::fromStdString(e.name), QString::fromStdString(e.fileName)});
    return list;
}

// The index keeps no record of key files: none is known.
bool StoreCertificateService::keyFileKnown(const QString&) { return false; }

bool StoreCertificateService::deleteCertificateWithFile(const QString& certificateFile) {
    if (!store_) return false;
    const std::string name = certificateFile.toStdString();
    const std::optional<size_t> entry = entryOf(*store_, name);
    // Unlike removeKeyCertificate, this leaves the last certificate alone and checks only the
    // index, not the file's absence.
    if (!entry) return false;
    // its file is wiped, its index entry removed and the index saved
    store_->DeleteCertificate(*entry);
    emit indexChanged();
    return !entryOf(*store_, name);
}

}  // namespace sablewarden::app
