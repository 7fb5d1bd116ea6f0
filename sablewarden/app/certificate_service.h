// The certificates as the pages use them: the index "Index.lst" over the program's life,
// the key certificate of a new image and taking it back when the image could not be made,
// the key-trailer check of a file, and what the auto-mount dialog shows and deletes.
// The key tab works on the store itself (its tasks and its tree).
//
// StoreCertificateService is the real one, over app::CertificateStore; the store is made
// at its first use when the disk library is loaded. The key tab shows the index again at
// indexChanged.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "app/auto_mount.h"
#include "app/certificate_store.h"
#include "app/list_files.h"

namespace sablewarden::app {

class CertificateService : public QObject {
    Q_OBJECT
public:
    ~CertificateService() override = default;

    // ---- the index over the program's life ----
    // Reads "Index.lst" at start; NotTried when there is no store (no disk library).
    virtual ListLoad LoadIndex() = 0;
    // Writes "Index.lst" at exit.
    virtual void SaveIndex() = 0;
    // Forgets the index in memory (at exit, after the save).
    virtual void ClearIndex() = 0;

    // ---- the creation road ----
    // A key certificate for a new image (its trailer, file and copy); false when it failed
    // (the user was told). kind: the algorithm for a portable image, cfCdRom for a CD
    // image. copy: the copy's place and password, as the creation page asked them.
    virtual bool CreateKeyCertificate(const QString& fileName, const QString& imagePath, const QString& name,
                                      std::span<const unsigned char> key,
                                      std::optional<std::string_view> extraPassword, uint16_t kind,
                                      const CertificateCopyInput& copy) = 0;
    // Takes back the certificate made for a new image whose creation then failed: its file,
    // its index entry and any auto-mount entry of it. False when something of it remains.
    virtual bool removeKeyCertificate(const QString& fileName) = 0;
    // The file name of the certificate made last by CreateKeyCertificate; empty when none.
    virtual QString lastCertificateFileName() = 0;

    // ---- arriving volumes ----
    // The key-trailer check of a file; true when it started a mount.
    virtual bool CheckKeyTrailer(const QString& fileName) = 0;
    // The key-trailer check of every file in the root folder of an arrived volume
    // (MountService::volumeArrived).
    void CheckKeyTrailers(const QStringList& files);

    // ---- the auto-mount dialog ----
    // Name and file name of each certificate.
    virtual std::vector<AutoMountCertificate> autoMountCertificates() = 0;
    // Whether a key file of the certificate is known (the removal warns when not).
    virtual bool keyFileKnown(const QString& certificateFile) = 0;
    // Deletes the certificate with its file (wiped) and saves the index; false when it was
    // not in the index or is still there.
    virtual bool deleteCertificateWithFile(const QString& certificateFile) = 0;

    // ---- the key tab ----
    // The index as it is: null before it was read or made.
    virtual CertificateStore* store() = 0;
    // The index, made on first use; null without the disk library.
    virtual CertificateStore* openStore() = 0;

signals:
    // The index changed (the key tab shows it again).
    void indexChanged();
};

// The identity of the volume that holds path (of its folder when path does not exist).
common::TDriveBinding VolumeIdentity(const std::filesystem::path& path);

// What the real service needs.
struct CertificateServiceParts {
    // The disk library when it is loaded; null without it (no store is made).
    DiskLibrary* library = nullptr;
    // The dialogs of the key tab's tasks.
    CertificateDialogs* dialogs = nullptr;
    // The rest of what the store needs; its library and dialogs come from the two above.
    CertificateContext store;
};

class StoreCertificateService final : public CertificateService {
    Q_OBJECT
public:
    explicit StoreCertificateService(CertificateServiceParts parts);
    ~StoreCertificateService() override;

    ListLoad LoadIndex() override;
    void SaveIndex() override;
    void ClearIndex() override;
    bool CreateKeyCertificate(const QString& fileName, const QString& imagePath, const QString& name,
                              std::span<const unsigned char> key, std::optional<std::string_view> extraPassword,
                              uint16_t kind, const CertificateCopyInput& copy) override;
    bool removeKeyCertificate(const QString& fileName) override;
    QString lastCertificateFileName() override;
    bool CheckKeyTrailer(const QString& fileName) override;
    std::vector<AutoMountCertificate> autoMountCertificates() override;
    bool keyFileKnown(const QString& certificateFile) override;
    bool deleteCertificateWithFile(const QString& certificateFile) override;
    CertificateStore* store() override { return store_.get(); }
    CertificateStore* openStore() override;

private:
    CertificateServiceParts parts_;
    std::unique_ptr<CertificateStore> store_;
};

}  // namespace sablewarden::app
