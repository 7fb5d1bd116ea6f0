// The mount road and the auto-mount list as the pages share them, without a window: the
// real services on the drive list's model with the fake disk library, and the auto-mount
// list's file, key and messages with a recording mount road.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "app/auto_mount_service.h"
#include "app/drives_model.h"
#include "app/mount_service.h"
#include "common/crypt_cipher.h"
#include "common/internal_key.h"
#include "drives_fixture.h"
#include "fake_image_history.h"
#include "fake_mount_service.h"
#include "platform/fakes.h"
#include "temp_dir.h"
#include "testing/fake_disk_library.h"
#include "testing/fake_prompter.h"
#include "testing/library_drive_map.h"

namespace fs = std::filesystem;
using namespace sablewarden;

// Declaring PrintTo inside Qt's namespace lets googletest find it by argument-dependent lookup, so
// a failed expectation on QString values prints the text in quotes instead of raw bytes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

const std::string& kKey = sablewarden::testing::kDrivesTestKey;

// Converts through the path's native string, so expectations hold paths spelled the same way the
// service reports them.
QString q(const fs::path& p) { return QString::fromStdString(p.string()); }

// A plain FAT image: mounted without a password.
QString fatImage(const fs::path& p) {
    // Eight zeroed 512-byte sectors, 4096 bytes in all; offset 54 gets the FAT12/16 file-system
    // type field and offsets 510 and 511 get the 0x55 0xAA boot-sector signature.
    std::vector<char> b(8 * 512, 0);
    std::memcpy(&b[54], "FAT12   ", 8);
    b[510] = char(0x55), b[511] = char(0xAA);
    // The unnamed stream is destroyed at the end of the statement, so the file is flushed and
    // closed before its path is handed back.
    std::ofstream(p, std::ios::binary).write(b.data(), std::streamsize(b.size()));
    return q(p);
}

// ---------------------------------------------------------------- the mount road

class DrivesMountServiceTest : public sablewarden::testing::DrivesFixture {
protected:
    // The base SetUp runs first so that drivesContext() already carries the fixture's fakes. The
    // drive list, the fake history and the service are then built in that order. The final assert
    // checks that no mount list file exists at the start.
    void SetUp() override {
        DrivesFixture::SetUp();
        model = std::make_unique<app::DrivesModel>(drivesContext());

        app::MountServiceContext m;
        m.drives = model.get();
        m.imageHistory = &history;
        service = std::make_unique<app::DrivesMountService>(std::move(m));
        // what the drives page hears of the service
        QObject::connect(service.get(), &app::MountService::mounted, [this](char letter) { shown.push_back(letter); });
        // The field starts as "typed", so a test can tell whether imageChosen ever overwrote it.
        QObject::connect(service.get(), &app::MountService::imageChosen, [this](const QString& t) { field = t; });
        ASSERT_EQ(service->LoadMountList(), app::ListLoad::Missing);
    }
    // The drives page tells the drive list its focused row (the CD-ROM box stays clear).
    void focus(char letter) { model->setPageChoice(letter, false); }

    std::unique_ptr<app::DrivesModel> model;
    sablewarden::testing::FakeImageHistory history;
    std::unique_ptr<app::DrivesMountService> service;
    std::vector<char> shown;
    QString field = QStringLiteral("typed");
};

// No letter is asked for (kNoLetterIndex), so the focused row G is used. The empty queued password
// answers the prompt. The second call mounts the same image, so the test queues an Ok for the
// refusal box it expects.
TEST_F(DrivesMountServiceTest, AMountWithoutALetterTakesThePagesFocusedRowAndShowsTheNewRow) {
    focus('G');
    prompter.queuePassword("");
    const QString a = fatImage(dir / "img" / "a.img");
    service->MountImageFile(a, std::nullopt, app::mountFlags(0, app::kNoLetterIndex, false, false), false, false,
                            QString());
    // library.mounts() is keyed by drive letter, so count('G') is 1 exactly when G holds a mount.
    ASSERT_EQ(library.mounts().count('G'), 1u);
    EXPECT_EQ(shown, std::vector<char>{'G'});
    // an image mounted already is refused, and the page is told no row is new
    prompter.queueMessage(app::MessageResult::Ok);
    service->MountImageFile(a, std::nullopt, app::mountFlags(0, app::kNoLetterIndex, false, false), false, false,
                            QString());
    EXPECT_EQ(library.mounts().size(), 1u);
    // The refusal still emits mounted, with 0, so the page learns that no row is new.
    EXPECT_EQ(shown, (std::vector<char>{'G', 0}));
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text, QStringLiteral("T131"));
}

// A volume that arrives without a letter (a USB stick the desktop mounted) hands every
// file of its root folder, and nothing else, to the key-trailer check; its leaving
// hands nothing.
TEST_F(DrivesMountServiceTest, EveryRootFileOfAVolumeArrivingWithoutALetterGoesToTheKeyCheck) {
    // Two root files and one nested file; sub/c.swk must be left out because only the root folder
    // is listed. Each file holds its own name as content.
    const fs::path stick = dir / "media" / "alice" / "STICK";
    fs::create_directories(stick / "sub");
    for (const char* f : {"b.swk", "a.txt", "sub/c.swk"}) std::ofstream(stick / f) << f;
    platform::FakeVolumeWatcher watcher;
    std::vector<QString> checked;
    app::MountServiceContext m;
    m.drives = model.get();
    m.volumeWatcher = &watcher;
    // This second service has a volume watcher and no image history. Its LoadMountList is the call
    // that starts the watcher, as the assert below checks.
    app::DrivesMountService watched(std::move(m));
    QObject::connect(&watched, &app::MountService::volumeArrived, [&](const QStringList& files) {
        for (const QString& f : files) checked.push_back(f);
    });
    watched.LoadMountList();
    ASSERT_TRUE(watcher.started);
    struct Case {
        platform::VolumeChange change;
        fs::path folder;
        std::vector<QString> expected;
    };
    // The arrival lists a.txt before b.swk even though b.swk was written first, so the expected
    // order is by name. A removal, or an arrival of a folder that does not exist, yields nothing.
    const Case cases[] = {
        {platform::VolumeChange::Arrival, stick, {q(stick / "a.txt"), q(stick / "b.swk")}},
        {platform::VolumeChange::Removal, stick, {}},
        {platform::VolumeChange::Arrival, dir / "media" / "gone", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.string());
        // The list is cleared per case, so each expectation sees only what that one change
        // produced.
        checked.clear();
        watcher.send(c.change, 0, c.folder);
        EXPECT_EQ(checked, c.expected);
    }
}

// The auto-mount entry names letter K, the drive's folder K exists under folders.root for the
// start program to open, and the focused row G must lose to the entry's letter.
TEST_F(DrivesMountServiceTest, AChosenImageMountsWithItsEntrysLetterAndStartProgram) {
    fs::create_directories(folders.root / "K");
    const QString a = fatImage(dir / "img" / "a.img");
    // The letter sits in the top byte of the flags: 'K' is 0x4B, so the value is 0x4B000000.
    autoMount.push_back({QStringLiteral("[Explorer]") + a, uint32_t('K') << 24});
    focus('G');  // the entry's letter wins over the focused row
    prompter.queuePassword("");
    service->mountChosenImage(a);
    ASSERT_EQ(library.mounts().count('K'), 1u);
    ASSERT_EQ(shell.opened.size(), 1u) << "the entry's start program opens the drive's folder";
    EXPECT_NE(shell.opened[0].find((folders.root / "K").string()), std::string::npos);
    // The chosen image goes to the front of the drive list's history, and the fake history is
    // saved exactly once.
    EXPECT_EQ(model->history().front(), a);
    EXPECT_EQ(history.saves, 1);
    EXPECT_EQ(field, QStringLiteral("typed")) << "the page empties its own field";
    // a mount of its own does not carry the start program along
    prompter.queuePassword("");
    // This mount is the service's own, so the count of opened folders must stay at 1.
    service->MountImageFile(fatImage(dir / "img" / "b.img"), std::nullopt,
                            app::mountFlags(0, app::kNoLetterIndex, false, false), false, false, QString());
    EXPECT_EQ(library.mounts().size(), 2u);
    EXPECT_EQ(shell.opened.size(), 1u);
}

// The letter index is 'H' - 'A' = 7. The service's driveRows report the mounted image with its
// letter and a ticked row.
TEST_F(DrivesMountServiceTest, TheDriveOfAnImageIsFoundByFileIdentityAndUnmounted) {
    const QString a = fatImage(dir / "img" / "a.img");
    const QString other = fatImage(dir / "img" / "other.img");
    service->MountImageFile(a, std::nullopt, app::mountFlags(0, 'H' - 'A', false, true), false, false, QString());
    ASSERT_EQ(library.mounts().count('H'), 1u);
    const std::vector<app::AutoMountDriveRow> rows = service->driveRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].imagePath, a);
    EXPECT_EQ(rows[0].letter, 'H');
    EXPECT_TRUE(rows[0].checked) << "a mount from the auto-mount list ticks its row";

    EXPECT_EQ(service->unmountImageDrive(other), std::nullopt) << "no drive holds it";
    // The "." in the path makes a different string for the same file, so a match here proves the
    // lookup compares file identity, not text.
    const QString spelling = q(dir / "img" / "." / "a.img");
    EXPECT_TRUE(service->IsImageMounted(spelling));
    // nullopt means no drive holds the image; true means a drive was found and unmounted.
    EXPECT_EQ(service->unmountImageDrive(spelling), std::optional<bool>(true));
    EXPECT_TRUE(library.mounts().empty());
    EXPECT_FALSE(service->IsImageMounted(a));
    EXPECT_EQ(service->unmountImageDrive(a), std::nullopt);
}

// Letter index 'J' - 'A' = 9. This mount emits imageChosen, which fills the field, and records the
// path in the history. UnmountAll then releases every mount of the fake library.
TEST_F(DrivesMountServiceTest, TheAutoMountDialogsMountGoesThroughTheFieldAndTheHistory) {
    const QString a = fatImage(dir / "img" / "a.img");
    prompter.queuePassword("");
    service->mountFromAutoMountDialog(a, QString(), app::mountFlags(0, 'J' - 'A', false, false));
    EXPECT_EQ(field, a);
    EXPECT_EQ(model->history().front(), a);
    EXPECT_EQ(library.mounts().count('J'), 1u);
    service->UnmountAll();
    EXPECT_TRUE(library.mounts().empty());
}

// ---------------------------------------------------------------- the auto-mount list

class StoredAutoMountServiceTest : public ::testing::Test {
protected:
    // The key is kInternalKeyLength copies of 'i'. Data is created first, so the service built by
    // make can write its list there.
    void SetUp() override {
        fs::create_directories(dir / "Data");
        key = std::string(common::kInternalKeyLength, 'i');
        make(dir / "Data");
    }
    // make replaces the whole service, so anything in the earlier list is dropped. Each callback
    // only counts or records. text turns an id into "T<id>", so messages compare as T3200 or
    // T3202, and isFile reports every path as a file.
    void make(const fs::path& dataFolder) {
        app::AutoMountServiceContext c;
        c.library = [this] { return &library; };
        c.dataFolder = dataFolder;
        // The key is read fresh on each request, so a test that shrinks key changes what the next
        // load receives.
        c.internalKey = [this] { return core::SecureString(key.begin(), key.end()); };
        c.wipeInternalKey = [this] { ++wipes; };
        c.text = [](int id) { return QStringLiteral("T%1").arg(id); };
        c.message = [this](const QString& t, app::MessageKind k) { messages.push_back({t, k}); };
        c.saved = [this] { ++saved; };
        c.isFile = [](const QString&) { return true; };
        service = std::make_unique<app::StoredAutoMountService>(std::move(c));
    }
    // A byte view over the key, for reading the stored file directly with ReadAutoMountFile.
    std::span<const unsigned char> keyBytes() const {
        return {reinterpret_cast<const unsigned char*>(key.data()), key.size()};
    }

    testing_support::TempDir dir;
    sablewarden::testing::FakeDiskLibrary library;
    sablewarden::testing::FakeMountService road;
    std::string key;
    int wipes = 0, saved = 0;
    std::vector<std::pair<QString, app::MessageKind>> messages;
    std::unique_ptr<app::StoredAutoMountService> service;
};

// Each load or add asks for the key once and wipes it once, so wipes counts 1, 2, 3. A 5-byte key
// is not kInternalKeyLength long, so the load is NotTried. It still wipes (4) and shows no
// message.
TEST_F(StoredAutoMountServiceTest, TheProgramsKeyIsWipedAfterEveryUse) {
    EXPECT_EQ(service->LoadAutoMountList(), app::ListLoad::Missing);
    EXPECT_EQ(wipes, 1);
    service->AddAutoMountEntry(QStringLiteral("/img/a.img"), 'E', 2, false);
    EXPECT_EQ(wipes, 2);
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(service->LoadAutoMountList(), app::ListLoad::Loaded);
    EXPECT_EQ(wipes, 3);
    ASSERT_EQ(service->list().size(), 1u);
    EXPECT_EQ(service->list()[0].imagePath(), QStringLiteral("/img/a.img"));
    // a key that cannot be right reads nothing and is wiped as well
    key.resize(5);
    EXPECT_EQ(service->LoadAutoMountList(), app::ListLoad::NotTried);
    EXPECT_TRUE(service->list().empty());
    EXPECT_EQ(wipes, 4);
    EXPECT_TRUE(messages.empty());
}

// Pointing the service at a missing folder makes the write fail. The result is one Error message
// T3202, no saved callback, and one wipe from the single key request. The Data-folder save
// afterwards is read back to check that flags 0x45000000 ('E' in the top byte) survive the round
// trip.
TEST_F(StoredAutoMountServiceTest, AListThatCannotBeWrittenIsReportedAndNotTakenAsSaved) {
    make(dir / "no such folder");
    service->list().push_back({QStringLiteral("[]/img/a.img"), 0x45000000u});
    EXPECT_FALSE(service->SaveAutoMountList());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, QStringLiteral("T3202"));
    EXPECT_EQ(messages[0].second, app::MessageKind::Error);
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(wipes, 1);
    // a disabled entry changes nothing: no write, no second message
    service->DisableAutoMountEntry(QStringLiteral("/img/other.img"));
    EXPECT_EQ(messages.size(), 1u);

    make(dir / "Data");
    service->list().push_back({QStringLiteral("[]/img/a.img"), 0x45000000u});
    EXPECT_TRUE(service->SaveAutoMountList());
    EXPECT_EQ(saved, 1);
    const app::AutoMountFileResult r =
        app::ReadAutoMountFile(library, dir / "Data" / app::kAutoMountFileName, keyBytes());
    EXPECT_EQ(r.state, app::AutoMountFileState::Loaded);
    ASSERT_EQ(r.list.size(), 1u);
    EXPECT_EQ(r.list[0].flags, 0x45000000u);
}

// With the library NotLoaded, saving writes no file and loading is NotTried. wipes stays 0 because
// the key is never requested.
TEST_F(StoredAutoMountServiceTest, WithoutTheDiskLibraryNothingIsReadOrWritten) {
    library.setState(app::LibraryState::NotLoaded);
    service->list().push_back({QStringLiteral("[]/img/a.img"), 0x45000000u});
    EXPECT_FALSE(service->SaveAutoMountList());
    EXPECT_FALSE(fs::exists(dir / "Data" / app::kAutoMountFileName));
    EXPECT_EQ(service->LoadAutoMountList(), app::ListLoad::NotTried);
    EXPECT_TRUE(service->list().empty());
    EXPECT_EQ(wipes, 0) << "the key was never asked for";
    EXPECT_TRUE(messages.empty());
}

TEST_F(StoredAutoMountServiceTest, TheMountAtStartSuppressesTheTicksWhileItRunsAndReportsADamagedListOnce) {
    std::ofstream(dir / "Data" / app::kAutoMountFileName, std::ios::binary) << "not a list";
    EXPECT_EQ(service->LoadAutoMountList(), app::ListLoad::Failed);
    service->list() = {{QStringLiteral("[]/img/a.img"), 0x45000000u}, {QStringLiteral("[]/img/b.img"), 0x46000000u}};
    road.mounted = {QStringLiteral("/img/b.img")};
    // The road samples the service's flag at every call, which is how each recorded mount and tick
    // carries ticksSuppressed.
    road.ticksSuppressed = [this] { return service->ticksSuppressed(); };
    service->mountAtStart(road);
    ASSERT_EQ(road.mounts.size(), 1u);
    EXPECT_EQ(road.mounts[0].path, QStringLiteral("/img/a.img"));
    EXPECT_TRUE(road.mounts[0].ticksSuppressed);
    // the mounted image's row is ticked, then the new drive's row by its mount
    ASSERT_EQ(road.ticks.size(), 2u);
    EXPECT_EQ(road.ticks[0].path, QStringLiteral("/img/b.img"));
    EXPECT_EQ(road.ticks[1].path, QStringLiteral("/img/a.img"));
    for (const auto& t : road.ticks) EXPECT_TRUE(t.ticksSuppressed);
    EXPECT_FALSE(service->ticksSuppressed());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, QStringLiteral("T3200"));
    EXPECT_EQ(messages[0].second, app::MessageKind::Warning);
    // The second run finds the same damaged file but must not warn again.
    service->mountAtStart(road);
    EXPECT_EQ(messages.size(), 1u) << "reported once";
    EXPECT_FALSE(fs::is_empty(dir / "Data" / app::kAutoMountFileName)) << "the file stays";
}

}  // namespace
