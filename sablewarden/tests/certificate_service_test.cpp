// The certificates as the pages use them, over the real store and disk library: the undo
// of a new image's certificate leaves nothing of it behind (file, index entry on disk,
// auto-mount entry) and touches no other certificate; the auto-mount dialog's list and
// deletion; without the disk library nothing is made or written.
#include "app/certificate_service.h"
#include "certificate_fixture.h"

using namespace certtest;

namespace {

class CertificateServiceTest : public CertificateFixture {
protected:
    std::unique_ptr<StoreCertificateService> makeService(DiskLibrary* lib) {
        CertificateServiceParts p;
        p.library = lib;
        p.dialogs = &dialogs;
        p.store = context();
        auto service = std::make_unique<StoreCertificateService>(std::move(p));
        QObject::connect(service.get(), &CertificateService::indexChanged, [this] { ++changes; });
        return service;
    }
    // A certificate for <file>.img made through the service, as the creation road asks
    // for it; returns its file name in "Data".
    QString createThrough(StoreCertificateService& s, const std::string& file, const std::string& name) {
        const fs::path image = dir / (file + ".img");
        writeFile(image, Bytes(4096, 7));
        const Bytes key = imageKey(uint8_t(file.size()));
        const int before = changes;
        EXPECT_TRUE(s.CreateKeyCertificate(q(stick() / (file + ".swk")), q(image), QString::fromStdString(name), key,
                                           std::nullopt, 0, copyInput(q(dir / (file + ".swc")), "copy")));
        EXPECT_GT(changes, before) << "the key tab is told";
        const QString made = s.lastCertificateFileName();
        EXPECT_FALSE(made.isEmpty());
        EXPECT_TRUE(fs::exists(data() / made.toStdString()));
        return made;
    }
    std::vector<std::string> namesOnDisk() {
        auto again = makeService(library.get());
        EXPECT_EQ(again->LoadIndex(), ListLoad::Loaded);
        std::vector<std::string> names;
        for (const auto& e : again->store()->entries()) names.push_back(e.name);
        return names;
    }
    int changes = 0;
};

}  // namespace

TEST_F(CertificateServiceTest, TakingBackANewImagesCertificateLeavesNothingOfItBehind) {
    auto s = makeService(library.get());
    ASSERT_EQ(s->LoadIndex(), ListLoad::Missing);
    const QString kept = createThrough(*s, "kept", "Kept");
    const QString made = createThrough(*s, "new", "New");
    ASSERT_NE(kept, made);
    // the road entered both in the auto-mount list under their certificates
    autoMount.push_back({QStringLiteral("[]") + kept, 0x45000008u});
    autoMount.push_back({QStringLiteral("[]") + made, 0x46000008u});
    ASSERT_EQ(namesOnDisk(), (std::vector<std::string>{"Kept", "New"}));

    const int before = changes;
    EXPECT_TRUE(s->removeKeyCertificate(made));
    EXPECT_GT(changes, before);
    EXPECT_FALSE(fs::exists(data() / made.toStdString()));
    EXPECT_TRUE(s->lastCertificateFileName().isEmpty());
    ASSERT_EQ(autoMount.size(), 1u);
    EXPECT_EQ(autoMount[0].imagePath(), kept);
    EXPECT_EQ(namesOnDisk(), std::vector<std::string>{"Kept"});
    // the other certificate still opens its image
    EXPECT_TRUE(fs::exists(data() / kept.toStdString()));
    mounts.clear();
    EXPECT_FALSE(s->CheckKeyTrailer(q(stick() / "new.swk")));
    EXPECT_TRUE(s->CheckKeyTrailer(q(stick() / "kept.swk")));
    ASSERT_EQ(mounts.size(), 1u);
    EXPECT_EQ(mounts[0].path, q(dir / "kept.img"));

    // taken back once: nothing is left to take back
    EXPECT_FALSE(s->removeKeyCertificate(made));
    EXPECT_FALSE(s->removeKeyCertificate(QString()));
    EXPECT_EQ(namesOnDisk(), std::vector<std::string>{"Kept"});
}

TEST_F(CertificateServiceTest, TheAutoMountDialogListsAndDeletesCertificatesWithTheirFiles) {
    auto s = makeService(library.get());
    EXPECT_TRUE(s->autoMountCertificates().empty()) << "the index is not read yet";
    ASSERT_EQ(s->LoadIndex(), ListLoad::Missing);
    const QString a = createThrough(*s, "a", "Alpha");
    const QString b = createThrough(*s, "b", "Beta");
    const auto listed = s->autoMountCertificates();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].name, QStringLiteral("Alpha"));
    EXPECT_EQ(listed[0].fileName, a);
    EXPECT_EQ(listed[1].name, QStringLiteral("Beta"));
    EXPECT_EQ(listed[1].fileName, b);
    EXPECT_FALSE(s->keyFileKnown(a));

    EXPECT_FALSE(s->deleteCertificateWithFile(QStringLiteral("0000.swc")));
    EXPECT_EQ(s->autoMountCertificates().size(), 2u);
    const int before = changes;
    EXPECT_TRUE(s->deleteCertificateWithFile(a));
    EXPECT_GT(changes, before) << "the key tab is told";
    EXPECT_FALSE(fs::exists(data() / a.toStdString()));
    ASSERT_EQ(s->autoMountCertificates().size(), 1u);
    EXPECT_EQ(s->autoMountCertificates()[0].fileName, b);
    EXPECT_EQ(namesOnDisk(), std::vector<std::string>{"Beta"});
}

TEST_F(CertificateServiceTest, WithoutTheDiskLibraryNothingIsMadeOrWritten) {
    auto s = makeService(nullptr);
    EXPECT_EQ(s->LoadIndex(), ListLoad::NotTried);
    EXPECT_EQ(s->openStore(), nullptr);
    EXPECT_EQ(s->store(), nullptr);
    const Bytes key = imageKey(1);
    EXPECT_FALSE(s->CreateKeyCertificate(q(stick() / "x.swk"), q(dir / "x.img"), QStringLiteral("X"), key,
                                         std::nullopt, 0, copyInput(q(dir / "x.swc"), "copy")));
    EXPECT_FALSE(s->CheckKeyTrailer(q(stick() / "x.swk")));
    EXPECT_TRUE(s->lastCertificateFileName().isEmpty());
    s->SaveIndex();
    s->ClearIndex();
    EXPECT_FALSE(fs::exists(data() / "Index.lst"));
    EXPECT_FALSE(fs::exists(dir / "x.swc"));
    EXPECT_FALSE(fs::exists(stick() / "x.swk"));
    EXPECT_TRUE(mounts.empty());
}
