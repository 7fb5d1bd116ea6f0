// The settings page's model: the access-password check, loading and saving both settings
// files, the password switches, the page-file switch and the drop-target launcher.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QProcess>
#include <QThread>
#include <fstream>
#include <map>

#include "app/settings.h"
#include "common/crypt_cipher.h"
#include "common/settings_files.h"
#include "scripted_prompter.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using namespace sablewarden::app;
using testprompt::ScriptedPrompter;

namespace {

// A stand-in InternalKey: these tests are about the page, not the key.
const std::string kKey(41, 'K');
// The drive binding that context() hands to every model and that readProfile uses to read files
// back. A profile saved under another binding does not read as Ok.
const common::TDriveBinding kBinding{0xCAFE0001u, 987654321LL};

// Copies the secret's view into a std::string so that EXPECT_EQ can compare and print it.
std::string str(const Secret& s) { return std::string(s.view()); }

// An in-memory registry that stores only integer values, per key and value name. The root argument
// is ignored, text and binary reads are always absent, and text and binary writes and deletes
// fail.
class MemoryRegistry final : public platform::RegistryStore {
public:
    std::map<std::string, std::map<std::string, int32_t>> keys;  // local machine only
    // Counts writeInt calls, so tests can see that an unchanged value is not written again.
    int writes = 0;
    // A key exists only once a test or a write has put it into keys.
    bool keyExists(platform::RegistryRoot, const std::string& key) const override { return keys.count(key) > 0; }
    std::optional<std::string> readText(platform::RegistryRoot, const std::string&, const std::string&) const override {
        return std::nullopt;
    }
    std::optional<int32_t> readInt(platform::RegistryRoot, const std::string& key, const std::string& name) const override {
        auto k = keys.find(key);
        if (k == keys.end()) return std::nullopt;
        auto v = k->second.find(name);
        if (v == k->second.end()) return std::nullopt;
        return v->second;
    }
    std::optional<std::vector<uint8_t>> readBinary(platform::RegistryRoot, const std::string&,
                                                   const std::string&) const override {
        return std::nullopt;
    }
    bool writeText(platform::RegistryRoot, const std::string&, const std::string&, const std::string&) override {
        return false;
    }
    // Creates the key if it is missing, so an empty keys map later shows that writeInt was never
    // called.
    bool writeInt(platform::RegistryRoot, const std::string& key, const std::string& name, int32_t value) override {
        ++writes;
        keys[key][name] = value;
        return true;
    }
    bool writeBinary(platform::RegistryRoot, const std::string&, const std::string&,
                     const std::vector<uint8_t>&) override {
        return false;
    }
    bool deleteValue(platform::RegistryRoot, const std::string&, const std::string&) override { return false; }
    bool deleteKey(platform::RegistryRoot, const std::string&) override { return false; }
};

// The fixture gives each test a temp folder with "Program Files/Data" and "Desktop". context() is
// built fresh for each model.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        cipher = common::makeCryptCipher();
        cipher->initKey(kKey);
        fs::create_directories(dir / "Program Files" / "Data");
        fs::create_directories(dir / "Desktop");
    }

    SettingsContext context() {
        SettingsContext c;
        c.programFolder = dir / "Program Files";
        c.desktopFolder = dir / "Desktop";
        c.cipher = cipher.get();
        // Captures this and returns the binding member at call time, so a change to binding before
        // a load would take effect.
        c.binding = [this] { return binding; };
        c.prompter = &prompter;
        c.registry = &registry;
        // Texts read "text N", so messages and titles can be matched to their ids.
        c.text = [](int id) { return QStringLiteral("text %1").arg(id); };
        return c;
    }
    std::unique_ptr<SettingsModel> model() { return std::make_unique<SettingsModel>(context()); }

    fs::path settingsFile() const { return common::SettingsFilePath(dir / "Program Files"); }
    fs::path profileFile() const { return common::FlingsealProfilePath(dir / "Program Files"); }

    // Decrypts the profile with kBinding and fails the test unless the read gives Ok.
    common::TFlingsealProfile readProfile() {
        common::TFlingsealProfile p;
        EXPECT_EQ(common::ReadProfileFile(*cipher, profileFile(), kBinding, p), common::SettingsFileStatus::Ok);
        return p;
    }

    testing_support::TempDir dir;
    std::unique_ptr<common::CryptCipher> cipher;
    common::TDriveBinding binding = kBinding;
    ScriptedPrompter prompter;
    MemoryRegistry registry;
};

TEST_F(SettingsTest, AskAccessPasswordTable) {
    struct Row {
        const char* name;
        bool usePassword;
        std::string stored;
        bool settingsOnly;
        bool mode;
        std::vector<std::optional<std::string>> answers;
        bool granted;
        std::vector<int> retries;  // the retry count of each prompt shown
    };
    // A default-constructed optional stands for a cancelled dialog.
    const std::optional<std::string> cancel;
    const std::vector<Row> rows = {
        {"right at once", true, "Geheim", false, true, {"Geheim"}, true, {0}},
        {"wrong then right", true, "Geheim", false, true, {"x", "Geheim"}, true, {0, 1}},
        {"right at the third try", true, "Geheim", false, true, {"x", "y", "Geheim"}, true, {0, 1, 2}},
        {"three wrong", true, "Geheim", false, true, {"x", "geheim", "GEHEIM"}, false, {0, 1, 2}},
        {"cancel at once", true, "Geheim", false, true, {cancel}, false, {0}},
        {"wrong then cancel", true, "Geheim", false, true, {"x", cancel}, false, {0, 1}},
        {"longer entry with the password as prefix", true, "Geheim", false, true, {"Geheim ", "Geheim"}, true, {0, 1}},
        // the mode and settings-only matrix
        {"start, whole program protected", true, "pw", false, true, {"pw"}, true, {0}},
        {"start, only settings protected: no prompt", true, "pw", true, true, {}, true, {}},
        {"settings page, only settings protected", true, "pw", true, false, {"pw"}, true, {0}},
        {"settings page, whole program protected: no prompt", true, "pw", false, false, {}, true, {}},
        {"settings page refused", true, "pw", true, false, {"no", "no", "no"}, false, {0, 1, 2}},
        // nothing to ask
        {"password switched off", false, "pw", false, true, {}, true, {}},
        {"no password stored", true, "", false, true, {}, true, {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // A fresh prompter for each row, so scripts and records never carry over between rows.
        prompter = ScriptedPrompter();
        prompter.passwords.assign(r.answers.begin(), r.answers.end());
        auto m = model();
        m->state().usePassword = r.usePassword;
        m->state().accessPassword = Secret(r.stored);
        m->state().settingsOnly = r.settingsOnly;
        // Mode true asks only when the whole program is protected (settingsOnly false); mode false
        // asks only when settingsOnly is true. There are at most three tries, numbered 0 to 2.
        // "Geheim " is rejected, so the comparison is exact, not by prefix.
        EXPECT_EQ(m->AskAccessPassword(r.mode), r.granted);
        std::vector<int> retries;
        for (const auto& a : prompter.passwordPrompts) {
            retries.push_back(a.retry);
            // Every prompt shows the same caption, "Sablewarden".
            EXPECT_EQ(a.prompt, QStringLiteral("Sablewarden"));
        }
        EXPECT_EQ(retries, r.retries);
        // No answers may remain, so the check stops prompting as soon as it grants or refuses.
        EXPECT_TRUE(prompter.passwords.empty()) << "answers left over";
        // refused after three wrong answers: said in words; a cancel is the user's own doing
        const bool threeWrong = !r.granted && r.answers.size() == 3 && r.answers.back().has_value();
        ASSERT_EQ(prompter.messages.size(), threeWrong ? 1u : 0u);
        if (threeWrong) {
            EXPECT_EQ(prompter.messages[0].text, QStringLiteral("text 171"));
            EXPECT_EQ(prompter.messages[0].kind, MessageKind::Error);
        }
    }
}

TEST_F(SettingsTest, SaveAndLoadRoundTrip) {
    auto m = model();
    // With neither file present, the load leaves the defaults and reports no error.
    m->LoadSettings();  // no files: defaults, no error
    EXPECT_FALSE(m->settingsError());
    auto& s = m->state();
    s.usePassword = true;
    // The password holds UTF-8 bytes, which must survive the encryption and the round trip
    // unchanged.
    s.accessPassword = Secret("Zugang \xC3\xA4");
    s.settingsOnly = true;
    s.closePasswords = true;
    s.closeMinutes = 42;
    s.autoSave = false;
    s.savePasswordHistory = false;
    s.saveImageHistory = true;
    s.clearSwapFile = true;
    s.useFlingseal = true;
    s.flingsealPassword = Secret("drop pw");
    s.deleteFiles = true;
    s.useCryptFolder = true;
    s.cryptFolder = QStringLiteral("/home/u/Verschlüsselt");
    s.useDecryptFolder = false;
    s.markFilesAsCrypted = true;
    ASSERT_TRUE(m->SaveSettings());
    EXPECT_FALSE(m->modified());

    struct stat st {};
    ASSERT_EQ(::stat(settingsFile().c_str(), &st), 0);
    // The 07777 mask keeps the setuid, setgid and sticky bits as well, so the files must be
    // exactly 0600.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(profileFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    auto other = model();
    other->LoadSettings();
    EXPECT_FALSE(other->settingsError());
    const auto& t = other->state();
    EXPECT_TRUE(t.usePassword);
    EXPECT_EQ(str(t.accessPassword), "Zugang \xC3\xA4");
    EXPECT_TRUE(t.settingsOnly);
    EXPECT_TRUE(t.closePasswords);
    EXPECT_EQ(t.closeMinutes, 42);
    EXPECT_FALSE(t.autoSave);
    EXPECT_FALSE(t.savePasswordHistory);
    EXPECT_TRUE(t.saveImageHistory);
    EXPECT_TRUE(t.clearSwapFile);
    EXPECT_TRUE(t.useFlingseal);
    EXPECT_EQ(str(t.flingsealPassword), "drop pw");
    EXPECT_TRUE(t.deleteFiles);
    EXPECT_TRUE(t.useCryptFolder);
    EXPECT_EQ(t.cryptFolder, QStringLiteral("/home/u/Verschlüsselt"));
    EXPECT_FALSE(t.useDecryptFolder);
    EXPECT_TRUE(t.markFilesAsCrypted);
    EXPECT_FALSE(other->modified());
    // Neither the load nor the save may ask for a password.
    EXPECT_TRUE(prompter.passwordPrompts.empty());
    EXPECT_TRUE(prompter.changeRequests.empty()) << "loading never asks for a password";
}

// The files are saved first, and the state is then changed only in memory. The load must overwrite
// those changes from the files instead of merging them.
TEST_F(SettingsTest, LoadClearsWhatTheFilesDoNotSet) {
    // No password, no closing stored: those controls end cleared, minutes back to 5.
    auto m = model();
    m->state().closePasswords = false;
    m->state().saveImageHistory = false;
    ASSERT_TRUE(m->SaveSettings());
    m->state().usePassword = true;
    m->state().accessPassword = Secret("left over");
    m->state().autoSave = true;
    m->state().closeMinutes = 30;
    m->LoadSettings();
    EXPECT_FALSE(m->state().usePassword);
    EXPECT_TRUE(m->state().accessPassword.empty());
    EXPECT_FALSE(m->state().closePasswords);
    EXPECT_FALSE(m->state().autoSave);
    // With closing not stored, the minutes go back to 5 rather than keeping the 30 set in memory.
    EXPECT_EQ(m->state().closeMinutes, 5);
    EXPECT_FALSE(m->state().saveImageHistory);
}

TEST_F(SettingsTest, TheTwoFilesLoadIndependently) {
    // A valid profile beside a settings file from another volume.
    auto m = model();
    m->state().useFlingseal = true;
    m->state().flingsealPassword = Secret("keep me");
    m->state().useDecryptFolder = true;
    m->state().decryptFolder = QStringLiteral("/data/out");
    m->state().usePassword = true;
    m->state().accessPassword = Secret("access");
    ASSERT_TRUE(m->SaveSettings());
    common::TAccessSettings foreign;
    foreign.binding = {1, 2};
    // Replaces only the settings file with one written for binding {1, 2}, leaving the profile
    // saved just above in place.
    ASSERT_TRUE(common::WriteSettingsFile(*cipher, settingsFile(), foreign));

    auto n = model();
    n->LoadSettings();
    // The load reports an error, yet it still takes in the profile, as the checks below show.
    EXPECT_TRUE(n->settingsError());
    EXPECT_FALSE(n->state().usePassword) << "the foreign settings file is rejected whole";
    EXPECT_TRUE(n->state().accessPassword.empty());
    EXPECT_TRUE(n->state().useFlingseal) << "the profile is read all the same";
    EXPECT_EQ(str(n->state().flingsealPassword), "keep me");

    // Saving now keeps the profile as the user had it.
    ASSERT_TRUE(n->SaveSettings());
    const auto p = readProfile();
    EXPECT_TRUE(p.use);
    EXPECT_EQ(p.password, "keep me");
    EXPECT_EQ(p.decryptFolder, "/data/out");

    // And the other way round: a damaged profile, valid settings.
    n->state().closePasswords = true;
    n->state().closeMinutes = 17;
    ASSERT_TRUE(n->SaveSettings());
    // Two bytes replace the profile, so it cannot be read.
    std::ofstream(profileFile(), std::ios::binary | std::ios::trunc) << "xx";
    auto o = model();
    o->LoadSettings();
    EXPECT_TRUE(o->settingsError());
    EXPECT_FALSE(o->state().useFlingseal);
    EXPECT_TRUE(o->state().closePasswords);
    EXPECT_EQ(o->state().closeMinutes, 17);
}

// A folder of only spaces counts as no folder, just as an empty one does. The save clears both
// switches in the model and in the profile, and the profile still passes ProfileUsable.
TEST_F(SettingsTest, ACheckedFolderWithoutTextIsClearedOnSave) {
    auto m = model();
    m->state().useFlingseal = true;
    m->state().flingsealPassword = Secret("pw");
    m->state().useCryptFolder = true;
    m->state().cryptFolder = QStringLiteral("   ");
    m->state().useDecryptFolder = true;
    m->state().decryptFolder = QString();
    ASSERT_TRUE(m->SaveSettings());
    EXPECT_FALSE(m->state().useCryptFolder);
    EXPECT_FALSE(m->state().useDecryptFolder);
    const auto p = readProfile();
    EXPECT_FALSE(p.useCryptFolder);
    EXPECT_FALSE(p.useDecryptFolder);
    EXPECT_TRUE(common::ProfileUsable(p));
}

TEST_F(SettingsTest, AFailedSaveReportsAndKeepsThePage) {
    // "Settings.prf" cannot be replaced (a folder holds its name).
    fs::create_directories(settingsFile() / "x");
    auto m = model();
    m->state().useFlingseal = true;
    m->state().flingsealPassword = Secret("pw");
    m->SettingsChanged();
    // The save action reports the failure with one error message. It stops before the profile is
    // written and leaves the page modified with its changes.
    m->aSaveSettingsExecute();
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text, QStringLiteral("text 177"));
    EXPECT_EQ(prompter.messages[0].kind, MessageKind::Error);
    EXPECT_FALSE(fs::exists(profileFile())) << "the save stops at the first file";
    EXPECT_TRUE(m->modified());
    EXPECT_TRUE(m->state().useFlingseal) << "the page keeps the unsaved changes";
}

// The save action emits imageHistoryDropped once because image history is switched off. Password
// history is left at its default, and that signal is not emitted.
TEST_F(SettingsTest, SaveActionEmptiesHistoriesThatAreSwitchedOff) {
    int passwordHistory = 0, imageHistory = 0;
    auto m = model();
    QObject::connect(m.get(), &SettingsModel::passwordHistoryDropped, [&] { ++passwordHistory; });
    QObject::connect(m.get(), &SettingsModel::imageHistoryDropped, [&] { ++imageHistory; });
    m->state().saveImageHistory = false;
    m->aSaveSettingsExecute();
    EXPECT_EQ(passwordHistory, 0);
    EXPECT_EQ(imageHistory, 1);
    EXPECT_FALSE(m->modified());
}

// With no stored password, switching on opens the new-password dialog, and an empty entry counts
// as a cancel. A stored password, or a non-interactive model, switches on without any dialog. Both
// switches follow the same rules, and every row leaves the model modified.
TEST_F(SettingsTest, SwitchingThePasswordsOn) {
    struct Row {
        const char* name;
        bool interactive;
        std::string stored;
        std::vector<std::optional<std::string>> answers;
        bool checked;
        std::string password;
    };
    const std::optional<std::string> cancel;
    const std::vector<Row> rows = {
        {"new password entered", true, "", {"neu"}, true, "neu"},
        {"dialog cancelled", true, "", {cancel}, false, ""},
        {"empty new password counts as cancel", true, "", {""}, false, ""},
        {"a password is stored: no dialog", true, "old", {}, true, "old"},
        {"not interactive: no dialog", false, "", {}, true, ""},
    };
    for (bool flingseal : {false, true}) {
        for (const auto& r : rows) {
            SCOPED_TRACE(std::string(r.name) + (flingseal ? " (Flingseal)" : " (access)"));
            prompter = ScriptedPrompter();
            prompter.newPasswords.assign(r.answers.begin(), r.answers.end());
            auto m = model();
            m->setInteractive(r.interactive);
            Secret& pw = flingseal ? m->state().flingsealPassword : m->state().accessPassword;
            pw = Secret(r.stored);
            const bool result = flingseal ? m->UpdateFlingsealState(true) : m->UpdateAccessPasswordState(true);
            EXPECT_EQ(result, r.checked);
            EXPECT_EQ(flingseal ? m->state().useFlingseal : m->state().usePassword, r.checked);
            EXPECT_EQ(str(pw), r.password);
            EXPECT_TRUE(m->modified());
            // None of these dialogs ever asks for the old password or for an image file.
            for (const auto& req : prompter.changeRequests) {
                EXPECT_FALSE(req.askOldPassword);
                EXPECT_FALSE(req.askImageFile);
            }
            EXPECT_TRUE(prompter.newPasswords.empty());
        }
    }
}

TEST_F(SettingsTest, ChangeButtonsAndFolderChoosers) {
    auto m = model();
    prompter.newPasswords = {std::optional<std::string>(), std::string("second")};
    // The first scripted answer is a cancel, so the entry key stays empty and the model is not
    // modified.
    m->btnChangeEntryKeyClick();  // cancelled: nothing changes
    EXPECT_TRUE(m->state().accessPassword.empty());
    EXPECT_FALSE(m->modified());
    // The drop-key button takes the second answer and marks the model modified.
    m->btnChangeDropKeyClick();
    EXPECT_EQ(str(m->state().flingsealPassword), "second");
    EXPECT_TRUE(m->modified());

    // The second chooser gets a cancel, so the decrypt folder stays empty. Both choosers use title
    // id 304.
    prompter.folders = {QStringLiteral("/chosen/enc"), std::nullopt};
    m->btnSelectCryptFolderClick();
    m->btnSelectDecryptFolderClick();
    EXPECT_EQ(m->state().cryptFolder, QStringLiteral("/chosen/enc"));
    EXPECT_TRUE(m->state().decryptFolder.isEmpty());
    EXPECT_EQ(prompter.folderTitles, (std::vector<QString>{QStringLiteral("text 304"), QStringLiteral("text 304")}));
}

TEST_F(SettingsTest, PageFileSwitchFollowsTheBoxOnlyWhereTheKeyExists) {
    auto m = model();
    m->state().clearSwapFile = true;
    // The registry key is missing, so nothing is written and the key is not created.
    m->ApplyPageFileClearing();
    EXPECT_EQ(registry.writes, 0);
    EXPECT_TRUE(registry.keys.empty()) << "the key is never created";

    registry.keys[kMemoryManagementKey][kClearPageFileValue] = 0;
    // With the key present, the value follows the box. Applying again with an equal value leaves
    // the write count at 1.
    m->ApplyPageFileClearing();
    EXPECT_EQ(registry.keys[kMemoryManagementKey][kClearPageFileValue], 1);
    EXPECT_EQ(registry.writes, 1);
    m->ApplyPageFileClearing();  // equal: nothing written
    EXPECT_EQ(registry.writes, 1);
    m->state().clearSwapFile = false;
    // SaveSettings also applies the switch, so the value returns to 0.
    ASSERT_TRUE(m->SaveSettings());  // the save applies it too
    EXPECT_EQ(registry.keys[kMemoryManagementKey][kClearPageFileValue], 0);
}

// --- the launcher on the desktop ---

// The escapes of a string value of the freedesktop Desktop Entry rules.
std::string unescapeString(const std::string& stored) {
    // A backslash followed by s, n, t or r becomes that character; any other character after a
    // backslash is kept as it is, so "\\\\" becomes one backslash. A lone backslash at the end is
    // kept.
    std::string value;
    for (size_t i = 0; i < stored.size(); ++i) {
        if (stored[i] == '\\' && i + 1 < stored.size()) {
            const char c = stored[++i];
            value += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
        } else {
            value += stored[i];
        }
    }
    return value;
}

// Parses an Exec value as the freedesktop Desktop Entry rules say: first the escapes of a
// string value, then the quoting rule, then the field codes (%F: the files, %% a percent).
std::vector<std::string> expandExec(const std::string& stored, const std::vector<std::string>& files) {
    // Escapes are undone first, then arguments are split at spaces outside double quotes. Inside
    // quotes, a backslash escapes only ", `, $ and \. Then %F expands to all the files, %% becomes
    // %, and any other % fails the test.
    const std::string value = unescapeString(stored);
    std::vector<std::string> args;
    std::string cur;
    bool inArg = false, quoted = false;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (quoted) {
            if (c == '\\' && i + 1 < value.size() && std::string("\"`$\\").find(value[i + 1]) != std::string::npos) {
                cur += value[++i];
            } else if (c == '"') {
                quoted = false;
            } else {
                cur += c;
            }
        } else if (c == ' ') {
            if (inArg) args.push_back(cur);
            cur.clear();
            inArg = false;
        } else if (c == '"') {
            // A quote starts an argument even if nothing follows, so "" yields an empty argument.
            quoted = inArg = true;
        } else {
            cur += c;
            inArg = true;
        }
    }
    // Reaching the end inside a quote fails the test.
    EXPECT_FALSE(quoted) << "unterminated quote";
    if (inArg) args.push_back(cur);
    std::vector<std::string> out;
    for (const auto& a : args) {
        if (a == "%F") {
            out.insert(out.end(), files.begin(), files.end());
            continue;
        }
        std::string e;
        for (size_t i = 0; i < a.size(); ++i) {
            if (a[i] == '%' && i + 1 < a.size() && a[i + 1] == '%') ++i;
            else EXPECT_NE(a[i], '%') << "field code left in " << a;
            e += a[i];
        }
        out.push_back(e);
    }
    return out;
}

// The first line must be the group header. Each later line splits at its first '=', so a value may
// itself contain '='. Lines without '=' are skipped, and for a repeated key the last value wins.
std::map<std::string, std::string> readDesktopEntry(const fs::path& file) {
    std::map<std::string, std::string> keys;
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "[Desktop Entry]");
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return keys;
}

// The recorder program writes each argument it received followed by a NUL, so splitting at NUL
// recovers them exactly.
std::vector<std::string> readRecorded(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> args;
    std::string a;
    while (std::getline(in, a, '\0')) args.push_back(a);
    return args;
}

// The launcher tests use a program folder whose name contains spaces, parentheses, $, %, single
// and double quotes, backticks and a backslash, which must all survive in Path and Exec.
class LauncherTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        // A program folder with every kind of character the quoting must protect.
        programFolder = dir / "Program Files (x86) $HOME 100% 'q' \"dq\" `x` back\\slash";
        fs::create_directories(programFolder / "Data");
        // The program: a recorder of its arguments stands in for Flingseal.
        fs::copy_file(ARG_RECORDER, programFolder / "Flingseal");
        fs::permissions(programFolder / "Flingseal", fs::perms::owner_all);
    }
    // context() and model() both hide the base versions, so these models use programFolder.
    // model() must be redefined too, since the base one calls the base context().
    SettingsContext context() {
        SettingsContext c = SettingsTest::context();
        c.programFolder = programFolder;
        return c;
    }
    std::unique_ptr<SettingsModel> model() { return std::make_unique<SettingsModel>(context()); }
    fs::path launcher() const { return dir / "Desktop" / "Flingseal.desktop"; }

    fs::path programFolder;
};

TEST_F(LauncherTest, FollowsTheSwitchAndPassesValidation) {
    auto m = model();
    m->state().useFlingseal = true;
    m->UpdateFlingsealShortcut();
    ASSERT_TRUE(fs::exists(launcher()));
    EXPECT_EQ(m->launcherPath(), launcher());

    QProcess validate;
    validate.start(QStringLiteral("desktop-file-validate"), {QString::fromStdString(launcher().string())});
    // If the validator cannot be started, waitForFinished returns false and the test stops here.
    ASSERT_TRUE(validate.waitForFinished(30000));
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString()
                                      << validate.readAllStandardError().toStdString();
    EXPECT_TRUE(validate.readAllStandardOutput().trimmed().isEmpty()) << "no hints or warnings";

    const auto keys = readDesktopEntry(launcher());
    EXPECT_EQ(keys.at("Type"), "Application");
    EXPECT_EQ(keys.at("Name"), "Flingseal");
    // Path is stored escaped, so it must be unescaped before being compared with the folder.
    EXPECT_EQ(unescapeString(keys.at("Path")), programFolder.string());
    EXPECT_EQ(keys.count("Version"), 0u);

    m->state().useFlingseal = false;
    m->UpdateFlingsealShortcut();
    // Switching off removes the launcher, and no message is shown either way.
    EXPECT_FALSE(fs::exists(launcher()));
    EXPECT_TRUE(prompter.messages.empty());
}

// The launcher shows Flingseal's icon from the program's "Icons" folder, and is valid with
// it and without it (no icon file: no Icon key).
TEST_F(LauncherTest, ShowsTheProgramsIconWhereItLies) {
    const fs::path icon = programFolder / "Icons" / "Flingseal.svg";
    for (bool withIcon : {true, false}) {
        SCOPED_TRACE(withIcon);
        // The Icons folder and the launcher are cleared each round, so the second round checks a
        // launcher written without any icon file.
        fs::remove_all(programFolder / "Icons");
        if (withIcon) {
            fs::create_directories(icon.parent_path());
            fs::copy_file(fs::path(WARDEN_BIN_DIR) / "Icons" / "Flingseal.svg", icon);
        }
        fs::remove(launcher());
        auto m = model();
        m->state().useFlingseal = true;
        m->UpdateFlingsealShortcut();
        ASSERT_TRUE(fs::exists(launcher()));
        const auto keys = readDesktopEntry(launcher());
        if (withIcon) {
            ASSERT_EQ(keys.count("Icon"), 1u);
            // The Icon key holds the absolute path of the icon file.
            EXPECT_EQ(unescapeString(keys.at("Icon")), icon.string());
        } else {
            EXPECT_EQ(keys.count("Icon"), 0u);
        }
        QProcess validate;
        validate.start(QStringLiteral("desktop-file-validate"), {QString::fromStdString(launcher().string())});
        ASSERT_TRUE(validate.waitForFinished(30000));
        EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();
        EXPECT_TRUE(validate.readAllStandardOutput().trimmed().isEmpty()) << "no hints or warnings";
    }
}

TEST_F(LauncherTest, ExecGivesTheProgramExactlyTheDroppedPaths) {
    auto m = model();
    m->state().useFlingseal = true;
    m->UpdateFlingsealShortcut();
    const std::vector<std::string> dropped = {(dir / "a folder with spaces" / "first file.txt").string(),
                                              (dir / "second  two blanks & $x 50%").string()};
    const auto args = expandExec(readDesktopEntry(launcher()).at("Exec"), dropped);
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[0], (programFolder / "Flingseal").string());
    EXPECT_EQ(std::vector<std::string>(args.begin() + 1, args.end()), dropped);

    // Started with that argument list (no shell), the program gets exactly the two paths.
    const fs::path record = dir / "recorded";
    QProcess run;
    auto env = QProcessEnvironment::systemEnvironment();
    // ARG_RECORDER_OUT tells the recorder which file to write its arguments to.
    env.insert(QStringLiteral("ARG_RECORDER_OUT"), QString::fromStdString(record.string()));
    run.setProcessEnvironment(env);
    QStringList qargs;
    for (size_t i = 1; i < args.size(); ++i) qargs << QString::fromStdString(args[i]);
    run.start(QString::fromStdString(args[0]), qargs);
    ASSERT_TRUE(run.waitForFinished(30000));
    EXPECT_EQ(readRecorded(record), dropped);

    // GLib's launcher reads such a file the same way. It looks the program up before it
    // undoes "%%", so its program folder here has every other awkward character.
    fs::remove(record);
    // Same characters as programFolder except "100%".
    const fs::path otherFolder = dir / "Program Files (x86) $HOME 'q' \"dq\" `x` back\\slash";
    fs::create_directories(otherFolder);
    fs::copy_file(ARG_RECORDER, otherFolder / "Flingseal");
    fs::remove(launcher());
    SettingsContext c = context();
    c.programFolder = otherFolder;
    SettingsModel other(c);
    other.state().useFlingseal = true;
    other.UpdateFlingsealShortcut();
    ASSERT_TRUE(fs::exists(launcher()));
    QProcess gio;
    gio.setProcessEnvironment(env);
    gio.start(QStringLiteral("gio"), {QStringLiteral("launch"), QString::fromStdString(launcher().string()),
                                      QString::fromStdString(dropped[0]), QString::fromStdString(dropped[1])});
    ASSERT_TRUE(gio.waitForFinished(30000));
    ASSERT_EQ(gio.exitCode(), 0) << gio.readAllStandardError().toStdString();
    // gio launch can return before the program has written its record. The loop polls up to 100 ×
    // 50 ms = 5 s for the file, then waits a further 100 ms for the writing to finish.
    for (int i = 0; i < 100 && !fs::exists(record); ++i) QThread::msleep(50);
    QThread::msleep(100);
    EXPECT_EQ(readRecorded(record), dropped);
}

// The same missing program shows no message before the window is first shown, and one message
// (text 248) after. In both cases no launcher is written.
TEST_F(LauncherTest, MissingProgramIsReportedOnlyAfterTheFirstShowing) {
    fs::remove(programFolder / "Flingseal");
    auto m = model();
    m->state().useFlingseal = true;
    m->UpdateFlingsealShortcut();
    EXPECT_TRUE(prompter.messages.empty());
    m->setWindowShown(true);
    m->UpdateFlingsealShortcut();
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text, QStringLiteral("text 248"));
    EXPECT_FALSE(fs::exists(launcher()));
}

TEST_F(LauncherTest, LoadingAProfileInUsePutsTheLauncherThere) {
    auto m = model();
    m->state().useFlingseal = true;
    m->state().flingsealPassword = Secret("pw");
    ASSERT_TRUE(m->SaveSettings());
    // Saving alone does not create the launcher; loading a profile that is in use does.
    EXPECT_FALSE(fs::exists(launcher()));
    m->LoadSettings();
    EXPECT_TRUE(fs::exists(launcher()));
}

}  // namespace
