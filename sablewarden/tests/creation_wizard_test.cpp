// The creation wizard walked without windows: the pages each choice and answer needs, the
// Forward rules, going back and changing an answer, and the request the answers make,
// which drives the create road to the same library calls as the creation page.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "app/creation_wizard.h"
#include "create_test_support.h"
#include "fake_disk_library.h"
#include "temp_dir.h"

using namespace sablewarden::app;
using create_test::RecordingHost;
using P = WizardPage;

namespace {

// Only RecordingHost is brought in from create_test, so this file keeps its own copy of the
// path-to-QString helper.
QString q(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

// Pages are compared by name so a failing check prints readable page lists.
std::vector<std::string> names(const std::vector<WizardPage>& pages) {
    std::vector<std::string> out;
    for (P p : pages) out.push_back(wizardPageName(p));
    return out;
}

class Wizard : public ::testing::Test {
protected:
    // Answers every page the walk reaches with valid input and walks to the summary.
    void walkToSummary(int limit = 20) {
        // The limit stops a walk that never reaches the summary; a fatal failure here only returns
        // from this helper, so callers keep running after it.
        for (int i = 0; i < limit && !w.onSummary(); ++i) {
            answer(w.current());
            ASSERT_TRUE(w.forward()) << wizardPageName(w.current()) << " refusal " << w.refusal();
        }
        ASSERT_TRUE(w.onSummary());
    }
    // Only pages that need input get answers; every other page goes forward with its defaults.
    void answer(P page) {
        WizardAnswers& a = w.answers();
        switch (page) {
            // The disc comes from drive entry 0 at /dev/sr0 and is given the letter R.
            case P::CdImage: a.sourceDrive = 0; a.sourceDevice = "/dev/sr0"; a.sourceLetter = 'R'; break;
            case P::Destination: a.imageDest = q(dir.path() / "new.img"); break;
            // The password and its confirmation must match for forward to succeed.
            case P::PasswordEntry: a.password2 = a.confirm2 = "wizard pw"; break;
            case P::CertName: a.certName = "new Certificate"; break;
            case P::KeyFile: a.keyFile = q(dir.path() / "new.swk"); break;
            case P::MainCert:
                a.certificateCopy = q(dir.path() / "copy.swc");
                a.password3 = a.confirm3 = "cert pw";
                break;
            default: break;
        }
    }
    testing_support::TempDir dir;
    CreationWizard w;
};

// Without a protection choice, the walk takes the password path, so pPasswordEntry appears and no
// key pages do.
TEST_F(Wizard, DriveImageWithPassword) {
    w.choose(WizardKind::Drive);
    walkToSummary();
    EXPECT_EQ(names(w.walked()), (std::vector<std::string>{"pWizard", "pDestination", "pVolumeSize", "pVolumeFormat",
                                                            "pEncryption", "pEncryptType", "pPasswordEntry",
                                                            "pDriveChar", "pCondense"}));
}

TEST_F(Wizard, DriveImageWithKeyFileWithAndWithoutExtraPassword) {
    for (bool extra : {true, false}) {
        // choose starts a new walk on each pass, so the answers below are set after it.
        w.choose(WizardKind::Drive);
        w.answers().protection = WizardProtection::KeyFile;
        w.answers().extraPassword = extra;
        walkToSummary();
        std::vector<std::string> expected{"pWizard", "pDestination", "pVolumeSize", "pVolumeFormat", "pEncryption",
                                          "pEncryptType", "pKeyFile", "pCertName"};
        // The extra password page comes after pCertName and before pMainCert.
        if (extra) expected.push_back("pPasswordEntry");
        expected.insert(expected.end(), {"pMainCert", "pDriveChar", "pCondense"});
        EXPECT_EQ(names(w.walked()), expected) << extra;
    }
}

TEST_F(Wizard, PortableImage) {
    w.choose(WizardKind::Portable);
    walkToSummary();
    // The portable walk skips pEncryption and goes straight to the encryption type.
    EXPECT_EQ(names(w.walked()), (std::vector<std::string>{"pWizard", "pDestination", "pVolumeSize", "pVolumeFormat",
                                                            "pEncryptType", "pCertName", "pMainCert", "pDriveChar",
                                                            "pCondense"}));
    const CreateRequest r = w.request();
    EXPECT_TRUE(r.portable);
    EXPECT_TRUE(r.keyProtection);
    EXPECT_EQ(r.encryptionIndex, 4);
    // A portable image is not mounted at start.
    EXPECT_FALSE(r.autoMountAtStart);
}

TEST_F(Wizard, IsoImageWithoutAndWithKeyFile) {
    w.choose(WizardKind::Iso);
    walkToSummary();
    // The ISO walk has no size or format pages, since the disc fixes both.
    EXPECT_EQ(names(w.walked()),
              (std::vector<std::string>{"pWizard", "pCDImage", "pDestination", "pEncryption", "pDriveChar", "pCondense"}));
    // Without pEncryptType in the walk, the request carries encryption index 0.
    EXPECT_EQ(w.request().encryptionIndex, 0);

    w.choose(WizardKind::Iso);
    w.answers().protection = WizardProtection::KeyFile;
    w.answers().extraPassword = true;
    walkToSummary();
    const auto walked = names(w.walked());
    EXPECT_EQ(walked, (std::vector<std::string>{"pWizard", "pCDImage", "pDestination", "pEncryption", "pEncryptType",
                                                "pKeyFile", "pCertName", "pPasswordEntry", "pMainCert", "pDriveChar",
                                                "pCondense"}));
    std::vector<std::string> sorted = walked;
    std::sort(sorted.begin(), sorted.end());
    // After sorting, adjacent_find reports any name that appears twice.
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());  // no page twice
}

TEST_F(Wizard, ChangingTheProtectionAfterGoingBackReplacesTheTail) {
    w.choose(WizardKind::Drive);
    walkToSummary();
    while (w.current() != P::Encryption) w.back();
    w.answers().protection = WizardProtection::KeyFile;
    for (int i = 0; i < 20 && !w.onSummary(); ++i) {
        answer(w.current());
        ASSERT_TRUE(w.forward());
    }
    // sequence gives the path as it now stands, so pPasswordEntry from the first walk has been
    // replaced by the key pages.
    EXPECT_EQ(names(w.sequence()), (std::vector<std::string>{"pWizard", "pDestination", "pVolumeSize", "pVolumeFormat",
                                                              "pEncryption", "pEncryptType", "pKeyFile", "pCertName",
                                                              "pMainCert", "pDriveChar", "pCondense"}));
}

TEST_F(Wizard, ForwardRulesOfTheSizeAndDestinationPages) {
    w.choose(WizardKind::Drive);
    // forwardEnabled is false while the destination is still empty.
    EXPECT_FALSE(w.forwardEnabled());  // no destination yet
    w.answers().imageDest = q(dir.path() / "missing" / "a.img");
    // A destination in a missing folder is refused.
    EXPECT_FALSE(w.forward());
    // an existing file is refused with text 165
    create_test::writeFile(dir.path() / "exists.img", {1, 2, 3});
    w.answers().imageDest = q(dir.path() / "exists.img");
    EXPECT_FALSE(w.forward());
    EXPECT_EQ(w.refusal(), 165);
    // refusedFile names the file that the refusal's words are about.
    EXPECT_EQ(w.refusedFile(), q(dir.path() / "exists.img")) << "the words name the file";
    w.answers().imageDest = q(dir.path() / "a.img");
    ASSERT_TRUE(w.forward());
    // A successful forward clears the refused file.
    EXPECT_EQ(w.refusedFile(), QString());
    ASSERT_EQ(w.current(), P::VolumeSize);
    struct Case {
        int64_t value;
        SizeUnit unit;
        bool enabled;
        int format;
    };
    // the smallest size is the smallest FAT volume the formatter makes: 50 KB, not 19 KB
    const Case cases[] = {{50, SizeUnit::KB, true, 1},          {49, SizeUnit::KB, false, 1},
                          {19, SizeUnit::KB, false, 1},
                          {2048, SizeUnit::GB, true, 3},        {2049, SizeUnit::GB, false, 3},
                          {2097152, SizeUnit::KB, true, 1},     {2097153, SizeUnit::KB, true, 2},
                          {33554432, SizeUnit::KB, true, 2},    {33554433, SizeUnit::KB, true, 3}};
    for (const auto& c : cases) {
        w.answers().sizeValue = c.value;
        w.answers().sizeUnit = c.unit;
        // sizeChanged recomputes the format item and the forward rule from the new size.
        w.sizeChanged();
        EXPECT_EQ(w.forwardEnabled(), c.enabled) << c.value;
        EXPECT_EQ(w.answers().formatItem, c.format) << c.value;
    }
}

TEST_F(Wizard, SummaryRowsFollowTheAnswers) {
    // These lists label the encryption and format indexes the summary looks up.
    const QStringList algorithms{"none", "Twofish", "AES 128", "AES 192", "AES 256"};
    const QStringList formats{"-", "FAT", "FAT32", "NTFS"};
    // t turns a text id into "t<id>", so each row shows which text it used.
    auto t = [](int i) { return QStringLiteral("t%1").arg(i); };
    auto labels = [](const std::vector<std::pair<int, QString>>& rows) {
        std::vector<int> out;
        for (const auto& r : rows) out.push_back(r.first);
        return out;
    };
    w.choose(WizardKind::Drive);
    w.answers().label = "VOL";
    walkToSummary();
    auto rows = w.summary(t, algorithms, formats);
    EXPECT_EQ(labels(rows), (std::vector<int>{3, 5, 6, 8, 9, 12, 13, 16, 21, 22, 23}));
    EXPECT_EQ(rows[0].second, "t2");
    // The walk never sets a size, so the row shows the 10MB default, and the format row shows
    // NTFS.
    EXPECT_EQ(rows[2].second, "10MB");
    EXPECT_EQ(rows[3].second, "NTFS");
    EXPECT_EQ(rows[6].second, "AES 256");
    EXPECT_EQ(rows[7].second, "t14");
    EXPECT_EQ(rows[8].second, "t10");  // any letter

    w.choose(WizardKind::Iso);
    w.answers().protection = WizardProtection::KeyFile;
    walkToSummary();
    rows = w.summary(t, algorithms, formats);
    // The ISO summary adds row 4 for the source disc's letter and drops the size and format rows.
    EXPECT_EQ(labels(rows), (std::vector<int>{3, 4, 5, 12, 13, 16, 17, 18, 19, 20, 21, 22}));
    EXPECT_EQ(rows[1].second, "R:");
    EXPECT_EQ(rows[5].second, "t15");

    w.choose(WizardKind::Portable);
    walkToSummary();
    EXPECT_EQ(labels(w.summary(t, algorithms, formats)), (std::vector<int>{3, 5, 6, 8, 12, 13, 18, 19, 20, 21, 22, 23}));
}

TEST_F(Wizard, StrengthGivesTheAesVariant) {
    // Strength item 2 gives algorithm id 3, item 3 gives 4, and item 4 gives 2.
    for (auto [item, algorithm] : {std::pair{2, 3}, std::pair{3, 4}, std::pair{4, 2}}) {
        w.choose(WizardKind::Drive);
        w.answers().strengthItem = item;
        walkToSummary();
        EXPECT_EQ(algorithmOfItem(w.request().encryptionIndex), algorithm);
    }
}

// A disk library that makes the files the calls name, so the road can finish.
class FileMakingLibrary : public sablewarden::testing::FakeDiskLibrary {
public:
    bool CreateCryptDrive(const QString& f, char& d, int64_t size, bool cd, bool ro, AlgorithmId a,
                          std::string_view pw) override {
        // The fake call runs first, so failNext and call recording still work; only after it
        // succeeds is a 1024-byte file written under the name.
        if (!FakeDiskLibrary::CreateCryptDrive(f, d, size, cd, ro, a, pw)) return false;
        create_test::writeFile(f.toStdString(), create_test::Bytes(1024));
        return true;
    }
};

// Calls with the temporary file names made alike (they carry random digits).
std::vector<std::string> normalized(const std::vector<sablewarden::testing::FakeDiskLibrary::Call>& calls) {
    std::vector<std::string> out;
    // The pattern matches a path component that starts with a dot and ends in .tmp, and each match
    // is replaced with "/<new>".
    static const QRegularExpression temp(QStringLiteral("/\\.[^/]*\\.tmp"));
    // Each call becomes its name followed by its arguments joined with '|'.
    for (const auto& c : calls) out.push_back(c.name + " " + c.args.join(u'|').replace(temp, "/<new>").toStdString());
    return out;
}

TEST_F(Wizard, EndsInTheSameCallsAsTheCreationPage) {
    w.choose(WizardKind::Drive);
    w.answers().protection = WizardProtection::KeyFile;
    w.answers().extraPassword = true;
    w.answers().strengthItem = 3;
    w.answers().driveLetterItem = 4;
    w.answers().startProgram = "Explorer";
    for (int i = 0; i < 20 && !w.onSummary(); ++i) {
        answer(w.current());
        // Format 0 is chosen with a label, and the label should be ignored just as it is on the
        // creation page.
        if (w.current() == P::VolumeFormat) {
            w.answers().formatItem = 0;
            w.answers().label = "ignored";
        }
        ASSERT_TRUE(w.forward());
    }
    ASSERT_TRUE(w.onSummary());

    // the creation page with the same input
    CreateRequest page;
    // The page request mirrors the wizard's answers: strength item 3 as encryption index 3, letter
    // item 4, the 10 MiB default size, and the same key file, certificate and extra password.
    page.imagePath = q(dir.path() / "new.img");
    page.encryptionIndex = 3;
    page.letterIndex = 4;
    page.size = 10 << 20;
    page.formatIndex = 0;
    page.label = "ignored";
    page.keyProtection = true;
    page.keyFile = q(dir.path() / "new.swk");
    page.certificateName = "new Certificate";
    page.extraPassword = Secret("wizard pw");
    page.startProgram = "Explorer";

    // Each run gets its own library and host, so the two call records can be compared.
    struct Run {
        FileMakingLibrary lib;
        RecordingHost host;
    };
    auto drive = [&](CreateRequest r, Run& run) {
        run.host.prompterImpl.queueMessage(MessageResult::Ok);
        run.host.prompterImpl.queueMessage(MessageResult::Ok);
        // No launcher is passed, which is enough here because format 0 runs no formatter.
        CreationRoad road(run.lib, run.host, nullptr);
        road.start(std::move(r));
        EXPECT_EQ(road.result(), CreationRoad::Result::Created);
        // The image is removed so the second run does not meet an existing file.
        std::filesystem::remove(dir.path() / "new.img");
    };
    Run fromWizard, fromPage;
    drive(w.request(), fromWizard);
    drive(std::move(page), fromPage);
    // Once the temporary names are normalised, both runs must make the same calls with the same
    // arguments.
    EXPECT_EQ(normalized(fromWizard.lib.calls()), normalized(fromPage.lib.calls()));
    EXPECT_EQ(fromWizard.lib.callNames(),
              (std::vector<std::string>{"GetRandomPswd", "CreateCryptDrive", "UnmountDrive", "AddEncryptionInfo"}));
    ASSERT_EQ(fromWizard.host.certificates.size(), 1u);
    EXPECT_TRUE(fromWizard.host.certificates[0].extra);
    ASSERT_EQ(fromWizard.host.entries.size(), 1u);
    ASSERT_EQ(fromPage.host.entries.size(), 1u);
    // The registered entries must agree in text and in flags.
    EXPECT_EQ(fromWizard.host.entries[0].text, fromPage.host.entries[0].text);
    EXPECT_EQ(fromWizard.host.entries[0].flags, fromPage.host.entries[0].flags);
}

}  // namespace
