// The drives page against a private disk daemon, the real disk library and the real
// file-system drivers, through the window's own commands: an NTFS drive renamed while it
// is mounted (read back with blkid) with its free space following what is written to it,
// and a plain FAT image encrypted, mounted, read back through its folder (which only
// fusefat serves here, read only, and the page says so), decrypted and re-keyed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "common/helpers.h"
#include "create_test_support.h"
#include "daemon_fixture.h"
#include "platform/drive_services.h"
#include "platform/process_launcher.h"
#include "platform/volume.h"
#include "daemon_window_fixture.h"
#include "program_folder.h"
#include "testing/fake_prompter.h"
#include "ui/drive_dialogs.h"
#include "ui/drives_page.h"
#include "test_window.h"
#include "ui/main_form.h"
#include "ui/uikit_text_feed.h"
#include "uikit/dialog_test_hook.h"
#include "event_wait.h"
#include "app/texts/drives.h"

namespace fs = std::filesystem;
using namespace sablewarden;
using app::MessageResult;
using create_test::Bytes;
using create_test::q;

namespace {

class DrivesWithTheDaemon : public sablewarden::testing::DaemonWindowFixture {
protected:
    void SetUp() override {
        DaemonWindowFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // FAT only through fusefat, read only: what a user without mount rights and
        // without udisks2 gets
        folders_ = std::make_unique<platform::DaemonDriveFolders>(launcher_, daemon_.runtime(),
                                                                  platform::FatRoads{false, false});
        ctx_.driveFolders = folders_.get();
        window_ = std::make_unique<testprog::TestWindow>(ctx_);
        form_ = &window_->form();
        form_->FormCreate();
        ASSERT_TRUE(form_->libraryLoaded());
        page_ = form_->drivesPage();
        ASSERT_NE(page_, nullptr);
    }
    void TearDown() override {
        if (form_) {
            form_->drivesModel()->UnmountAll();
            form_->FormDestroy();
        }
    }

    QAction* act(const char* name) { return form_->findChild<QAction*>(QString::fromLatin1(name)); }
    QTreeWidgetItem* item(char letter) {
        QTreeWidget* t = page_->tree();
        for (int i = 0; i < t->topLevelItemCount(); ++i)
            if (t->topLevelItem(i)->text(0) == QString(QChar(letter)) + u':') return t->topLevelItem(i);
        return nullptr;
    }
    std::string lastMessage() const {
        return prompter_.messages.empty() ? std::string("no message") : prompter_.messages.back().text.toStdString();
    }
    // Mounts an image through the drives menu's open command; the letter used (0: none).
    char mountThroughTheMenu(const fs::path& image, const std::string& password) {
        prompter_.queueOpenFile({true, {q(image)}, 0});
        prompter_.queuePassword(password);
        act("aDriveMount")->trigger();
        for (const auto& r : form_->drivesModel()->rows())
            if (r.record.mounted() && r.record.imagePath() == q(image)) return r.record.Letter;
        return 0;
    }
    fs::path deviceOf(char letter) {
        auto d = driveMap_->letter(letter);
        return d ? d->device : fs::path();
    }
    // Unmounts the focused drive with the page's mount button, which unmounts it.
    bool unmountThroughTheButton(char letter) {
        page_->focusLetter(letter);
        page_->vtDrivesFocusChanged();
        if (act("aDrive")->data().toInt() != 1) return false;
        act("aDrive")->trigger();
        return !driveMap_->letter(letter) || !driveMap_->letter(letter)->mounted;
    }

    std::unique_ptr<platform::DaemonDriveFolders> folders_;
    std::unique_ptr<testprog::TestWindow> window_;
    ui::TMainForm* form_ = nullptr;
    ui::DrivesPage* page_ = nullptr;
};

std::string blkidLabel(const fs::path& device) {
    std::string out;
    if (create_test::run("blkid", {"-p", "-s", "LABEL", "-o", "value", device.string()}, &out) != 0) return "?" + out;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

}  // namespace

// The properties dialog renames a mounted NTFS drive: its folder is released, the label is
// written on the device and the folder comes back with the drive's files. While the page
// is shown, the free space column follows a file written to the drive.
TEST_F(DrivesWithTheDaemon, NtfsLabelChangedWhileMountedAndFreeSpaceFollowsWrites) {
    for (const char* tool : {"mkntfs", "ntfs-3g", "ntfslabel", "blkid"})
        if (platform::findExecutable(tool).empty() && !fs::exists(fs::path("/usr/sbin") / tool) &&
            !fs::exists(fs::path("/sbin") / tool))
            FAIL() << tool << " is not installed (scripts/install-deps.sh installs it)";
    const fs::path image = dir_ / "images" / "ntfs.img";
    { std::ofstream(image, std::ios::binary).flush(); }
    fs::resize_file(image, 16 << 20);
    std::string out;
    ASSERT_EQ(create_test::run("mkntfs", {"-F", "-Q", "-L", "ALTNAME", image.string()}, &out), 0) << out;

    form_->show();
    act("aAdminDrives")->trigger();
    ASSERT_TRUE(page_->tree()->isVisible());
    const char letter = mountThroughTheMenu(image, "");
    ASSERT_NE(letter, 0) << lastMessage();
    const app::DriveRow* row = form_->drivesModel()->row(letter);
    ASSERT_NE(row, nullptr);
    ASSERT_FALSE(row->folder.empty()) << lastMessage();
    EXPECT_FALSE(row->folderReadOnly) << "ntfs-3g writes";
    const fs::path device = deviceOf(letter);
    ASSERT_FALSE(device.empty());
    EXPECT_EQ(blkidLabel(device), "ALTNAME");

    // a file written to the drive: the free space column follows while the page is shown
    page_->spaceTimer()->setInterval(20);
    QTreeWidgetItem* it = item(letter);
    ASSERT_NE(it, nullptr);
    const QString freeTextBefore = it->text(4);
    const int64_t freeBefore = row->record.FreeBytes;
    ASSERT_GT(freeBefore, int64_t(4) << 20);
    const Bytes data = create_test::pattern(3 << 20, 5);
    create_test::writeFile(row->folder / "DATEN.BIN", data);
    ASSERT_TRUE(testing_support::waitUntil([&] { return form_->drivesModel()->row(letter)->record.FreeBytes <= freeBefore - (3 << 20); }))
        << "the free space column did not follow the write";
    const int64_t freeAfter = form_->drivesModel()->row(letter)->record.FreeBytes;
    EXPECT_NE(item(letter)->text(4), freeTextBefore) << "3 MB less free space shows";
    EXPECT_EQ(item(letter)->text(4).toStdString(), common::SizeText(freeAfter, '.'));
    // not while the page is hidden
    act("aCreateDrives")->trigger();
    ASSERT_FALSE(page_->tree()->isVisible());
    create_test::writeFile(row->folder / "MEHR.BIN", data);
    QTest::qWait(200);
    EXPECT_EQ(form_->drivesModel()->row(letter)->record.FreeBytes, freeAfter);
    act("aAdminDrives")->trigger();
    EXPECT_TRUE(testing_support::waitUntil([&] { return form_->drivesModel()->row(letter)->record.FreeBytes <= freeAfter - (3 << 20); }))
        << "the page shown again follows the second write";

    // the properties dialog: a new label typed and OK
    page_->focusLetter(letter);
    page_->vtDrivesFocusChanged();
    ASSERT_TRUE(act("aProperties")->isEnabled());
    QString labelShown;
    {
        uikit::ScopedDialogHandler h([&](QDialog& d) {
            auto* e = d.findChild<QLineEdit*>(QStringLiteral("eVolumeName"));
            labelShown = e->text();
            e->selectAll();
            QTest::keyClicks(e, QStringLiteral("NEUNAME"));
            d.findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
        });
        const size_t before = prompter_.messages.size();
        act("aProperties")->trigger();
        EXPECT_EQ(prompter_.messages.size(), before) << lastMessage();
    }
    EXPECT_EQ(labelShown, QStringLiteral("ALTNAME"));
    EXPECT_EQ(blkidLabel(device), "NEUNAME");
    // the folder is back, with the drive's file
    row = form_->drivesModel()->row(letter);
    ASSERT_NE(row, nullptr);
    ASSERT_FALSE(row->folder.empty());
    EXPECT_TRUE(platform::mountAt(row->folder).has_value());
    EXPECT_EQ(create_test::readFile(row->folder / "DATEN.BIN"), data);
    EXPECT_EQ(form_->drivesModel()->QueryDrive(letter).label, QStringLiteral("NEUNAME"));

    // a folder in use is not pulled away: the label stays and the user is told why
    {
        std::ifstream holder(row->folder / "DATEN.BIN", std::ios::binary);
        ASSERT_TRUE(holder.is_open());
        const size_t before = prompter_.messages.size();
        EXPECT_FALSE(form_->drivesModel()->SetVolumeLabel(letter, QStringLiteral("DRITTER")));
        ASSERT_EQ(prompter_.messages.size(), before + 1);
        EXPECT_EQ(prompter_.messages.back().kind, app::MessageKind::Error);
        EXPECT_TRUE(prompter_.messages.back().text.contains(ctx_.texts.text(txt::drives::FolderInUse)))
            << lastMessage();
        EXPECT_EQ(blkidLabel(device), "NEUNAME");
        EXPECT_FALSE(form_->drivesModel()->row(letter)->folder.empty()) << "the folder stays";
    }
    EXPECT_TRUE(unmountThroughTheButton(letter)) << lastMessage();
}

// A plain FAT image through the drives menu's commands: encrypted, mounted with its
// password, its file read back through the drive's folder (read only here, which the list
// and the properties dialog say), unmounted, decrypted into a plain image again, and
// re-keyed so that only the new password mounts it.
TEST_F(DrivesWithTheDaemon, PlainFatImageEncryptedMountedReadDecryptedAndRekeyed) {
    for (const char* tool : {"mkfs.fat", "mcopy", "fusefat"})
        if (platform::findExecutable(tool).empty() && !fs::exists(fs::path("/usr/sbin") / tool))
            FAIL() << tool << " is not installed (scripts/install-deps.sh installs it)";
    const fs::path plain = dir_ / "images" / "plain.img";
    const fs::path enc = dir_ / "images" / "enc.img";
    const fs::path back = dir_ / "images" / "back.img";
    std::string out;
    ASSERT_EQ(create_test::run("mkfs.fat", {"-C", "-n", "KLAR", plain.string(), "4096"}, &out), 0) << out;
    const Bytes note = create_test::pattern(70000, 9);
    create_test::writeFile(dir_ / "note.bin", note);
    ASSERT_EQ(create_test::run("mcopy", {"-i", plain.string(), (dir_ / "note.bin").string(), "::/NOTE.BIN"}, &out), 0)
        << out;
    const Bytes plainBytes = create_test::readFile(plain);

    form_->show();
    act("aAdminDrives")->trigger();
    // the image dialog of the drives menu: image, password, OK; the target from the save dialog
    auto answer = [](const fs::path& image, const char* pw) {
        return [image, pw](QDialog& d) {
            d.findChild<QLineEdit*>(QStringLiteral("eImageFile"))->setText(q(image));
            d.findChild<QLineEdit*>(QStringLiteral("ePassword"))->setText(QString::fromLatin1(pw));
            if (auto* c = d.findChild<QLineEdit*>(QStringLiteral("ePasswordConfirm"))) c->setText(QString::fromLatin1(pw));
            d.findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
            if (d.isVisible()) d.reject();
        };
    };
    {
        uikit::ScopedDialogHandler h(answer(plain, "erstes Wort"));
        prompter_.queueSaveFile(app::FileAnswer{true, {q(enc)}, 0});
        prompter_.queueMessage(MessageResult::Ok);
        act("aEncryptImage")->trigger();
    }
    ASSERT_EQ(prompter_.messages.back().kind, app::MessageKind::Information) << lastMessage();
    ASSERT_TRUE(fs::exists(enc));
    EXPECT_EQ(fs::file_size(enc), plainBytes.size() + 16) << "the sectors and the information trailer";
    EXPECT_EQ(create_test::decryptImage(2, create_test::bytesOf("erstes Wort"), create_test::readFile(enc)), plainBytes)
        << "AES-256, the dialog's choice, as the independent oracle decrypts it";

    // mounted with its password; the file read back through the drive's folder
    char letter = mountThroughTheMenu(enc, "erstes Wort");
    ASSERT_NE(letter, 0) << lastMessage();
    const app::DriveRow* row = form_->drivesModel()->row(letter);
    ASSERT_FALSE(row->folder.empty()) << lastMessage();
    EXPECT_EQ(create_test::readFile(row->folder / "NOTE.BIN"), note);
    // only fusefat serves FAT here: read only, and the page says so
    EXPECT_TRUE(row->folderReadOnly);
    QTreeWidgetItem* it = item(letter);
    ASSERT_NE(it, nullptr);
    const QString mark = ctx_.texts.text(txt::drives::ReadOnlyMark);
    ASSERT_FALSE(mark.isEmpty());
    EXPECT_TRUE(it->text(2).contains(mark)) << it->text(2).toStdString();
    EXPECT_FALSE(it->icon(1).isNull()) << "the read-only mark of the list";
    EXPECT_EQ(it->toolTip(2), ctx_.texts.text(txt::drives::FolderReadOnly));
    page_->focusLetter(letter);
    page_->vtDrivesFocusChanged();
    bool propertiesSay = false;
    {
        uikit::ScopedDialogHandler h([&](QDialog& d) {
            auto* l = d.findChild<QLabel*>(QStringLiteral("lReadOnly"));
            propertiesSay = l && l->isVisibleTo(&d) && l->text() == ctx_.texts.text(txt::drives::FolderReadOnly);
            d.reject();
        });
        act("aProperties")->trigger();
    }
    EXPECT_TRUE(propertiesSay) << "the properties dialog says the folder is read only";
    ASSERT_TRUE(unmountThroughTheButton(letter)) << lastMessage();

    // decrypted into a new plain image: the same bytes as before the encryption
    {
        uikit::ScopedDialogHandler h(answer(enc, "erstes Wort"));
        prompter_.queueSaveFile(app::FileAnswer{true, {q(back)}, 0});
        prompter_.queueMessage(MessageResult::Ok);
        act("aDecryptImage")->trigger();
    }
    ASSERT_EQ(prompter_.messages.back().kind, app::MessageKind::Information) << lastMessage();
    EXPECT_EQ(create_test::readFile(back), plainBytes);
    ASSERT_EQ(create_test::run("mtype", {"-i", back.string(), "::/NOTE.BIN"}, &out), 0) << out;
    EXPECT_EQ(Bytes(out.begin(), out.end()), note);

    // re-keyed: the new password mounts it, the old one no longer opens it
    prompter_.queueChangePassword({true, "erstes Wort", "zweites Wort", q(enc)});
    prompter_.queueMessage(MessageResult::Ok);
    act("aChangeImageKey")->trigger();
    ASSERT_EQ(prompter_.messages.back().kind, app::MessageKind::Information) << lastMessage();
    EXPECT_EQ(form_->library()->GetFileEncryption(q(enc), std::string_view("erstes Wort")), 0);
    letter = mountThroughTheMenu(enc, "zweites Wort");
    ASSERT_NE(letter, 0) << lastMessage();
    row = form_->drivesModel()->row(letter);
    ASSERT_FALSE(row->folder.empty()) << lastMessage();
    EXPECT_EQ(create_test::readFile(row->folder / "NOTE.BIN"), note);
    EXPECT_TRUE(unmountThroughTheButton(letter)) << lastMessage();
}
