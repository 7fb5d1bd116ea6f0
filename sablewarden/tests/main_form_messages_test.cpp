// What the main window says when a command cannot do what was asked, through its real
// windows: the file page's folder that was chosen but not given, a full disk during a file
// run, files that decryption refuses, a run with one file left, a password list that is
// damaged, a picture that cannot carry attachments and an attachment at the picture's
// limit. Paths are typed or picked in the program's own dialogs, buttons pressed, and the
// words shown checked exactly, in English and (for texts of their own) German.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "app/attachment_archive.h"
#include "app/drives_model.h"
#include "app/settings.h"
#include "app/texts/files.h"
#include "app/texts/passwords.h"
#include "app/texts/pictures.h"
#include "common/crc.h"
#include "common/crypt_file.h"
#include "common/crypt_run.h"
#include "common/drop_run.h"
#include "common/internal_key.h"
#include "common/system_error_text.h"
#include "common/text_format.h"
#include "dialog_script.h"
#include "event_wait.h"
#include "main_form_setup.h"
#include "small_file_system.h"
#include "temp_dir.h"
#include "test_window.h"
#include "testing/fake_disk_library.h"
#include "ui/crypt_dialog.h"
#include "ui/file_page.h"
#include "ui/main_form.h"
#include "ui/stegano_page.h"
#include "ui/uikit_text_feed.h"
#include "ui/widget_prompter.h"

namespace fs = std::filesystem;
using namespace sablewarden;
using sablewarden::testing::DialogScript;

namespace {

using Bytes = std::vector<uint8_t>;

// The simulated library of the other window tests, with the real library's encrypted
// streams: a password list is written and read as the program really does it.
class RealStreams final : public sablewarden::testing::FakeDiskLibrary {
public:
    RealStreams() : real_(app::LoadDiskLibrary(QStringLiteral(WARDEN_BIN_DIR))) {}
    bool loaded() const { return real_ && real_->state() == app::LibraryState::Loaded; }
    bool EncryptStream(core::Stream& source, core::Stream& dest, uint16_t tag, app::AlgorithmId algorithm,
                       std::span<const unsigned char> password) override {
        return real_->EncryptStream(source, dest, tag, algorithm, password);
    }
    bool DecryptStream(core::Stream& source, core::Stream& dest, uint16_t& tag, app::AlgorithmId algorithm,
                       std::span<const unsigned char> password) override {
        return real_->DecryptStream(source, dest, tag, algorithm, password);
    }

private:
    std::unique_ptr<app::DiskLibrary> real_;
};

Bytes randomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = uint8_t(rng());
    return b;
}

Bytes readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& p, const Bytes& b) {
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> linesOf(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

const QString kFilePassword = QStringLiteral("Lange Reihe 7 ist sicher!");

class MainFormMessages : public ::testing::Test {
protected:
    void SetUp() override { startIn(1033); }
    void TearDown() override { stop(); }

    // The window made (again) with the language file of this id.
    void startIn(int language) {
        stop();
        language_ = language;
        testprog::useProgramFolder(dir, ctx, language);
        ctx.loadDiskLibrary = [](const QString&) { return std::unique_ptr<app::DiskLibrary>(std::make_unique<RealStreams>()); };
        ctx.internalKey = [this] { return common::InternalKeyFromProgramFolder(dir.path()); };
        ctx.prompter = &prompter;  // the program's own windows answer
        window = std::make_unique<testprog::TestWindow>(ctx);
        form = &window->form();
        form->FormCreate();
        form->show();
        activate();
    }
    void stop() {
        if (form) form->FormDestroy();
        form = nullptr;
        window.reset();
    }
    void activate() {
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    }
    const char* languageFile() const { return language_ == 1031 ? "Lang_DE.rsrc" : "Lang_EN.rsrc"; }
    // A text of the language in use, as the built language file holds it.
    QString lang(int id) const { return testprog::langText(dir / languageFile(), id); }
    std::string said(int id, std::vector<std::string> args = {}) const {
        return common::FormatText(lang(id).toStdString(), args);
    }
    static QString q(const fs::path& p) { return QString::fromStdString(p.string()); }

    template <class T>
    T* w(const char* name) {
        auto* x = form->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(x, nullptr) << name;
        return x;
    }
    void trigger(const char* action) { w<QAction>(action)->trigger(); }

    // ---- the file page ----

    // The file page in this mode with one file in its list, picked in the file chooser.
    void fileListWith(const char* modeAction, const fs::path& file) {
        trigger(modeAction);
        trigger("aRmvAllFiles");
        DialogScript script;
        script.file(q(file));
        trigger("aAddFile");
        ASSERT_TRUE(script.done());
        ASSERT_EQ(form->filePage()->entries().size(), 1u);
    }
    // "Save in folder" ticked as a user ticks it (a click), its field then open for typing.
    void tickSaveInFolder() {
        auto* box = w<QCheckBox>("cbSaveFilesTo");
        if (!box->isChecked()) QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        ASSERT_TRUE(box->isChecked());
        ASSERT_TRUE(w<QLineEdit>("eDestPath")->isEnabled());
    }
    void typeFolder(const QString& folder) { DialogScript::type(*form, "eDestPath", folder); }
    // Presses the start button with the script answering what comes; true when a run
    // started and ended.
    void runAnswered(DialogScript& script) {
        ui::TCryptDlg* run = form->cryptDialog();
        auto* tree = w<QTreeWidget>("vtFiles");
        DialogScript::press(*form, "btnEnDecrypt");
        ASSERT_TRUE(testing_support::waitUntil([&] { return script.done() && !run->RunningKind() && tree->isEnabled(); },
                                               120000));
    }
    // An encrypted file of plain under password, as the program's runs make them.
    void encryptedFile(const fs::path& target, const Bytes& plain, const QString& password) {
        const core::SecureString key = common::InternalKeyFromProgramFolder(dir.path());
        auto marker = common::makeCryptCipher();
        marker->initKey(std::string_view(key.data(), key.size()));
        const common::TrailerTemplate trailer = common::TrailerTemplate::build(*marker);
        auto cipher = common::makeCryptCipher();
        const std::string pw = password.toStdString();
        cipher->initKey(pw);
        const fs::path plainFile = dir / "plain.tmp";
        writeFile(plainFile, plain);
        common::CodingSetup setup{*cipher, trailer, common::PasswordCrc(pw), {}};
        ASSERT_FALSE(common::EncryptOneFile(setup, plainFile.string(), target.string(), false).failed);
        fs::remove(plainFile);
    }

    // ---- the pictures page ----

    QString picture(const fs::path& file, int width, int height) {
        QImage img(width, height, QImage::Format_RGB32);
        std::mt19937 rng(5);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) img.setPixel(x, y, 0xFF000000u | (rng() & 0xFFFFFFu));
        EXPECT_TRUE(img.save(q(file)));
        return q(file);
    }

    testing_support::TempDir dir;
    ui::AppContext ctx;
    ui::UikitTextFeed feed{ctx.texts};
    ui::WidgetPrompter prompter{ctx.texts};
    std::unique_ptr<testprog::TestWindow> window;
    ui::TMainForm* form = nullptr;
    int language_ = 1033;
};

}  // namespace

// "Save in folder" ticked with its field emptied just before the start: the page refuses
// in words before it asks for a password, and nothing is written beside the sources. With
// the folder typed, the run writes its files there and nowhere else. Both directions, in
// English and German; and the same refusal where the drop target's settings, which the
// page may use, name no folder.
TEST_F(MainFormMessages, AnEmptyTargetFolderIsRefusedBeforeTheRun) {
    const Bytes content = randomBytes(70000, 1);
    for (const int language : {1033, 1031}) {
        SCOPED_TRACE(language);
        startIn(language);
        const fs::path work = dir / ("work " + std::to_string(language));
        const fs::path out = dir / ("encrypted " + std::to_string(language));
        const fs::path back = dir / ("decrypted " + std::to_string(language));
        fs::create_directories(work);
        writeFile(work / "brief.txt", content);
        ui::TCryptDlg* run = form->cryptDialog();

        // encryption
        ASSERT_NO_FATAL_FAILURE(fileListWith("aEncryptFiles", work / "brief.txt"));
        ASSERT_NO_FATAL_FAILURE(tickSaveInFolder());
        typeFolder(q(out));
        typeFolder(QString());
        {
            DialogScript script;  // only the message: a password window would fail the test
            script.message(uikit::btOK);
            DialogScript::press(*form, "btnEnDecrypt");
            ASSERT_TRUE(script.done());
            ASSERT_EQ(script.messages.size(), 1u);
            EXPECT_EQ(script.messages[0], lang(txt::files::NoTargetFolder));
            EXPECT_FALSE(script.messages[0].isEmpty());
        }
        EXPECT_FALSE(run->RunningKind());
        EXPECT_EQ(filesIn(work), std::vector<std::string>{"brief.txt"});
        EXPECT_FALSE(fs::exists(out));
        EXPECT_EQ(form->filePage()->entries().size(), 1u);
        EXPECT_EQ(form->focusWidget(), w<QLineEdit>("eDestPath")) << "the field to fill has the focus";
        EXPECT_TRUE(w<QPushButton>("btnEnDecrypt")->isEnabled());

        typeFolder(q(out));
        {
            DialogScript script;
            script.newPassword(kFilePassword);
            ASSERT_NO_FATAL_FAILURE(runAnswered(script));
        }
        EXPECT_EQ(filesIn(work), std::vector<std::string>{"brief.txt"});
        EXPECT_EQ(readFile(work / "brief.txt"), content);
        ASSERT_EQ(filesIn(out), std::vector<std::string>{"brief.txt"});
        EXPECT_EQ(fs::file_size(out / "brief.txt"), content.size() + 32);
        EXPECT_NE(readFile(out / "brief.txt"), content);

        // decryption of what was encrypted
        ASSERT_NO_FATAL_FAILURE(fileListWith("aDecryptFiles", out / "brief.txt"));
        ASSERT_NO_FATAL_FAILURE(tickSaveInFolder());
        typeFolder(q(back));
        typeFolder(QString());
        {
            DialogScript script;
            script.message(uikit::btOK);
            DialogScript::press(*form, "btnEnDecrypt");
            ASSERT_TRUE(script.done());
            ASSERT_EQ(script.messages.size(), 1u);
            EXPECT_EQ(script.messages[0], lang(txt::files::NoTargetFolder));
        }
        EXPECT_EQ(filesIn(out), std::vector<std::string>{"brief.txt"});
        EXPECT_FALSE(fs::exists(back));
        typeFolder(q(back));
        {
            DialogScript script;
            script.password(kFilePassword);
            ASSERT_NO_FATAL_FAILURE(runAnswered(script));
        }
        EXPECT_EQ(filesIn(out), std::vector<std::string>{"brief.txt"});
        ASSERT_EQ(filesIn(back), std::vector<std::string>{"brief.txt"});
        EXPECT_EQ(readFile(back / "brief.txt"), content);
    }

    // The drop target's settings, used by the page, save in a folder they do not name.
    app::SettingsState& stored = form->settings()->state();
    stored.useCryptFolder = true;
    stored.cryptFolder.clear();
    const fs::path work = dir / "work 1031";
    ASSERT_NO_FATAL_FAILURE(fileListWith("aEncryptFiles", work / "brief.txt"));
    auto* use = w<QCheckBox>("cbUseFlingsealSettings");
    if (!use->isChecked()) QTest::mouseClick(use, Qt::LeftButton, {}, QPoint(8, use->height() / 2));
    ASSERT_TRUE(use->isChecked());
    EXPECT_TRUE(w<QCheckBox>("cbSaveFilesTo")->isChecked());
    DialogScript script;
    script.message(uikit::btOK);
    DialogScript::press(*form, "btnEnDecrypt");
    ASSERT_TRUE(script.done());
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(script.messages[0], lang(txt::files::NoTargetFolderInSettings));
    EXPECT_FALSE(script.messages[0].isEmpty());
    EXPECT_EQ(filesIn(work), std::vector<std::string>{"brief.txt"});
}

// A run into a folder on a disk that fills up: the message after the run and the log give
// the system's reason after "still there, unchanged", and "one file" is said in the
// singular. Both directions, in English and German; the sources stay as they were and
// nothing is left on the full disk.
TEST_F(MainFormMessages, AFullDiskIsSaidWithTheSystemsReason) {
    testing_support::SmallFileSystem small(dir / "full disk", "256k");
    if (!small.ok()) GTEST_SKIP() << small.kSkipReason;
    const Bytes content = randomBytes(600000, 2);
    for (const int language : {1033, 1031}) {
        SCOPED_TRACE(language);
        startIn(language);
        const fs::path work = dir / ("work " + std::to_string(language));
        fs::create_directories(work);
        writeFile(work / "gross.bin", content);
        ASSERT_NO_FATAL_FAILURE(encryptedFile(work / "gross_bin.sxx", content, kFilePassword));
        const Bytes encrypted = readFile(work / "gross_bin.sxx");
        const std::string full = " (" + lang(3537).toStdString() + ")";
        ASSERT_FALSE(lang(3537).isEmpty());

        for (const bool encrypt : {true, false}) {
            SCOPED_TRACE(encrypt ? "encrypt" : "decrypt");
            const fs::path source = work / (encrypt ? "gross.bin" : "gross_bin.sxx");
            ASSERT_NO_FATAL_FAILURE(fileListWith(encrypt ? "aEncryptFiles" : "aDecryptFiles", source));
            ASSERT_NO_FATAL_FAILURE(tickSaveInFolder());
            typeFolder(q(small.path()));
            DialogScript script;
            if (encrypt) script.newPassword(kFilePassword);
            else script.password(kFilePassword);
            script.message(uikit::btNo);
            ASSERT_NO_FATAL_FAILURE(runAnswered(script));
            ASSERT_EQ(script.messages.size(), 1u);
            const std::string first = said(encrypt ? common::run_text::kLogEncrypt : common::run_text::kLogDecrypt,
                                           {source.string()});
            const std::string second = said(common::run_text::kSourceStill) + full;
            const std::string one =
                said(encrypt ? common::drop_text::kCannotEncryptOne : common::drop_text::kCannotDecryptOne);
            EXPECT_EQ(script.messages[0].toStdString(),
                      one + "\n\r" + first + "\n" + second + "\n\r" + said(common::run_text::kOpenLog));
            EXPECT_EQ(linesOf(dir / "LogFile.txt"), (std::vector<std::string>{first, second}));
            EXPECT_EQ(readFile(work / "gross.bin"), content);
            EXPECT_EQ(readFile(work / "gross_bin.sxx"), encrypted);
            EXPECT_EQ(filesIn(small.path()), std::vector<std::string>{});
        }
    }
}

// Decryption refuses a 100-byte random ".sxx" as no encrypted file (it never was one) and
// an encrypted file cut short as damaged or cut off; one file left is said in the
// singular, two in the plural, and a source gone before the run as gone, with the reason.
TEST_F(MainFormMessages, DecryptionSaysWhetherAFileWasEverEncrypted) {
    const fs::path work = dir / "work";
    fs::create_directories(work);
    writeFile(work / "zufall.sxx", randomBytes(100, 3));
    ASSERT_NO_FATAL_FAILURE(encryptedFile(work / "echt_txt.sxx", randomBytes(5000, 4), kFilePassword));
    Bytes cut = readFile(work / "echt_txt.sxx");
    cut.resize(cut.size() - 10);
    writeFile(work / "kurz_txt.sxx", cut);
    fs::remove(work / "echt_txt.sxx");
    const std::string randomPath = (work / "zufall.sxx").string(), cutPath = (work / "kurz_txt.sxx").string();
    const std::string openLog = "\n\r" + said(common::run_text::kOpenLog);
    auto refusedLines = [&](const std::string& path, int why) {
        return said(common::run_text::kLogDecrypt, {path}) + "\n" + said(why, {path});
    };

    {
        SCOPED_TRACE("one file");
        ASSERT_NO_FATAL_FAILURE(fileListWith("aDecryptFiles", work / "zufall.sxx"));
        DialogScript script;
        script.password(kFilePassword).message(uikit::btNo);
        ASSERT_NO_FATAL_FAILURE(runAnswered(script));
        ASSERT_EQ(script.messages.size(), 1u);
        EXPECT_EQ(script.messages[0].toStdString(), said(common::drop_text::kCannotDecryptOne) + "\n\r" +
                                                        refusedLines(randomPath, common::run_text::kNotEncrypted) + openLog);
        EXPECT_EQ(said(common::drop_text::kCannotDecryptOne), "One file could not be decrypted.");
    }
    {
        SCOPED_TRACE("two files");
        ASSERT_NO_FATAL_FAILURE(fileListWith("aDecryptFiles", work / "zufall.sxx"));
        DialogScript add;
        add.file(q(work / "kurz_txt.sxx"));
        trigger("aAddFile");
        ASSERT_TRUE(add.done());
        DialogScript script;
        script.password(kFilePassword).message(uikit::btNo);
        ASSERT_NO_FATAL_FAILURE(runAnswered(script));
        ASSERT_EQ(script.messages.size(), 1u);
        // the list is sorted by name: kurz before zufall
        EXPECT_EQ(script.messages[0].toStdString(), said(common::run_text::kResultDecrypt, {"2"}) + "\n\r" +
                                                        refusedLines(cutPath, common::run_text::kCutOff) + "\n" +
                                                        refusedLines(randomPath, common::run_text::kNotEncrypted) +
                                                        openLog);
    }
    EXPECT_EQ(filesIn(work), (std::vector<std::string>{"kurz_txt.sxx", "zufall.sxx"}));
    {
        SCOPED_TRACE("a source gone");
        writeFile(work / "weg.txt", randomBytes(10, 5));
        ASSERT_NO_FATAL_FAILURE(fileListWith("aEncryptFiles", work / "weg.txt"));
        fs::remove(work / "weg.txt");
        DialogScript script;
        script.newPassword(kFilePassword).message(uikit::btNo);
        ASSERT_NO_FATAL_FAILURE(runAnswered(script));
        ASSERT_EQ(script.messages.size(), 1u);
        EXPECT_EQ(script.messages[0].toStdString(),
                  said(common::drop_text::kCannotEncryptOne) + "\n\r" +
                      said(common::run_text::kLogEncrypt, {(work / "weg.txt").string()}) + "\n" +
                      said(common::run_text::kSourceGone) + " (" + lang(3521).toStdString() + ")" + openLog);
    }
}

// A password list cut short, or with four bytes changed, opened with the right password:
// the window says after that one password that the list is damaged, naming the file,
// instead of asking three times and ending in "Wrong password." (which a wrong password
// still gets). The file stays as it is. English and German.
TEST_F(MainFormMessages, ADamagedListIsSaidDamagedAfterOnePassword) {
    const QString listPassword = QStringLiteral("Lange Reihe 7 ist sicher!");
    for (const int language : {1033, 1031}) {
        SCOPED_TRACE(language);
        startIn(language);
        const fs::path work = dir / ("lists " + std::to_string(language));
        fs::create_directories(work);
        {
            activate();
            DialogScript script;
            script.then("CreatePswdListDlg", [&](QDialog& d) {
                DialogScript::type(d, "eFileName", q(work / "privat.swl"));
                DialogScript::type(d, "eDescription", QStringLiteral("Privat und geschäftlich, mit einem recht langen Namen"));
                DialogScript::type(d, "ePassword", listPassword);
                DialogScript::type(d, "ePasswordConfirm", listPassword);
                DialogScript::press(d, "btnOK");
            });
            QTest::keyClick(form, Qt::Key_N, Qt::ControlModifier);
            ASSERT_TRUE(script.done());
        }
        trigger("aClosePasswords");
        const Bytes whole = readFile(work / "privat.swl");
        ASSERT_GE(whole.size(), 80u) << "a list of several blocks";
        Bytes cut(whole.begin(), whole.begin() + long(whole.size() / 2 + 2));
        writeFile(work / "abgeschnitten.swl", cut);
        Bytes changed = whole;
        for (size_t i = 0; i < 4; ++i) changed[i] ^= 0xA5;
        writeFile(work / "geaendert.swl", changed);

        for (const char* name : {"abgeschnitten.swl", "geaendert.swl"}) {
            SCOPED_TRACE(name);
            const Bytes before = readFile(work / name);
            DialogScript script;
            script.file(q(work / name)).password(listPassword).message(uikit::btOK);
            activate();
            trigger("aOpenPasswords");
            ASSERT_TRUE(script.done());
            ASSERT_EQ(script.messages.size(), 1u);
            EXPECT_EQ(script.messages[0].toStdString(), said(txt::passwords::ListDamaged, {(work / name).string()}));
            EXPECT_FALSE(lang(txt::passwords::ListDamaged).isEmpty());
            EXPECT_EQ(readFile(work / name), before);
        }
        // a wrong password for the cut list is still asked three times
        DialogScript script;
        script.file(q(work / "abgeschnitten.swl"))
            .password(QStringLiteral("falsch 1"))
            .password(QStringLiteral("falsch 2"))
            .password(QStringLiteral("falsch 3"))
            .message(uikit::btOK);
        activate();
        trigger("aOpenPasswords");
        ASSERT_TRUE(script.done());
        ASSERT_EQ(script.messages.size(), 1u);
        EXPECT_EQ(script.messages[0], lang(171));
    }
}

// A picture of 4 x 4 pixels is refused as too small, naming it and its size; a file that
// is no picture as one that could not be read, with the reason. English and German.
TEST_F(MainFormMessages, APictureTooSmallOrUnreadableSaysWhich) {
    for (const int language : {1033, 1031}) {
        SCOPED_TRACE(language);
        startIn(language);
        const fs::path work = dir / ("pictures " + std::to_string(language));
        fs::create_directories(work);
        const QString small = picture(work / "klein.png", 4, 4);
        writeFile(work / "kaputt.png", randomBytes(300, 6));
        trigger("aHideFiles");
        {
            DialogScript script;
            script.file(small).message(uikit::btOK);
            trigger("aOpenFile");
            ASSERT_TRUE(script.done());
            ASSERT_EQ(script.messages.size(), 1u);
            EXPECT_EQ(script.messages[0].toStdString(), said(txt::pictures::PictureTooSmall, {small.toStdString(), "4", "4"}));
            EXPECT_FALSE(lang(txt::pictures::PictureTooSmall).isEmpty());
        }
        {
            DialogScript script;
            script.file(q(work / "kaputt.png")).message(uikit::btOK);
            trigger("aOpenFile");
            ASSERT_TRUE(script.done());
            ASSERT_EQ(script.messages.size(), 1u);
            // why: no picture the program reads, or one damaged (as the picture reader sees it)
            const std::string file = (work / "kaputt.png").string();
            const std::string head = said(txt::pictures::PictureUnusable) + "\n";
            EXPECT_TRUE(script.messages[0].toStdString() == head + said(txt::pictures::NotAPicture, {file}) ||
                        script.messages[0].toStdString() == head + said(txt::pictures::PictureDamaged, {file}))
                << script.messages[0].toStdString();
            EXPECT_FALSE(script.messages[0].contains(lang(txt::pictures::PictureTooSmall).left(20)));
        }
    }
}

// The attachment of exactly the largest size the picture takes is attached; one byte more
// is refused, and the message's "at most" and "free now", the page's free bytes and its
// room for the picture all give that same largest size.
TEST_F(MainFormMessages, TheLargestAttachmentFitsAndItsFiguresAgree) {
    const fs::path work = dir / "attachments";
    fs::create_directories(work);
    trigger("aHideFiles");
    {
        DialogScript script;
        script.file(picture(work / "traeger.png", 100, 100));
        trigger("aOpenFile");
        ASSERT_TRUE(script.done());
    }
    auto* stegano = form->findChild<ui::SteganoPage*>();
    ASSERT_NE(stegano, nullptr);
    const int64_t largest = 3737;  // 100 x 100 pixels: 3750 bytes less the 12 of the header, less one
    // no compression, chosen as a user does: the archive is the file and a fixed overhead
    auto* compression = w<QComboBox>("cbCompression");
    compression->setFocus();
    QTest::keyClick(compression, Qt::Key_Home);
    ASSERT_EQ(compression->currentIndex(), 0);
    writeFile(work / "groesse.bin", {});
    app::AttachmentArchive probe(0);
    probe.addFile(work / "groesse.bin");
    const int64_t overhead = probe.size();
    const QLocale l = ctx.texts.locale();
    auto figure = [&](int64_t n) { return l.toString(qlonglong(n)); };
    EXPECT_EQ(w<QLabel>("lFreeBytes")->text().toStdString(), (figure(largest) + QLatin1Char(' ') + lang(329)).toStdString());
    EXPECT_TRUE(w<QLabel>("lImageInfo")->text().contains(figure(largest))) << w<QLabel>("lImageInfo")->text().toStdString();
    EXPECT_FALSE(w<QLabel>("lImageInfo")->text().contains(figure(largest + 1))) << w<QLabel>("lImageInfo")->text().toStdString();

    writeFile(work / "groesse.bin", randomBytes(size_t(largest - overhead + 1), 7));
    {
        DialogScript script;
        script.file(q(work / "groesse.bin")).message(uikit::btOK);
        trigger("aAddAttachment");
        ASSERT_TRUE(script.done());
        ASSERT_EQ(script.messages.size(), 1u);
        EXPECT_EQ(script.messages[0].toStdString(),
                  app::FormatText(lang(txt::pictures::DoesNotFit),
                                  {QStringLiteral("groesse.bin"), figure(largest + 1), figure(largest), figure(largest)})
                      .toStdString());
    }
    EXPECT_EQ(w<QListWidget>("dlFileList")->count(), 0);

    writeFile(work / "groesse.bin", randomBytes(size_t(largest - overhead), 8));
    {
        DialogScript script;  // no message
        script.file(q(work / "groesse.bin"));
        trigger("aAddAttachment");
        ASSERT_TRUE(script.done());
        EXPECT_TRUE(script.messages.empty());
    }
    EXPECT_EQ(w<QListWidget>("dlFileList")->count(), 1);
    EXPECT_EQ(stegano->model().usedBytes(), largest);
    EXPECT_EQ(w<QLabel>("lFreeBytes")->text().toStdString(), (figure(0) + QLatin1Char(' ') + lang(329)).toStdString());
}
