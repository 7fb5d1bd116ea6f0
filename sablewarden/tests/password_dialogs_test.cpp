// The three password windows driven as the user would, through the real prompter: texts,
// enabling, the strength mark, the shake, the image chooser and the wiping.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <fstream>

#include "app/password_rules.h"
#include "dialog_keys.h"
#include "common/helpers.h"
#include "app/text_service.h"
#include "ui/uikit_text_feed.h"
#include "program_folder.h"
#include "testing/fake_prompter.h"
#include "testing/focus_order.h"
#include "ui/change_password_dialog.h"
#include "ui/en_decrypt_dialog.h"
#include "ui/new_password_dialog.h"
#include "ui/password_dialog.h"
#include "ui/widget_prompter.h"
#include "uikit/dialog_test_hook.h"
#include "uikit/message_dialog.h"
#include "rsrc/resource.h"
#include "uikit/shape_panel.h"

using namespace sablewarden;
using sablewarden::ui::TChangePasswordDlg;
using sablewarden::ui::TNewPswdDlg;
using sablewarden::ui::TPasswordDlg;

namespace {

// Each test gets its own temp folder holding copies of both built language files and starts in
// English (1033). fileText reads the expected strings straight from those files.
class PasswordWindows : public ::testing::Test {
protected:
    void SetUp() override {
        // copyBuilt places the listed resource files into dir, the folder useLanguage and fileText
        // read from.
        testprog::copyBuilt(dir, {"Lang_EN.rsrc", "Lang_DE.rsrc"});
        useLanguage("Lang_EN.rsrc", 1033);
    }
    void useLanguage(const char* file, quint16 id) {
        // TextService is shared by every dialog built in a test, so switching here reaches windows
        // that already exist.
        texts.setLanguage(QString::fromStdString((dir / file).string()), id);
    }
    // Reads string id from the given language directly, bypassing TextService, so each expectation
    // is what the resource file holds, not what the dialog chose.
    QString fileText(const char* file, quint16 language, uint32_t id) {
        rsrc::TResource res;
        res.Open(dir / file);
        const std::string s = res.GetString(id, language);
        res.Close();
        return QString::fromStdString(s);
    }
    template <class T = QWidget>
    static T* child(QWidget& w, const char* name) {
        T* c = w.findChild<T*>(QLatin1String(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }

    testing_support::TempDir dir;
    app::TextService texts;
    // Members are built in declaration order, so texts exists before feed is built from it.
    ui::UikitTextFeed feed{texts};  // the message box reads the same texts
};

// ---- TPasswordDlg ----

TEST_F(PasswordWindows, PasswordIsHandedOverAndEveryBufferWeReachIsOverwritten) {
    // The hook runs once the window is shown modally. It reads the caption, checks the entry
    // starts empty with masked echo, types the password and presses OK. Afterwards the answer must
    // carry the password, while the dialog's entry is empty.
    ui::WidgetPrompter prompter(texts);
    QString held;
    QString caption, prompt;
    uikit::ScopedDialogHandler hook([&](QDialog& d) {
        auto* dlg = qobject_cast<TPasswordDlg*>(&d);
        ASSERT_NE(dlg, nullptr);
        caption = child<QLabel>(d, "lPassword")->text();
        QLineEdit* e = child<QLineEdit>(d, "ePassword");
        EXPECT_TRUE(e->text().isEmpty());
        EXPECT_EQ(e->echoMode(), QLineEdit::Password);
        QTest::keyClicks(e, QStringLiteral("geheim-1234"));
        // A plain QString copy shares the entry's data, so an in-place overwrite of the entry
        // shows through held, while a mere clear would leave the text here.
        held = e->text();  // shares the entry's buffer
        QTest::mouseClick(child<QPushButton>(d, "btnOK"), Qt::LeftButton);
    });
    const app::PasswordAnswer a = prompter.askPassword(0, QStringLiteral("Image password"));
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.password.view(), "geheim-1234");
    EXPECT_EQ(caption, fileText("Lang_EN.rsrc", 1033, 539));
    EXPECT_TRUE(prompter.passwordDlg().passwordEdit()->text().isEmpty());
    // 11 is the length of "geheim-1234". The copy keeps its length, but its characters no longer
    // spell the password.
    EXPECT_EQ(held.size(), 11);
    EXPECT_FALSE(held.contains(QStringLiteral("geheim"))) << held.toStdString();
}

// Cancel gives ok false and an empty password. The typed text is still overwritten in the shared
// buffer.
TEST_F(PasswordWindows, CancelGivesNoPasswordAndStillWipes) {
    ui::WidgetPrompter prompter(texts);
    QString held;
    uikit::ScopedDialogHandler hook([&](QDialog& d) {
        QLineEdit* e = child<QLineEdit>(d, "ePassword");
        QTest::keyClicks(e, QStringLiteral("abandoned"));
        held = e->text();
        QTest::mouseClick(child<QPushButton>(d, "btnCancel"), Qt::LeftButton);
    });
    const app::PasswordAnswer a = prompter.askPassword(0, QString());
    EXPECT_FALSE(a.ok);
    EXPECT_TRUE(a.password.empty());
    EXPECT_FALSE(held.contains(QStringLiteral("abandoned")));
}

// The password windows by keys: Return in a password entry presses OK; with the focus
// on Cancel, Return and Enter press Cancel, never OK, and no password is handed over.
TEST_F(PasswordWindows, ReturnInTheEntryIsOkAndOnAFocusedCancelIsCancel) {
    // Each row drives both the password window and the new-password window the same way. The first
    // two rows end with a key in an entry; the last two Tab to Cancel first.
    ui::WidgetPrompter prompter(texts);
    const struct Row {
        const char* what;
        Qt::Key key;
        bool onCancel;  // the focus taken to Cancel with Tab before the key
    } rows[] = {
        {"Return in the entry", Qt::Key_Return, false},
        {"Enter in the entry", Qt::Key_Enter, false},
        {"Return on Cancel", Qt::Key_Return, true},
        {"Enter on Cancel", Qt::Key_Enter, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Tabs to each named entry in turn and types "Tasten-7" there, optionally moves on to
        // Cancel, then sends the row's key to the window.
        const auto answer = [&](QDialog& d, std::initializer_list<const char*> entries) {
            for (const char* name : entries) {
                ASSERT_TRUE(testing_support::tabTo(d, child<QLineEdit>(d, name))) << name;
                QTest::keyClicks(testing_support::keyTarget(d), QStringLiteral("Tasten-7"));
            }
            if (r.onCancel) {
                ASSERT_TRUE(testing_support::tabTo(d, child<QPushButton>(d, "btnCancel")));
            }
            testing_support::typeKeys(d, {r.key});
        };
        {
            uikit::ScopedDialogHandler hook([&](QDialog& d) { answer(d, {"ePassword"}); });
            const app::PasswordAnswer a = prompter.askPassword(0, QString());
            EXPECT_EQ(a.ok, !r.onCancel);
            EXPECT_EQ(a.password.view(), r.onCancel ? "" : "Tasten-7");
        }
        {
            uikit::ScopedDialogHandler hook([&](QDialog& d) { answer(d, {"eNewPassword", "eNewPasswordConfirm"}); });
            // An empty argument means no password in use, so both entries start empty.
            const app::NewPasswordAnswer a = prompter.askNewPassword({});
            EXPECT_EQ(a.ok, !r.onCancel);
            EXPECT_EQ(a.password.view(), r.onCancel ? "" : "Tasten-7");
        }
    }
}

// Positions the window takes on each shake tick, and where it is at the end.
struct ShakeRecord {
    int start = 0;
    std::vector<int> xs;
    int end = 0;
};

// Builds its own window, runs it with the given retry count, and records each x position on ticks
// of the child timer "Timer1". The hook waits up to 10 s for shaking to stop, then notes the final
// position and accepts.
ShakeRecord runShake(const app::TextService& texts, int retry) {
    TPasswordDlg dlg(texts);
    ShakeRecord r;
    uikit::ScopedDialogHandler hook([&](QDialog& d) {
        // shakeHome is used when the window reports one, otherwise the current x.
        r.start = dlg.shakeHome().value_or(d.x());
        auto* timer = d.findChild<QTimer*>(QStringLiteral("Timer1"));
        QObject::connect(timer, &QTimer::timeout, &d, [&] { r.xs.push_back(d.x()); });
        QTest::qWait(100);
        // Ten ticks of 20 ms; a loaded machine may take longer.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dlg.shaking(); }, 10000));
        r.end = d.x();
        d.accept();
    });
    dlg.Execute(retry, QStringLiteral("p"));
    return r;
}

// With retry 0 the timer never fires and the window stays where it opened.
TEST_F(PasswordWindows, NoRetryDoesNotMoveTheWindow) {
    const ShakeRecord r = runShake(texts, 0);
    EXPECT_TRUE(r.xs.empty());
    EXPECT_EQ(r.end, r.start);
}

// With retry 1 the ticks must match app::ShakePositions for the starting x exactly, and the window
// must come back to that x.
TEST_F(PasswordWindows, RetryShakesTenTimesAndEndsWhereItStarted) {
    const ShakeRecord r = runShake(texts, 1);
    EXPECT_EQ(r.xs, app::ShakePositions(r.start));
    EXPECT_EQ(r.end, r.start);
}

// The first run shows English, then German is set while the window is hidden, and the label must
// change right away. seen holds the captions of strings 539 and 501 from both runs, EN before DE.
// The last check keeps the test from passing when the two files hold equal text.
TEST_F(PasswordWindows, CaptionsFollowTheLanguageAtOnce) {
    TPasswordDlg dlg(texts);
    QStringList seen;
    uikit::ScopedDialogHandler hook([&](QDialog& d) {
        seen << child<QLabel>(d, "lPassword")->text() << child<QPushButton>(d, "btnCancel")->text();
        d.reject();
    });
    dlg.Execute(0, QString());
    useLanguage("Lang_DE.rsrc", 1031);
    // changed at the change, not only at the next show
    EXPECT_EQ(child<QLabel>(dlg, "lPassword")->text(), fileText("Lang_DE.rsrc", 1031, 539));
    dlg.Execute(0, QString());
    EXPECT_EQ(seen, (QStringList{fileText("Lang_EN.rsrc", 1033, 539), fileText("Lang_EN.rsrc", 1033, 501),
                                 fileText("Lang_DE.rsrc", 1031, 539), fileText("Lang_DE.rsrc", 1031, 501)}));
    EXPECT_NE(seen[0], seen[2]);
}

// ---- TNewPswdDlg ----

TEST_F(PasswordWindows, NewPasswordEnablingAndMark) {
    // Both entries empty counts as a match, so OK is on and no strength mark or warning shows. One
    // character in the first entry shows the red mark and the mismatch warning and turns OK off.
    // Matching entries turn OK back on.
    ui::WidgetPrompter prompter(texts);
    uikit::ScopedDialogHandler hook([&](QDialog& d) {
        QLineEdit* first = child<QLineEdit>(d, "eNewPassword");
        QLineEdit* second = child<QLineEdit>(d, "eNewPasswordConfirm");
        QPushButton* ok = child<QPushButton>(d, "btnOK");
        auto* mark = child<uikit::TShapePanel>(d, "pShortWarning1");
        QWidget* warning = child(d, "iWarning1");
        // Both empty: OK, no mark.
        EXPECT_TRUE(ok->isEnabled());
        EXPECT_FALSE(mark->isVisible());
        EXPECT_FALSE(warning->isVisible());
        // One character in the first entry: red mark, mismatch, OK off.
        QTest::keyClicks(first, QStringLiteral("x"));
        EXPECT_TRUE(mark->isVisible());
        EXPECT_EQ(mark->Brush().color(), QColor(0xDD, 0x52, 0x4A));  // kQualityRed 0x4A52DD as BGR
        EXPECT_TRUE(warning->isVisible());
        EXPECT_FALSE(ok->isEnabled());
        // The same in the second: OK on.
        QTest::keyClicks(second, QStringLiteral("x"));
        EXPECT_FALSE(warning->isVisible());
        EXPECT_TRUE(ok->isEnabled());
        // A strong password turns the mark green.
        first->clear();
        second->clear();
        QTest::keyClicks(first, QStringLiteral("Correct-Horse-42"));
        QTest::keyClicks(second, QStringLiteral("Correct-Horse-42"));
        // The strong password gives the green mark (0x86, 0xD7, 0x82); the title is string 537 of
        // the English file.
        EXPECT_EQ(mark->Brush().color(), QColor(0x86, 0xD7, 0x82));
        EXPECT_EQ(d.windowTitle(), fileText("Lang_EN.rsrc", 1033, 537));
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    const app::NewPasswordAnswer a = prompter.askNewPassword({});
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.password.view(), "Correct-Horse-42");
    // After the prompter returns, both entries of its kept window are empty.
    EXPECT_TRUE(prompter.newPasswordDlg().findChild<QLineEdit*>("eNewPassword")->text().isEmpty());
    EXPECT_TRUE(prompter.newPasswordDlg().findChild<QLineEdit*>("eNewPasswordConfirm")->text().isEmpty());
}

// Asked for the password of data that has one, the window starts with it in both entries:
// OK alone keeps it, and the entries are wiped afterwards.
TEST_F(PasswordWindows, NewPasswordWindowStartsWithThePasswordInUse) {
    // A password in use fills both entries, so OK is enabled and no mismatch warning shows before
    // any key is typed.
    ui::WidgetPrompter prompter(texts);
    QString first, second;
    bool okEnabled = false, warned = true;
    uikit::ScopedDialogHandler hook([&](QDialog& d) {
        // copies of their own: the window overwrites its buffers when it closes
        const QString a = child<QLineEdit>(d, "eNewPassword")->text();
        const QString b = child<QLineEdit>(d, "eNewPasswordConfirm")->text();
        // Building from constData and size allocates separate storage; a plain assignment would
        // share the buffer and be overwritten with it.
        first = QString(a.constData(), a.size());
        second = QString(b.constData(), b.size());
        okEnabled = child<QPushButton>(d, "btnOK")->isEnabled();
        warned = child(d, "iWarning1")->isVisible();
        QTest::mouseClick(child<QPushButton>(d, "btnOK"), Qt::LeftButton);
    });
    // The non-ASCII character checks that the password survives from the entries to the answer's
    // UTF-8 view unchanged.
    const app::NewPasswordAnswer a = prompter.askNewPassword("in Gebrauch \u00e4");
    EXPECT_EQ(first, QStringLiteral("in Gebrauch \u00e4"));
    EXPECT_EQ(second, first);
    EXPECT_TRUE(okEnabled);
    EXPECT_FALSE(warned);
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.password.view(), "in Gebrauch \u00e4");
    EXPECT_TRUE(prompter.newPasswordDlg().findChild<QLineEdit*>("eNewPassword")->text().isEmpty());
    EXPECT_TRUE(prompter.newPasswordDlg().findChild<QLineEdit*>("eNewPasswordConfirm")->text().isEmpty());
    // Without one, both entries start empty.
    uikit::ScopedDialogHandler empty([&](QDialog& d) {
        const QString a = child<QLineEdit>(d, "eNewPassword")->text();
        first = QString(a.constData(), a.size());
        QTest::mouseClick(child<QPushButton>(d, "btnCancel"), Qt::LeftButton);
    });
    // Cancel gives ok false; the captured first entry shows the window started empty.
    EXPECT_FALSE(prompter.askNewPassword({}).ok);
    EXPECT_TRUE(first.isEmpty());
}

// One handler serves both the new-password window and each message box that a click on the warning
// opens; the boxes are rejected and their texts collected. With only the second entry filled the
// box says 161, and once the first has a character it says 162. The window is rejected, so Execute
// returns false.
TEST_F(PasswordWindows, MismatchWarningClickSays161WhenEmptyElse162) {
    TNewPswdDlg dlg(texts);
    QStringList boxes;
    uikit::ScopedDialogHandler hook([&](QDialog& d) {
        if (auto* box = qobject_cast<uikit::TAMessageDialog*>(&d)) {
            boxes << box->text();
            box->reject();
            return;
        }
        QLineEdit* second = child<QLineEdit>(d, "eNewPasswordConfirm");
        QLineEdit* first = child<QLineEdit>(d, "eNewPassword");
        QWidget* warning = child(d, "iWarning1");
        QTest::keyClicks(second, QStringLiteral("y"));
        QTest::mouseClick(warning, Qt::LeftButton);  // first entry empty
        QTest::keyClicks(first, QStringLiteral("z"));
        QTest::mouseClick(warning, Qt::LeftButton);
        d.reject();
    });
    EXPECT_FALSE(dlg.Execute());
    EXPECT_EQ(boxes, (QStringList{fileText("Lang_EN.rsrc", 1033, 161), fileText("Lang_EN.rsrc", 1033, 162)}));
}

// Called directly on the dialog, WipeFields overwrites both entries in place and empties
// password(); the held copies keep 9 characters, the length of "topsecret".
TEST_F(PasswordWindows, NewPasswordWipeOverwritesBothEntries) {
    TNewPswdDlg dlg(texts);
    QString heldFirst, heldSecond;
    uikit::ScopedDialogHandler hook([&](QDialog& d) {
        QLineEdit* first = child<QLineEdit>(d, "eNewPassword");
        QLineEdit* second = child<QLineEdit>(d, "eNewPasswordConfirm");
        QTest::keyClicks(first, QStringLiteral("topsecret"));
        QTest::keyClicks(second, QStringLiteral("topsecret"));
        heldFirst = first->text();
        heldSecond = second->text();
        d.accept();
    });
    ASSERT_TRUE(dlg.Execute());
    EXPECT_EQ(dlg.password().view(), "topsecret");
    dlg.WipeFields();
    EXPECT_TRUE(dlg.password().empty());
    EXPECT_EQ(heldFirst.size(), 9);
    EXPECT_FALSE(heldFirst.contains(QStringLiteral("topsecret")));
    EXPECT_FALSE(heldSecond.contains(QStringLiteral("topsecret")));
}

// The image dialog's wipe overwrites the passwords where they are held, and only empties
// the image's path: a path taken from it before stays as it was.
TEST_F(PasswordWindows, ImageDialogWipeOverwritesThePasswordsAndKeepsTheTakenPath) {
    // The image window is run with Execute(true) and rejected after its path and both passwords
    // are typed. Its WipeFields overwrites the password buffers, so the held copies change. The
    // path is only emptied, so heldPath still holds the image.
    ui::WidgetPrompter prompter(texts);
    ui::TEnDecryptDlg dlg(prompter, texts);
    const QString image = QString::fromStdString((dir / "bild.img").string());
    QString heldPath, heldFirst, heldSecond;
    uikit::ScopedDialogHandler hook([&](QDialog& d) {
        QTest::keyClicks(child<QLineEdit>(d, "eImageFile"), image);
        QTest::keyClicks(child<QLineEdit>(d, "ePassword"), QStringLiteral("Geheim-42"));
        QTest::keyClicks(child<QLineEdit>(d, "ePasswordConfirm"), QStringLiteral("Geheim-42"));
        heldPath = child<QLineEdit>(d, "eImageFile")->text();
        heldFirst = child<QLineEdit>(d, "ePassword")->text();
        heldSecond = child<QLineEdit>(d, "ePasswordConfirm")->text();
        d.reject();
    });
    dlg.Execute(true);
    ASSERT_EQ(heldFirst, QStringLiteral("Geheim-42"));
    dlg.WipeFields();
    EXPECT_TRUE(dlg.imageFile().isEmpty());
    EXPECT_TRUE(dlg.password().empty());
    EXPECT_EQ(heldFirst.size(), 9);
    EXPECT_FALSE(heldFirst.contains(QStringLiteral("Geheim-42")));
    EXPECT_FALSE(heldSecond.contains(QStringLiteral("Geheim-42")));
    EXPECT_EQ(heldPath, image);
}

// ---- TChangePasswordDlg ----

TEST_F(PasswordWindows, TabWalksTheEntriesInTheirOrderThenOkAndCancel) {
    using Names = std::vector<std::string>;
    // focusOrder lists the object names that Tab visits in turn.
    TNewPswdDlg fresh(texts);
    EXPECT_EQ(sablewarden::testing::focusOrder(fresh),
              Names({"eNewPassword", "eNewPasswordConfirm", "btnOK", "btnCancel"}));
    TChangePasswordDlg change(texts);
    EXPECT_EQ(sablewarden::testing::focusOrder(change),
              Names({"eImage", "btnSelectImage", "ePassword", "eNewPassword", "eNewPasswordConfirm", "btnOK",
                     "btnCancel"}));
}

TEST_F(PasswordWindows, ChangeDialogShowsTheAskedPartsAndEnablesOkByTheRules) {
    // The fake prompter answers the image chooser with a file that exists. Execute(true, true)
    // shows the old-password and image parts. OK needs the matching new pair, an old password and
    // an existing image. The file question must use kChangeImageFilter with index 0.
    TChangePasswordDlg dlg(texts);
    sablewarden::testing::FakePrompter files;
    dlg.setPrompter(&files);
    const auto image = dir / "disk.img";
    std::ofstream(image) << "x";
    app::FileAnswer chosen;
    chosen.ok = true;
    chosen.files = {QString::fromStdString(image.string())};
    files.queueOpenFile(chosen);

    uikit::ScopedDialogHandler hook([&](QDialog& d) {
        EXPECT_TRUE(child(d, "pOldPassword")->isVisible());
        EXPECT_TRUE(child(d, "pImage")->isVisible());
        EXPECT_EQ(d.focusWidget(), child(d, "eImage"));
        QPushButton* ok = child<QPushButton>(d, "btnOK");
        QTest::keyClicks(child<QLineEdit>(d, "eNewPassword"), QStringLiteral("n3w"));
        QTest::keyClicks(child<QLineEdit>(d, "eNewPasswordConfirm"), QStringLiteral("n3w"));
        EXPECT_FALSE(ok->isEnabled());  // no old password, no image
        QTest::keyClicks(child<QLineEdit>(d, "ePassword"), QStringLiteral("old"));
        EXPECT_FALSE(ok->isEnabled());  // no image
        // A path to a file that was never created keeps OK off even with every password given.
        child<QLineEdit>(d, "eImage")->setText(QString::fromStdString((dir / "missing.img").string()));
        EXPECT_FALSE(ok->isEnabled());  // image does not exist
        QTest::mouseClick(child<QPushButton>(d, "btnSelectImage"), Qt::LeftButton);
        EXPECT_EQ(child<QLineEdit>(d, "eImage")->text(), chosen.files.front());
        EXPECT_TRUE(ok->isEnabled());
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    ASSERT_TRUE(dlg.Execute(true, true));
    ASSERT_EQ(files.openAsks.size(), 1u);
    EXPECT_EQ(files.openAsks[0].filter, QString::fromUtf8(ui::kChangeImageFilter));
    EXPECT_EQ(files.openAsks[0].filterIndex, 0);
    EXPECT_EQ(dlg.oldPassword().view(), "old");
    EXPECT_EQ(dlg.newPassword().view(), "n3w");
    dlg.WipeFields();
    EXPECT_TRUE(dlg.imageFile().isEmpty());
    EXPECT_TRUE(dlg.oldPassword().empty());
}

// Both parts hidden moves the focus to the new password. Label3 shows string 464, and unlike
// TNewPswdDlg an empty pair keeps OK off. After OK the answer has no old password, and the typed
// buffers are overwritten.
TEST_F(PasswordWindows, ChangeDialogWithoutPartsAndPrompterWipe) {
    ui::WidgetPrompter prompter(texts);
    QStringList held;
    uikit::ScopedDialogHandler hook([&](QDialog& d) {
        EXPECT_FALSE(child(d, "pOldPassword")->isVisible());
        EXPECT_FALSE(child(d, "pImage")->isVisible());
        EXPECT_EQ(d.focusWidget(), child(d, "eNewPassword"));
        EXPECT_EQ(child<QLabel>(d, "Label3")->text(), fileText("Lang_EN.rsrc", 1033, 464));
        QPushButton* ok = child<QPushButton>(d, "btnOK");
        EXPECT_FALSE(ok->isEnabled());  // an empty new password is not taken here
        QTest::keyClicks(child<QLineEdit>(d, "eNewPassword"), QStringLiteral("changed!"));
        QTest::keyClicks(child<QLineEdit>(d, "eNewPasswordConfirm"), QStringLiteral("changed!"));
        held << child<QLineEdit>(d, "eNewPassword")->text() << child<QLineEdit>(d, "eNewPasswordConfirm")->text();
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    const app::ChangePasswordAnswer a = prompter.changePassword({false, false, QString()});
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.newPassword.view(), "changed!");
    EXPECT_TRUE(a.oldPassword.empty());
    for (const QString& h : held) EXPECT_FALSE(h.contains(QStringLiteral("changed!")));
    EXPECT_TRUE(prompter.changePasswordDlg().newPassword().empty());
}

// ---- the message box through the prompter ----

TEST_F(PasswordWindows, MessageThroughThePrompterKeepsKindButtonsAndCheckBox) {
    // The prompter passes the text, the Yes and No buttons and the check box to the box. Ticking
    // the box and pressing No gives the result No and sets dontShow to true.
    ui::WidgetPrompter prompter(texts);
    uikit::ScopedDialogHandler hook([&](QDialog& d) {
        auto* box = qobject_cast<uikit::TAMessageDialog*>(&d);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), QStringLiteral("Drive missing"));
        EXPECT_EQ(box->visibleButtons().size(), 2);
        ASSERT_NE(box->checkBox(), nullptr);
        box->checkBox()->setChecked(true);
        QTest::mouseClick(box->button(uikit::btNo), Qt::LeftButton);
    });
    bool dontShow = false;
    EXPECT_EQ(prompter.messageBoxCheck(QStringLiteral("Drive missing"), app::MessageKind::Warning,
                                       app::mbYes | app::mbNo, dontShow),
              app::MessageResult::No);
    EXPECT_TRUE(dontShow);
}

// ---- the scripted prompter ----

// Pictures of the three windows for people to look at:
// build-test/pictures/password_<window>_<lang>[@2x].png (run with QT_SCALE_FACTOR=2 for @2x).
TEST_F(PasswordWindows, PicturesOfTheWindowsInBothLanguages) {
    // The pictures go to a folder beside the test binary. For each language one hook grabs
    // whichever window opens and saves it under that window's name, then rejects it.
    const QString folder = QStringLiteral(WARDEN_BIN_DIR "/../pictures");
    QDir().mkpath(folder);
    const struct { const char* file; quint16 id; const char* code; } languages[] = {
        {"Lang_DE.rsrc", 1031, "de"}, {"Lang_EN.rsrc", 1033, "en"}};
    for (const auto& l : languages) {
        useLanguage(l.file, l.id);
        QString window;
        uikit::ScopedDialogHandler hook([&](QDialog& d) {
            const QImage picture = d.grab().toImage();
            EXPECT_FALSE(picture.isNull());
            // A pixel ratio above 1.5 (as with QT_SCALE_FACTOR=2) adds "@2x" to the file name.
            const QString scale = d.devicePixelRatioF() > 1.5 ? QStringLiteral("@2x") : QString();
            EXPECT_TRUE(picture.save(folder + QStringLiteral("/password_%1_%2%3.png").arg(window, l.code, scale)));
            d.reject();
        });
        // window is captured by reference, so it must be set before each Execute for the hook to
        // name the picture right.
        window = QStringLiteral("ask");
        TPasswordDlg ask(texts);
        ask.Execute(1, QString());
        window = QStringLiteral("new");
        TNewPswdDlg fresh(texts);
        fresh.Execute();
        window = QStringLiteral("change");
        TChangePasswordDlg change(texts);
        change.Execute(true, true);
    }
}

// Scripted answers are used in queue order: "one", then nullopt as a cancel. The queued Yes is
// returned whatever buttons are asked for. An ask with nothing scripted answers ok false and
// raises unexpected to 1. Each ask is recorded with its retry count, and allAnswered is true once
// every queued answer is used.
TEST(FakePrompter, AnswersFromItsScriptAndRecords) {
    sablewarden::testing::FakePrompter p;
    p.queuePassword(std::string("one"));
    p.queuePassword(std::nullopt);
    p.queueMessage(app::MessageResult::Yes, true);
    auto a = p.askPassword(0, "first");
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.password.view(), "one");
    EXPECT_FALSE(p.askPassword(1, "second").ok);
    EXPECT_EQ(p.messageBox("m", app::MessageKind::Error, app::mbOK), app::MessageResult::Yes);
    EXPECT_FALSE(p.askNewPassword({}).ok);  // nothing scripted
    EXPECT_EQ(p.unexpected, 1);
    EXPECT_EQ(p.passwordAsks.size(), 2u);
    EXPECT_EQ(p.passwordAsks[1].retry, 1);
    EXPECT_EQ(p.messages[0].kind, app::MessageKind::Error);
    EXPECT_TRUE(p.allAnswered());
}

}  // namespace
