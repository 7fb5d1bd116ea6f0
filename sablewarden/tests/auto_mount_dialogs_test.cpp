// The two auto-mount dialogs, headless: entries to rows and back without loss, the mount
// command, the remove command with its questions, editing an entry, and the drive list
// following the dialog's ticks.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QIcon>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <deque>
#include <filesystem>
#include <fstream>

#include "app/auto_mount.h"
#include "source_pictures.h"
#include "temp_dir.h"
#include "testing/fake_disk_library.h"
#include "testing/fake_prompter.h"
#include "testing/focus_order.h"
#include "ui/admin_drive_dialog.h"
#include "ui/mount_list_dialog.h"
#include "uikit/dialog_test_hook.h"

namespace fs = std::filesystem;
using namespace sablewarden;
using app::AutoMountList;
using app::MessageResult;

namespace {

// Steps run one after another inside the dialogs' modal loops (nested ones too).
class Steps {
public:
    using Step = std::function<void(QDialog&)>;
    void add(Step s) { steps_.push_back(std::move(s)); }
    bool done() const { return steps_.empty(); }
    // Returns the hook's handler, which is called once for each dialog that opens, nested ones
    // included. Each call takes the oldest queued step, so steps must be queued in the order the
    // dialogs open. When the queue is empty the dialog is rejected, so a dialog the test did not
    // expect closes instead of waiting for input. The lambda captures this, so the Steps object
    // must outlive the installed handler.
    uikit::DialogTestHook::Handler handler() {
        return [this](QDialog& d) {
            if (steps_.empty()) return d.reject();
            // The step is taken off the queue before it runs. A step may open a nested dialog, and
            // that dialog must get the next step, not this one again.
            Step s = std::move(steps_.front());
            steps_.pop_front();
            s(d);
        };
    }

private:
    // A first-in, first-out queue: steps are added at the back and taken from the front.
    std::deque<Step> steps_;
};

// Finds a descendant by object name through QObject::findChild, which searches recursively and
// returns nullptr when no child of type T has that name.
template <class T>
T* child(QObject& o, const char* name) {
    return o.findChild<T*>(QLatin1String(name));
}

// Wires every callback of the dialog host to recording fields or to canned answers. Each test then
// queues its answers, runs a dialog and inspects what was recorded.
class AutoMountDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Start programs are listed from, and written into, this Apps folder, so it must exist
        // before a dialog runs.
        fs::create_directories(dir / "Apps");
        host.prompter = &prompter;
        host.library = &library;
        // The folder path is handed on with a trailing slash.
        host.appsFolder = QString::fromStdString((dir / "Apps").string()) + '/';
        // every text names its id; formats carry their placeholder
        texts.setTexts([](int id) {
            // The start-program text is the only one given real lines; the dialogs split it into
            // the fixed start-program choices.
            if (id == txt::automount::StartPrograms) return QStringLiteral("Keine\nSableDesk\nExplorer");
            // Every other text becomes "T<id> %s", so an assertion can see which text was shown
            // and whether its placeholder was filled in.
            return QStringLiteral("T%1 %s").arg(id);
        }, 1031);
        host.texts = &texts;
        // The rows are read when the dialog calls this, not when the host is set up, so a test may
        // fill driveRows any time before it runs the dialog.
        host.driveRows = [this] { return driveRows; };
        host.setDriveRowChecked = [this](const QString& p, bool on) {
            // Each change also records whether ticks were suppressed at that moment, so a test can
            // check that the drive list was changed only while its own tick handling was off.
            changes.push_back({p, on, suppressed});
        };
        host.setTicksSuppressed = [this](bool on) { suppressed = on; };
        host.unmountImage = [this](const QString& p) {
            unmounts << p;
            // unmountResult is nullopt by default; in the remove table, nullopt stands for "no
            // drive holds the image".
            return unmountResult;
        };
        host.mount = [this](const QString& p, const QString& s, uint16_t f) { mounts.push_back({p, s, f}); };
        host.addToHistory = [this](const QStringList& p) { history << p; };
        host.certificates = [this] { return certificates; };
        host.keyFileKnown = [this](const QString& f) { return keyFiles.contains(f); };
        host.deleteCertificate = [this](const QString& f) {
            deletedCertificates << f;
            // Deleting a certificate always succeeds here; only the file name is recorded.
            return true;
        };
        host.askDelete = [this](bool keyProtected) {
            deleteAsks.push_back(keyProtected);
            // deleteAnswer is nullopt by default, which the remove table uses for a cancelled
            // delete dialog.
            return deleteAnswer;
        };
    }
    QString image(const char* name) {
        const fs::path p = dir / name;
        // The file is created only if it is absent, so calling image() again with the same name
        // reuses the file without resetting its contents.
        if (!fs::exists(p)) std::ofstream(p) << "image";
        return QString::fromStdString(p.string());
    }
    // Runs the dialog on `list` with the steps queued.
    bool run(ui::TMountListDlg& dlg, AutoMountList& list) {
        // The handler is installed only while Execute runs and is removed when run returns.
        uikit::ScopedDialogHandler h(steps.handler());
        const bool ok = dlg.Execute(list);
        // Every queued step must have been used; a step left over means a dialog the test expected
        // never opened.
        EXPECT_TRUE(steps.done());
        return ok;
    }
    static QTreeWidget* tree(QDialog& d) { return child<QTreeWidget>(d, "vtDrives"); }
    // Makes the row current. The dialog enables or disables its buttons from the current row, so
    // tests focus a row before they look at a button.
    static void focus(QDialog& d, int row) { tree(d)->setCurrentItem(tree(d)->topLevelItem(row)); }

    struct Change {
        QString path;
        bool checked;
        bool suppressed;
    };
    struct MountCall {
        QString path, startProgram;
        uint16_t flags;
    };
    testing_support::TempDir dir;
    sablewarden::testing::FakePrompter prompter;
    sablewarden::testing::FakeDiskLibrary library;
    app::TextService texts;  // every text names its id
    ui::AutoMountDialogHost host;
    Steps steps;
    // Each row is {path, letter, ticked, algorithm}, going by how the tests fill it and what they
    // expect back.
    std::vector<app::AutoMountDriveRow> driveRows;
    std::vector<app::AutoMountCertificate> certificates;
    QStringList keyFiles, unmounts, history, deletedCertificates;
    std::vector<Change> changes;
    std::vector<MountCall> mounts;
    std::vector<bool> deleteAsks;
    // nullopt means the delete dialog was cancelled; true and false select whether the image or
    // certificate is deleted as well.
    std::optional<bool> deleteAnswer;
    std::optional<bool> unmountResult;
    bool suppressed = false;
};

// Four entries in the "[start program]path" text form. The first is a ticked K with hidden bits,
// the second a CD with any letter that is not mounted at start, the third names a certificate
// file, and the fourth has no brackets at all.
AutoMountList sample(const QString& a, const QString& b) {
    return {
        {"[Explorer]" + a, 0x4B03AB00u},         // bits 8-15 the dialog does not show
        {"[]" + b, 0xFF000081u},                 // CD, any letter, not at start
        {"[SableDesk]kette.swc", 0x44000058u},   // key-protected, with bits 4 and 6 set
        {QStringLiteral("/srv/ohne.img"), 0x45020000u},
    };
}

}  // namespace

TEST_F(AutoMountDialogsTest, EntriesBecomeRowsAndOkGivesThemBackWithEveryBit) {
    const QString a = image("a.img"), b = image("b.iso");
    certificates = {{QStringLiteral("Meine Kette"), QStringLiteral("kette.swc")}};
    const AutoMountList original = sample(a, b);
    AutoMountList list = original;
    ui::TMountListDlg dlg(host);
    steps.add([&](QDialog& d) {
        QTreeWidget* t = tree(d);
        ASSERT_EQ(t->topLevelItemCount(), 4);
        // The letter comes from the top byte of the flags: 0x4B is 'K'.
        EXPECT_EQ(t->topLevelItem(0)->text(0), QStringLiteral("K:"));
        EXPECT_EQ(t->topLevelItem(0)->text(1), a);
        // An entry whose letter byte is 0xFF shows text 256 instead of a letter; the text's
        // placeholder stays unfilled.
        EXPECT_EQ(t->topLevelItem(1)->text(0), QStringLiteral("T256 %s")) << "any letter";
        // The tick mirrors bit 0x80 (not at start): the second entry has it set, the first does
        // not.
        EXPECT_EQ(t->topLevelItem(1)->checkState(0), Qt::Unchecked);
        EXPECT_EQ(t->topLevelItem(0)->checkState(0), Qt::Checked);
        // A key-protected row shows the name of the certificate whose file matches the entry's
        // text, not the file name itself.
        EXPECT_EQ(t->topLevelItem(2)->text(1), QStringLiteral("Meine Kette")) << "the certificate's name";
        EXPECT_EQ(t->topLevelItem(3)->text(1), QStringLiteral("/srv/ohne.img"));
        EXPECT_FALSE(child<QPushButton>(d, "btnEditDrive")->isEnabled()) << "no row focused";
        child<QPushButton>(d, "btnOK")->click();
    });
    ASSERT_TRUE(run(dlg, list));
    ASSERT_EQ(list.size(), original.size());
    for (size_t i = 0; i < list.size(); ++i) {
        // The flags must come back unchanged, including bits 8-15, which the dialog never shows.
        EXPECT_EQ(list[i].flags, original[i].flags) << i;
        EXPECT_EQ(list[i].imagePath(), original[i].imagePath()) << i;
        EXPECT_EQ(list[i].startProgram(), original[i].startProgram()) << i;
    }
    // An entry stored without brackets is written back with an empty "[]" prefix while its image
    // path stays the same.
    EXPECT_EQ(list[3].text, QStringLiteral("[]/srv/ohne.img")) << "written with the brackets";
    // the images (not the certificate) went to the history
    EXPECT_EQ(history, (QStringList{a, b, QStringLiteral("/srv/ohne.img")}));
}

// Each row shows the drive list's picture of its kind, image (flags and 7) + 6 of the product
// file: a disk image for an image and for a key-protected entry, a CD for a CD image.
TEST_F(AutoMountDialogsTest, RowsShowTheirDriveKindsPicture) {
    // The row pictures are loaded from the built program folder.
    host.programFolder = QStringLiteral(WARDEN_BIN_DIR "/");
    const QString a = image("a.img"), b = image("b.iso");
    AutoMountList list = sample(a, b);
    ui::TMountListDlg dlg(host);
    const QImage disk = testprog::sourcePicture("drive_disk_image.bmp");
    const QImage cd = testprog::sourcePicture("drive_cd_rom.bmp");
    ASSERT_FALSE(disk.isNull());
    steps.add([&](QDialog& d) {
        QTreeWidget* t = tree(d);
        ASSERT_EQ(t->topLevelItemCount(), 4);
        // Row 1 shows a CD because bit 0 of its flags (0x81) is set. Row 2 is key-protected and
        // still shows a disk image.
        const QImage expected[] = {disk, cd, disk, disk};
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            const QIcon icon = t->topLevelItem(i)->icon(0);
            ASSERT_FALSE(icon.isNull());
            // The icon is rendered at 32x32 and compared with the source picture.
            EXPECT_TRUE(testprog::samePicture(icon.pixmap(32, 32), expected[i]));
            EXPECT_TRUE(t->topLevelItem(i)->icon(1).isNull()) << "the image column has none";
        }
        child<QPushButton>(d, "btnCancel")->click();
    });
    EXPECT_FALSE(run(dlg, list));
}

// Removal changes files on disk at once, so cancelling the dialog afterwards restores the list but
// cannot bring back the deleted image.
TEST_F(AutoMountDialogsTest, CancelLeavesTheListButADeletedImageStaysDeleted) {
    const QString a = image("a.img"), b = image("b.iso");
    const AutoMountList original = sample(a, b);
    AutoMountList list = original;
    ui::TMountListDlg dlg(host);
    // The delete dialog answers "the image as well", and the queued Yes answers the confirmation
    // that follows.
    deleteAnswer = true;
    prompter.queueMessage(MessageResult::Yes);
    steps.add([&](QDialog& d) {
        focus(d, 0);
        child<QPushButton>(d, "btnRmvDrive")->click();
        EXPECT_EQ(tree(d)->topLevelItemCount(), 3);
        child<QPushButton>(d, "btnCancel")->click();
    });
    EXPECT_FALSE(run(dlg, list));
    ASSERT_EQ(list.size(), original.size());
    EXPECT_EQ(list[0].text, original[0].text);
    EXPECT_FALSE(QFile::exists(a));
    // Before it deletes, the dialog asks to unmount the image's path exactly once.
    EXPECT_EQ(unmounts, QStringList{a});
    ASSERT_EQ(prompter.messages.size(), 1u);
    // The confirmation is text 577 with its %s replaced by the image path.
    EXPECT_EQ(prompter.messages[0].text, QStringLiteral("T577 ") + a);
    // The delete dialog was asked for a row that is not key-protected.
    EXPECT_EQ(deleteAsks, std::vector<bool>{false});
}

TEST_F(AutoMountDialogsTest, RemoveRoadAsATable) {
    struct Case {
        const char* name;
        int row;                            // 0 image a, 2 key-protected
        std::optional<bool> deleteAnswer;   // the delete dialog
        std::vector<MessageResult> answers; // the questions after it
        bool keyFileKnown;
        std::optional<bool> unmount;        // nullopt: no drive holds it
        int rowsLeft;
        bool imageLeft;
        int certificatesDeleted;
        std::vector<app::MessageKind> kinds;  // messages shown
    };
    using K = app::MessageKind;
    // Row 0 is the image a, row 2 the certificate entry. The answers are used in order by the
    // questions that follow the delete dialog, and kinds lists the message boxes expected in that
    // order.
    const Case cases[] = {
        {"delete dialog cancelled", 0, std::nullopt, {}, true, std::nullopt, 4, true, 0, {}},
        {"entry only", 0, false, {}, true, std::nullopt, 3, true, 0, {}},
        {"image too, answered No", 0, true, {MessageResult::No}, true, std::nullopt, 3, true, 0, {K::Confirmation}},
        {"image too, not mounted", 0, true, {MessageResult::Yes}, true, std::nullopt, 3, false, 0, {K::Confirmation}},
        {"image too, unmounted first", 0, true, {MessageResult::Yes}, true, true, 3, false, 0, {K::Confirmation}},
        {"image too, unmount failed", 0, true, {MessageResult::Yes, MessageResult::Ok}, true, false, 3, true, 0,
         {K::Confirmation, K::Error}},
        {"certificate too, key file known, Yes", 2, true, {MessageResult::Yes}, true, std::nullopt, 3, true, 1,
         {K::Confirmation}},
        {"certificate too, no key file: warned, No", 2, true, {MessageResult::No}, false, std::nullopt, 3, true, 0,
         {K::Warning}},
        {"certificate too, no key file: warned, Yes", 2, true, {MessageResult::Yes}, false, std::nullopt, 3, true, 1,
         {K::Warning}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own directory and a new a.img, because a case that deletes the image
        // must not affect the next one.
        testing_support::TempDir caseDir;
        const fs::path ap = caseDir / "a.img";
        std::ofstream(ap) << "image";
        const QString a = QString::fromStdString(ap.string());
        certificates = {{QStringLiteral("Meine Kette"), QStringLiteral("kette.swc")}};
        // Controls whether the certificate's key file is known to the host, which decides between
        // a confirmation and a warning before the certificate is deleted.
        keyFiles = c.keyFileKnown ? QStringList{QStringLiteral("kette.swc")} : QStringList{};
        deleteAnswer = c.deleteAnswer;
        unmountResult = c.unmount;
        deletedCertificates.clear();
        prompter.messages.clear();
        // Answers are used in the order the dialog asks its questions.
        for (MessageResult r : c.answers) prompter.queueMessage(r);
        AutoMountList list = sample(a, image("b.iso"));
        ui::TMountListDlg dlg(host);
        int left = -1;
        steps.add([&](QDialog& d) {
            focus(d, c.row);
            child<QPushButton>(d, "btnRmvDrive")->click();
            left = tree(d)->topLevelItemCount();
            // The dialog's row model and the visible tree must shrink together.
            EXPECT_EQ(int(static_cast<ui::TMountListDlg&>(d).rows().size()), left);
            d.reject();
        });
        // The dialog is rejected in the step, so run's result is not checked; the effects of the
        // removal are checked instead.
        run(dlg, list);
        EXPECT_EQ(left, c.rowsLeft);
        EXPECT_EQ(QFile::exists(a), c.imageLeft);
        EXPECT_EQ(deletedCertificates.size(), c.certificatesDeleted);
        ASSERT_EQ(prompter.messages.size(), c.kinds.size());
        for (size_t i = 0; i < c.kinds.size(); ++i) EXPECT_EQ(prompter.messages[i].kind, c.kinds[i]);
        if (!c.kinds.empty() && c.row == 2) {
            // For the certificate row the first message is text 588 naming the certificate. Text
            // 3203 is added to it only when the key file is unknown.
            EXPECT_TRUE(prompter.messages[0].text.startsWith(QStringLiteral("T588 Meine Kette")));
            EXPECT_EQ(prompter.messages[0].text.contains(QStringLiteral("T3203")), !c.keyFileKnown);
        }
    }
}

TEST_F(AutoMountDialogsTest, MountCommandOnlyForImagesThatAreNotMounted) {
    const QString a = image("a.img"), b = image("b.iso");
    // b is mounted, spelt another way in the drive list
    driveRows = {{QString::fromStdString((dir / "." / "b.iso").string()), 'E', true, 0}};
    AutoMountList list = sample(a, b);
    ui::TMountListDlg dlg(host);
    steps.add([&](QDialog& d) {
        auto* mount = child<QPushButton>(d, "btnMount");
        EXPECT_FALSE(mount->isEnabled()) << "no row";
        focus(d, 1);
        EXPECT_FALSE(mount->isEnabled()) << "mounted already";
        focus(d, 2);
        EXPECT_FALSE(mount->isEnabled()) << "key-protected";
        // Calling the handler directly on a key-protected row must still mount nothing; the single
        // recorded mount below proves it.
        static_cast<ui::TMountListDlg&>(d).btnMountClick();  // even when asked directly
        focus(d, 0);
        EXPECT_TRUE(mount->isEnabled());
        mount->click();
        d.reject();
    });
    run(dlg, list);
    ASSERT_EQ(mounts.size(), 1u);
    EXPECT_EQ(mounts[0].path, a);
    // The start program comes from the bracketed part of row 0's text.
    EXPECT_EQ(mounts[0].startProgram, QStringLiteral("Explorer"));
    // The expected word holds only letter index 10 (K) in bits 8-12, with no other bit set.
    EXPECT_EQ(mounts[0].flags, 10 << 8);
}

TEST_F(AutoMountDialogsTest, DriveListFollowsTheTicksWithTheTicksSuppressed) {
    const QString a = image("a.img"), b = image("b.iso"), c = image("c.img");
    AutoMountList list = {
        {"[]" + a, 0x4B000000u},  // ticked, letter K; drive on K, ticked: unchanged
        {"[]" + b, 0x45000000u},  // ticked, letter E; drive on F, ticked: cleared
        {"[]" + c, 0x46000080u},  // not at start; drive ticked: cleared
    };
    // a: entry K ticked and drive on K ticked, nothing to change. b: entry E but drive on F,
    // cleared. c: entry not at start (0x80), cleared. The H row has no path and is not ticked.
    driveRows = {{a, 'K', true, 2}, {b, 'F', true, 0}, {c, 'G', true, 0}, {QString(), 'H', false, 0}};
    ui::TMountListDlg dlg(host);
    // OK is pressed through the handler itself; the drive list is updated while the dialog
    // accepts.
    steps.add([&](QDialog& d) { static_cast<ui::TMountListDlg&>(d).btnOKClick(); });
    ASSERT_TRUE(run(dlg, list));
    // Exactly two changes, in list order; the a row needs none.
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].path, b);
    EXPECT_FALSE(changes[0].checked);
    EXPECT_EQ(changes[1].path, c);
    EXPECT_FALSE(changes[1].checked);
    for (const Change& ch : changes) EXPECT_TRUE(ch.suppressed);
    // Suppression must be switched off again after the changes.
    EXPECT_FALSE(suppressed);
}

TEST_F(AutoMountDialogsTest, AddingACertificateEntryOffersOnlyCertificatesNotNamedYet) {
    const QString a = image("a.img"), b = image("b.iso");
    certificates = {{QStringLiteral("Meine Kette"), QStringLiteral("kette.swc")},
                    {QStringLiteral("Zweite"), QStringLiteral("zweite.swc")}};
    AutoMountList list = sample(a, b);
    ui::TMountListDlg dlg(host);
    // the add command opens the entry dialog (the next step) inside this one
    steps.add([&](QDialog& d) {
        // The add command opens the entry dialog inside this step; that dialog takes the next
        // step. Once it returns, OK closes the list dialog.
        static_cast<ui::TMountListDlg&>(d).btnAddDriveClick();
        static_cast<ui::TMountListDlg&>(d).btnOKClick();
    });
    steps.add([&](QDialog& d) {
        auto* img = child<QComboBox>(d, "cbImage");
        // kette.swc is already named by row 2, so only the second certificate is offered.
        ASSERT_EQ(img->count(), 1) << "kette.swc is named by a row already";
        EXPECT_EQ(img->itemText(0), QStringLiteral("Zweite"));
        img->setCurrentIndex(0);
        // Choosing a certificate disables the auto-mount and CD boxes.
        EXPECT_FALSE(child<QCheckBox>(d, "cbAutoMount")->isEnabled());
        EXPECT_FALSE(child<QCheckBox>(d, "cbCDROM")->isEnabled());
        child<QComboBox>(d, "cbDriveLetter")->setCurrentIndex(3);  // F:
        d.accept();
    });
    ASSERT_TRUE(run(dlg, list));
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[4].text, QStringLiteral("[]zweite.swc"));
    // 0x46 is 'F', 0x80 is not at start, 0x08 is key-protected, and the algorithm byte is 0.
    EXPECT_EQ(list[4].flags, 0x46000088u) << "letter F, key-protected, not at start, algorithm 0";
}

TEST_F(AutoMountDialogsTest, EditingKeepsWhatTheDialogDoesNotShow) {
    const QString a = image("a.img");
    // The start program contains braces and a backslash; the hidden bits 0xAB and algorithm 3 must
    // survive the edit.
    AutoMountList list = {{"[{Drive$}\\start.sh]" + a, 0x4B03AB00u}};
    ui::TMountListDlg dlg(host);
    steps.add([&](QDialog& d) {
        focus(d, 0);
        static_cast<ui::TMountListDlg&>(d).btnEditDriveClick();
        static_cast<ui::TMountListDlg&>(d).btnOKClick();
    });
    steps.add([&](QDialog& d) {
        EXPECT_EQ(child<QComboBox>(d, "cbImage")->currentText(), a);
        EXPECT_TRUE(child<QCheckBox>(d, "cbAutoMount")->isChecked());
        EXPECT_EQ(child<QComboBox>(d, "cbDriveLetter")->currentText(), QStringLiteral("K:"));
        EXPECT_EQ(child<QComboBox>(d, "cbStartFile")->currentText(), QStringLiteral("{Drive$}\\start.sh"));
        child<QCheckBox>(d, "cbCDROM")->setChecked(true);
        d.accept();
    });
    ASSERT_TRUE(run(dlg, list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].text, "[{Drive$}\\start.sh]" + a);
    // Ticking CD only sets bit 0: 0x4B03AB00 becomes 0x4B03AB01.
    EXPECT_EQ(list[0].flags, 0x4B03AB01u);
}

TEST_F(AutoMountDialogsTest, AdminDialogTabWalksTheFieldsInTheirOrderThenOkAndCancel) {
    ui::TAdminDriveDlg dlg(host);
    EXPECT_EQ(sablewarden::testing::focusOrder(dlg),
              std::vector<std::string>({"cbImage", "btnSelect", "cbCDROM", "cbAutoMount", "cbDriveLetter",
                                        "cbStartFile", "btnSelectFile", "btnOK", "btnCancel"}));
}

TEST_F(AutoMountDialogsTest, SelectButtonTakesTheAlgorithmFromTheImageOrTheDriveList) {
    const QString a = image("a.img"), m = image("m.img");
    // The library opens a.img only with this password and reports algorithm 4.
    library.addImage(a, 4, "geheim");
    // m is in the drive list with algorithm 3 and is not ticked.
    driveRows = {{m, 'E', false, 3}};
    ui::TAdminDriveDlg dlg(host);
    struct Case {
        QString file;
        std::optional<std::string> password;
        uint8_t algorithm;
        QString text;
    };
    // a with the right password gives algorithm 4. m is taken from the drive list without asking
    // for a password. a with the password prompt cancelled leaves the field empty and algorithm 0.
    for (const Case& c : {Case{a, "geheim", 4, a}, Case{m, std::nullopt, 3, m}, Case{a, std::nullopt, 0, QString()}}) {
        prompter.queueOpenFile({true, {c.file}, 0});
        // The password is asked for only for a; m's algorithm comes from the drive list.
        const bool asks = c.file == a;
        if (asks) prompter.queuePassword(c.password);
        app::TAutoDrive drive;
        uikit::ScopedDialogHandler h([&](QDialog& d) {
            static_cast<ui::TAdminDriveDlg&>(d).btnSelectClick();
            EXPECT_EQ(child<QComboBox>(d, "cbImage")->currentText(), c.text);
            d.accept();
        });
        ASSERT_TRUE(dlg.Execute(drive, true, {}));
        EXPECT_EQ(drive.Algorithm, c.algorithm) << c.file.toStdString();
        EXPECT_EQ(drive.ImagePath, c.text);
    }
    // Two asks, both for a. The prompt shows only the file name, not the full path.
    EXPECT_EQ(prompter.passwordAsks.size(), 2u);
    EXPECT_EQ(prompter.passwordAsks[0].prompt, QStringLiteral("a.img"));
}

TEST_F(AutoMountDialogsTest, SecondSelectButtonAddsAStartProgramToApps) {
    const fs::path tool = dir / "werkzeug.sh";
    std::ofstream(tool) << "#!/bin/sh\n";
    prompter.queueOpenFile({true, {QString::fromStdString(tool.string())}, 0});
    ui::TAdminDriveDlg dlg(host);
    app::TAutoDrive drive;
    uikit::ScopedDialogHandler h([&](QDialog& d) {
        auto& admin = static_cast<ui::TAdminDriveDlg&>(d);
        child<QComboBox>(d, "cbImage")->setEditText(QStringLiteral("/x/y.img"));
        admin.btnSelectFileClick();
        // The chosen program appears under its base name, without the extension.
        EXPECT_EQ(child<QComboBox>(d, "cbStartFile")->currentText(), QStringLiteral("werkzeug"));
        d.accept();
    });
    ASSERT_TRUE(dlg.Execute(drive, true, {}));
    EXPECT_EQ(drive.StartProgram, QStringLiteral("werkzeug"));
    // Choosing a program writes a .desktop file of the same base name into the Apps folder.
    EXPECT_TRUE(fs::exists(dir / "Apps" / "werkzeug.desktop"));
    // The file dialog's filter is text 630.
    EXPECT_EQ(prompter.openAsks.back().filter, QStringLiteral("T630 %s"));
}

// The image field takes a typed path (its algorithm is found with the password, as for a
// chosen one); OK without any image says so and keeps the dialog open, so no entry without
// an image reaches the list.
TEST_F(AutoMountDialogsTest, AddTakesATypedImageAndRefusesAnEntryWithoutOne) {
    const QString a = image("getippt.img");
    library.addImage(a, 4, "geheim");
    // The folder "stick" never exists, so this image cannot be found when it is typed.
    const QString missing = QString::fromStdString((dir / "stick" / "fehlt.img").string());
    struct Case {
        const char* name;
        QString typed;  // empty: the user gives up with Cancel after the refusal
        size_t entries;
        std::optional<MessageResult> keepMissing;  // the answer to "not there now: keep it?"
    };
    // "typed" finds the algorithm with a password. "nothing" gives up after the refusal. The two
    // missing cases answer the keep question Yes and No.
    for (const Case& c : {Case{"typed", a, 1, {}}, Case{"nothing", QString(), 0, {}},
                          Case{"missing, kept", missing, 1, MessageResult::Yes},
                          Case{"missing, not kept", missing, 0, MessageResult::No}}) {
        SCOPED_TRACE(c.name);
        // Fresh prompter per case, so message and password counts start at zero.
        prompter = {};
        AutoMountList list;
        ui::TMountListDlg dlg(host);
        bool refusedOpen = false, acceptedOpen = false;
        size_t refusals = 0;
        // The list dialog's OK runs only after the nested entry dialog has returned.
        steps.add([&](QDialog& d) {
            static_cast<ui::TMountListDlg&>(d).btnAddDriveClick();
            child<QPushButton>(d, "btnOK")->click();
        });
        steps.add([&](QDialog& d) {
            QPushButton* ok = child<QPushButton>(d, "btnOK");
            ok->click();  // nothing in the image field
            // A refused OK leaves the dialog visible and not accepted.
            refusedOpen = d.isVisible() && d.result() != QDialog::Accepted;
            refusals = prompter.messages.size();
            if (c.typed.isEmpty()) {
                child<QPushButton>(d, "btnCancel")->click();
                return;
            }
            QComboBox* field = child<QComboBox>(d, "cbImage");
            field->setFocus();
            // Types the path into the editable combo box key by key, as a user would.
            QTest::keyClicks(field, c.typed);
            // A missing image triggers the keep question, an existing one the password prompt used
            // to find its algorithm.
            if (c.keepMissing) prompter.queueMessage(*c.keepMissing);
            else prompter.queuePassword("geheim");
            ok->click();
            // After the second OK the dialog is still visible only if it refused again; then it is
            // cancelled so the loop can end.
            acceptedOpen = d.isVisible();
            if (acceptedOpen) child<QPushButton>(d, "btnCancel")->click();
        });
        // run succeeds because the list dialog itself is closed with OK, even when the entry
        // dialog was cancelled.
        ASSERT_TRUE(run(dlg, list));
        EXPECT_TRUE(refusedOpen) << "OK without an image leaves the dialog open";
        ASSERT_EQ(refusals, 1u);
        EXPECT_EQ(prompter.messages[0].kind, app::MessageKind::Error);
        EXPECT_EQ(prompter.messages[0].text, texts.text(txt::automount::NoImage));
        if (c.keepMissing) {
            // the missing image is named, and only a Yes keeps the entry
            ASSERT_EQ(prompter.messages.size(), 2u);
            EXPECT_EQ(prompter.messages[1].kind, app::MessageKind::Confirmation);
            EXPECT_EQ(prompter.messages[1].text, texts.text(txt::automount::ImageNotThere).replace(QStringLiteral("%s"), missing));
            // The entry dialog stays open only when the user declines to keep the missing image.
            EXPECT_EQ(acceptedOpen, *c.keepMissing == MessageResult::No);
            ASSERT_EQ(list.size(), c.entries);
            if (c.entries) {
                EXPECT_EQ(list[0].imagePath(), missing);
            }
            continue;
        }
        EXPECT_FALSE(acceptedOpen);
        ASSERT_EQ(list.size(), c.entries);
        if (c.entries == 0) continue;
        EXPECT_EQ(list[0].imagePath(), a) << "the typed path is the entry's image";
        // The algorithm sits in bits 16-23 of the entry's flags.
        EXPECT_EQ((list[0].flags >> 16) & 0xFF, 4u) << "its algorithm found with the password";
        ASSERT_EQ(prompter.passwordAsks.size(), 1u);
        EXPECT_EQ(prompter.passwordAsks[0].prompt, QStringLiteral("getippt.img"));
    }
}
