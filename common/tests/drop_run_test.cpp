// The drop-target run: one run over a mixed drop, the password asked once, the safety
// rules for wrong passwords, older files and wipes, and the summary.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>

#include "common/crc.h"
#include "common/crypt_file.h"
#include "common/drop_run.h"
#include "core/file_io.h"
#include "oracle_cipher.h"
#include "small_file_system.h"
#include "other_user.h"
#include "stop_points.h"
#include "temp_dir.h"
#include "test_ciphers.h"
#include "test_files.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

std::string texts(int id) {
    switch (id) {
        case 171: return "wrong password";
        case 233: return "%d of %d encrypted";
        case 234: return "%d of %d decrypted";
        case 238: return "Kopie";
        case 243: return "%d not encrypted";
        case 244: return "one not encrypted";
        case 245: return "%d not decrypted";
        case 246: return "one not decrypted";
        case 284: return "Could not encrypt %s";
        case 285: return "Could not decrypt %s";
        case 286: return "source gone";
        case 287: return "source still there";
        case 2902: return "Encrypted, not wiped: %s";
        case 2903: return "Decrypted, not wiped: %s";
        case 2915: return "not a regular file";
        case 2916: return "other names";
        case 3502: return "%d not wiped";
        case 3503: return "one not wiped";
        case 3505: return "Failures:";
        case 3506: return "and %d more";
        case 3508: return "Folder not read: %s";
        case 3509: return "%d folders not read";
        case 3510: return "one folder not read";
        case 3519: return "system error %d";
        case 3521: return "no such file";
        case 3525: return "no permission";
        case 3530: return "not a folder";
        case 3537: return "no space left";
        case 3902: return "source changed meanwhile";
        default: return "text " + std::to_string(id);
    }
}

const std::string kProfilePassword = "profile pw";
const std::string kOtherPassword = "main program pw";

struct Recorder : common::DropRunObserver {
    std::vector<std::optional<std::string>> answers;  // for AskPassword, in order
    int asked = 0;
    std::vector<std::string> events;
    std::vector<int64_t> units;
    std::optional<core::SecureString> AskPassword() override {
        ++asked;
        if (answers.empty() || !answers.front()) return std::nullopt;
        const std::string a = *answers.front();
        return core::SecureString(a.begin(), a.end());
    }
    void ShowEncrypting(const common::CryptEntry& e) override { events.push_back("enc " + e.name); }
    void ShowDecrypting(const common::CryptEntry& e) override { events.push_back("dec " + e.name); }
    std::function<void()> onProgress;
    void ShowProgress(int64_t u) override {
        units.push_back(u);
        if (onProgress) onProgress();
    }
    void ItemDone(bool enc, bool failed, int64_t u, const std::string& status) override {
        events.push_back(std::string(enc ? "done enc " : "done dec ") + (failed ? "failed" : "[" + status + "]"));
        units.push_back(u);
    }
};

class DropRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        marker = testciphers::ours();
        marker->initKey(testciphers::testInternalKey());
        trailer = common::TrailerTemplate::build(*marker);
    }
    fs::path p(const std::string& rel) const { return dir / rel; }

    // An encrypted file as the main program's run makes it (its own per-file step).
    void makeEncrypted(const std::string& rel, const Bytes& plain, const std::string& pw) {
        testfiles::write(p("tmp-plain"), plain);
        fs::create_directories(p(rel).parent_path());
        auto c = testciphers::ours();
        c->initKey(pw);
        common::CodingSetup s{*c, trailer, common::PasswordCrc(pw), {}};
        ASSERT_FALSE(common::EncryptOneFile(s, p("tmp-plain").string(), p(rel).string(), false).failed);
        fs::remove(p("tmp-plain"));
    }
    // An older-format file: the old marker and no password check.
    void makeOldFormat(const std::string& rel, const Bytes& plain, const std::string& pw) {
        Bytes f = oracle::encrypt(pw, plain);
        std::string marker16(common::FileMarkerOld);
        marker16.push_back('\0');
        Bytes enc = oracle::encrypt(testciphers::testInternalKey(), Bytes(marker16.begin(), marker16.end()));
        f.insert(f.end(), enc.begin(), enc.end());
        f.resize(f.size() + 16, 0x11);
        testfiles::write(p(rel), f);
    }
    // The file decrypts (Crypto++) to plain and carries a current trailer for pw.
    void expectEncrypted(const std::string& rel, const Bytes& plain, const std::string& pw) {
        SCOPED_TRACE(rel);
        const auto f = testfiles::read(p(rel));
        ASSERT_EQ(f.size(), plain.size() + 32);
        EXPECT_EQ(oracle::decrypt(pw, Bytes(f.begin(), f.end() - 32)), plain);
        const auto c = common::ClassifyFile(*marker, p(rel).string());
        EXPECT_EQ(c.marker, common::MarkerKind::Current);
        EXPECT_TRUE(c.passwordMatches(common::PasswordCrc(pw)));
    }

    common::DropRunReport run(const std::vector<std::string>& args, common::DropOptions o, Recorder& rec) {
        common::DropRun r(*marker, trailer, testciphers::ours(), testciphers::ours(), kProfilePassword, o, texts);
        std::vector<std::string> full;
        for (const auto& a : args) full.push_back(p(a).string());
        return r.run(common::BuildDropList(full), &rec);
    }

    testing_support::TempDir dir;
    std::unique_ptr<common::CryptCipher> marker;
    common::TrailerTemplate trailer;
};

TEST_F(DropRunTest, WorkListKeepsTheDroppedFolderName) {
    testfiles::write(p("a.txt"), std::string("a"));
    testfiles::write(p("b.txt"), std::string("b"));
    testfiles::write(p("Drop Dir/one.txt"), std::string("1"));
    testfiles::write(p("Drop Dir/Sub/two.txt"), std::string("2"));
    fs::create_directory_symlink(p("Drop Dir/Sub"), p("Drop Dir/link"));
    const auto items = common::BuildDropList(
        {p("a.txt").string(), p("Drop Dir").string() + "/", p("b.txt").string(), p("missing.txt").string()});
    std::vector<std::string> got;
    for (const auto& i : items) got.push_back(i.relativePath + "|" + i.name + "|" + i.fullPath);
    std::sort(got.begin() + 1, got.begin() + 3);  // the folder's own order
    EXPECT_EQ(got, (std::vector<std::string>{
                       "|a.txt|" + p("a.txt").string(),
                       "Drop Dir/Sub/two.txt|two.txt|" + p("Drop Dir/Sub/two.txt").string(),
                       "Drop Dir/one.txt|one.txt|" + p("Drop Dir/one.txt").string(),
                       "|b.txt|" + p("b.txt").string(),
                       "|missing.txt|" + p("missing.txt").string(),
                   }));
}

TEST_F(DropRunTest, MixedDropEncryptsAndDecryptsAskingOnce) {
    const Bytes a = testfiles::pattern(5000, 1), b = testfiles::pattern(70000, 2);
    const Bytes x = testfiles::pattern(1234, 3), y = testfiles::pattern(9, 4), small = testfiles::pattern(20, 5);
    testfiles::write(p("a.txt"), a);
    makeEncrypted("x_doc.sxx", x, kOtherPassword);
    testfiles::write(p("Folder/b.bin"), b);
    makeEncrypted("Folder/Inner/y_txt.sxx", y, kOtherPassword);
    testfiles::write(p("short.sxx"), small);  // too short to be encrypted: it is encrypted

    Recorder rec;
    rec.answers = {kOtherPassword};
    common::DropOptions o;
    o.mark = true;
    const auto r = run({"a.txt", "x_doc.sxx", "Folder", "short.sxx"}, o, rec);
    EXPECT_EQ(rec.asked, 1);
    EXPECT_EQ(r.encrypted, 3);
    EXPECT_EQ(r.decrypted, 2);
    EXPECT_EQ(r.encryptFailures + r.decryptFailures, 0);
    EXPECT_TRUE(r.log.empty());
    EXPECT_TRUE(r.remaining.empty());

    // Copies beside the sources (no wipe) with the copy word: marked encrypted files,
    // decrypted names.
    expectEncrypted("a Kopie_txt.sxx", a, kProfilePassword);
    expectEncrypted("Folder/b Kopie_bin.sxx", b, kProfilePassword);
    expectEncrypted("short Kopie_sxx.sxx", small, kProfilePassword);
    EXPECT_EQ(testfiles::read(p("x Kopie.doc")), x);
    EXPECT_EQ(testfiles::read(p("Folder/Inner/y Kopie.txt")), y);
    EXPECT_EQ(testfiles::read(p("a.txt")), a);  // sources stay
    // The bar: 100 units per item, ending at 500.
    ASSERT_FALSE(rec.units.empty());
    EXPECT_EQ(rec.units.back(), 500);
    EXPECT_TRUE(std::is_sorted(rec.units.begin(), rec.units.end()));
}

TEST_F(DropRunTest, WrongPasswordLeavesTheFileAndLogsIt) {
    const Bytes x = testfiles::pattern(3000, 7);
    makeEncrypted("x_doc.sxx", x, kOtherPassword);
    const Bytes before = testfiles::read(p("x_doc.sxx"));
    testfiles::write(p("plain.txt"), std::string("plain"));
    Recorder rec;
    rec.answers = {"not the password"};
    common::DropOptions o;
    o.wipe = true;
    const auto r = run({"x_doc.sxx", "plain.txt"}, o, rec);
    EXPECT_EQ(testfiles::read(p("x_doc.sxx")), before);
    EXPECT_FALSE(fs::exists(p("x.doc")));
    EXPECT_EQ(r.decryptFailures, 1);
    EXPECT_EQ(r.encrypted, 1);
    ASSERT_EQ(r.log.size(), 2u);
    EXPECT_EQ(r.log[0], "Could not decrypt " + p("x_doc.sxx").string());
    EXPECT_EQ(r.log[1], "wrong password");
    ASSERT_EQ(r.remaining.size(), 1u);
    EXPECT_EQ(r.remaining[0].fullPath, p("x_doc.sxx").string());
    EXPECT_EQ(common::DropSummary(texts, r.encryptFailures, r.decryptFailures), "one not decrypted");
}

TEST_F(DropRunTest, InPlaceWithWipeAndMark) {
    const Bytes a = testfiles::pattern(4096, 8), x = testfiles::pattern(777, 9);
    testfiles::write(p("a.doc"), a);
    makeEncrypted("x_doc.sxx", x, kOtherPassword);
    Recorder rec;
    rec.answers = {kOtherPassword};
    common::DropOptions o;
    o.wipe = o.mark = true;
    const auto r = run({"a.doc", "x_doc.sxx"}, o, rec);
    EXPECT_EQ(r.encrypted + r.decrypted, 2);
    EXPECT_EQ(testfiles::listTree(dir.path()), (std::vector<std::string>{"a_doc.sxx", "x.doc"}));
    expectEncrypted("a_doc.sxx", a, kProfilePassword);
    EXPECT_EQ(testfiles::read(p("x.doc")), x);
}

TEST_F(DropRunTest, TargetFoldersAreMadeItemByItem) {
    testfiles::write(p("src/Dir/Sub/f.txt"), std::string("f"));
    makeEncrypted("src/e_txt.sxx", {1, 2, 3}, kOtherPassword);
    Recorder rec;
    rec.answers = {kOtherPassword};
    common::DropOptions o;
    o.cryptFolder = p("out/enc").string();
    o.decryptFolder = p("out/dec/").string();
    o.wipe = true;
    const auto r = run({"src/Dir", "src/e_txt.sxx"}, o, rec);
    EXPECT_EQ(r.encrypted + r.decrypted, 2);
    EXPECT_TRUE(fs::exists(p("out/enc/Dir/Sub/f.txt")));
    EXPECT_EQ(testfiles::read(p("out/dec/e.txt")), (Bytes{1, 2, 3}));
    // Wiped sources; the emptied dropped folders are removed.
    EXPECT_EQ(testfiles::listTree(p("src")), std::vector<std::string>{});
}

// What killed runs left is wiped and removed by the next run: in the profile's target
// folders, and in the folders of the items it takes and of their targets. A temporary of a
// process that still runs stays.
TEST_F(DropRunTest, TemporariesOfKilledRunsGoWithTheNextRun) {
    const Bytes a = testfiles::pattern(200000, 30), b = testfiles::pattern(150000, 31);
    common::DropOptions profile;
    profile.wipe = true;
    profile.decryptFolder = p("plain").string();
    profile.cryptFolder = p("sealed").string();
    fs::create_directories(p("sealed"));
    // An in-place encryption in "drop" killed once its new file had the name (the plain
    // contents kept under a hidden one), a decryption into "plain" killed before its new
    // file got its name (the plaintext in a hidden temporary).
    testfiles::write(p("drop/a.txt"), a);
    common::DropOptions inPlace;
    inPlace.wipe = inPlace.mark = true;
    ASSERT_EQ(runStoppedAt(common::kStopPlainKept, [&] {
                  Recorder rec;
                  run({"drop/a.txt"}, inPlace, rec);
              }),
              0);
    makeEncrypted("b_txt.sxx", b, kOtherPassword);
    ASSERT_EQ(runStoppedAt("new-file-complete", [&] {
                  Recorder rec;
                  rec.answers = {kOtherPassword};
                  run({"b_txt.sxx"}, profile, rec);
              }),
              0);
    std::vector<fs::path> left;
    for (const char* folder : {"drop", "plain"})
        for (const auto& e : fs::directory_iterator(p(folder)))
            if (core::isTempName(e.path().filename().string(), common::kTempPrefix, common::kTempSuffix))
                left.push_back(e.path());
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(testfiles::read(left[0]), left[0].parent_path() == p("drop") ? a : b);
    EXPECT_EQ(testfiles::read(left[1]), left[1].parent_path() == p("drop") ? a : b);
    // Held open, to see what the next run does to their contents.
    std::vector<core::UniqueFd> held;
    for (const auto& l : left) held.push_back(core::openFd(l, O_RDONLY));
    const fs::path live = core::uniqueTempName(p("sealed"), common::kTempPrefix, common::kTempSuffix);
    testfiles::write(live, std::string("a run of this process"));

    // The next drop: a file in "drop", encrypted into "sealed".
    testfiles::write(p("drop/c.txt"), std::string("c"));
    Recorder rec;
    const auto r = run({"drop/c.txt"}, profile, rec);
    EXPECT_EQ(r.encrypted, 1);
    for (const auto& l : left) EXPECT_FALSE(fs::exists(l)) << l;
    for (size_t i = 0; i < held.size(); ++i) {
        const Bytes& was = left[i].parent_path() == p("drop") ? a : b;
        Bytes now(was.size());
        ASSERT_EQ(core::preadFull(held[i].get(), now.data(), now.size(), 0), static_cast<ssize_t>(now.size()));
        size_t same = 0;
        for (size_t k = 0; k < was.size(); ++k) same += now[k] == was[k];
        EXPECT_LT(same, was.size() / 50) << left[i];
    }
    EXPECT_EQ(testfiles::listTree(p("sealed")), (std::vector<std::string>{live.filename().string(), "c.txt"}));
    EXPECT_EQ(testfiles::listTree(p("drop")), std::vector<std::string>{"a_txt.sxx"});
}

TEST_F(DropRunTest, CancelledPasswordSkipsEncryptedFilesAndStopsWiping) {
    makeEncrypted("x_doc.sxx", {9, 9, 9}, kOtherPassword);
    makeEncrypted("z_doc.sxx", {8, 8}, kOtherPassword);
    testfiles::write(p("later.txt"), std::string("later"));
    const Bytes x = testfiles::read(p("x_doc.sxx")), z = testfiles::read(p("z_doc.sxx"));
    Recorder rec;
    rec.answers = {std::nullopt};
    common::DropOptions o;
    o.wipe = true;
    const auto r = run({"x_doc.sxx", "later.txt", "z_doc.sxx"}, o, rec);
    EXPECT_EQ(rec.asked, 1);
    EXPECT_EQ(r.skipped, 2);
    EXPECT_EQ(r.decrypted, 0);
    EXPECT_EQ(r.encrypted, 1);
    EXPECT_TRUE(r.log.empty()) << "skipped files are not logged";
    EXPECT_EQ(testfiles::read(p("x_doc.sxx")), x);
    EXPECT_EQ(testfiles::read(p("z_doc.sxx")), z);
    EXPECT_TRUE(fs::exists(p("later.txt"))) << "no wipe after the cancel";
    expectEncrypted("later Kopie.txt", {'l', 'a', 't', 'e', 'r'}, kProfilePassword);
}

TEST_F(DropRunTest, OlderFilesAreNeverDecryptedInPlaceNorWiped) {
    const Bytes x = testfiles::pattern(100, 10);
    makeOldFormat("old_txt.sxx", x, kOtherPassword);
    const Bytes before = testfiles::read(p("old_txt.sxx"));
    Recorder rec;
    rec.answers = {"any password"};  // older files cannot check it
    common::DropOptions o;
    o.wipe = true;
    const auto r = run({"old_txt.sxx"}, o, rec);
    EXPECT_EQ(r.decrypted, 1);
    EXPECT_EQ(testfiles::read(p("old_txt.sxx")), before);
    EXPECT_TRUE(fs::exists(p("old Kopie.txt")));
}

TEST_F(DropRunTest, ASourceThatCannotBeWipedIsDoneAndLoggedWithTheReason) {
    // A dropped link: its file is encrypted (or decrypted) into the target folder, but the
    // link itself is never wiped. The item is done, and the log says so and why.
    struct Case {
        const char* name;
        bool encrypting;
    };
    for (const Case c : {Case{"encrypting", true}, Case{"decrypting", false}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir.path());
        fs::create_directories(dir.path());
        const Bytes plain = testfiles::pattern(5000, 3);
        if (c.encrypting) testfiles::write(p("real.txt"), plain);
        else makeEncrypted("real.txt", plain, kOtherPassword);
        const Bytes before = testfiles::read(p("real.txt"));
        fs::create_symlink(p("real.txt"), p("link.txt"));
        Recorder rec;
        rec.answers = {kOtherPassword};
        common::DropOptions o;
        o.wipe = true;
        o.cryptFolder = p("out").string();
        o.decryptFolder = p("out").string();
        const auto r = run({"link.txt"}, o, rec);
        EXPECT_EQ(r.encryptFailures + r.decryptFailures, 0);
        EXPECT_EQ(c.encrypting ? r.encrypted : r.decrypted, 1);
        EXPECT_EQ(r.notWiped, 1);
        EXPECT_TRUE(r.remaining.empty());
        EXPECT_EQ(rec.events.back(), c.encrypting ? "done enc [1 of 1 encrypted]" : "done dec [1 of 1 decrypted]");
        EXPECT_EQ(r.log, (std::vector<std::string>{
                             (c.encrypting ? "Encrypted, not wiped: " : "Decrypted, not wiped: ") + p("link.txt").string(),
                             p("link.txt").string() + " (not a regular file)"}));
        // The result is complete; the source and its link are as they were.
        if (c.encrypting) expectEncrypted("out/link.txt", plain, kProfilePassword);
        else EXPECT_EQ(testfiles::read(p("out/link.txt")), plain);
        EXPECT_EQ(testfiles::read(p("real.txt")), before);
        EXPECT_TRUE(fs::is_symlink(p("link.txt")));
        EXPECT_EQ(common::DropSummary(texts, r.encryptFailures, r.decryptFailures, r.notWiped), "one not wiped");
    }
}

TEST_F(DropRunTest, ADroppedFileWithOtherNamesIsNeverOverwritten) {
    const Bytes a = testfiles::pattern(70000, 12);
    testfiles::write(p("a.txt"), a);
    fs::create_hard_link(p("a.txt"), p("a-too.txt"));
    Recorder rec;
    common::DropOptions o;
    o.wipe = true;
    o.cryptFolder = p("out").string();
    const auto r = run({"a.txt"}, o, rec);
    // Encrypted; the source is left as it is, and the log says why.
    EXPECT_EQ(r.encrypted, 1);
    EXPECT_EQ(r.encryptFailures, 0);
    EXPECT_EQ(r.notWiped, 1);
    EXPECT_EQ(r.log, (std::vector<std::string>{"Encrypted, not wiped: " + p("a.txt").string(),
                                               p("a.txt").string() + " (other names)"}));
    EXPECT_EQ(testfiles::read(p("a.txt")), a);
    EXPECT_EQ(testfiles::read(p("a-too.txt")), a);
    expectEncrypted("out/a.txt", a, kProfilePassword);
}

TEST_F(DropRunTest, MissingArgumentFailsAsPlainItem) {
    Recorder rec;
    const auto r = run({"gone.txt"}, {}, rec);
    EXPECT_EQ(r.encryptFailures, 1);
    ASSERT_EQ(r.log.size(), 2u);
    EXPECT_EQ(r.log[0], "Could not encrypt " + p("gone.txt").string());
    EXPECT_EQ(r.log[1], "source gone (no such file)") << "and why";
}

// A failed item's second log line gives the system's reason in the run's language.
TEST_F(DropRunTest, AFailedItemsLogSaysWhy) {
    // The target's folder for the dropped folder cannot be made: a file has its name.
    testfiles::write(p("Drop/a.txt"), std::string("a"));
    testfiles::write(p("out/Drop"), std::string("in the way"));
    Recorder rec;
    common::DropOptions o;
    o.cryptFolder = p("out").string();
    const auto r = run({"Drop"}, o, rec);
    EXPECT_EQ(r.encryptFailures, 1);
    EXPECT_EQ(r.log, (std::vector<std::string>{"Could not encrypt " + p("Drop/a.txt").string(),
                                                "source still there (not a folder)"}));
    EXPECT_EQ(testfiles::read(p("Drop/a.txt")), Bytes{'a'});
}

// A target folder on a disk that fills up while a dropped file is coded into it: the item
// fails in either direction, its source is as it was, nothing of the new file stays there,
// and the log gives the system's reason in the run's language.
TEST_F(DropRunTest, AFullDiskIsLoggedWithTheSystemsReason) {
    testing_support::SmallFileSystem small(p("small"), "256k");
    if (!small.ok()) GTEST_SKIP() << small.kSkipReason;
    const Bytes a = testfiles::pattern(600000, 51);
    testfiles::write(p("a.txt"), a);
    makeEncrypted("b_txt.sxx", a, kProfilePassword);
    const Bytes b = testfiles::read(p("b_txt.sxx"));
    Recorder rec;
    rec.answers = {kProfilePassword};
    common::DropOptions o;
    o.cryptFolder = small.path().string();
    o.decryptFolder = small.path().string();
    const auto r = run({"a.txt", "b_txt.sxx"}, o, rec);
    EXPECT_EQ(r.encryptFailures, 1);
    EXPECT_EQ(r.decryptFailures, 1);
    EXPECT_EQ(r.log, (std::vector<std::string>{"Could not encrypt " + p("a.txt").string(), "source still there (no space left)",
                                                "Could not decrypt " + p("b_txt.sxx").string(),
                                                "source still there (no space left)"}));
    EXPECT_EQ(testfiles::read(p("a.txt")), a);
    EXPECT_EQ(testfiles::read(p("b_txt.sxx")), b);
    EXPECT_EQ(testfiles::listTree(small.path()), std::vector<std::string>{});
}

// Another program appends to a dropped file while it is coded: the item fails, nothing is
// left beside it, the file keeps what that program wrote, and the log says it was changed.
TEST_F(DropRunTest, ASourceChangedWhileItIsCodedIsLoggedSo) {
    const Bytes a = testfiles::pattern(600000, 52);
    const std::string added = "written by another program meanwhile";
    for (const bool encrypting : {true, false}) {
        SCOPED_TRACE(encrypting ? "encrypt" : "decrypt");
        const std::string name = encrypting ? "a.txt" : "a_txt.sxx";
        if (encrypting) testfiles::write(p(name), a);
        else makeEncrypted(name, a, kProfilePassword);
        Bytes expected = testfiles::read(p(name));
        Recorder rec;
        rec.answers = {kProfilePassword};
        bool appended = false;
        rec.onProgress = [&] {
            if (appended) return;
            appended = true;
            std::ofstream(p(name), std::ios::binary | std::ios::app) << added;
        };
        const auto r = run({name}, {}, rec);
        ASSERT_TRUE(appended) << "the run showed no progress";
        expected.insert(expected.end(), added.begin(), added.end());
        EXPECT_EQ(r.log, (std::vector<std::string>{(encrypting ? "Could not encrypt " : "Could not decrypt ") + p(name).string(),
                                                    "source changed meanwhile"}));
        EXPECT_EQ(testfiles::read(p(name)), expected);
        EXPECT_EQ(testfiles::listTree(dir.path()), std::vector<std::string>{name});
        fs::remove(p(name));
    }
}

// What a dropped folder held that could not be read is counted and logged, before the
// items, two lines each: the folder, and the system's reason.
TEST_F(DropRunTest, UnlistedFoldersAreCountedAndLogged) {
    testfiles::write(p("a.txt"), std::string("a"));
    Recorder rec;
    common::DropRun r(*marker, trailer, testciphers::ours(), testciphers::ours(), kProfilePassword, {}, texts);
    r.setUnlisted({{"/x/Closed", EACCES}, {"/x/Odd", 4242}});
    const auto rep = r.run(common::BuildDropList({p("a.txt").string()}), &rec);
    EXPECT_EQ(rep.encrypted, 1);
    EXPECT_EQ(rep.encryptFailures, 0);
    EXPECT_EQ(rep.unlisted, 2);
    EXPECT_EQ(rep.log, (std::vector<std::string>{"Folder not read: /x/Closed", "no permission",
                                                  "Folder not read: /x/Odd", "system error 4242"}));
    EXPECT_EQ(common::DropSummary(texts, rep.encryptFailures, rep.decryptFailures, rep.notWiped, rep.unlisted),
              "2 folders not read");
}

// A folder below a dropped one that its user may not read is not left out without a
// word: the walk names it with the reason. (As root, whom modes do not stop, the walk runs
// in a child that has become "nobody".)
TEST_F(DropRunTest, TheWalkNamesAFolderItMayNotRead) {
    const auto user = testing_support::OtherUser::find();
    ASSERT_TRUE(user) << "no user whom file modes stop";
    testfiles::write(p("Drop/a.txt"), std::string("a"));
    testfiles::write(p("Drop/Closed/secret.txt"), std::string("s"));
    testfiles::write(p("Drop/Open/b.txt"), std::string("b"));
    user->own(dir.path());
    ASSERT_EQ(::chmod(p("Drop/Closed").c_str(), 0), 0);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(out[0]);
        std::string said = user->become() ? "" : "could not become the other user\n";
        std::vector<common::UnlistedItem> unlisted;
        for (const auto& item : common::BuildDropList({p("Drop").string()}, &unlisted)) said += "item " + item.relativePath + "\n";
        for (const auto& u : unlisted) said += "unlisted " + u.path + " " + std::to_string(u.error) + "\n";
        (void)!::write(out[1], said.data(), said.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string said;
    char buf[512];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) said.append(buf, size_t(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::chmod(p("Drop/Closed").c_str(), 0700);
    std::vector<std::string> lines;
    std::istringstream in(said);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"item Drop/Open/b.txt", "item Drop/a.txt",
                                               "unlisted " + p("Drop/Closed").string() + " " + std::to_string(EACCES)}));
}

TEST_F(DropRunTest, CancelStopsBeforeTheNextItem) {
    testfiles::write(p("1.txt"), std::string("1"));
    testfiles::write(p("2.txt"), std::string("2"));
    common::DropRun r(*marker, trailer, testciphers::ours(), testciphers::ours(), kProfilePassword, {}, texts);
    struct CancelAfterFirst : Recorder {
        common::DropRun* run = nullptr;
        void ItemDone(bool e, bool f, int64_t u, const std::string& s) override {
            Recorder::ItemDone(e, f, u, s);
            run->cancel();
        }
    } rec;
    rec.run = &r;
    const auto rep = r.run(common::BuildDropList({p("1.txt").string(), p("2.txt").string()}), &rec);
    EXPECT_TRUE(rep.cancelled);
    EXPECT_EQ(rep.encrypted, 1);
    ASSERT_EQ(rep.remaining.size(), 1u);
    EXPECT_FALSE(fs::exists(p("2 Kopie.txt")));
}

TEST(DropSummary, Table) {
    EXPECT_EQ(common::DropSummary(texts, 0, 0), "");
    EXPECT_EQ(common::DropSummary(texts, 1, 0), "one not encrypted");
    EXPECT_EQ(common::DropSummary(texts, 3, 0), "3 not encrypted");
    EXPECT_EQ(common::DropSummary(texts, 0, 1), "one not decrypted");
    EXPECT_EQ(common::DropSummary(texts, 1, 2), "one not encrypted\r\n2 not decrypted");
    EXPECT_EQ(common::DropSummary(texts, 2, 1), "2 not encrypted\r\none not decrypted");
    EXPECT_EQ(common::DropSummary(texts, 0, 0, 1), "one not wiped");
    EXPECT_EQ(common::DropSummary(texts, 1, 0, 2), "one not encrypted\r\n2 not wiped");
    EXPECT_EQ(common::DropSummary(texts, 0, 2, 1), "2 not decrypted\r\none not wiped");
    EXPECT_EQ(common::DropSummary(texts, 1, 1, 1), "one not encrypted\r\none not decrypted\r\none not wiped");
    EXPECT_EQ(common::DropSummary(texts, 0, 0, 0, 1), "one folder not read");
    EXPECT_EQ(common::DropSummary(texts, 1, 0, 1, 3), "one not encrypted\r\none not wiped\r\n3 folders not read");
}

TEST(DropLogExcerpt, ShowsTheFirstPairsAndCountsTheRest) {
    const std::vector<std::string> log = {"A", "a", "B", "b", "C", "c"};
    EXPECT_EQ(common::DropLogExcerpt(texts, log, 2), "Failures:\nA\n    a\nB\n    b\nand 1 more");
    EXPECT_EQ(common::DropLogExcerpt(texts, log, 3), "Failures:\nA\n    a\nB\n    b\nC\n    c");
    EXPECT_EQ(common::DropLogExcerpt(texts, {}, 3), "Failures:");
}

}  // namespace
