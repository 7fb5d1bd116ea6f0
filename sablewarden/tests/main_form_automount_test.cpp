// The main window's auto-mount list: read at creation, the mount at start through the mount
// road (a fake that records it), the drive list's ticks, a list file that cannot be read,
// the start-program lists and the two actions behind the access password.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/auto_mount.h"
#include "app/auto_mount_service.h"
#include "app/certificate_store.h"
#include "app/certificates.h"
#include "app/mount_service.h"
#include "common/internal_key.h"
#include "core/stream.h"
#include "fake_settings_service.h"
#include "fake_mount_service.h"
#include "main_form_setup.h"
#include "program_folder.h"
#include "temp_dir.h"
#include "testing/fake_disk_library.h"
#include "testing/fake_prompter.h"
#include "ui/uikit_text_feed.h"
#include "app/certificate_service.h"
#include "test_window.h"
#include "ui/create_page.h"
#include "ui/main_form.h"
#include "ui/drive_dialogs.h"
#include "ui/mount_list_dialog.h"
#include "uikit/dialog_test_hook.h"

namespace fs = std::filesystem;
using namespace sablewarden;
using app::AutoMountList;

namespace {

// Reads the whole file as bytes, so a test can compare the list file before and after a run. A
// file that cannot be opened gives an empty string.
std::string readAll(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Answers the drive list's delete dialog: nullopt cancels, true deletes the file too.
void answerDelete(QDialog& d, std::optional<bool> answer) {
    // Rejecting returns before any widget lookup. Otherwise the radio button named for the answer
    // is checked and OK is clicked, so the dialog closes through its own OK handler.
    if (!answer) return d.reject();
    d.findChild<QRadioButton*>(QString::fromLatin1(*answer ? "cbDeleteImage" : "cbRmvEntry"))->setChecked(true);
    d.findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
}

// The main window on a recording mount road (a fake in place of the program's); the rows'
// ticks act on the window's auto-mount list the way the drive list's tick event does.
class RecordingWindow {
public:
    // The cast requires given.mounts to point at a FakeMountService. Both callbacks capture the
    // auto-mount service pointer, not this object.
    RecordingWindow(ui::AppContext& ctx, const app::Services& given)
        : window_(ctx, given), road_(static_cast<sablewarden::testing::FakeMountService&>(*given.mounts)) {
        app::AutoMountService* autoMounts = window_.services().autoMounts;
        // Lets the fake record, with each mount and each tick, whether ticks were suppressed at
        // that moment. The tests check this flag.
        road_.ticksSuppressed = [autoMounts] { return autoMounts->ticksSuppressed(); };
        road_.onTick = [autoMounts](const QString& path, bool checked) {
            // A tick during suppression, as while mountAtStart runs, changes nothing, so a tick
            // made by the program never rewrites the list file. A user tick adds or re-enables the
            // entry with 'Q' and 2, and an untick disables it.
            if (autoMounts->ticksSuppressed()) return;
            if (checked) autoMounts->AddAutoMountEntry(path, 'Q', 2, false);
            else autoMounts->DisableAutoMountEntry(path);
        };
    }
    // The callbacks point into the window's services, which end with window_. Clearing them stops
    // the fixture's fake, which outlives this object, from calling into services that are gone.
    ~RecordingWindow() {
        road_.ticksSuppressed = nullptr;
        road_.onTick = nullptr;
    }
    ui::TMainForm& form() { return window_.form(); }
    app::AutoMountService& autoMounts() { return *window_.services().autoMounts; }
    app::AutoMountList& autoMountList() { return autoMounts().list(); }
    app::MountService& mounts() { return *window_.services().mounts; }
    app::CertificateStore* certificates() { return window_.services().certificates->store(); }

private:
    testprog::TestWindow window_;
    // A reference to the fixture's fake, not owned here.
    sablewarden::testing::FakeMountService& road_;
};

class MainFormAutoMountTest : public ::testing::Test {
protected:
    // Each test builds its own RecordingWindow after this runs, so everything the window reads at
    // creation must be set here first: the folder with language 1031, the fake library factory,
    // the folder-derived key and the fakes.
    void SetUp() override {
        testprog::useProgramFolder(dir, ctx, 1031);
        fs::create_directories(dir / "img");
        ctx.loadDiskLibrary = [](const QString&) {
            return std::unique_ptr<app::DiskLibrary>(std::make_unique<sablewarden::testing::FakeDiskLibrary>());
        };
        ctx.internalKey = [this] { return common::InternalKeyFromProgramFolder(dir.path()); };
        ctx.prompter = &prompter;
        given.settings = &settings;
        given.mounts = &road;
    }
    QString image(const char* name) {
        const fs::path p = dir / "img" / name;
        // Writes the placeholder only when the file is absent, so a second call for the same name
        // keeps the file and returns the same path.
        if (!fs::exists(p)) std::ofstream(p) << "image";
        return QString::fromStdString(p.string());
    }
    fs::path listFile() const { return dir / "Data" / "Automount.lst"; }
    // The key is kept in key_ because the returned span points into it. The span stays valid only
    // until the next call to key().
    std::span<const unsigned char> key() {
        key_ = common::InternalKeyFromProgramFolder(dir.path());
        return {reinterpret_cast<const unsigned char*>(key_.data()), key_.size()};
    }
    // Uses a fresh fake library and the same folder-derived key the window gets from
    // ctx.internalKey, so files written here are the ones the window reads.
    void writeList(const AutoMountList& list) {
        sablewarden::testing::FakeDiskLibrary lib;
        ASSERT_TRUE(app::WriteAutoMountFile(lib, listFile(), key(), list));
    }
    AutoMountList readList() {
        sablewarden::testing::FakeDiskLibrary lib;
        const auto r = app::ReadAutoMountFile(lib, listFile(), key());
        // A damaged or missing file fails the test here, but the function still returns whatever
        // list came back.
        EXPECT_EQ(r.state, app::AutoMountFileState::Loaded);
        return r.list;
    }

    testing_support::TempDir dir;
    ui::AppContext ctx;
    ui::UikitTextFeed feed{ctx.texts};  // the message box and hint windows read the same texts
    sablewarden::testing::FakePrompter prompter;
    sablewarden::testing::FakeSettingsService settings;  // the access password
    sablewarden::testing::FakeMountService road;
    app::Services given;  // the fakes above, in place of the program's services
    core::SecureString key_;
};

}  // namespace

TEST_F(MainFormAutoMountTest, ExampleEntryIsMountedWithFlags8A03AndItsTickWritesNothing) {
    const QString k = image("k.img");
    writeList({{"[Explorer]" + k, 0x4B030000u}});
    // This snapshot is taken before the window exists. It is compared at the end to show that
    // mounting at start leaves the file unchanged byte for byte.
    const std::string before = readAll(listFile());
    RecordingWindow window(ctx, given);
    ui::TMainForm& form = window.form();
    form.FormCreate();
    ASSERT_EQ(window.autoMountList().size(), 1u);
    EXPECT_EQ(form.listStates().get(app::ListFile::AutoMount), app::ListLoad::Loaded);
    // FormCreate does not mount. The test calls mountAtStart itself, so the fake's single recorded
    // mount comes from this call.
    window.autoMounts().mountAtStart(window.mounts());
    ASSERT_EQ(road.mounts.size(), 1u);
    EXPECT_EQ(road.mounts[0].path, k);
    EXPECT_EQ(road.mounts[0].flags, 0x8A03);
    EXPECT_FALSE(road.mounts[0].password.has_value()) << "the mount road asks the password";
    // The mount runs with ticks suppressed, which is why the tick it causes, checked below, does
    // not reach the list.
    EXPECT_TRUE(road.mounts[0].ticksSuppressed);
    // the row's tick came while the ticks were suppressed: nothing written, flags as they were
    ASSERT_EQ(road.ticks.size(), 1u);
    EXPECT_TRUE(road.ticks[0].ticksSuppressed);
    EXPECT_EQ(window.autoMountList()[0].flags, 0x4B030000u);
    EXPECT_EQ(readAll(listFile()), before);
    EXPECT_FALSE(window.autoMounts().ticksSuppressed()) << "cleared at the end";
    EXPECT_TRUE(prompter.messages.empty());
}

TEST_F(MainFormAutoMountTest, OnlyEntriesForTheStartAreMountedAndMissingImagesKeepTheirEntries) {
    const QString a = image("a.img"), b = image("b.img"), d = image("d.iso");
    // The usb folder is never created, so this image is absent, as if its volume were not
    // attached.
    const QString gone = QString::fromStdString((dir / "usb" / "weg.img").string());
    const AutoMountList list = {
        {"[]" + a, 0x44000080u},               // not at start
        {"[]" + QStringLiteral("Z.swc"), 0x45000008u},  // key-protected (names a certificate)
        {"[]" + b, 0x46010000u},               // mounted already, spelt differently in the drive list
        {"[]" + gone, 0x47020000u},            // on a volume that is not attached now
        {"[SableDesk]" + d, 0xFF040001u},      // CD, any letter
    };
    writeList(list);
    const std::string before = readAll(listFile());
    RecordingWindow window(ctx, given);
    ui::TMainForm& form = window.form();
    form.FormCreate();
    // The fake reports b as mounted under a path with a "." segment. mountAtStart has to match it
    // to b's entry despite that spelling, tick that row, and not mount b again.
    road.mounted = {QString::fromStdString((dir / "img" / "." / "b.img").string())};
    window.autoMounts().mountAtStart(window.mounts());
    // Of the five entries only the CD image is mounted. a is not for the start, Z.swc names a
    // certificate, b is already mounted, and the image under usb does not exist.
    ASSERT_EQ(road.mounts.size(), 1u);
    EXPECT_EQ(road.mounts[0].path, d);
    EXPECT_EQ(road.mounts[0].flags, app::mfAutoMount | app::mfCdRom | (31 << 8) | 4);
    // the mounted image's row is ticked (the drive list's spelling), not mounted again
    ASSERT_EQ(road.ticks.size(), 2u);
    EXPECT_EQ(road.ticks[0].path, road.mounted[0]);
    EXPECT_TRUE(road.ticks[0].checked);
    EXPECT_TRUE(road.ticks[0].ticksSuppressed);
    // the list and its file are as they were: the missing image's entry is still there
    ASSERT_EQ(window.autoMountList().size(), list.size());
    EXPECT_EQ(window.autoMountList()[3].text, "[]" + gone);
    EXPECT_EQ(readAll(listFile()), before);
}

TEST_F(MainFormAutoMountTest, TicksOfTheUserChangeTheListAndItsFile) {
    const QString a = image("a.img");
    // The entry starts with the 0x80 bit set. The previous test's comments mark that bit as "not
    // at start".
    writeList({{"[Explorer]" + a, 0x4B03AB80u}});
    RecordingWindow window(ctx, given);
    ui::TMainForm& form = window.form();
    form.FormCreate();
    window.mounts().setDriveRowChecked(a, true);  // the user ticks the row: letter Q, AES-256
    AutoMountList onDisk = readList();
    ASSERT_EQ(onDisk.size(), 1u);
    // The tick goes through onTick, which calls AddAutoMountEntry with 'Q' and 2. So 'Q' (0x51)
    // lands in the top byte and 2 in the next one, the AB byte is kept, and the 0x80 bit is
    // cleared.
    EXPECT_EQ(onDisk[0].flags, 0x5102AB00u);
    window.mounts().setDriveRowChecked(a, false);
    onDisk = readList();
    // Unticking sets only the 0x80 bit again. The letter and the 2 written by the tick stay.
    EXPECT_EQ(onDisk[0].flags, 0x5102AB80u);
    const QString b = image("b.img");
    // An image with no entry yet is appended at the end, with an empty bracket prefix and none of
    // the low bits set.
    window.mounts().setDriveRowChecked(b, true);
    onDisk = readList();
    ASSERT_EQ(onDisk.size(), 2u);
    EXPECT_EQ(onDisk[1].text, "[]" + b);
    EXPECT_EQ(onDisk[1].flags, 0x51020000u);
}

TEST_F(MainFormAutoMountTest, UnreadableListGivesOneMessageAndKeepsItsFileUntilTheListChanges) {
    // Plain text cannot be decrypted, so the load fails and the list starts empty.
    std::ofstream(listFile(), std::ios::binary) << std::string("not an encrypted stream at all, just text");
    const std::string before = readAll(listFile());
    {
        RecordingWindow window(ctx, given);
        ui::TMainForm& form = window.form();
        form.FormCreate();
        EXPECT_TRUE(window.autoMountList().empty());
        EXPECT_EQ(form.listStates().get(app::ListFile::AutoMount), app::ListLoad::Failed);
        // One answer is queued for the single expected message. The second mountAtStart must not
        // show the message again.
        prompter.queueMessage(app::MessageResult::Ok);
        window.autoMounts().mountAtStart(window.mounts());
        window.autoMounts().mountAtStart(window.mounts());
        ASSERT_EQ(prompter.messages.size(), 1u) << "one message";
        // Text 3200 is the message for an unreadable list. The non-empty check below keeps this
        // equality from passing on two empty strings.
        EXPECT_EQ(prompter.messages[0].text, ctx.texts.text(3200));
        EXPECT_FALSE(prompter.messages[0].text.isEmpty());
        EXPECT_TRUE(road.mounts.empty());
        // FormDestroy runs before the file check after the block, so that check also covers
        // whatever the form does when it closes.
        form.FormDestroy();
    }
    EXPECT_EQ(readAll(listFile()), before) << "not overwritten while the user changed nothing";
    // A second window over the same unchanged file fails to load again. The user's first tick then
    // replaces the unreadable file with a list of that one entry, and the state turns to Loaded.
    RecordingWindow window(ctx, given);
    ui::TMainForm& form = window.form();
    form.FormCreate();
    const QString a = image("a.img");
    window.mounts().setDriveRowChecked(a, true);  // the user's first change writes the list
    const AutoMountList onDisk = readList();
    ASSERT_EQ(onDisk.size(), 1u);
    EXPECT_EQ(onDisk[0].text, "[]" + a);
    EXPECT_EQ(form.listStates().get(app::ListFile::AutoMount), app::ListLoad::Loaded);
}

TEST_F(MainFormAutoMountTest, DamagedListKeepsTheGoodEntriesAndSaysSo) {
    const QString a = image("a.img");
    // Serializes one valid entry and then appends bytes that are read as a huge length, so the
    // next entry runs past the end.
    std::vector<uint8_t> plain = app::SerializeAutoMountList({{"[]" + a, 0x45000080u}});
    for (uint8_t b : {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}) plain.push_back(b);  // length far past the end
    {
        sablewarden::testing::FakeDiskLibrary lib;
        core::MemoryStream src(plain), dst;
        // Encrypted with the folder key, so decryption succeeds and only the parse of the second
        // entry fails.
        ASSERT_TRUE(lib.EncryptStream(src, dst, 0, 2, key()));
        std::ofstream(listFile(), std::ios::binary)
            .write(reinterpret_cast<const char*>(dst.data().data()), std::streamsize(dst.size()));
    }
    const std::string before = readAll(listFile());
    RecordingWindow window(ctx, given);
    ui::TMainForm& form = window.form();
    form.FormCreate();
    // The good first entry is kept and the damaged tail is dropped.
    ASSERT_EQ(window.autoMountList().size(), 1u);
    EXPECT_EQ(window.autoMountList()[0].text, "[]" + a);
    prompter.queueMessage(app::MessageResult::Ok);
    window.autoMounts().mountAtStart(window.mounts());
    ASSERT_EQ(prompter.messages.size(), 1u);
    // A partly read list shows text 3201, not the 3200 used for an unreadable list.
    EXPECT_EQ(prompter.messages[0].text, ctx.texts.text(3201));
    form.FormDestroy();
    // The damaged file is still unchanged after the form closes, since the user changed nothing.
    EXPECT_EQ(readAll(listFile()), before);
}

TEST_F(MainFormAutoMountTest, StartProgramListHoldsTheChoicesAndTheAppsPrograms) {
    fs::create_directories(dir / "Apps");
    // Each program file in Apps adds an item, named without its extension, after the fixed
    // choices.
    std::ofstream(dir / "Apps" / "Notizen.exe") << "x";
    RecordingWindow window(ctx, given);
    ui::TMainForm& form = window.form();
    form.FormCreate();
    auto* box = form.findChild<QComboBox*>(QStringLiteral("cbStartFile"));
    ASSERT_NE(box, nullptr);
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    EXPECT_EQ(items, (QStringList{"Keine", "SableDesk", "Explorer", "Notizen"}));
    EXPECT_EQ(box->currentIndex(), 0);
    box->setCurrentIndex(2);
    // Refilling the start programs must keep the chosen index, not reset it to the first item.
    form.createPage()->FillStartPrograms();
    EXPECT_EQ(box->currentIndex(), 2) << "the selection stays";
}

TEST_F(MainFormAutoMountTest, ActionsAskTheAccessPasswordAndOkSavesTheList) {
    const QString a = image("a.img");
    writeList({{"[]" + a, 0x45000000u}});
    RecordingWindow window(ctx, given);
    ui::TMainForm& form = window.form();
    form.FormCreate();
    int shown = 0;
    bool pressOk = false;
    // The handler receives every dialog the form opens. An ASSERT inside the lambda returns only
    // from the lambda, so a wrong dialog fails the test without stopping the run.
    uikit::ScopedDialogHandler handler([&](QDialog& d) {
        ++shown;
        auto* dlg = qobject_cast<ui::TMountListDlg*>(&d);
        ASSERT_NE(dlg, nullptr);
        if (!pressOk) return d.reject();
        // untick the only row, then OK
        ASSERT_EQ(dlg->rows().size(), 1u);
        dlg->findChild<QTreeWidget*>(QStringLiteral("vtDrives"))->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
        dlg->btnOKClick();
    });
    // refused: the dialog does not open
    settings.grant = false;
    form.findChild<QAction*>(QStringLiteral("aAutoMount"))->trigger();
    EXPECT_EQ(shown, 0);
    // accessAsks records the argument of each access check. Every action in this test passes
    // false.
    EXPECT_EQ(settings.accessAsks, std::vector<bool>{false});
    // Cancel writes nothing
    settings.grant = true;
    const std::string before = readAll(listFile());
    // aAdminAutoDrives opens the same dialog. The handler rejects it while pressOk is false.
    form.findChild<QAction*>(QStringLiteral("aAdminAutoDrives"))->trigger();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(readAll(listFile()), before);
    // OK writes the dialog's rows
    pressOk = true;
    form.findChild<QAction*>(QStringLiteral("aAutoMount"))->trigger();
    EXPECT_EQ(shown, 2);
    // Three checks in all, one per trigger, whether the access was refused or granted.
    EXPECT_EQ(settings.accessAsks, (std::vector<bool>{false, false, false}));
    const AutoMountList onDisk = readList();
    ASSERT_EQ(onDisk.size(), 1u);
    // Unticking the row in the dialog sets the 0x80 bit on 0x45000000, the same bit an untick in
    // the drive list sets.
    EXPECT_EQ(onDisk[0].flags, 0x45000080u);
    // the dialog is not one of the window's widgets (its tree has the drive list's name)
    EXPECT_EQ(form.findChildren<ui::TMountListDlg*>().size(), 0);
}

TEST_F(MainFormAutoMountTest, MountedImageIsNeverDeletedFromTheDialog) {
    // Until the drive list can unmount it, an image that is mounted stays: the removal
    // reports that the file could not be deleted.
    const QString a = image("a.img");
    writeList({{"[]" + a, 0x45000000u}});
    RecordingWindow window(ctx, given);
    ui::TMainForm& form = window.form();
    form.FormCreate();
    // The fake reports a as mounted. The test expects the delete to be refused, the file kept, and
    // an error naming the path.
    road.mounted = {a};
    prompter.queueMessage(app::MessageResult::Yes);  // delete the image?
    prompter.queueMessage(app::MessageResult::Ok);   // could not be deleted
    uikit::ScopedDialogHandler handler([&](QDialog& d) {
        // The delete dialog opens from inside btnRmvDriveClick, so this same handler answers it
        // before the mount-list dialog goes on.
        if (qobject_cast<ui::TDeleteDlg*>(&d)) return answerDelete(d, true);
        auto* dlg = qobject_cast<ui::TMountListDlg*>(&d);
        ASSERT_NE(dlg, nullptr);
        auto* t = dlg->findChild<QTreeWidget*>(QStringLiteral("vtDrives"));
        t->setCurrentItem(t->topLevelItem(0));
        dlg->btnRmvDriveClick();
        dlg->btnOKClick();
    });
    form.findChild<QAction*>(QStringLiteral("aAutoMount"))->trigger();
    EXPECT_TRUE(QFile::exists(a));
    // Two messages: the question answered with the queued Yes, then the error answered with the
    // queued Ok.
    ASSERT_EQ(prompter.messages.size(), 2u);
    EXPECT_EQ(prompter.messages[1].kind, app::MessageKind::Error);
    EXPECT_TRUE(prompter.messages[1].text.contains(a));
    // The entry is still removed from the list and from the file, even though the image stays on
    // disk.
    EXPECT_TRUE(window.autoMountList().empty()) << "the entry is gone";
    EXPECT_TRUE(readList().empty());
}

TEST_F(MainFormAutoMountTest, KeyProtectedEntryShowsItsCertificateAndRemovingItDeletesTheCertificate) {
    // A certificate in the index, with its file in "Data".
    const std::string certFile = "0123456789ABCDEF0123456789ABCDEF.swc";
    std::ofstream(dir / "Data" / certFile) << "certificate";
    {
        app::TCertificateEntry e;
        e.name = "Kette";
        e.flags = 0x08;
        e.fileName = certFile;
        sablewarden::testing::FakeDiskLibrary lib;
        core::MemoryStream src(app::BuildIndexPlain({e})), dst;
        // The index is encrypted with kIndexTag and the folder key, the same key the window
        // derives, so FormCreate loads it into the certificate store.
        ASSERT_TRUE(lib.EncryptStream(src, dst, app::kIndexTag, 2, key()));
        std::ofstream(dir / "Data" / "Index.lst", std::ios::binary)
            .write(reinterpret_cast<const char*>(dst.data().data()), std::streamsize(dst.size()));
    }
    const QString a = image("a.img");
    // The first entry names the certificate file instead of an image. Its flags end in 0x08, like
    // the key-protected entry in an earlier test.
    writeList({{"[]" + QString::fromStdString(certFile), 0x45000008u}, {"[]" + a, 0x46000000u}});
    RecordingWindow window(ctx, given);
    ui::TMainForm& form = window.form();
    form.FormCreate();
    ASSERT_NE(window.certificates(), nullptr);
    ASSERT_EQ(window.certificates()->entries().size(), 1u);
    auto* keyTree = form.findChild<QTreeWidget*>(QStringLiteral("vtCertificates"));
    ASSERT_NE(keyTree, nullptr);
    ASSERT_EQ(keyTree->topLevelItemCount(), 1);
    prompter.queueMessage(app::MessageResult::Yes);   // the question, with the warning
    uikit::ScopedDialogHandler handler([&](QDialog& d) {
        // the delete dialog: the certificate too
        if (qobject_cast<ui::TDeleteDlg*>(&d)) return answerDelete(d, true);
        auto* dlg = qobject_cast<ui::TMountListDlg*>(&d);
        ASSERT_NE(dlg, nullptr);
        auto* t = dlg->findChild<QTreeWidget*>(QStringLiteral("vtDrives"));
        ASSERT_EQ(t->topLevelItemCount(), 2);
        // Column 1 shows the certificate's name from the index, not its file name.
        EXPECT_EQ(t->topLevelItem(0)->text(1), QStringLiteral("Kette"));
        t->setCurrentItem(t->topLevelItem(0));
        // A key-protected row cannot be mounted from the dialog, so its Mount button is disabled
        // while the row is selected.
        EXPECT_FALSE(dlg->findChild<QPushButton*>(QStringLiteral("btnMount"))->isEnabled());
        dlg->btnRmvDriveClick();
        dlg->btnOKClick();
    });
    form.findChild<QAction*>(QStringLiteral("aAutoMount"))->trigger();
    // Only one message: the warning question answered by the queued Yes. Deleting the certificate
    // raises no error.
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].kind, app::MessageKind::Warning);
    EXPECT_TRUE(prompter.messages[0].text.contains(QStringLiteral("Kette")));
    EXPECT_TRUE(prompter.messages[0].text.contains(ctx.texts.text(3203)));
    EXPECT_FALSE(fs::exists(dir / "Data" / certFile));
    EXPECT_TRUE(window.certificates()->entries().empty());
    // Removing the entry also drops the certificate from the store and from the main window's key
    // tree.
    EXPECT_EQ(keyTree->topLevelItemCount(), 0) << "the key tab no longer lists it";
    const AutoMountList onDisk = readList();
    ASSERT_EQ(onDisk.size(), 1u);
    EXPECT_EQ(onDisk[0].text, "[]" + a);
}

TEST_F(MainFormAutoMountTest, RemoveAsksTheDriveListsDeleteDialog) {
    const QString a = image("a.img");
    writeList({{"[]" + a, 0x45000000u}});
    RecordingWindow window(ctx, given);
    ui::TMainForm& form = window.form();
    form.FormCreate();
    // Runs twice on the same window. First the delete dialog is cancelled and the row stays. Then
    // it is accepted with its default choice and the row goes.
    for (bool deleteOk : {false, true}) {
        int deleteDialogs = 0;
        // 99 shows that the handler never reached the row count.
        size_t rowsLeft = 99;
        uikit::ScopedDialogHandler handler([&](QDialog& d) {
            if (auto* dlg = qobject_cast<ui::TMountListDlg*>(&d)) {
                auto* t = dlg->findChild<QTreeWidget*>(QStringLiteral("vtDrives"));
                t->setCurrentItem(t->topLevelItem(0));
                dlg->btnRmvDriveClick();  // opens the delete dialog inside
                rowsLeft = dlg->rows().size();
                dlg->btnOKClick();
                return;
            }
            ++deleteDialogs;
            if (deleteOk) d.accept();  // as it opens: the entry only
            else d.reject();
        });
        form.findChild<QAction*>(QStringLiteral("aAutoMount"))->trigger();
        EXPECT_EQ(deleteDialogs, 1);
        EXPECT_EQ(rowsLeft, deleteOk ? 0u : 1u);
        EXPECT_TRUE(QFile::exists(a)) << "the entry only: the image stays";
    }
    // After the accepted pass, the list on disk is empty.
    EXPECT_TRUE(readList().empty());
}
