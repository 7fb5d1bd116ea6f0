// A certificate service that records what it was asked: the loads and saves of "Index.lst"
// (into `events` when a test gives one, beside the other services' loads and saves), the
// key certificates of the creation road and their undo, and the key-trailer checks. It
// holds no store.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/certificate_service.h"

namespace sablewarden::testing {

class FakeCertificateService : public app::CertificateService {
public:
    struct Created {
        QString fileName, imagePath, name;
        std::vector<unsigned char> key;
        std::optional<std::string> extraPassword;
        uint16_t kind = 0;
        // the certificate copy's place and password
        QString copyPath;
        std::string copyPassword;
    };

    std::vector<std::string>* events = nullptr;
    app::ListLoad indexLoad = app::ListLoad::Loaded;
    std::vector<Created> created;
    QStringList removed;
    int cleared = 0;
    std::vector<QString> checkedFiles;  // CheckKeyTrailer
    bool keyTrailerAnswer = false;
    // The answer of CreateKeyCertificate; run at the call, so that a test can see what the
    // window holds at that moment.
    std::function<bool(const Created&)> onCreate;

    app::ListLoad LoadIndex() override {
        note("load Index.lst");
        return indexLoad;
    }
    void SaveIndex() override { note("save Index.lst"); }
    void ClearIndex() override { ++cleared; }
    bool CreateKeyCertificate(const QString& fileName, const QString& imagePath, const QString& name,
                              std::span<const unsigned char> key, std::optional<std::string_view> extraPassword,
                              uint16_t kind, const app::CertificateCopyInput& copy) override {
        Created c{fileName,
                  imagePath,
                  name,
                  {key.begin(), key.end()},
                  extraPassword ? std::optional<std::string>(std::string(*extraPassword)) : std::nullopt,
                  kind,
                  // deep copies: the page's wipe overwrites the texts it shares in place
                  QString(copy.copyPath.constData(), copy.copyPath.size()),
                  std::string(copy.copyPassword.view())};
        created.push_back(c);
        return onCreate ? onCreate(c) : true;
    }
    bool removeKeyCertificate(const QString& fileName) override {
        removed << fileName;
        return true;
    }
    QString lastCertificateFileName() override { return {}; }
    bool CheckKeyTrailer(const QString& fileName) override {
        checkedFiles.push_back(fileName);
        return keyTrailerAnswer;
    }
    std::vector<app::AutoMountCertificate> autoMountCertificates() override { return {}; }
    bool keyFileKnown(const QString&) override { return false; }
    bool deleteCertificateWithFile(const QString&) override { return false; }
    app::CertificateStore* store() override { return nullptr; }
    app::CertificateStore* openStore() override { return nullptr; }

private:
    void note(const char* what) {
        if (events) events->push_back(what);
    }
};

}  // namespace sablewarden::testing
