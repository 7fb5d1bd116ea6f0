// Flingseal as the shell starts it: the program file in a program folder of its own with
// the suite's resource files, its profile written by the suite's shared profile writer,
// started with dropped paths (offscreen). The real program is run where no window asks
// anything; where the password prompt or the summary box appears, the test build of the
// entry point answers them from the environment. Every output is checked with the main
// program's own decryption run and with an independent decryption (Crypto++, zlib).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <QProcess>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <tuple>

#include "common/crc.h"
#include "common/crypt_run.h"
#include "common/internal_key.h"
#include "common/settings_files.h"
#include "common/text_format.h"
#include "common/warden_ini.h"
#include "file_modes.h"
#include "language.h"
#include "oracle_cipher.h"
#include "other_user.h"
#include "small_file_system.h"
#include "temp_dir.h"
#include "test_files.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

const std::string kProfilePassword = "Profil Passwort \xC3\xA4";
const std::string kFilePassword = "file password 2";

struct Child {
    bool finished = false;
    bool crashed = false;
    int exitCode = -1;
    std::string errors;
};

// The StreamCrc of a password, from zlib: the complement of the standard CRC-32 of the
// bytes zero-padded to a multiple of four.
uint32_t zlibPasswordCrc(const std::string& pw) {
    Bytes b(pw.begin(), pw.end());
    b.resize((b.size() + 3) / 4 * 4, 0);
    return ~static_cast<uint32_t>(crc32(0, b.data(), static_cast<uInt>(b.size())));
}

class FlingsealProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(program / "Data");
        fs::create_directories(home / "system");
        for (const char* f : {"Sablewarden.rsrc", "Lang_DE.rsrc", "Lang_EN.rsrc"})
            fs::copy_file(fs::path(WARDEN_BIN_DIR) / f, program / f);
        key = common::InternalKeyFromProgramFolder(program);
        ASSERT_EQ(key.size(), common::kInternalKeyLength);
        ASSERT_TRUE(common::WriteWardenIni(home / "system", {1033, "Lang_EN.rsrc"}));
        texts = flingseal::ReadLanguageTexts(program / "Lang_EN.rsrc", flingseal::LanguageTextIds());
        ASSERT_FALSE(texts[285].empty());
        marker = common::makeCryptCipher();
        marker->initKey(keyText());
        trailer = common::TrailerTemplate::build(*marker);
    }

    std::string keyText() const { return std::string(key.data(), key.size()); }
    fs::path p(const std::string& rel) const { return dir / rel; }

    // Puts a program file in the program folder as "Flingseal" (a hard link when the
    // folders share a file system).
    void install(const char* built) {
        std::error_code ec;
        fs::create_hard_link(built, program / "Flingseal", ec);
        if (ec) fs::copy_file(built, program / "Flingseal");
    }

    // The profile as the main program saves it: through the shared profile writer, with
    // the binding of the program folder's volume.
    void saveProfile(bool use, bool wipe, bool mark, const std::string& cryptFolder = {},
                     std::optional<common::TDriveBinding> binding = std::nullopt) {
        common::TFlingsealProfile profile;
        profile.binding = binding ? *binding : common::CurrentDriveBinding(program);
        profile.use = use;
        profile.password = core::SecureString(kProfilePassword.begin(), kProfilePassword.end());
        profile.deleteOriginals = wipe;
        profile.mark = mark;
        profile.useCryptFolder = !cryptFolder.empty();
        profile.cryptFolder = cryptFolder;
        ASSERT_TRUE(common::WriteProfileFile(*marker, common::FlingsealProfilePath(program), profile));
    }

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("SABLEWARDEN_HOME"), QString::fromStdString(home.string()));
        env.insert(QStringLiteral("FLINGSEAL_TEST_RECORD"), QString::fromStdString(recordFile().string()));
        return env;
    }
    fs::path recordFile() const { return dir / "record.txt"; }
    std::vector<std::string> recorded() const {
        std::vector<std::string> lines;
        std::ifstream in(recordFile());
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }

    // The program folder's volume as the user sees it (a user who may not read the device
    // sees less of it than root).
    common::TDriveBinding bindingAs(const testing_support::OtherUser& user) const {
        int out[2];
        if (::pipe(out) != 0) return {};
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(out[0]);
            common::TDriveBinding b;
            if (user.become()) b = common::CurrentDriveBinding(program);
            (void)!::write(out[1], &b.serial, sizeof b.serial);
            (void)!::write(out[1], &b.totalBytes, sizeof b.totalBytes);
            ::_exit(0);
        }
        ::close(out[1]);
        common::TDriveBinding b;
        (void)!::read(out[0], &b.serial, sizeof b.serial);
        (void)!::read(out[0], &b.totalBytes, sizeof b.totalBytes);
        ::close(out[0]);
        ::waitpid(child, nullptr, 0);
        return b;
    }

    // childSetup runs in the child before the program starts (e.g. becoming another user).
    Child start(const std::vector<std::string>& args, const QProcessEnvironment& env, int timeoutMs = 120000,
                std::function<void()> childSetup = {}) {
        QProcess proc;
        proc.setProcessEnvironment(env);
        if (childSetup) proc.setChildProcessModifier(childSetup);
        proc.setWorkingDirectory(QString::fromStdString(dir.path().string()));
        QStringList qargs;
        for (const auto& a : args) qargs << QString::fromStdString(a);
        proc.start(QString::fromStdString((program / "Flingseal").string()), qargs);
        Child c;
        c.finished = proc.waitForStarted(30000) && proc.waitForFinished(timeoutMs);
        if (!c.finished) {
            proc.kill();
            proc.waitForFinished(5000);
        }
        c.crashed = proc.exitStatus() == QProcess::CrashExit;
        c.exitCode = proc.exitCode();
        c.errors = proc.readAllStandardError().toStdString();
        return c;
    }

    // An encrypted file made by the main program's own run (marked: name_ext.sxx).
    void encryptWithMainProgram(const std::string& plainRel, const Bytes& plain, const std::string& pw) {
        testfiles::write(p(plainRel), plain);
        common::CryptRunOptions o;
        o.encrypt = true;
        o.deleteOriginal = true;
        o.mark = true;
        common::CryptRun run(*marker, trailer, common::makeCryptCipher(), pw, o, {});
        const auto r = run.run({{common::FileNamePart(p(plainRel).string()), "", p(plainRel).string(), -1}}, nullptr);
        ASSERT_EQ(r.done, 1);
    }

    // An encrypted file made without any of our code: Crypto++ for the ciphers, zlib for
    // the password check value.
    void encryptIndependently(const std::string& rel, const Bytes& plain, const std::string& pw) {
        Bytes f = oracle::encrypt(pw, plain);
        std::string m(common::FileMarkerCurrent);
        m.push_back('\0');
        const Bytes markerBytes = oracle::encrypt(keyText(), Bytes(m.begin(), m.end()));
        f.insert(f.end(), markerBytes.begin(), markerBytes.end());
        const uint32_t random = 0x5A3C1F07u;
        const uint32_t check = random ^ zlibPasswordCrc(pw);
        for (int i = 0; i < 4; ++i) f.push_back(uint8_t(check >> (8 * i)));
        for (int i = 0; i < 4; ++i) f.push_back(uint8_t(random >> (8 * i)));
        f.resize(f.size() + 8, 0x21);
        testfiles::write(p(rel), f);
    }

    // The file is the encryption of plain under pw, checked independently (Crypto++ and
    // zlib) and by the main program's decryption run.
    void expectEncrypted(const std::string& rel, const Bytes& plain, const std::string& pw) {
        SCOPED_TRACE(rel);
        const Bytes f = testfiles::read(p(rel));
        ASSERT_EQ(f.size(), plain.size() + 32);
        EXPECT_EQ(oracle::decrypt(pw, Bytes(f.begin(), f.end() - 32)), plain);
        std::string m(common::FileMarkerCurrent);
        m.push_back('\0');
        EXPECT_EQ(oracle::decrypt(keyText(), Bytes(f.end() - 32, f.end() - 16)), Bytes(m.begin(), m.end()));
        const uint32_t check = core_le32(&f[f.size() - 16]), random = core_le32(&f[f.size() - 12]);
        EXPECT_EQ(check ^ random, zlibPasswordCrc(pw));

        // The main program decrypts it to a copy in a folder of its own.
        const fs::path out = dir / "main-program-check";
        fs::remove_all(out);
        common::CryptRunOptions o;
        o.encrypt = false;
        o.checkPassword = true;
        o.targetFolder = out.string();
        common::CryptRun run(*marker, trailer, common::makeCryptCipher(), pw, o, {});
        const auto r = run.run({{common::FileNamePart(p(rel).string()), "", p(rel).string(), -1}}, nullptr);
        ASSERT_EQ(r.done, 1);
        const auto files = testfiles::listTree(out);
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(testfiles::read(out / files[0]), plain);
    }
    // A message as the test build records it (line breaks written as \r and \n).
    static std::string recordedMessage(const std::string& text) {
        std::string out = "message\t";
        for (char ch : text) {
            if (ch == '\r') out += "\\r";
            else if (ch == '\n') out += "\\n";
            else out += ch;
        }
        return out;
    }
    std::vector<std::string> logLines() const {
        std::vector<std::string> log;
        std::ifstream in(program / "LogFile.txt");
        for (std::string l; std::getline(in, l);) log.push_back(l);
        return log;
    }
    static uint32_t core_le32(const uint8_t* b) {
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }

    testing_support::TempDir dir;
    fs::path program = dir / "Suite Folder";
    fs::path home = dir / "home";
    core::SecureString key;
    std::unique_ptr<common::CryptCipher> marker;
    common::TrailerTemplate trailer;
    std::map<int, std::string> texts;
};

TEST_F(FlingsealProcessTest, NoArgumentsEndsAtOnceWithoutAWindow) {
    install(FLINGSEAL_BIN);
    saveProfile(true, false, false);
    // No display at all: making any window (or even the application object) would fail.
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    const Child c = start({}, env, 60000);
    ASSERT_TRUE(c.finished);
    EXPECT_FALSE(c.crashed);
    EXPECT_EQ(c.exitCode, 0) << c.errors;

    // The control: with a path the program does need its window, and fails there.
    testfiles::write(p("x.txt"), std::string("x"));
    const Child d = start({p("x.txt").string()}, env, 60000);
    ASSERT_TRUE(d.finished);
    EXPECT_TRUE(d.crashed || d.exitCode != 0);
}

// Without a usable profile nothing is done and the program ends, but not in silence: the
// user who dropped the files is told why, in the program's language, and what to do.
TEST_F(FlingsealProcessTest, UnusableProfilesAreSaidAndNothingIsDone) {
    install(FLINGSEAL_TESTHOOK);
    const Bytes plain = testfiles::pattern(300, 1);
    testfiles::write(p("work/file.txt"), plain);
    const fs::path profileFile = common::FlingsealProfilePath(program);
    struct Case {
        const char* name;
        int text;
        std::function<void()> prepare;
    };
    const std::vector<Case> cases = {
        {"no profile", 3511, [] {}},
        {"not in use", 3513, [&] { saveProfile(false, false, false); }},
        {"other volume", 3512,
         [&] {
             common::TFlingsealProfile pr;
             pr.binding = common::CurrentDriveBinding(program);
             pr.binding.totalBytes += 4096;
             pr.use = true;
             pr.password.assign(1, 'x');
             ASSERT_TRUE(common::WriteProfileFile(*marker, profileFile, pr));
         }},
        {"damaged length", 3514,
         [&] {
             saveProfile(true, true, true);
             // The password length of the stored plaintext made one byte too large.
             Bytes f = testfiles::read(profileFile);
             Bytes plain = oracle::decrypt(keyText(), f);
             plain[13] = uint8_t(plain[13] + 200);
             testfiles::write(profileFile, oracle::encrypt(keyText(), plain));
         }},
        {"target folder box without a folder", 3514,
         [&] {
             common::TFlingsealProfile pr;
             pr.binding = common::CurrentDriveBinding(program);
             pr.use = true;
             pr.password.assign(1, 'x');
             pr.useCryptFolder = true;
             ASSERT_TRUE(common::WriteProfileFile(*marker, profileFile, pr));
         }},
        {"not a file", 3514, [&] { fs::create_directory(profileFile); }},
        // Without the logo there is no InternalKey to decipher even a sound profile with.
        {"no logo", 3514,
         [&] {
             saveProfile(true, false, false);
             fs::rename(program / "Sablewarden.rsrc", dir / "Sablewarden.rsrc");
         }},
    };
    for (const auto& [id, file] : {std::pair{1033, "Lang_EN.rsrc"}, std::pair{1031, "Lang_DE.rsrc"}}) {
        ASSERT_TRUE(common::WriteWardenIni(home / "system", {uint16_t(id), file}));
        const auto lang = flingseal::ReadLanguageTexts(program / file, flingseal::LanguageTextIds());
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(file) + ": " + c.name);
            fs::remove_all(profileFile);
            if (!fs::exists(program / "Sablewarden.rsrc"))
                fs::rename(dir / "Sablewarden.rsrc", program / "Sablewarden.rsrc");
            c.prepare();
            const auto dataBefore = testfiles::listTree(program / "Data");
            const Bytes profileBefore =
                fs::is_regular_file(profileFile) ? testfiles::read(profileFile) : Bytes{};
            ASSERT_TRUE(lang.count(c.text) && !lang.at(c.text).empty());
            fs::remove(recordFile());

            const Child r = start({p("work").string(), p("work/file.txt").string()}, environment(), 60000);
            ASSERT_TRUE(r.finished) << "the program must end by itself after its message";
            EXPECT_FALSE(r.crashed);
            EXPECT_EQ(r.exitCode, 0) << r.errors;
            EXPECT_EQ(recorded(), std::vector<std::string>{recordedMessage(lang.at(c.text))});
            EXPECT_EQ(testfiles::listTree(p("work")), std::vector<std::string>{"file.txt"});
            EXPECT_EQ(testfiles::read(p("work/file.txt")), plain);
            EXPECT_EQ(testfiles::listTree(program / "Data"), dataBefore);
            if (!profileBefore.empty()) {
                EXPECT_EQ(testfiles::read(profileFile), profileBefore);
            }
            EXPECT_FALSE(fs::exists(program / "LogFile.txt"));
        }
    }
}

TEST_F(FlingsealProcessTest, EncryptionDropWithTheRealProgram) {
    install(FLINGSEAL_BIN);
    saveProfile(true, false, true);
    const Bytes a = testfiles::pattern(100000, 2), one = testfiles::pattern(5, 3), two = testfiles::pattern(4097, 4);
    testfiles::write(p("drop/a b.txt"), a);
    testfiles::write(p("drop/My Folder/one.doc"), one);
    testfiles::write(p("drop/My Folder/Sub/two.bin"), two);
    // Nothing here asks: a prompt would leave the real program waiting.
    const Child c = start({p("drop/a b.txt").string(), p("drop/My Folder").string()}, environment());
    ASSERT_TRUE(c.finished);
    EXPECT_EQ(c.exitCode, 0) << c.errors;
    // Copies beside the sources with the language's copy word, marked.
    const std::string w = " " + texts[238];
    EXPECT_EQ(testfiles::listTree(p("drop")),
              (std::vector<std::string>{"My Folder/", "My Folder/Sub/", "My Folder/Sub/two" + w + "_bin.sxx",
                                        "My Folder/Sub/two.bin", "My Folder/one" + w + "_doc.sxx", "My Folder/one.doc",
                                        "a b" + w + "_txt.sxx", "a b.txt"}));
    expectEncrypted("drop/a b" + w + "_txt.sxx", a, kProfilePassword);
    expectEncrypted("drop/My Folder/one" + w + "_doc.sxx", one, kProfilePassword);
    expectEncrypted("drop/My Folder/Sub/two" + w + "_bin.sxx", two, kProfilePassword);
    EXPECT_EQ(testfiles::read(p("drop/a b.txt")), a);
    EXPECT_FALSE(fs::exists(program / "LogFile.txt"));
}

TEST_F(FlingsealProcessTest, MixedDropAsksThePasswordOnce) {
    install(FLINGSEAL_TESTHOOK);
    const std::string out = p("Encrypted Out").string();
    saveProfile(true, true, true, out);
    const Bytes p1 = testfiles::pattern(70000, 5), d = testfiles::pattern(31, 6);
    const Bytes m = testfiles::pattern(12345, 7), o = testfiles::pattern(8, 8);
    testfiles::write(p("drop/p1.txt"), p1);
    testfiles::write(p("drop/Docs/d.doc"), d);
    encryptWithMainProgram("drop/m.doc", m, kFilePassword);        // drop/m_doc.sxx
    encryptIndependently("drop/o_pdf.sxx", o, kFilePassword);
    ASSERT_TRUE(fs::exists(p("drop/m_doc.sxx")));

    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("FLINGSEAL_TEST_PASSWORD"), QString::fromStdString(kFilePassword));
    const Child c = start({p("drop/m_doc.sxx").string(), p("drop/p1.txt").string(), p("drop/Docs").string(),
                           p("drop/o_pdf.sxx").string()},
                          env);
    ASSERT_TRUE(c.finished);
    EXPECT_EQ(c.exitCode, 0) << c.errors;
    EXPECT_EQ(recorded(), std::vector<std::string>{"password"}) << "asked once, nothing else shown";

    // Encrypted into the profile's folder, sources wiped (the emptied folder too);
    // encrypted files decrypted in place.
    expectEncrypted("Encrypted Out/p1_txt.sxx", p1, kProfilePassword);
    expectEncrypted("Encrypted Out/Docs/d_doc.sxx", d, kProfilePassword);
    EXPECT_EQ(testfiles::listTree(p("drop")), (std::vector<std::string>{"m.doc", "o.pdf"}));
    EXPECT_EQ(testfiles::read(p("drop/m.doc")), m);
    EXPECT_EQ(testfiles::read(p("drop/o.pdf")), o);
    EXPECT_FALSE(fs::exists(program / "LogFile.txt"));
}

TEST_F(FlingsealProcessTest, WrongPasswordKeepsTheFileLogsAndCountsIt) {
    install(FLINGSEAL_TESTHOOK);
    saveProfile(true, true, true);
    encryptWithMainProgram("drop/x.doc", testfiles::pattern(5000, 9), kFilePassword);
    const Bytes before = testfiles::read(p("drop/x_doc.sxx"));
    std::ofstream(program / "LogFile.txt") << "old log\n";

    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("FLINGSEAL_TEST_PASSWORD"), QStringLiteral("not the password"));
    env.insert(QStringLiteral("FLINGSEAL_TEST_MESSAGE_ANSWER"), QStringLiteral("no"));
    const Child c = start({p("drop/x_doc.sxx").string()}, env);
    ASSERT_TRUE(c.finished);
    EXPECT_EQ(c.exitCode, 0) << c.errors;

    EXPECT_EQ(testfiles::read(p("drop/x_doc.sxx")), before);
    EXPECT_EQ(testfiles::listTree(p("drop")), std::vector<std::string>{"x_doc.sxx"});
    std::vector<std::string> log;
    std::ifstream in(program / "LogFile.txt");
    for (std::string l; std::getline(in, l);) log.push_back(l);
    EXPECT_EQ(log, (std::vector<std::string>{common::FormatText(texts[285], {p("drop/x_doc.sxx").string()}),
                                             texts[171]}));
    // The summary counts it: one file could not be decrypted, then the question.
    EXPECT_EQ(recorded(), (std::vector<std::string>{"password", "message\t" + texts[246] + "\\n\\r" + texts[283]}));
}

// A drop whose target folder lies on a disk that fills up: the file is not encrypted, it
// stays as it was, nothing is left on the full disk, and the log gives the system's reason
// in the program's language after "still there, unchanged", in English and German.
TEST_F(FlingsealProcessTest, AFullDiskIsLoggedWithTheSystemsReason) {
    testing_support::SmallFileSystem small(p("small"), "256k");
    if (!small.ok()) GTEST_SKIP() << small.kSkipReason;
    install(FLINGSEAL_TESTHOOK);
    saveProfile(true, false, true, small.path().string());
    const Bytes a = testfiles::pattern(600000, 61);
    testfiles::write(p("drop/gross.bin"), a);
    for (const auto& [language, file] : {std::pair{1033, "Lang_EN.rsrc"}, std::pair{1031, "Lang_DE.rsrc"}}) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(common::WriteWardenIni(home / "system", {static_cast<uint16_t>(language), file}));
        auto words = flingseal::ReadLanguageTexts(program / file, flingseal::LanguageTextIds());
        ASSERT_FALSE(words[3537].empty());
        fs::remove(recordFile());
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("FLINGSEAL_TEST_MESSAGE_ANSWER"), QStringLiteral("no"));
        const Child c = start({p("drop/gross.bin").string()}, env);
        ASSERT_TRUE(c.finished);
        EXPECT_EQ(c.exitCode, 0) << c.errors;
        EXPECT_EQ(testfiles::read(p("drop/gross.bin")), a);
        EXPECT_EQ(testfiles::listTree(small.path()), std::vector<std::string>{});
        EXPECT_EQ(logLines(), (std::vector<std::string>{common::FormatText(words[284], {p("drop/gross.bin").string()}),
                                                        words[287] + " (" + words[3537] + ")"}));
        EXPECT_EQ(recorded(), std::vector<std::string>{"message\t" + words[244] + "\\n\\r" + words[283]});
    }
}

TEST_F(FlingsealProcessTest, CancelledPasswordSkipsEncryptedFilesAndWipesNothing) {
    install(FLINGSEAL_TESTHOOK);
    saveProfile(true, true, false);
    encryptWithMainProgram("drop/x.doc", testfiles::pattern(50, 10), kFilePassword);
    const Bytes before = testfiles::read(p("drop/x_doc.sxx"));
    const Bytes plain = testfiles::pattern(60, 11);
    testfiles::write(p("drop/plain.txt"), plain);
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("FLINGSEAL_TEST_PASSWORD_CANCEL"), QStringLiteral("1"));
    const Child c = start({p("drop/x_doc.sxx").string(), p("drop/plain.txt").string()}, env);
    ASSERT_TRUE(c.finished);
    EXPECT_EQ(c.exitCode, 0) << c.errors;
    EXPECT_EQ(recorded(), std::vector<std::string>{"password"});
    EXPECT_EQ(testfiles::read(p("drop/x_doc.sxx")), before);
    EXPECT_EQ(testfiles::read(p("drop/plain.txt")), plain) << "no wipe after the cancel";
    expectEncrypted("drop/plain " + texts[238] + ".txt", plain, kProfilePassword);
}

// The window closed during a run, and the question whether to cancel left open until the
// run has ended by itself: the question goes (the work is done), and so does the program,
// with every file done.
TEST_F(FlingsealProcessTest, AQuestionLeftOpenPastTheRunsEndGoesAndTheProgramEnds) {
    install(FLINGSEAL_TESTHOOK);
    saveProfile(true, false, true);
    std::vector<std::string> args;
    std::vector<Bytes> plains;
    for (int i = 0; i < 4; ++i) {
        plains.push_back(testfiles::pattern(8 << 20, 20 + i));
        const std::string rel = "drop/big" + std::to_string(i) + ".bin";
        testfiles::write(p(rel), plains.back());
        args.push_back(p(rel).string());
    }
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("FLINGSEAL_TEST_CLOSE_WHILE_RUNNING"), QStringLiteral("1"));
    env.insert(QStringLiteral("FLINGSEAL_TEST_MESSAGE_ANSWER"), QStringLiteral("no"));
    const Child c = start(args, env);
    ASSERT_TRUE(c.finished) << "the program must end with its run; it was left running";
    EXPECT_FALSE(c.crashed);
    EXPECT_EQ(c.exitCode, 0) << c.errors;
    EXPECT_EQ(recorded(), (std::vector<std::string>{recordedMessage(texts[242]), "question gone"}));
    const std::string w = " " + texts[238];
    for (int i = 0; i < 4; ++i)
        expectEncrypted("drop/big" + std::to_string(i) + w + "_bin.sxx", plains[size_t(i)], kProfilePassword);
    EXPECT_FALSE(fs::exists(program / "LogFile.txt"));
}

// The question whether to cancel, asked when the window is closed during a run, answered
// by keys as a user does: the button that has the focus answers. Tab moves to "No", and
// Return, Enter or Space then let the run go on: every file is encrypted and its plain
// original wiped. Return alone answers "Yes", the default: the file in hand is finished,
// the later ones stay as they were.
TEST_F(FlingsealProcessTest, TheCloseQuestionIsAnsweredByTheFocusedButton) {
    install(FLINGSEAL_TESTHOOK);
    saveProfile(true, true, true);
    const struct Row {
        const char* keys;
        bool goesOn;
    } rows[] = {{"Tab Return", true}, {"Tab Enter", true}, {"Tab Space", true}, {"Return", false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.keys);
        fs::remove_all(p("drop"));
        fs::remove(recordFile());
        std::vector<std::string> args;
        std::vector<Bytes> plains;
        for (int i = 0; i < 4; ++i) {
            plains.push_back(testfiles::pattern(8 << 20, 40 + i));
            const std::string rel = "drop/big" + std::to_string(i) + ".bin";
            testfiles::write(p(rel), plains.back());
            args.push_back(p(rel).string());
        }
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("FLINGSEAL_TEST_CLOSE_WHILE_RUNNING"), QStringLiteral("1"));
        env.insert(QStringLiteral("FLINGSEAL_TEST_MESSAGE_KEYS"), QString::fromLatin1(r.keys));
        const Child c = start(args, env);
        ASSERT_TRUE(c.finished);
        EXPECT_FALSE(c.crashed);
        EXPECT_EQ(c.exitCode, 0) << c.errors;
        EXPECT_EQ(recorded(), (std::vector<std::string>{recordedMessage(texts[242])}));
        int encrypted = 0;
        for (int i = 0; i < 4; ++i) {
            const std::string rel = "drop/big" + std::to_string(i) + ".bin";
            const std::string sxx = "drop/big" + std::to_string(i) + "_bin.sxx";
            if (r.goesOn || fs::exists(p(sxx))) {
                expectEncrypted(sxx, plains[size_t(i)], kProfilePassword);
                EXPECT_FALSE(fs::exists(p(rel))) << rel << " was not wiped";
                ++encrypted;
            } else {
                EXPECT_TRUE(testfiles::read(p(rel)) == plains[size_t(i)]) << rel << " changed";
            }
        }
        if (r.goesOn) EXPECT_EQ(encrypted, 4);
        else EXPECT_LT(encrypted, 4) << "the run was not cancelled";
    }
}

// A folder below a dropped one that the user may not read: the readable files are done,
// and the closed folder is not passed over without a word: the summary counts it, and the
// log names it with the reason, in the program's language. (As root, whom modes do not
// stop, the program runs as "nobody".)
TEST_F(FlingsealProcessTest, AFolderItMayNotReadIsCountedAndLogged) {
    const auto user = testing_support::OtherUser::find();
    ASSERT_TRUE(user) << "no user whom file modes stop";
    fs::copy_file(FLINGSEAL_TESTHOOK, program / "Flingseal");  // a copy of its own: it is given away
    user->own(dir.path());
    saveProfile(true, true, true, {}, bindingAs(*user));
    const Bytes a = testfiles::pattern(3000, 30), secret = testfiles::pattern(500, 31);
    testfiles::write(p("drop/Folder/a.txt"), a);
    testfiles::write(p("drop/Folder/Closed/secret.txt"), secret);
    // The sanitizers' suppressions must stay readable for that user.
    QProcessEnvironment env = environment();
    const QString lsan = env.value(QStringLiteral("LSAN_OPTIONS"));
    const qsizetype at = lsan.indexOf(QStringLiteral("suppressions="));
    if (at >= 0) {
        const qsizetype from = at + 13, end = lsan.indexOf(QLatin1Char(':'), from);
        const QString file = lsan.mid(from, end < 0 ? -1 : end - from);
        fs::copy_file(file.toStdString(), dir / "lsan.supp");
        env.insert(QStringLiteral("LSAN_OPTIONS"),
                   QString(lsan).replace(from, file.size(), QString::fromStdString((dir / "lsan.supp").string())));
    }
    env.insert(QStringLiteral("HOME"), QString::fromStdString(home.string()));
    env.insert(QStringLiteral("FLINGSEAL_TEST_MESSAGE_ANSWER"), QStringLiteral("no"));
    user->own(dir.path());
    ASSERT_EQ(::chmod(p("drop/Folder/Closed").c_str(), 0), 0);
    const Child c = start({p("drop/Folder").string()}, env, 120000, [u = *user] {
        if (!u.become()) ::_exit(125);
    });
    ::chmod(p("drop/Folder/Closed").c_str(), 0700);
    ASSERT_TRUE(c.finished);
    EXPECT_EQ(c.exitCode, 0) << c.errors;
    expectEncrypted("drop/Folder/a_txt.sxx", a, kProfilePassword);
    EXPECT_FALSE(fs::exists(p("drop/Folder/a.txt"))) << "wiped";
    EXPECT_EQ(testfiles::read(p("drop/Folder/Closed/secret.txt")), secret);
    EXPECT_EQ(recorded(), std::vector<std::string>{recordedMessage(texts[3510] + "\n\r" + texts[283])});
    EXPECT_EQ(logLines(), (std::vector<std::string>{common::FormatText(texts[3508], {p("drop/Folder/Closed").string()}),
                                                    texts[3525]}));
}

// "View the log? Yes": the log goes to the desktop's opener; where no program shows it,
// the user is told so, with the log's place. The program ends either way.
TEST_F(FlingsealProcessTest, TheLogGoesToTheDesktopAndWhereNothingShowsItTheUserIsTold) {
    install(FLINGSEAL_TESTHOOK);
    saveProfile(true, false, true);
    encryptWithMainProgram("drop/x.doc", testfiles::pattern(500, 32), kFilePassword);
    fs::create_directories(dir / "bin");
    const fs::path seen = dir / "opened.txt";
    const std::string logFile = (program / "LogFile.txt").string();
    const std::string summary = recordedMessage(texts[246] + "\n\r" + texts[283]);
    struct Case {
        int exitCode;  // of the desktop's opener: 0 a program took the log, 3 none did
        std::vector<std::string> shown;
    };
    const std::vector<Case> cases = {
        {0, {"password", summary}},
        {3, {"password", summary, recordedMessage(common::FormatText(texts[3507], {logFile}))}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.exitCode);
        fs::remove(recordFile());
        fs::remove(seen);
        std::ofstream(dir / "bin" / "xdg-open") << "#!/bin/sh\nprintf '%s' \"$1\" > '" << seen.string() << "'\n"
                                                << "exit " << k.exitCode << "\n";
        fs::permissions(dir / "bin" / "xdg-open", fs::perms::owner_all);
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("PATH"),
                   QString::fromStdString((dir / "bin").string()) + ":" + env.value(QStringLiteral("PATH")));
        env.insert(QStringLiteral("FLINGSEAL_TEST_PASSWORD"), QStringLiteral("not the password"));
        env.insert(QStringLiteral("FLINGSEAL_TEST_MESSAGE_ANSWER"), QStringLiteral("yes"));
        const Child c = start({p("drop/x_doc.sxx").string()}, env);
        ASSERT_TRUE(c.finished);
        EXPECT_EQ(c.exitCode, 0) << c.errors;
        EXPECT_EQ(recorded(), k.shown);
        std::string arg;
        std::getline(std::ifstream(seen), arg);
        EXPECT_EQ(QUrl(QString::fromStdString(arg)).toLocalFile().toStdString(), logFile);
    }
}

TEST_F(FlingsealProcessTest, ATargetFolderThatCannotBeMadeIsSaidAndTheProgramEnds) {
    install(FLINGSEAL_TESTHOOK);
    // The profile's folder lies below a file: it can never be made.
    testfiles::write(p("a file"), std::string("x"));
    const std::string folder = p("a file/Encrypted").string();
    saveProfile(true, true, true, folder);
    const Bytes plain = testfiles::pattern(100, 12);
    testfiles::write(p("drop/plain.txt"), plain);

    // The message and the system's reason in it are in the program's language.
    for (const auto& [id, file, reason] : {std::tuple{1033, "Lang_EN.rsrc", "Not a directory"},
                                           std::tuple{1031, "Lang_DE.rsrc", "Kein Ordner"}}) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(common::WriteWardenIni(home / "system", {uint16_t(id), file}));
        const auto lang = flingseal::ReadLanguageTexts(program / file, flingseal::LanguageTextIds());
        ASSERT_EQ(lang.at(3530), reason);
        fs::remove(recordFile());
        const Child c = start({p("drop/plain.txt").string()}, environment(), 60000);
        ASSERT_TRUE(c.finished) << "the program must end by itself after its message";
        EXPECT_FALSE(c.crashed);
        EXPECT_EQ(c.exitCode, 1) << c.errors;
        EXPECT_EQ(recorded(), std::vector<std::string>{recordedMessage(
                                  common::FormatText(lang.at(3500), {folder, reason}))});
        EXPECT_EQ(testfiles::listTree(p("drop")), std::vector<std::string>{"plain.txt"});
        EXPECT_EQ(testfiles::read(p("drop/plain.txt")), plain);
        EXPECT_FALSE(fs::exists(program / "LogFile.txt"));
    }
}

TEST_F(FlingsealProcessTest, ASourceNotWipedIsCountedDoneAndLoggedWithItsReason) {
    install(FLINGSEAL_TESTHOOK);
    const std::string out = p("Encrypted Out").string();
    saveProfile(true, true, false, out);
    const Bytes plain = testfiles::pattern(3000, 13);
    testfiles::write(p("drop/real.txt"), plain);
    fs::create_symlink(p("drop/real.txt"), p("drop/link.txt"));

    const Child c = start({p("drop/link.txt").string()}, environment());
    ASSERT_TRUE(c.finished);
    EXPECT_EQ(c.exitCode, 0) << c.errors;
    // Encrypted, and the summary says that a source is left, not that a file failed.
    expectEncrypted("Encrypted Out/link.txt", plain, kProfilePassword);
    EXPECT_EQ(recorded(), std::vector<std::string>{recordedMessage(texts[3503] + "\n\r" + texts[283])});
    EXPECT_EQ(logLines(), (std::vector<std::string>{common::FormatText(texts[2902], {p("drop/link.txt").string()}),
                                                    p("drop/link.txt").string() + " (" + texts[2915] + ")"}));
    EXPECT_EQ(testfiles::read(p("drop/real.txt")), plain);
    EXPECT_TRUE(fs::is_symlink(p("drop/link.txt")));
}

TEST_F(FlingsealProcessTest, ALogThatCannotBeWrittenIsSaidWithTheFailures) {
    install(FLINGSEAL_TESTHOOK);
    saveProfile(true, false, true);
    encryptWithMainProgram("drop/x.doc", testfiles::pattern(500, 14), kFilePassword);
    // A folder (not empty) stands where the log goes: no program, whoever runs it, can
    // put a file there.
    fs::create_directories(program / "LogFile.txt" / "keep");

    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("FLINGSEAL_TEST_PASSWORD"), QStringLiteral("not the password"));
    env.insert(QStringLiteral("FLINGSEAL_TEST_MESSAGE_ANSWER"), QStringLiteral("yes"));
    const Child c = start({p("drop/x_doc.sxx").string()}, env);
    ASSERT_TRUE(c.finished);
    EXPECT_EQ(c.exitCode, 0) << c.errors;
    // No offer to show a log that does not exist: the box says why and names the failure.
    const std::string logFile = (program / "LogFile.txt").string();
    EXPECT_EQ(recorded(),
              (std::vector<std::string>{"password",
                                        recordedMessage(texts[246] + "\n\r" +
                                                        common::FormatText(texts[3504], {logFile, std::strerror(EISDIR)}) +
                                                        "\n" + texts[3505] + "\n" +
                                                        common::FormatText(texts[285], {p("drop/x_doc.sxx").string()}) +
                                                        "\n    " + texts[171])}));
    EXPECT_TRUE(fs::is_directory(program / "LogFile.txt" / "keep"));
}

// What a drop leaves, under the most open umask (every mode seen is the one the programs
// chose): the profile the main program saved, the folders the program makes for itself and
// for the run's targets, the outputs, and the log that names the user's files. Nothing
// may be written by others; the profile, the log and the target folders are the owner's
// alone; an output keeps the mode of the file it came from.
TEST_F(FlingsealProcessTest, EverythingWrittenIsTheOwnersAlone) {
    install(FLINGSEAL_TESTHOOK);
    const auto before = testing_support::modesUnder(dir.path());
    const testing_support::ScopedUmask openUmask(0);
    const fs::path freshHome = dir / "fresh home" / "inner";  // the per-user places made at start
    const std::string out = p("Out/Deep").string();
    saveProfile(true, false, true, out);
    const Bytes shared = testfiles::pattern(4000, 15), own = testfiles::pattern(700, 16);
    testfiles::write(p("drop/My Folder/Sub/shared.txt"), shared);
    testfiles::write(p("drop/My Folder/own.txt"), own);
    fs::permissions(p("drop/My Folder/Sub/shared.txt"), fs::perms(0644));
    fs::permissions(p("drop/My Folder/own.txt"), fs::perms(0600));
    encryptWithMainProgram("drop/x.doc", testfiles::pattern(500, 17), kFilePassword);  // its password is not given
    const auto sources = testing_support::modesUnder(dir.path());

    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("SABLEWARDEN_HOME"), QString::fromStdString(freshHome.string()));
    env.insert(QStringLiteral("FLINGSEAL_TEST_PASSWORD"), QStringLiteral("not the password"));
    env.insert(QStringLiteral("FLINGSEAL_TEST_MESSAGE_ANSWER"), QStringLiteral("no"));
    const Child c = start({p("drop/My Folder").string(), p("drop/x_doc.sxx").string()}, env);
    ASSERT_TRUE(c.finished);
    EXPECT_EQ(c.exitCode, 0) << c.errors;
    expectEncrypted("Out/Deep/My Folder/Sub/shared_txt.sxx", shared, kProfilePassword);
    expectEncrypted("Out/Deep/My Folder/own_txt.sxx", own, kProfilePassword);
    ASSERT_TRUE(fs::exists(program / "LogFile.txt"));
    ASSERT_TRUE(fs::is_directory(freshHome / "system"));
    fs::remove_all(dir / "main-program-check");  // the check's own output

    const std::map<fs::path, unsigned> expected = {
        {common::FlingsealProfilePath(program), 0600},
        {program / "LogFile.txt", 0600},
        {dir / "fresh home", 0700},
        {freshHome, 0700},
        {freshHome / "system", 0700},
        {dir / "Out", 0700},
        {dir / "Out/Deep", 0700},
        {dir / "Out/Deep/My Folder", 0700},
        {dir / "Out/Deep/My Folder/Sub", 0700},
        {dir / "Out/Deep/My Folder/Sub/shared_txt.sxx", 0644},
        {dir / "Out/Deep/My Folder/own_txt.sxx", 0600},
    };
    size_t written = 0;
    for (const auto& [path, mode] : testing_support::modesUnder(dir.path())) {
        if (path == recordFile()) continue;  // the test build's own record
        if (before.count(path)) continue;
        if (sources.count(path) && !expected.count(path)) continue;  // the test's own files
        ++written;
        EXPECT_EQ(mode & 022u, 0u) << path << " is writable by others: " << testing_support::octal(mode);
        const auto it = expected.find(path);
        if (it == expected.end()) {
            ADD_FAILURE() << "not expected: " << path << " " << testing_support::octal(mode);
            continue;
        }
        EXPECT_EQ(mode, it->second) << path << " " << testing_support::octal(mode);
    }
    EXPECT_EQ(written, expected.size());
}

}  // namespace
