/*
 * Exercises common::CryptRun end to end on real files in a temporary folder. Each test writes
 * sources, runs an encryption or decryption through the fixture's run() helper, and then checks
 * the folder tree, the file bytes, the report's counts and log lines, and the observer's events
 * and progress units. Encrypted output is judged by an independent oracle cipher and the trailer
 * classifier, not only by the run's own code. Kills, write failures and other processes are
 * simulated with stop points, resource limits, descriptor swaps and forked children, to check what
 * a run leaves behind for the next run's clean-up. The last two tests cover saving the run log,
 * from one process and from two at once.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>

#include "common/crc.h"
#include "common/crypt_file.h"
#include "common/crypt_run.h"
#include "common/file_wipe.h"
#include "core/file_io.h"
#include "oracle_cipher.h"
#include "small_file_system.h"
#include "stop_points.h"
#include "temp_dir.h"
#include "test_ciphers.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

// Texts as a language file would give them: each id shows in its text.
std::string texts(int id) {
    switch (id) {
        case 171: return "wrong password";
        case 233: return "encrypted %d of %d";
        case 234: return "decrypted %d of %d";
        case 235: return "%d files not encrypted";
        case 236: return "%d files not decrypted";
        case 244: return "one file not encrypted";
        case 246: return "one file not decrypted";
        case 238: return "Kopie";
        case 283: return "Open the log?";
        case 284: return "Could not encrypt %s";
        case 285: return "Could not decrypt %s";
        case 286: return "source gone";
        case 287: return "source still there";
        case 2904: return "%s is no encrypted file";
        case 2905: return "%s is too short";
        case 2906: return "%s is cut off";
        case 2900: return "plain contents of %s not overwritten";
        case 2901: return "removed unfinished %s";
        case 2902: return "encrypted, source not wiped: %s";
        case 2903: return "decrypted, source not wiped: %s";
        case 2914: return "not overwritten";
        case 2915: return "not a regular file";
        case 2916: return "has other names";
        case 3519: return "system error %d";
        case 3530: return "not a folder";
        case 3536: return "file too large";
        case 3537: return "no space left";
        case 3902: return "source changed meanwhile";
        default: return "text " + std::to_string(id);
    }
}

// Default password for run() and expectEncrypted(). The makeEncrypted callers pass it too, so the
// right-password cases match.
const std::string kPassword = "run password";

// Observer that turns each callback into a string in events and each unit count in units, so tests
// can assert order and totals. The two optional hooks let a test act at a chosen moment inside a
// run, such as cancelling it or appending to a source.
struct Recorder : common::CryptRunObserver {
    std::vector<std::string> events;
    std::vector<int64_t> units;
    std::function<void()> onEntryDone;
    std::function<void()> onProgress;
    void PrepareEntry(size_t i, const common::CryptEntry& e) override {
        events.push_back("prepare " + std::to_string(i) + " " + e.name);
    }
    void ShowProgress(int p, int64_t u) override {
        // Every progress call is also checked to keep its percentage within 0..100.
        EXPECT_GE(p, 0);
        EXPECT_LE(p, 100);
        units.push_back(u);
        if (onProgress) onProgress();
    }
    void EntryDone(int64_t u, bool failed) override {
        events.push_back(std::string("done ") + (failed ? "failed" : "ok"));
        units.push_back(u);
        if (onEntryDone) onEntryDone();
    }
    void WipeEnd(int64_t u) override {
        events.push_back("wiped");
        units.push_back(u);
    }
    void NextEntry(size_t, bool removed, int done, const std::string& status) override {
        // "next removed" carries the done count and a status text formatted from the run's texts,
        // for example "encrypted 1 of 1". "next kept" marks an entry that stays in the list.
        events.push_back(removed ? "next removed " + std::to_string(done) + " [" + status + "]" : "next kept");
    }
};

class RunTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The marker cipher keyed with the internal test key builds the trailer template. Every
        // run and classification in this fixture uses this same marker and template.
        marker = testciphers::ours();
        marker->initKey(testciphers::testInternalKey());
        trailer = common::TrailerTemplate::build(*marker);
    }

    std::string p(const std::string& rel) const { return (dir / rel).string(); }

    common::CryptEntry entry(const std::string& rel, const std::string& relativePath = "") const {
        // The size is read now with fs::file_size, so the file must already exist when an entry is
        // built. The relative path is only used for placement under a target folder.
        return {common::FileNamePart(rel), relativePath, p(rel), static_cast<int64_t>(fs::file_size(dir / rel))};
    }

    // Makes an encrypted file with our own per-file step (format checked in format_test).
    void makeEncrypted(const std::string& rel, const std::vector<uint8_t>& plain, const std::string& pw) {
        // The plain bytes go to a scratch file first because EncryptOneFile works from paths. The
        // scratch file is removed afterwards, so it never shows up in listTree.
        testfiles::write(dir / "tmp-plain", plain);
        auto c = testciphers::ours();
        c->initKey(pw);
        // The key comes from pw rather than kPassword, so tests can make files for other
        // passwords. The password CRC in the setup is what the trailer check later compares.
        common::CodingSetup s{*c, trailer, common::PasswordCrc(pw), {}};
        ASSERT_FALSE(common::EncryptOneFile(s, p("tmp-plain"), p(rel), false).failed);
        fs::remove(dir / "tmp-plain");
    }

    common::CryptRunReport run(std::vector<common::CryptEntry> entries, common::CryptRunOptions o,
                               const std::string& pw = kPassword, Recorder* rec = nullptr,
                               common::CryptRun** handle = nullptr) {
        // The CryptRun lives only for this call. handle lets an observer callback reach it (to
        // cancel it) while run() is still on the stack; the pointer dangles once this returns.
        common::CryptRun r(*marker, trailer, testciphers::ours(), pw, o, texts);
        if (handle) *handle = &r;
        return r.run(std::move(entries), rec);
    }

    // The file decrypts (Crypto++) to plain and carries a valid trailer for pw.
    void expectEncrypted(const std::string& rel, const std::vector<uint8_t>& plain,
                         const std::string& pw = kPassword) {
        SCOPED_TRACE(rel);
        const auto f = testfiles::read(dir / rel);
        // The trailer is 32 bytes and the body is exactly the plain size, so a 9000-byte plain
        // text gives a 9032-byte file.
        ASSERT_EQ(f.size(), plain.size() + 32);
        // Only the body goes to the oracle; the last 32 bytes are the trailer, which is checked
        // separately below.
        EXPECT_EQ(oracle::decrypt(pw, std::vector<uint8_t>(f.begin(), f.end() - 32)), plain);
        const auto c = common::ClassifyFile(*marker, p(rel));
        EXPECT_EQ(c.marker, common::MarkerKind::Current);
        EXPECT_TRUE(c.passwordMatches(common::PasswordCrc(pw)));
    }

    testing_support::TempDir dir;
    std::unique_ptr<common::CryptCipher> marker;
    common::TrailerTemplate trailer;
};

using Tree = std::vector<std::string>;

// Options of an encryption run beside the sources.
common::CryptRunOptions encryption(bool deleteOriginal, bool mark) {
    // Fields are set by name here. Elsewhere the tests fill the options in aggregate order:
    // encrypt, deleteOriginal, mark, checkPassword, targetFolder.
    common::CryptRunOptions o;
    o.encrypt = true;
    o.deleteOriginal = deleteOriginal;
    o.mark = mark;
    return o;
}

TEST_F(RunTest, EncryptionScenarios) {
    const auto a = testfiles::pattern(10000, 1);
    struct Scenario {
        const char* name;
        common::CryptRunOptions options;
        Tree tree;                   // every name afterwards
        std::string encryptedName;   // where the encrypted a.txt is
        bool sourceKept;
    };
    // The expected names follow from these cases. A copy gets " Kopie" (text 238) before the
    // extension, and marking turns "a.txt" into "a_txt.sxx". With deleteOriginal and no mark, the
    // encrypted file takes the source's own name.
    const std::vector<Scenario> scenarios = {
        {"plain copy", encryption(false, false), {"a Kopie.txt", "a.txt"}, "a Kopie.txt", true},
        {"marked copy", encryption(false, true), {"a Kopie_txt.sxx", "a.txt"}, "a Kopie_txt.sxx", true},
        {"in place with wipe and mark", encryption(true, true), {"a_txt.sxx"}, "a_txt.sxx", false},
        {"in place with wipe, no mark", encryption(true, false), {"a.txt"}, "a.txt", false},
    };
    for (const auto& s : scenarios) {
        SCOPED_TRACE(s.name);
        // The folder is reset for each scenario, so outputs from one scenario cannot push the next
        // onto a numbered name.
        fs::remove_all(dir.path());
        fs::create_directories(dir.path());
        testfiles::write(dir / "a.txt", a);
        Recorder rec;
        const auto report = run({entry("a.txt")}, s.options, kPassword, &rec);
        EXPECT_EQ(testfiles::listTree(dir.path()), s.tree);
        expectEncrypted(s.encryptedName, a);
        if (s.sourceKept) {
            EXPECT_EQ(testfiles::read(dir / "a.txt"), a);
        }
        EXPECT_TRUE(report.remaining.empty());
        EXPECT_TRUE(report.log.empty());
        EXPECT_EQ(report.done, 1);
        EXPECT_EQ(report.outcome().filesLeft, 0u);
        EXPECT_EQ(report.kind, common::RunKind::Encrypt);
        EXPECT_FALSE(report.cancelled);
        EXPECT_EQ(common::EndOfRunText(texts, report.outcome()), "");
        // The last status is "encrypted %d of %d" with done 1 and total 1. Units end at 100, the
        // share of one entry.
        EXPECT_EQ(rec.events.back(), "next removed 1 [encrypted 1 of 1]");
        EXPECT_EQ(rec.units.back(), 100);
    }
}

TEST_F(RunTest, TargetFolderWithWipeRemovesSourcesAndEmptiedFolders) {
    const auto a = testfiles::pattern(3000, 2), b = testfiles::pattern(70000, 3);
    testfiles::write(dir / "src/drop/a.txt", a);
    testfiles::write(dir / "src/drop/sub/b.txt", b);
    // "taken" already occupies the marked name in the target, so a.txt's output must take the next
    // free name, a_1_txt.sxx, and the existing file stays untouched.
    testfiles::write(dir / "out/drop/a_txt.sxx", "taken");
    Recorder rec;
    // The relative paths "drop/..." are rebuilt under out. The sources under src/drop are wiped
    // and the emptied folders under src are removed, while src itself stays, as the expected tree
    // shows.
    const auto report = run({entry("src/drop/a.txt", "drop/a.txt"), entry("src/drop/sub/b.txt", "drop/sub/b.txt")},
                            {true, true, true, false, p("out")}, kPassword, &rec);
    EXPECT_EQ(testfiles::listTree(dir.path()),
              (Tree{"out/", "out/drop/", "out/drop/a_1_txt.sxx", "out/drop/a_txt.sxx", "out/drop/sub/",
                    "out/drop/sub/b_txt.sxx", "src/"}));
    expectEncrypted("out/drop/a_1_txt.sxx", a);
    expectEncrypted("out/drop/sub/b_txt.sxx", b);
    EXPECT_EQ(report.done, 2);
    EXPECT_TRUE(report.log.empty());
    // 50 units coding + 50 wiping per entry
    EXPECT_EQ(std::count(rec.events.begin(), rec.events.end(), "wiped"), 2);
    EXPECT_EQ(rec.units.back(), 200);
    // Units never go backwards across coding, wiping and the change from one entry to the next.
    for (size_t i = 1; i < rec.units.size(); ++i) EXPECT_GE(rec.units[i], rec.units[i - 1]);
}

struct DecryptScenario {
    const char* name;
    bool checkPassword, deleteOriginal;
    std::string runPassword;
    bool oldFormat;
    Tree tree;
    std::string plainName;       // where the decrypted file is ("" = none)
    bool plainCorrect;           // decrypted with the right password
    std::vector<std::string> log;
};

TEST_F(RunTest, DecryptionScenarios) {
    const auto a = testfiles::pattern(9000, 4);
    // With the password check off, or with an old-format file, the source is kept even though
    // deleteOriginal is set, so the plain file is written beside it as "a Kopie.txt". With the
    // check on, a wrong password writes nothing and logs two lines.
    const DecryptScenario scenarios[] = {
        {"verified, in place", true, true, kPassword, false, {"a.txt"}, "a.txt", true, {}},
        {"verified, copy", true, false, kPassword, false, {"a Kopie.txt", "a_txt.sxx"}, "a Kopie.txt", true, {}},
        {"wrong password, check on", true, true, "nope", false, {"a_txt.sxx"}, "", false,
         {"Could not decrypt " + p("a_txt.sxx"), "wrong password"}},
        {"wrong password, check off: source kept", false, true, "nope", false,
         {"a Kopie.txt", "a_txt.sxx"}, "a Kopie.txt", false, {}},
        {"check off, right password: source kept", false, true, kPassword, false,
         {"a Kopie.txt", "a_txt.sxx"}, "a Kopie.txt", true, {}},
        {"old format: no check, source kept", true, true, kPassword, true,
         {"a Kopie.txt", "a_txt.sxx"}, "a Kopie.txt", true, {}},
    };
    for (const auto& s : scenarios) {
        SCOPED_TRACE(s.name);
        fs::remove_all(dir.path());
        fs::create_directories(dir.path());
        // Builds an old-format file by hand: the oracle body, then the 15-byte old marker
        // zero-padded to 16 bytes and enciphered with the internal key, then 16 filler bytes.
        if (s.oldFormat) {
            auto f = oracle::encrypt(kPassword, a);
            std::vector<uint8_t> m(16, 0);
            std::memcpy(m.data(), common::FileMarkerOld.data(), 15);
            const auto em = oracle::encrypt(testciphers::testInternalKey(), m);
            f.insert(f.end(), em.begin(), em.end());
            f.resize(f.size() + 16, 0x11);
            testfiles::write(dir / "a_txt.sxx", f);
        } else {
            makeEncrypted("a_txt.sxx", a, kPassword);
        }
        const auto before = testfiles::read(dir / "a_txt.sxx");
        // Decrypt with mark set, using the scenario's delete and check flags, and no target
        // folder.
        const auto report = run({entry("a_txt.sxx")}, {false, s.deleteOriginal, true, s.checkPassword, ""},
                                s.runPassword);
        EXPECT_EQ(testfiles::listTree(dir.path()), s.tree);
        // In every scenario, an encrypted source that survives must be byte-identical to what it
        // was before the run.
        if (fs::exists(dir / "a_txt.sxx")) {
            EXPECT_EQ(testfiles::read(dir / "a_txt.sxx"), before);
        }
        if (!s.plainName.empty()) {
            const auto got = testfiles::read(dir / s.plainName);
            EXPECT_EQ(got.size(), a.size());
            // The size always matches a. With a wrong password and no check the bytes differ,
            // which is why plainCorrect is false in that case.
            EXPECT_EQ(got == a, s.plainCorrect);
        }
        EXPECT_EQ(report.log, s.log);
        // Each failure logs two lines but leaves only one entry in remaining.
        EXPECT_EQ(report.remaining.size(), s.log.empty() ? 0u : 1u);
        EXPECT_EQ(report.kind, common::RunKind::Decrypt);
        EXPECT_FALSE(report.cancelled);
        if (!s.log.empty()) {
            EXPECT_EQ(common::EndOfRunText(texts, report.outcome()),
                      "one file not decrypted\n\rOpen the log?");
        }
    }
}

TEST_F(RunTest, InPlaceRoundTripWithoutMarkReplacesTheFileUnderItsOwnName) {
    const auto a = testfiles::pattern(12345, 11);
    testfiles::write(dir / "data.bin", a);
    ::chmod((dir / "data.bin").c_str(), 0640);
    // In place without mark, so the encrypted file replaces data.bin under its own name. The
    // decryption then checks the password and replaces it back.
    auto enc = run({entry("data.bin")}, {true, true, false, false, ""});
    ASSERT_EQ(enc.done, 1);
    EXPECT_EQ(testfiles::listTree(dir.path()), (Tree{"data.bin"}));
    expectEncrypted("data.bin", a);
    EXPECT_EQ(fs::status(dir / "data.bin").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    auto dec = run({entry("data.bin")}, {false, true, true, true, ""});
    ASSERT_EQ(dec.done, 1);
    EXPECT_EQ(testfiles::listTree(dir.path()), (Tree{"data.bin"}));
    EXPECT_EQ(testfiles::read(dir / "data.bin"), a);
}

TEST_F(RunTest, DecryptionIntoATargetFolderWipesTheVerifiedSource) {
    const auto a = testfiles::pattern(40000, 12);
    fs::create_directories(dir / "in/drop");
    makeEncrypted("in/drop/a_txt.sxx", a, kPassword);
    Recorder rec;
    // A checked decryption into out: out/drop/a.txt is written and the verified source is wiped.
    // in/drop is removed once it is empty, which gives one "wiped" event and 100 units in total.
    const auto report = run({entry("in/drop/a_txt.sxx", "drop/a_txt.sxx")}, {false, true, true, true, p("out")},
                            kPassword, &rec);
    EXPECT_EQ(report.done, 1);
    EXPECT_EQ(testfiles::listTree(dir.path()), (Tree{"in/", "out/", "out/drop/", "out/drop/a.txt"}));
    EXPECT_EQ(testfiles::read(dir / "out/drop/a.txt"), a);
    EXPECT_EQ(std::count(rec.events.begin(), rec.events.end(), "wiped"), 1);
    EXPECT_EQ(rec.units.back(), 100);
}

TEST_F(RunTest, PlainFileGivenForDecryptionFailsAndStaysUntouched) {
    const auto a = testfiles::pattern(500, 5);
    testfiles::write(dir / "a.txt", a);
    // 20 bytes is shorter than the 32-byte trailer, so this file is logged as "too short" rather
    // than as "no encrypted file".
    testfiles::write(dir / "short.sxx", testfiles::pattern(20, 6));
    const auto report = run({entry("a.txt"), entry("short.sxx")}, {false, true, true, true, ""});
    EXPECT_EQ(testfiles::listTree(dir.path()), (Tree{"a.txt", "short.sxx"}));
    EXPECT_EQ(testfiles::read(dir / "a.txt"), a);
    // Each refused entry gives two log lines: "Could not decrypt <path>", then the reason
    // formatted with that path.
    EXPECT_EQ(report.log, (std::vector<std::string>{"Could not decrypt " + p("a.txt"), p("a.txt") + " is no encrypted file",
                                                    "Could not decrypt " + p("short.sxx"), p("short.sxx") + " is too short"}));
    ASSERT_EQ(report.remaining.size(), 2u);
    EXPECT_EQ(report.outcome().filesLeft, 2u);
}

// A ".sxx" file that decryption refuses is called damaged or cut off only when its end
// still shows the trailer it carried (the enciphered marker whole, or its first eight
// bytes or more at the very end); random bytes under that name never were an encrypted
// file and are called so. The name alone decides nothing.
TEST_F(RunTest, OnlyAnEndThatShowsATrailerIsCalledCutOff) {
    const auto a = testfiles::pattern(5000, 12);
    makeEncrypted("whole.sxx", a, kPassword);
    const auto whole = testfiles::read(dir / "whole.sxx");
    fs::remove(dir / "whole.sxx");
    // cut drops the given number of bytes from the end of the whole file. The trailer is 32 bytes,
    // so cut(24) leaves 8 of them and cut(25) leaves 7.
    auto cut = [&](size_t bytes) { return std::vector<uint8_t>(whole.begin(), whole.end() - long(bytes)); };
    auto appended = whole;
    // A whole file with 40 bytes after its trailer; the case below expects it to be reported as
    // cut off, not as foreign bytes.
    for (int i = 0; i < 40; ++i) appended.push_back(uint8_t(i * 7));
    // an older file (its marker enciphered by the oracle) cut in its check bytes
    std::vector<uint8_t> old = oracle::encrypt(kPassword, a);
    std::vector<uint8_t> m(16, 0);
    std::memcpy(m.data(), common::FileMarkerOld.data(), 15);
    const auto em = oracle::encrypt(testciphers::testInternalKey(), m);
    old.insert(old.end(), em.begin(), em.end());
    // Only 5 of the 16 filler bytes are kept, so the enciphered old marker is whole but the bytes
    // after it are cut.
    old.resize(old.size() + 5, 0x11);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        bool cutOff;
    } cases[] = {
        {"random.sxx", testfiles::pattern(100, 13), false},
        {"random.txt", testfiles::pattern(100, 14), false},
        {"cut1.sxx", cut(1), true},
        {"cut16.sxx", cut(16), true},
        {"cut24.sxx", cut(24), true},   // eight bytes of the marker left
        {"cut25.sxx", cut(25), false},  // seven: no more than chance could give
        {"appended.sxx", appended, true},
        {"old.sxx", old, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testfiles::write(dir / c.name, c.bytes);
        const auto report = run({entry(c.name)}, {false, true, true, true, ""});
        // Neither outcome may change or remove the file. Each case is then deleted here, so the
        // folder holds only the next case.
        EXPECT_EQ(report.log, (std::vector<std::string>{"Could not decrypt " + p(c.name),
                                                        p(c.name) + (c.cutOff ? " is cut off" : " is no encrypted file")}));
        EXPECT_EQ(testfiles::read(dir / c.name), c.bytes);
        EXPECT_EQ(testfiles::listTree(dir.path()), (Tree{c.name}));
        fs::remove(dir / c.name);
    }
}

// Hostile language texts neither end the run nor build huge log lines.
TEST_F(RunTest, HostileLanguageTextsAreShownAsWritten) {
    // Field widths far beyond the int and size_t ranges, and one of 200 million. A formatter that
    // honoured them would fail or build enormous strings.
    const std::string bad = "%99999999999999999999:s|%18446744073709551615s|%200000000s";
    // Only the progress, summary and decrypt-failure texts are replaced; "is no encrypted file"
    // still comes from texts.
    auto hostile = [&](int id) { return id == 233 || id == 234 || id == 235 || id == 236 || id == 246 || id == 285
                                            ? bad + " %s" : texts(id); };
    testfiles::write(dir / "a.txt", "plain");
    makeEncrypted("b.txt.sxx", testfiles::pattern(100, 2), kPassword);
    common::CryptRun r(*marker, trailer, testciphers::ours(), kPassword, {false, true, true, true, ""}, hostile);
    Recorder rec;
    common::CryptRunReport report;
    // a.txt is plain, so it fails; b.txt.sxx decrypts, which makes done 1.
    ASSERT_NO_THROW(report = r.run({entry("a.txt"), entry("b.txt.sxx")}, &rec));
    EXPECT_EQ(report.done, 1);
    ASSERT_EQ(report.log.size(), 2u);
    // The log keeps bad's directives verbatim and only the final %s receives the path. The status
    // and the end-of-run text likewise get the count 1 in place of %s.
    EXPECT_EQ(report.log[0], bad + " " + p("a.txt"));
    EXPECT_EQ(rec.events.back(), "next removed 1 [" + bad + " 1]");
    EXPECT_EQ(common::EndOfRunText(hostile, report.outcome()), bad + " 1\n\rOpen the log?");
}

TEST_F(RunTest, TargetFolderThatCannotBeCreatedIsReportedAndWritesNothing) {
    testfiles::write(dir / "a.txt", "aaa");
    testfiles::write(dir / "b.txt", "bbb");
    testfiles::write(dir / "blocker", "a file where a folder should be");
    // blocker is a regular file, so blocker/out cannot be created. The run sets targetFolderFailed
    // and fails every entry with the "not a folder" reason (text 3530), shown in parentheses after
    // text 287.
    const auto report = run({entry("a.txt"), entry("b.txt")}, {true, true, true, false, p("blocker/out")});
    EXPECT_TRUE(report.targetFolderFailed);
    EXPECT_EQ(testfiles::listTree(dir.path()), (Tree{"a.txt", "b.txt", "blocker"}));
    EXPECT_EQ(report.remaining.size(), 2u);
    EXPECT_EQ(report.log, (std::vector<std::string>{"Could not encrypt " + p("a.txt"), "source still there (not a folder)",
                                                    "Could not encrypt " + p("b.txt"), "source still there (not a folder)"}));
    EXPECT_EQ(common::EndOfRunText(texts, report.outcome()),
              "2 files not encrypted\n\rOpen the log?");
}

TEST_F(RunTest, EntrySubFolderThatCannotBeCreatedFailsOnlyThatEntry) {
    testfiles::write(dir / "src/d/x/a.txt", "aaa");
    testfiles::write(dir / "src/b.txt", "bbb");
    // out/d is a regular file, so only the entry that needs out/d/x fails. b.txt has no relative
    // path and lands directly in out under its own name: with no mark, a copy into a target folder
    // gets no " Kopie".
    testfiles::write(dir / "out/d", "file in the way");
    const auto report = run({entry("src/d/x/a.txt", "d/x/a.txt"), entry("src/b.txt")},
                            {true, false, false, false, p("out")});
    EXPECT_EQ(report.done, 1);
    ASSERT_EQ(report.remaining.size(), 1u);
    EXPECT_EQ(report.remaining[0].name, "a.txt");
    EXPECT_EQ(report.log, (std::vector<std::string>{"Could not encrypt " + p("src/d/x/a.txt"),
                                                    "source still there (not a folder)"}));
    EXPECT_TRUE(fs::exists(dir / "out/b.txt"));
}

TEST_F(RunTest, TwoFailedOutOfFive) {
    std::vector<common::CryptEntry> entries;
    for (int i = 0; i < 5; ++i) {
        const std::string name = "f" + std::to_string(i) + ".txt";
        if (i == 1 || i == 3) testfiles::write(dir / name, testfiles::pattern(100, i));  // plain: fails
        else makeEncrypted(name, testfiles::pattern(100, i), kPassword);
        entries.push_back(entry(name));
    }
    Recorder rec;
    // Copy decryption with the check on. Entries 1 and 3 are plain and fail; they stay in
    // remaining in list order and log two lines each.
    const auto report = run(entries, {false, false, true, true, ""}, kPassword, &rec);
    EXPECT_EQ(report.outcome().filesLeft, 2u);
    EXPECT_EQ(report.log.size(), 4u);
    ASSERT_EQ(report.remaining.size(), 2u);
    EXPECT_EQ(report.remaining[0].name, "f1.txt");
    EXPECT_EQ(report.remaining[1].name, "f3.txt");
    EXPECT_EQ(std::count(rec.events.begin(), rec.events.end(), "next kept"), 2);
    // The last status uses done 3 against a total of 5.
    EXPECT_EQ(rec.events.back(), "next removed 3 [decrypted 3 of 5]");
}

TEST_F(RunTest, EmptyListEndsAtOnce) {
    const auto report = run({}, {true, false, false, false, ""});
    EXPECT_EQ(report.total, 0);
    EXPECT_EQ(report.outcome().filesLeft, 0u);
    // The outcome of an empty run compares equal to Encrypt with 0 files left and not cancelled.
    EXPECT_EQ(report.outcome(), (common::RunOutcome{common::RunKind::Encrypt, 0, false}));
}

TEST_F(RunTest, CancelLetsTheCurrentEntryFinishAndStartsNoOther) {
    for (const char* n : {"a.txt", "b.txt", "c.txt"}) testfiles::write(dir / n, testfiles::pattern(4000, n[0]));
    Recorder rec;
    common::CryptRun* handle = nullptr;
    // Cancelling from the first EntryDone still lets a.txt finish, wipe included: a.txt is gone
    // and a_txt.sxx stands. b and c are never started and stay in remaining, in order.
    rec.onEntryDone = [&] { handle->cancel(); };
    const auto report = run({entry("a.txt"), entry("b.txt"), entry("c.txt")}, {true, true, true, false, ""},
                            kPassword, &rec, &handle);
    EXPECT_TRUE(report.cancelled);
    EXPECT_EQ(report.done, 1);
    EXPECT_EQ(report.outcome().filesLeft, 2u);
    EXPECT_EQ(report.outcome(), (common::RunOutcome{common::RunKind::Encrypt, 2, true}));
    // A cancelled run with no failures gives no end-of-run text, even though files are left.
    EXPECT_EQ(common::EndOfRunText(texts, report.outcome()), "");
    EXPECT_EQ(testfiles::listTree(dir.path()), (Tree{"a_txt.sxx", "b.txt", "c.txt"}));
    ASSERT_EQ(report.remaining.size(), 2u);
    EXPECT_EQ(report.remaining[0].name, "b.txt");
    EXPECT_TRUE(report.log.empty());
}

// Writes beyond limit bytes fail (EFBIG) for the life of the object.
class FileSizeLimit {
public:
    // Saves the current limit and the SIGXFSZ handler, and ignores SIGXFSZ so that an oversized
    // write fails instead of killing the test process. Only the soft limit is lowered; the hard
    // limit is kept so the destructor can raise it back.
    explicit FileSizeLimit(rlim_t limit) {
        getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = signal(SIGXFSZ, SIG_IGN);
        rlimit l{limit, old_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &l);
    }
    ~FileSizeLimit() {
        // The old limit and handler are put back when the object goes out of scope.
        setrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit old_{};
    sighandler_t oldHandler_{};
};

TEST_F(RunTest, WriteFailureDuringInPlaceWorkLeavesTheSourceByteIdentical) {
    const auto a = testfiles::pattern(300000, 7);
    testfiles::write(dir / "a.txt", a);
    makeEncrypted("b_txt.sxx", a, kPassword);
    const auto bBefore = testfiles::read(dir / "b_txt.sxx");
    common::CryptRunReport enc, dec;
    {
        // 100000 bytes is below the 300000-byte source, so the new file's writes fail part-way in
        // both directions. The scope ends the limit before the reads below.
        FileSizeLimit limit(100000);
        enc = run({entry("a.txt")}, {true, true, true, false, ""});
        dec = run({entry("b_txt.sxx")}, {false, true, true, true, ""});
    }
    EXPECT_EQ(testfiles::read(dir / "a.txt"), a);
    EXPECT_EQ(testfiles::read(dir / "b_txt.sxx"), bBefore);
    EXPECT_EQ(testfiles::listTree(dir.path()), (Tree{"a.txt", "b_txt.sxx"}));  // no half-done file left
    // "file too large" is text 3536, given for this size-limit failure.
    EXPECT_EQ(enc.log, (std::vector<std::string>{"Could not encrypt " + p("a.txt"), "source still there (file too large)"}));
    EXPECT_EQ(dec.log, (std::vector<std::string>{"Could not decrypt " + p("b_txt.sxx"), "source still there (file too large)"}));
}

TEST_F(RunTest, ALinkIsNeverWipedAndItsFileStays) {
    const auto outside = testfiles::pattern(2000, 8);
    testfiles::write(dir / "elsewhere/o.txt", outside);
    fs::create_directories(dir / "list");
    fs::create_symlink(dir / "elsewhere/o.txt", dir / "list/o.txt");
    // The entry names the link. With a target folder and no mark, the output is out/o.txt,
    // encrypted from the file the link points to.
    const auto report = run({{"o.txt", "", p("list/o.txt"), 2000}}, {true, true, false, false, p("out")});
    EXPECT_EQ(testfiles::read(dir / "elsewhere/o.txt"), outside);
    EXPECT_TRUE(fs::is_symlink(dir / "list/o.txt"));
    expectEncrypted("out/o.txt", outside);
    // the wipe was refused: reported with its reason, not counted
    EXPECT_EQ(report.done, 0);
    EXPECT_EQ(report.log, (std::vector<std::string>{"encrypted, source not wiped: " + p("list/o.txt"),
                                                    p("list/o.txt") + " (not a regular file)"}));

    // In place the name itself would be replaced: a link is refused before anything is written.
    const auto inPlace = run({{"o.txt", "", p("list/o.txt"), 2000}}, {true, true, true, false, ""});
    EXPECT_EQ(inPlace.done, 0);
    EXPECT_TRUE(fs::is_symlink(dir / "list/o.txt"));
    EXPECT_EQ(testfiles::read(dir / "elsewhere/o.txt"), outside);
    // Nothing was created beside the link.
    EXPECT_EQ(testfiles::listTree(dir / "list"), (Tree{"o.txt"}));
}

// A source with other names is coded, but never overwritten: that would destroy what the
// other names hold. It stays, with its entry, and the log says why.
TEST_F(RunTest, ASourceWithOtherNamesIsCodedButNotWiped) {
    const auto a = testfiles::pattern(70000, 9);
    testfiles::write(dir / "src/a.txt", a);
    fs::create_directories(dir / "keep");
    // The hard links give each source a second name, here under keep.
    fs::create_hard_link(dir / "src/a.txt", dir / "keep/a-too.txt");
    makeEncrypted("src/b_txt.sxx", a, kPassword);
    fs::create_hard_link(dir / "src/b_txt.sxx", dir / "keep/b-too.sxx");
    const auto sealed = testfiles::read(dir / "src/b_txt.sxx");

    Recorder rec;
    // Both runs write into out. done stays 0 because an unwiped source is not counted, and its
    // entry stays in remaining.
    const auto enc = run({entry("src/a.txt")}, {true, true, true, false, p("out")}, kPassword, &rec);
    const auto dec = run({entry("src/b_txt.sxx")}, {false, true, true, true, p("out")});

    EXPECT_EQ(testfiles::read(dir / "src/a.txt"), a);
    EXPECT_EQ(testfiles::read(dir / "keep/a-too.txt"), a);
    EXPECT_EQ(testfiles::read(dir / "src/b_txt.sxx"), sealed);
    EXPECT_EQ(testfiles::read(dir / "keep/b-too.sxx"), sealed);
    expectEncrypted("out/a_txt.sxx", a);
    EXPECT_EQ(testfiles::read(dir / "out/b.txt"), a);
    EXPECT_EQ(enc.done, 0);
    EXPECT_EQ(enc.remaining.size(), 1u);
    EXPECT_EQ(enc.log, (std::vector<std::string>{"encrypted, source not wiped: " + p("src/a.txt"),
                                                 p("src/a.txt") + " (has other names)"}));
    EXPECT_EQ(dec.done, 0);
    EXPECT_EQ(dec.log, (std::vector<std::string>{"decrypted, source not wiped: " + p("src/b_txt.sxx"),
                                                 p("src/b_txt.sxx") + " (has other names)"}));
    // The wipe's share of the bar is used up all the same.
    EXPECT_EQ(std::count(rec.events.begin(), rec.events.end(), "wiped"), 1);
    EXPECT_EQ(rec.units.back(), 100);
}

std::vector<std::string> temporariesIn(const fs::path& folder) {
    // Collects only the names directly in folder (no recursion) that core::isTempName accepts with
    // the run's prefix and suffix.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (core::isTempName(name, common::kTempPrefix, common::kTempSuffix)) names.push_back(name);
    }
    return names;
}

// The name in folder that the file with inode number ino has, or "" when none has.
std::string nameOfInode(const fs::path& folder, ino_t ino) {
    for (const auto& e : fs::directory_iterator(folder)) {
        struct stat st {};
        // lstat does not follow links, matching inodeOf, so a symlink to the file never counts as
        // one of its names.
        if (::lstat(e.path().c_str(), &st) == 0 && st.st_ino == ino) return e.path().filename().string();
    }
    return {};
}

ino_t inodeOf(const fs::path& path) {
    struct stat st {};
    // Returns 0 when lstat fails.
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Killed before the old plain contents of an in-place encryption are overwritten, or while
// they are, the run leaves no (half-overwritten) file under the plain name beside the good
// encrypted file, and never the plain contents without any name: they keep a hidden
// temporary's, so that the next run in the folder overwrites them before they are freed,
// instead of leaving them readable in the file system's free blocks.
TEST_F(RunTest, InPlaceEncryptionKilledBeforeTheOverwriteIsDoneLeavesThePlainContentsToTheNextRun) {
    // Each of the two stop points is tried with a marked output name and with the same name.
    const struct {
        const char* point;
        bool mark;
        const char* encrypted;
    } cases[] = {
        {common::kStopPlainKept, true, "a_txt.sxx"},
        {common::kStopPlainKept, false, "a.txt"},
        {"overwrite-block", true, "a_txt.sxx"},
        {"overwrite-block", false, "a.txt"},
    };
    const auto a = testfiles::pattern(300000, 21);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.point) + (c.mark ? ", marked" : ", same name"));
        testfiles::write(dir / "a.txt", a);
        // The inode is recorded before the run, so the plain contents can be found under whatever
        // name they carry after the kill.
        const ino_t plain = inodeOf(dir / "a.txt");
        // The expectation is that runStoppedAt reports 0 for a run stopped at the named point.
        ASSERT_EQ(runStoppedAt(c.point, [&] { run({entry("a.txt")}, encryption(true, c.mark)); }), 0);
        expectEncrypted(c.encrypted, a);
        const std::string kept = nameOfInode(dir.path(), plain);
        ASSERT_NE(kept, "") << "the plain contents were left without a name";
        EXPECT_TRUE(core::isTempName(kept, common::kTempPrefix, common::kTempSuffix)) << kept;
        // Exactly two names remain: the temporary holding the plain contents, and the encrypted
        // file.
        EXPECT_EQ(testfiles::listTree(dir.path()), (Tree{kept, c.encrypted}));  // sorted: "." first
        // Past the first block (the one overwritten before the kill) they are as they were.
        const auto left = testfiles::read(dir / kept);
        ASSERT_EQ(left.size(), a.size());
        // Bytes from kWipeBlockSize onward must still equal a. The first block may already be
        // overwritten, so it is not compared.
        EXPECT_TRUE(std::equal(a.begin() + common::kWipeBlockSize, a.end(), left.begin() + common::kWipeBlockSize));

        // The next run in the folder (an in-place decryption, which a taken name does not
        // stop) overwrites them, removes the name and logs it.
        const core::UniqueFd evidence = core::openFd(dir / kept, O_RDONLY);
        ASSERT_TRUE(evidence);
        const std::string encrypted = c.mark ? "a_txt.sxx" : "a.txt";
        // The in-place decryption restores a.txt. The same run first cleans the folder and logs
        // the removal of the kept temporary.
        const auto dec = run({entry(encrypted)}, {false, true, true, true, ""});
        EXPECT_EQ(dec.done, 1);
        EXPECT_EQ(dec.log, (std::vector<std::string>{"removed unfinished " + p(kept)}));
        EXPECT_EQ(testfiles::listTree(dir.path()), (Tree{"a.txt"}));
        EXPECT_EQ(testfiles::read(dir / "a.txt"), a);
        std::vector<uint8_t> after(a.size());
        ASSERT_EQ(core::preadFull(evidence.get(), after.data(), after.size(), 0), static_cast<ssize_t>(a.size()));
        size_t same = 0;
        for (size_t i = 0; i < a.size(); ++i) same += after[i] == a[i];
        // Fewer than 2% of the bytes may still match: fewer than 6000 of 300000. Overwrite bytes
        // unrelated to a would match about one byte in 256.
        EXPECT_LT(same, a.size() / 50);
        fs::remove(dir / "a.txt");
    }
}

// While a run keeps the plain contents under their hidden name, a clean-up by another
// process (another run in the folder, the other program's start) leaves them alone, even
// when the file was last written long before that run started; the run then finishes.
TEST_F(RunTest, PlainContentsKeptByARunStillGoingOnAreLeftToIt) {
    const auto a = testfiles::pattern(200000, 29);
    testfiles::write(dir / "a.txt", a);
    // Access and modification times are set a day back, so the kept temporary looks old. The
    // clean-up below must still leave it alone.
    const struct timespec dayAgo[2] = {{::time(nullptr) - 86400, 0}, {::time(nullptr) - 86400, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p("a.txt").c_str(), dayAgo, 0), 0);
    const ino_t plain = inodeOf(dir / "a.txt");
    // The child runs an in-place encryption and pauses at kStopPlainKept. It exits 0 only if its
    // run then finishes with one file done and an empty log.
    PausedChild child(common::kStopPlainKept, [&] {
        const auto r = run({entry("a.txt")}, encryption(true, false));
        return r.done == 1 && r.log.empty() ? 0 : 5;
    });
    ASSERT_TRUE(child.reached());
    const std::string kept = nameOfInode(dir.path(), plain);
    ASSERT_NE(kept, "");
    // A clean-up from this process, run while the child is paused, removes nothing, and the kept
    // contents stay intact.
    EXPECT_TRUE(common::RemoveStaleTemporaries(dir.path().string()).empty());
    EXPECT_EQ(testfiles::read(dir / kept), a);
    EXPECT_EQ(child.finish(), 0);
    EXPECT_EQ(testfiles::listTree(dir.path()), (Tree{"a.txt"}));
    expectEncrypted("a.txt", a);
}

// The disk refuses the overwrite of the old contents half-way: the encrypted file stands,
// the log says that the plain contents were not overwritten, and they keep their hidden
// name, so that the clean-up after this run tries again.
TEST_F(RunTest, FailedOverwriteOfThePlainContentsIsLogged) {
    const auto a = testfiles::pattern(300000, 22);
    testfiles::write(dir / "a.txt", a);
    const std::string plainPath = p("a.txt");
    const ino_t plain = inodeOf(dir / "a.txt");
    bool broken = false;
    StopPointHook hook([&](std::string_view point, const fs::path&) {
        // Acts only once, at the first overwrite-block point; broken guards against repeats.
        if (point != "overwrite-block" || broken) return;
        // Put a read-only descriptor where the run's descriptor of the plain file is.
        for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
            struct stat st {};
            // stat on a /proc/self/fd entry follows it to the open file, so comparing st_ino finds
            // the run's descriptor for the plain inode.
            if (::stat(e.path().c_str(), &st) != 0 || st.st_ino != plain) continue;
            const int fd = std::stoi(e.path().filename().string());
            const int ro = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            ASSERT_GE(ro, 0);
            // dup2 replaces that descriptor number in place, so the run keeps using the same fd,
            // but its writes now fail.
            ASSERT_EQ(::dup2(ro, fd), fd);
            ::close(ro);
            broken = true;
            return;
        }
    });
    const auto report = run({entry("a.txt")}, encryption(true, true));
    ASSERT_TRUE(broken);
    // The encryption still counts as done. Only the overwrite failed: it is logged with text 2900
    // and the temporary is kept.
    EXPECT_EQ(report.done, 1);
    const std::string kept = nameOfInode(dir.path(), plain);
    EXPECT_TRUE(core::isTempName(kept, common::kTempPrefix, common::kTempSuffix)) << kept;
    EXPECT_EQ(testfiles::listTree(dir.path()), (Tree{kept, "a_txt.sxx"}));
    expectEncrypted("a_txt.sxx", a);
    EXPECT_EQ(report.log, (std::vector<std::string>{"plain contents of " + plainPath + " not overwritten"}));
}

// A decryption killed just before its new file gets its name leaves the whole plaintext
// in a hidden temporary; the next run in that folder wipes and removes it and logs it.
TEST_F(RunTest, TemporaryOfAKilledRunIsWipedAndRemovedByTheNextRun) {
    const auto b = testfiles::pattern(200000, 23);
    makeEncrypted("b_txt.sxx", b, kPassword);
    // A copy decryption stopped after the new file is complete but before it is named leaves the
    // whole plaintext in one temporary.
    ASSERT_EQ(runStoppedAt("new-file-complete", [&] { run({entry("b_txt.sxx")}, {false, false, true, true, ""}); }),
              0);
    const auto left = temporariesIn(dir.path());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(testfiles::read(dir / left[0]), b);  // what the kill left in the open
    // A descriptor held open shows what the clean-up did to the contents.
    const core::UniqueFd evidence = core::openFd(dir / left[0], O_RDONLY);
    ASSERT_TRUE(evidence);

    testfiles::write(dir / "c.txt", testfiles::pattern(5000, 24));
    // An unrelated copy encryption in the same folder cleans up first: it wipes and removes the
    // temporary and logs that.
    const auto report = run({entry("c.txt")}, encryption(false, true));
    EXPECT_EQ(report.done, 1);
    EXPECT_TRUE(temporariesIn(dir.path()).empty());
    EXPECT_EQ(report.log, (std::vector<std::string>{"removed unfinished " + p(left[0])}));
    // b_txt.sxx stays because the killed run was a copy run, and c.txt gets its marked copy beside
    // it.
    EXPECT_EQ(testfiles::listTree(dir.path()), (Tree{"b_txt.sxx", "c Kopie_txt.sxx", "c.txt"}));
    std::vector<uint8_t> wiped(b.size());
    ASSERT_EQ(core::preadFull(evidence.get(), wiped.data(), wiped.size(), 0), static_cast<ssize_t>(b.size()));
    size_t same = 0;
    for (size_t i = 0; i < std::min(wiped.size(), b.size()); ++i) same += wiped[i] == b[i];
    EXPECT_LT(same, b.size() / 50);
}

// A run that is still writing in another process keeps its temporary.
TEST_F(RunTest, TemporaryOfARunStillGoingOnIsLeftAlone) {
    const auto b = testfiles::pattern(100000, 25);
    makeEncrypted("b_txt.sxx", b, kPassword);
    // The child stops at the same point and stays alive, so its temporary belongs to a run that is
    // still going.
    PausedChild child("new-file-complete", [&] {
        const auto r = run({entry("b_txt.sxx")}, {false, false, true, true, ""});
        return r.done == 1 ? 0 : 5;
    });
    ASSERT_TRUE(child.reached());
    ASSERT_EQ(temporariesIn(dir.path()).size(), 1u);
    testfiles::write(dir / "c.txt", testfiles::pattern(5000, 26));
    const auto report = run({entry("c.txt")}, encryption(false, true));
    EXPECT_EQ(report.done, 1);
    // The second run leaves the live run's temporary alone and logs nothing.
    EXPECT_TRUE(report.log.empty());
    EXPECT_EQ(temporariesIn(dir.path()).size(), 1u);
    EXPECT_EQ(child.finish(), 0);
    // Once the child finishes, its temporary has become "b Kopie.txt".
    EXPECT_EQ(testfiles::read(dir / "b Kopie.txt"), b);
    EXPECT_TRUE(temporariesIn(dir.path()).empty());
}

// The kernel is asked to write the new file's first steps to the disk while the rest is
// still being coded. A run killed, or failing, after that point leaves the source as it
// was and nothing under the new name; what a kill leaves is a temporary for the next run.
struct InPlaceRun {
    const char* name;
    bool encrypt;
    const char* source;  // its name afterwards must be the only one
};
// Both directions, in place: encrypting a.txt with a mark, and decrypting a_txt.sxx with the check
// on.
const InPlaceRun kInPlaceRuns[] = {{"encrypt", true, "a.txt"}, {"decrypt", false, "a_txt.sxx"}};

TEST_F(RunTest, RunKilledAfterEarlyWritebackLeavesTheSourceAndATemporary) {
    // kWritebackStep plus 100000 bytes makes the run pass its first writeback request and still
    // have body left to write.
    const auto a = testfiles::pattern(static_cast<size_t>(common::kWritebackStep) + 100000, 27);
    for (const auto& c : kInPlaceRuns) {
        SCOPED_TRACE(c.name);
        if (c.encrypt) testfiles::write(dir / c.source, a);
        else makeEncrypted(c.source, a, kPassword);
        const auto before = testfiles::read(dir / c.source);
        const common::CryptRunOptions o = c.encrypt ? encryption(true, true) : common::CryptRunOptions{false, true, true, true, ""};
        ASSERT_EQ(runStoppedAt("new-file-writeback", [&] { run({entry(c.source)}, o); }), 0);
        const auto left = temporariesIn(dir.path());
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(testfiles::listTree(dir.path()), (Tree{left[0], c.source}));  // sorted: "." first
        EXPECT_EQ(testfiles::read(dir / c.source), before);
        // RemoveStaleTemporaries returns the full paths it removed, here only the temporary the
        // killed run left.
        EXPECT_EQ(common::RemoveStaleTemporaries(dir.path().string()), (std::vector<std::string>{p(left[0])}));
        EXPECT_EQ(testfiles::listTree(dir.path()), (Tree{c.source}));
        fs::remove(dir / c.source);
    }
}

TEST_F(RunTest, WriteFailingAfterEarlyWritebackLeavesOnlyTheSource) {
    const auto a = testfiles::pattern(static_cast<size_t>(common::kWritebackStep) + 100000, 28);
    for (const auto& c : kInPlaceRuns) {
        SCOPED_TRACE(c.name);
        if (c.encrypt) testfiles::write(dir / c.source, a);
        else makeEncrypted(c.source, a, kPassword);
        const auto before = testfiles::read(dir / c.source);
        bool broken = false;
        StopPointHook hook([&](std::string_view point, const fs::path& file) {
            if (point != "new-file-writeback" || broken) return;
            // Put a read-only descriptor where the run's descriptor of the new file is: the
            // next write of the body fails.
            for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
                std::error_code ec;
                // read_symlink on each /proc/self/fd entry gives the path that descriptor is open
                // on; the one equal to the hook's file is the run's descriptor for the new file.
                if (fs::read_symlink(e.path(), ec) != file || ec) continue;
                const int fd = std::stoi(e.path().filename().string());
                const int ro = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
                if (ro < 0 || ::dup2(ro, fd) != fd) return;
                ::close(ro);
                broken = true;
                return;
            }
        });
        const common::CryptRunOptions o = c.encrypt ? encryption(true, true) : common::CryptRunOptions{false, true, true, true, ""};
        const auto report = run({entry(c.source)}, o);
        ASSERT_TRUE(broken);
        EXPECT_EQ(report.done, 0);
        // the descriptor refuses writes: the system's reason has no text of its own here
        EXPECT_EQ(report.log, (std::vector<std::string>{(c.encrypt ? "Could not encrypt " : "Could not decrypt ") + p(c.source),
                                                        "source still there (system error " + std::to_string(EBADF) + ")"}));
        EXPECT_EQ(testfiles::listTree(dir.path()), (Tree{c.source}));
        EXPECT_EQ(testfiles::read(dir / c.source), before);
        fs::remove(dir / c.source);
    }
}

// A disk that fills up while a file is coded into it: the entry fails, its source is as it
// was, nothing of the new file stays on the full disk, and the log's second line gives the
// system's reason, not only that the source is still there.
TEST_F(RunTest, AFullDiskIsLoggedWithTheSystemsReason) {
    // A 256k file system; the test is skipped where one cannot be set up.
    testing_support::SmallFileSystem small(dir / "small", "256k");
    if (!small.ok()) GTEST_SKIP() << small.kSkipReason;
    // 600000 bytes cannot fit into 256k, so the write runs out of space and the reason is text
    // 3537.
    const auto a = testfiles::pattern(600000, 41);
    for (const auto& c : kInPlaceRuns) {
        SCOPED_TRACE(c.name);
        if (c.encrypt) testfiles::write(dir / c.source, a);
        else makeEncrypted(c.source, a, kPassword);
        const auto before = testfiles::read(dir / c.source);
        // Copy runs with the small file system as the target folder, so only the new file is
        // written there.
        common::CryptRunOptions o = c.encrypt ? encryption(false, true) : common::CryptRunOptions{false, false, true, true, ""};
        o.targetFolder = small.path().string();
        const auto report = run({entry(c.source)}, o);
        EXPECT_EQ(report.done, 0);
        EXPECT_EQ(report.log, (std::vector<std::string>{(c.encrypt ? "Could not encrypt " : "Could not decrypt ") + p(c.source),
                                                        "source still there (no space left)"}));
        EXPECT_EQ(testfiles::read(dir / c.source), before);
        // Nothing of the new file remains on the small file system, not even a temporary.
        EXPECT_EQ(testfiles::listTree(small.path()), Tree{});
        fs::remove(dir / c.source);
    }
}

// Another program appends to a source while it is coded: the entry fails, no new file is
// left, the source keeps what that program wrote, and the log says that the source was
// changed instead of calling it "still there, unchanged".
TEST_F(RunTest, ASourceChangedWhileItIsCodedIsLoggedSo) {
    const auto a = testfiles::pattern(600000, 42);
    const std::string added = "written by another program meanwhile";
    for (const auto& c : kInPlaceRuns) {
        SCOPED_TRACE(c.name);
        if (c.encrypt) testfiles::write(dir / c.source, a);
        else makeEncrypted(c.source, a, kPassword);
        auto expected = testfiles::read(dir / c.source);
        Recorder rec;
        bool appended = false;
        // Appends once, at the first progress callback, after coding has begun; later callbacks do
        // nothing.
        rec.onProgress = [&] {
            if (appended) return;
            appended = true;
            std::ofstream(dir / c.source, std::ios::binary | std::ios::app) << added;
        };
        const common::CryptRunOptions o = c.encrypt ? encryption(false, true) : common::CryptRunOptions{false, false, true, true, ""};
        const auto report = run({entry(c.source)}, o, kPassword, &rec);
        ASSERT_TRUE(appended) << "the run showed no progress";
        expected.insert(expected.end(), added.begin(), added.end());
        EXPECT_EQ(report.done, 0);
        EXPECT_EQ(report.log, (std::vector<std::string>{(c.encrypt ? "Could not encrypt " : "Could not decrypt ") + p(c.source),
                                                        "source changed meanwhile"}));
        // The source keeps the appended bytes, and nothing of the run is left beside it.
        EXPECT_EQ(testfiles::read(dir / c.source), expected);
        EXPECT_EQ(testfiles::listTree(dir.path()), (Tree{c.source}));
        fs::remove(dir / c.source);
    }
}

TEST(RunLog, SavedWholeAndReplacedEvenWhenEmpty) {
    testing_support::TempDir dir;
    // Each line is followed by "\n", and the file is named LogFile.txt inside the given folder.
    ASSERT_TRUE(common::SaveRunLog(dir.path().string(), {"line one", "line two"}));
    const auto first = testfiles::read(dir / "LogFile.txt");
    EXPECT_EQ(std::string(first.begin(), first.end()), "line one\nline two\n");
    // the log names the user's files: only the owner reads it
    EXPECT_EQ(fs::status(dir / "LogFile.txt").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // A trailing slash on the folder is accepted, and an empty log still replaces the file,
    // leaving zero bytes. A missing folder makes SaveRunLog return false.
    ASSERT_TRUE(common::SaveRunLog(dir.path().string() + "/", {}));
    EXPECT_EQ(fs::file_size(dir / "LogFile.txt"), 0u);
    EXPECT_EQ(testfiles::listTree(dir.path()), (Tree{"LogFile.txt"}));
    EXPECT_FALSE(common::SaveRunLog((dir / "missing/folder").string(), {"x"}));
}

// The main program and the drop-target program save the same log; saved at once, the
// file is always one program's whole log and no temporary is left behind.
TEST(RunLog, TwoProgramsSavingAtOnceLeaveOneWholeLog) {
    testing_support::TempDir dir;
    // Two distinct 400-line logs. wholes holds each one as the exact bytes SaveRunLog writes.
    std::vector<std::vector<std::string>> logs(2);
    std::vector<std::string> wholes(2);
    for (int w = 0; w < 2; ++w) {
        for (int i = 0; i < 400; ++i) logs[w].push_back("program " + std::to_string(w) + " line " + std::to_string(i));
        for (const auto& l : logs[w]) wholes[w] += l + "\n";
    }
    std::vector<pid_t> children;
    for (int w = 0; w < 2; ++w) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // Each child saves its log 150 times and exits 1 if any save failed. _exit skips the
        // child's atexit handlers and static destructors.
        if (pid == 0) {
            bool ok = true;
            for (int i = 0; i < 150; ++i) ok = common::SaveRunLog(dir.path().string(), logs[w]) && ok;
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    int seen = 0, broken = 0;
    std::vector<int> statuses(children.size(), -1);
    // The parent polls without blocking and reads the log on every pass until both children have
    // exited. A status of -1 marks a child not yet reaped.
    for (;;) {
        bool running = false;
        for (size_t i = 0; i < children.size(); ++i) {
            if (statuses[i] != -1) continue;
            int status = 0;
            if (::waitpid(children[i], &status, WNOHANG) == children[i]) statuses[i] = status;
            else running = true;
        }
        if (fs::exists(dir / "LogFile.txt")) {
            const auto bytes = testfiles::read(dir / "LogFile.txt");
            const std::string s(bytes.begin(), bytes.end());
            // A read matching neither whole log counts as broken only when the file still exists
            // after the read.
            if (s != wholes[0] && s != wholes[1] && fs::exists(dir / "LogFile.txt")) ++broken;
            ++seen;
        }
        if (!running) break;
    }
    for (int status : statuses) EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_GT(seen, 0);
    EXPECT_EQ(broken, 0);
    const auto last = testfiles::read(dir / "LogFile.txt");
    const std::string s(last.begin(), last.end());
    EXPECT_TRUE(s == wholes[0] || s == wholes[1]);
    // No temporary from either program is left beside LogFile.txt.
    EXPECT_EQ(testfiles::listTree(dir.path()), (Tree{"LogFile.txt"}));
}

}  // namespace
