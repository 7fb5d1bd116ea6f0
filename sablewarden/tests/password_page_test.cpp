// The password page, its two dialogs and the clipboard, driven as the user would: the
// real windows answered through the dialog hook, the main window with a recording disk
// library, the system clipboard of the offscreen platform.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QHeaderView>
#include <QIcon>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/settings.h"
#include "app/text_service.h"
#include "program_folder.h"
#include "temp_dir.h"
#include "testing/fake_disk_library.h"
#include "testing/fake_prompter.h"
#include "testing/focus_order.h"
#include "ui/uikit_text_feed.h"
#include "ui/create_list_dialog.h"
#include "ui/main_form.h"
#include "ui/password_entry_dialog.h"
#include "ui/password_page.h"
#include "uikit/dialog_test_hook.h"
#include "uikit/page_box.h"
#include "event_wait.h"

namespace fs = std::filesystem;
using namespace sablewarden;
using sablewarden::testing::FakePrompter;

namespace {

std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Text as typed: in a buffer of its own (a literal's static text cannot be overwritten
// when the entries are wiped).
QString typed(const QString& s) { return QString(s.constData(), s.size()); }

// Finds a child by object name and records a non-fatal failure naming it when it is absent. EXPECT
// is used instead of ASSERT because ASSERT_* only works in functions returning void, and the
// pointer is returned even when null.
template <class T = QWidget>
T* child(QWidget& w, const char* name) {
    T* c = w.findChild<T*>(QLatin1String(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// Each test gets a temporary program folder with the built resource files copied in and an empty
// Data folder. The text service is loaded with the English language file under 1033, so text(id)
// gives the same strings the dialogs build their messages from.
class PasswordWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The resource files must be copied before setLanguage, which reads Lang_EN.rsrc from this
        // same folder.
        testprog::copyBuilt(dir, {"Sablewarden.rsrc", "Lang_DE.rsrc", "Lang_EN.rsrc"});
        fs::create_directories(dir / "Data");
        texts.setLanguage(QString::fromStdString((dir / "Lang_EN.rsrc").string()), 1033);
    }
    QString text(int id) const { return texts.text(id); }
    testing_support::TempDir dir;
    app::TextService texts;
};

// ---------------------------------------------------------------- clipboard

TEST_F(PasswordWindowsTest, CopiedValueCarriesTheSecretHintAndIsEmptiedOnlyWhileItIsOurs) {
    // The board writes to the application's system clipboard, so the checks below read it back
    // through QClipboard rather than through the board.
    ui::QtSecretClipboard board;
    QClipboard* system = QGuiApplication::clipboard();
    board.putSecret(QStringLiteral("geheim \u00e4"));
    const QMimeData* data = system->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), QStringLiteral("geheim \u00e4"));
    // Besides the plain text, putSecret adds this extra MIME entry holding "secret"; holds() looks
    // at it as well as at the text.
    EXPECT_EQ(data->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
    EXPECT_TRUE(board.holds(QStringLiteral("geheim \u00e4")));
    EXPECT_FALSE(board.holds(QStringLiteral("anders")));
    // The user copies the same text from elsewhere: no hint, so it is not ours.
    system->setText(QStringLiteral("geheim \u00e4"));
    // The same text without the hint entry does not count as the board's own, so a later clear()
    // would leave the user's copy alone.
    EXPECT_FALSE(board.holds(QStringLiteral("geheim \u00e4")));
    // Put immediately before clear so that the data on the clipboard is the board's own; the
    // system clipboard then ends up empty.
    board.putSecret(QStringLiteral("x"));
    board.clear();
    EXPECT_TRUE(system->text().isEmpty());
}

// ---------------------------------------------------------------- entry dialog

class EntryDialogTest : public PasswordWindowsTest {
protected:
    // Data is still empty here, so the list starts from the five standard lines. The dialog gets
    // one callback that reloads this list and one that saves it, so a type typed in the dialog
    // ends up in Data/Types.lst.
    void SetUp() override {
        PasswordWindowsTest::SetUp();
        types.Load(dir / "Data", standard);
        dlg = std::make_unique<ui::TPasswordEntryDlg>(
            types, [this] { types.Load(dir / "Data", standard); }, [this] { types.Save(dir / "Data"); }, texts);
    }
    // Runs the dialog; the handler types into it.
    bool run(bool edit, app::EntryForm& form, QStringList& cats, std::function<void(QDialog&)> handler) {
        // The handler is installed for exactly the duration of Execute and answers the modal
        // dialog from inside it; it is removed when run returns.
        uikit::ScopedDialogHandler h(std::move(handler));
        return dlg->Execute(edit, form, cats);
    }
    // Index 0, "<New type>", opens the eType edit instead of being a type. The rows below expect
    // PIN at index 3 and a newly typed type to be appended as index 5.
    const QString standard = QStringLiteral("<New type>\nPassword\nImage password\nPIN\nProtected note");
    app::EntryTypeList types;
    std::unique_ptr<ui::TPasswordEntryDlg> dlg;
    // Index 0 opens the eCategory edit. When adding, the dialog preselects index 1, and the note
    // test preselects index 2.
    QStringList cats = {QStringLiteral("<New category>"), QStringLiteral("General"), QStringLiteral("Arbeit")};
};

// focusOrder returns object names in the order Tab visits them, so any reordering of the dialog's
// widgets shows up here.
TEST_F(EntryDialogTest, TabWalksTheFieldsInTheirOrderThenOkAndCancel) {
    EXPECT_EQ(sablewarden::testing::focusOrder(*dlg),
              std::vector<std::string>({"eName", "cbType", "eType", "ePassword", "btnHidePswd", "cbMemo",
                                        "cbCategory", "eCategory", "eComment", "btnOK", "btnCancel"}));
}

// Each row picks "<New type>", types a name, then leaves the edit with a key. Return on an
// existing name selects it (PIN, 3). Return on empty text falls back to 1. Down with an unknown
// name appends it (5). Escape drops the text and falls back to 1.
TEST_F(EntryDialogTest, TypedTypesAndCategories) {
    struct Row {
        const char* name;
        QString typed;         // into eType (after choosing index 0)
        int key;               // how the edit is left
        int typeIndex;         // expected
    } rows[] = {
        {"existing type", QStringLiteral("PIN"), Qt::Key_Return, 3},
        {"empty type", QString(), Qt::Key_Return, 1},
        {"new type", QStringLiteral("Server"), Qt::Key_Down, 5},
        {"escape", QStringLiteral("Verworfen"), Qt::Key_Escape, 1},
    };
    // Every row gets a fresh form and its own copy of the categories. The type list and the dialog
    // are shared across rows, which is why "Server" is still in the saved file after the loop.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        app::EntryForm form;
        QStringList c = cats;
        const bool ok = run(false, form, c, [&](QDialog& d) {
            auto* type = child<QComboBox>(d, "cbType");
            type->setCurrentIndex(0);
            // setCurrentIndex does not emit activated, which Qt sends only for a user's choice, so
            // the signal is emitted by hand to run the dialog's handler that shows eType.
            emit type->activated(0);
            auto* edit = child<QLineEdit>(d, "eType");
            EXPECT_TRUE(edit->isVisible());
            QTest::keyClicks(edit, r.typed);
            // The key is kept as an int in the table and cast back to Qt::Key here.
            QTest::keyClick(edit, Qt::Key(r.key));
            // Return, Down and Escape all close the edit again.
            EXPECT_FALSE(edit->isVisible());
            // A name is needed because OK stays disabled without one.
            QTest::keyClicks(child<QLineEdit>(d, "eName"), QStringLiteral("Eintrag"));
            QTest::mouseClick(child<QPushButton>(d, "btnOK"), Qt::LeftButton);
        });
        ASSERT_TRUE(ok);
        EXPECT_EQ(form.typeIndex, r.typeIndex);
        EXPECT_EQ(form.name, QStringLiteral("Eintrag"));
    }
    // The new type is in "Types.lst" (CR LF lines) after the window closed.
    EXPECT_EQ(readText(dir / "Data" / "Types.lst"),
              "<New type>\r\nPassword\r\nImage password\r\nPIN\r\nProtected note\r\nServer\r\n");
}

// Backslashes are kept out twice: the validator drops them while typing, and text set directly
// past the validator is cleaned when OK takes the category over ("a\b" becomes "ab").
TEST_F(EntryDialogTest, CategoryNameCannotTakeABackslash) {
    app::EntryForm form;
    QStringList c = cats;
    ASSERT_TRUE(run(false, form, c, [&](QDialog& d) {
        auto* box = child<QComboBox>(d, "cbCategory");
        // Adding preselects index 1, the first real category, not the "<New category>" item.
        EXPECT_EQ(box->currentIndex(), 1);
        box->setCurrentIndex(0);
        emit box->activated(0);
        auto* edit = child<QLineEdit>(d, "eCategory");
        QTest::keyClicks(edit, QStringLiteral("Privat\\Bank"));
        EXPECT_EQ(edit->text(), QStringLiteral("PrivatBank"));
        edit->setText(typed(QStringLiteral("a\\b")));  // set around the validator: still no backslash
        QTest::keyClicks(child<QLineEdit>(d, "eName"), QStringLiteral("n"));
        QTest::mouseClick(child<QPushButton>(d, "btnOK"), Qt::LeftButton);  // takes the typed category over
    }));
    // The typed category is appended to the caller's list, and the form points at it: the list
    // grows from three to four items, so the index is 3.
    EXPECT_EQ(c.last(), QStringLiteral("ab"));
    EXPECT_EQ(form.categoryIndex, c.size() - 1);
}

// Editing an entry of the note type shows the memo instead of the password edit and fills it from
// the value. Category index 2 is preselected by its text.
TEST_F(EntryDialogTest, NoteTakesTheMemoAndOkNeedsAName) {
    app::EntryForm form;
    form.name = QStringLiteral("Notiz");
    form.typeIndex = app::EntryTypeList::kNote;
    form.value = app::Secret("Zeile 1\nZeile 2");
    form.categoryIndex = 2;
    QStringList c = cats;
    ASSERT_TRUE(run(true, form, c, [&](QDialog& d) {
        EXPECT_TRUE(child<QPlainTextEdit>(d, "cbMemo")->isVisible());
        EXPECT_FALSE(child<QLineEdit>(d, "ePassword")->isVisible());
        EXPECT_EQ(child<QPlainTextEdit>(d, "cbMemo")->toPlainText(), QStringLiteral("Zeile 1\nZeile 2"));
        EXPECT_EQ(child<QComboBox>(d, "cbCategory")->currentText(), QStringLiteral("Arbeit"));
        auto* name = child<QLineEdit>(d, "eName");
        name->clear();
        // Clearing the name disables OK at once, and typing a name enables it again, with no need
        // to leave the field.
        EXPECT_FALSE(child<QPushButton>(d, "btnOK")->isEnabled());
        QTest::keyClicks(name, QStringLiteral("Neu"));
        EXPECT_TRUE(child<QPushButton>(d, "btnOK")->isEnabled());
        // For a note, the memo's text is what goes back into form.value.
        child<QPlainTextEdit>(d, "cbMemo")->setPlainText(QStringLiteral("anders"));
        QTest::mouseClick(child<QPushButton>(d, "btnOK"), Qt::LeftButton);
    }));
    EXPECT_EQ(form.name, QStringLiteral("Neu"));
    EXPECT_EQ(form.value.view(), "anders");
    EXPECT_EQ(form.categoryIndex, 2);
    // Wiped once read.
    EXPECT_TRUE(dlg->findChild<QPlainTextEdit*>(QStringLiteral("cbMemo"))->toPlainText().isEmpty());
}

// ---------------------------------------------------------------- new-list dialog

class CreateDialogTest : public PasswordWindowsTest {
protected:
    // Fills all four fields at once, each from its own buffer via typed, so wiping the fields
    // cannot touch the literals. An empty QString leaves a field empty.
    void fill(QDialog& d, const QString& file, const QString& name, const QString& pw, const QString& confirm) {
        child<QLineEdit>(d, "eFileName")->setText(typed(file));
        child<QLineEdit>(d, "eDescription")->setText(typed(name));
        child<QLineEdit>(d, "ePassword")->setText(typed(pw));
        child<QLineEdit>(d, "ePasswordConfirm")->setText(typed(confirm));
    }
    // One prompter per fixture; tests that run the dialog several times reset it by assigning a
    // fresh one.
    FakePrompter prompter;
};

// The Tab order runs through the file field and its chooser button before the name and the two
// passwords.
TEST_F(CreateDialogTest, TabWalksTheFieldsInTheirOrderThenOkAndCancel) {
    ui::TCreatePswdListDlg dlg(prompter, texts);
    EXPECT_EQ(sablewarden::testing::focusOrder(dlg),
              std::vector<std::string>({"eFileName", "btnSelect", "eDescription", "ePassword", "ePasswordConfirm",
                                        "btnOK", "btnCancel"}));
}

// OK stays disabled for differing passwords, empty passwords, an empty path or an empty name, and
// is enabled only when all four are set and the passwords match. Since neu.swl does not exist, no
// question is asked and replaceConfirmed stays false.
TEST_F(CreateDialogTest, OkOnlyWithPathNameAndTwoEqualPasswords) {
    ui::TCreatePswdListDlg dlg(prompter, texts);
    const QString file = QString::fromStdString((dir / "neu.swl").string());
    uikit::ScopedDialogHandler h([&](QDialog& d) {
        auto* ok = child<QPushButton>(d, "btnOK");
        fill(d, file, QStringLiteral("Liste"), QStringLiteral("a"), QStringLiteral("b"));
        EXPECT_FALSE(ok->isEnabled());
        fill(d, file, QStringLiteral("Liste"), QString(), QString());
        EXPECT_FALSE(ok->isEnabled()) << "an empty password";
        fill(d, QString(), QStringLiteral("Liste"), QStringLiteral("a"), QStringLiteral("a"));
        EXPECT_FALSE(ok->isEnabled());
        fill(d, file, QString(), QStringLiteral("a"), QStringLiteral("a"));
        EXPECT_FALSE(ok->isEnabled());
        fill(d, file, QStringLiteral("Liste"), QStringLiteral("a"), QStringLiteral("a"));
        EXPECT_TRUE(ok->isEnabled());
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    // The answer converts to false when the dialog was cancelled (see
    // SecondFilterTakesTheNameAsItIs). Otherwise it gives path, name, password and
    // replaceConfirmed through ->.
    auto answer = dlg.Run();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->path, file);
    EXPECT_EQ(answer->name, QStringLiteral("Liste"));
    EXPECT_EQ(answer->password.view(), "a");
    EXPECT_FALSE(answer->replaceConfirmed);
    EXPECT_TRUE(prompter.messages.empty());
}

// Each row reaches an existing file in a different way: typed with the extension, typed without it
// (the dialog adds .swl), or picked in the chooser as .txt, which filter 0 turns into .swl. Each
// row is run once answering No and once Yes to the replace question.
TEST_F(CreateDialogTest, ExistingFileIsNeverTakenWithoutAskingHoweverItWasEntered) {
    // Both files must still read "mine" after every run; the dialog only asks about replacing, it
    // writes nothing.
    std::ofstream(dir / "da.swl") << "mine";
    std::ofstream(dir / "ohne.swl") << "mine";
    struct Row {
        const char* name;
        QString typed;         // typed into eFileName (empty: chosen with the file chooser)
        QString chosen;        // what the chooser answers
        int filterIndex;
        fs::path existing;     // the file that is asked about
    } rows[] = {
        {"typed", QString::fromStdString((dir / "da.swl").string()), {}, 0, dir / "da.swl"},
        {"typed without extension", QString::fromStdString((dir / "ohne").string()), {}, 0, dir / "ohne.swl"},
        {"chosen, extension replaced", {}, QString::fromStdString((dir / "da.txt").string()), 0, dir / "da.swl"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const QString existing = QString::fromStdString(r.existing.string());
        for (const bool agree : {false, true}) {
            // A fresh prompter for each run, so the queued answers and recorded messages start
            // empty.
            prompter = FakePrompter();
            ui::TCreatePswdListDlg dlg(prompter, texts);
            // Only the chooser row queues an answer for the save-file chooser; filter index 0
            // makes the dialog replace the chosen extension.
            if (!r.chosen.isEmpty()) {
                app::FileAnswer a;
                a.ok = true;
                a.files = {r.chosen};
                a.filterIndex = r.filterIndex;
                prompter.queueSaveFile(a);
            }
            // This first answer goes to the replace question, whether the chooser or OK asks it.
            prompter.queueMessage(agree ? app::MessageResult::Yes : app::MessageResult::No);
            bool stayedOpen = false;
            uikit::ScopedDialogHandler h([&](QDialog& d) {
                fill(d, r.typed, QStringLiteral("Liste"), QStringLiteral("pw"), QStringLiteral("pw"));
                if (!r.chosen.isEmpty()) {
                    QTest::mouseClick(child<QPushButton>(d, "btnSelect"), Qt::LeftButton);
                    // With Yes the chosen name, changed to .swl, lands in the edit. With No the
                    // edit keeps its previous text, which for this row is empty.
                    EXPECT_EQ(child<QLineEdit>(d, "eFileName")->text(), agree ? existing : QString());
                    if (!agree) {  // No keeps the previous path: type it now, then OK asks again
                        prompter.queueMessage(app::MessageResult::No);
                        // The second No is queued before OK is clicked, so the question OK asks
                        // about the same file finds its answer.
                        child<QLineEdit>(d, "eFileName")->setText(typed(existing));
                    }
                }
                QTest::mouseClick(child<QPushButton>(d, "btnOK"), Qt::LeftButton);
                // A refused replace keeps the dialog open; Cancel then closes it so Run can
                // return.
                stayedOpen = d.isVisible();
                if (stayedOpen) QTest::mouseClick(child<QPushButton>(d, "btnCancel"), Qt::LeftButton);
            });
            auto answer = dlg.Run();
            // The dialog is still open after OK exactly when the answer was No, and only a Yes
            // produces an answer.
            EXPECT_EQ(stayedOpen, !agree);
            EXPECT_EQ(bool(answer), agree);
            if (answer) {
                EXPECT_EQ(answer->path, existing);
                EXPECT_TRUE(answer->replaceConfirmed);
            }
            // Texts 165 and 166 joined by CR LF form the replace question, whichever way the file
            // was entered.
            ASSERT_FALSE(prompter.messages.empty());
            EXPECT_EQ(prompter.messages[0].text, text(165) + QStringLiteral("\r\n") + text(166));
            // allAnswered also proves the extra No queued in the chooser row was used.
            EXPECT_TRUE(prompter.allAnswered());
            EXPECT_EQ(readText(r.existing), "mine");
        }
    }
}

// Under filter index 1 the chosen .dat name is kept as it is. The chooser is asked exactly once,
// with the list file filter.
TEST_F(CreateDialogTest, SecondFilterTakesTheNameAsItIs) {
    ui::TCreatePswdListDlg dlg(prompter, texts);
    app::FileAnswer a;
    a.ok = true;
    a.files = {QString::fromStdString((dir / "liste.dat").string())};
    a.filterIndex = 1;
    prompter.queueSaveFile(a);
    uikit::ScopedDialogHandler h([&](QDialog& d) {
        QTest::mouseClick(child<QPushButton>(d, "btnSelect"), Qt::LeftButton);
        EXPECT_EQ(child<QLineEdit>(d, "eFileName")->text(), QString::fromStdString((dir / "liste.dat").string()));
        QTest::mouseClick(child<QPushButton>(d, "btnCancel"), Qt::LeftButton);
    });
    EXPECT_FALSE(dlg.Run());
    ASSERT_EQ(prompter.saveAsks.size(), 1u);
    EXPECT_EQ(prompter.saveAsks[0].filter, QString::fromUtf8(ui::kListFileFilter));
}

// ---------------------------------------------------------------- the page in the main window

class PasswordPageTest : public PasswordWindowsTest {
protected:
    // The context is filled before the form is built. It holds English as the only language, a
    // factory that ignores its path and returns a fake disk library, the fake prompter for every
    // message, and a fixed 41-character internal key. FormCreate runs after construction.
    void SetUp() override {
        PasswordWindowsTest::SetUp();
        // The folder string ends with a slash.
        ctx.programFolder = QString::fromStdString(dir.path().string()) + QLatin1Char('/');
        ctx.userLanguage = 1033;
        // Each item is language id, resource file and display name separated by backslashes. Its
        // position in this list is the index mLanguageClick takes in the language tests.
        ctx.languageList = {QStringLiteral("1033\\Lang_EN.rsrc\\English")};
        ctx.loadDiskLibrary = [](const QString&) {
            return std::unique_ptr<app::DiskLibrary>(std::make_unique<sablewarden::testing::FakeDiskLibrary>());
        };
        ctx.prompter = &prompter;
        ctx.internalKey = [] { return core::SecureString(41, 'K'); };
        form = std::make_unique<ui::TMainForm>(ctx);
        form->FormCreate();
        // The page is not built by the test; it is found among the children FormCreate made.
        page = form->findChild<ui::PasswordPage*>();
        ASSERT_NE(page, nullptr);
    }
    QAction* action(const char* name) { return form->findChild<QAction*>(QLatin1String(name)); }
    // A text in the window's language.
    QString text(int id) const { return ctx.texts.text(id); }
    // A new list through the real creation dialog.
    void createList(const fs::path& file, const QString& name) {
        uikit::ScopedDialogHandler h([&](QDialog& d) {
            child<QLineEdit>(d, "eFileName")->setText(QString::fromStdString(file.string()));
            child<QLineEdit>(d, "eDescription")->setText(typed(name));
            child<QLineEdit>(d, "ePassword")->setText(typed(QStringLiteral("pw")));
            child<QLineEdit>(d, "ePasswordConfirm")->setText(typed(QStringLiteral("pw")));
            QTest::mouseClick(child<QPushButton>(d, "btnOK"), Qt::LeftButton);
        });
        // The handler has to exist before trigger, because the dialog runs modally inside that
        // call.
        page->aSavePswdList()->trigger();
    }
    // Only the name and the password are filled, so type and category keep the dialog's defaults.
    // The tests then find the entry under the category of text 301, typed as the second line of
    // text 183.
    void addEntry(const QString& name, const QString& value) {
        uikit::ScopedDialogHandler h([&](QDialog& d) {
            QTest::keyClicks(child<QLineEdit>(d, "eName"), name);
            child<QLineEdit>(d, "ePassword")->setText(typed(value));
            QTest::mouseClick(child<QPushButton>(d, "btnOK"), Qt::LeftButton);
        });
        action("aAddPassword")->trigger();
    }

    ui::AppContext ctx;
    // Members are built in declaration order, so ctx and its texts exist before feed is bound to
    // them.
    ui::UikitTextFeed feed{ctx.texts};  // the message box and hint windows read the same texts
    FakePrompter prompter;
    // Held by unique_ptr so the language tests can replace the form SetUp made with one that knows
    // two languages.
    std::unique_ptr<ui::TMainForm> form;
    ui::PasswordPage* page = nullptr;
};

// One list is taken from creation to close through the window's own actions: the open state, the
// status line, the bold combo, the tree, masking, copying and the save question.
TEST_F(PasswordPageTest, CreateAddCopyAndCloseThroughTheWindow) {
    const fs::path file = dir / "fenster.swl";
    EXPECT_EQ(page->aSavePswdList()->text(), text(189));
    EXPECT_FALSE(action("aAddPassword")->isEnabled());
    createList(file, QStringLiteral("Fenster"));
    ASSERT_TRUE(page->model().isOpen());
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(page->aOpenPswdList()->text(), text(187));
    EXPECT_EQ(form->statusText(2), QStringLiteral("Fenster : ") + QString::fromStdString(file.string()));
    // Opening a list starts the close timer under the default settings; closing stops it.
    EXPECT_TRUE(page->closeTimer()->isActive());
    auto* combo = child<QComboBox>(*page, "cbPasswordList");
    // The open list's name is bold in the combo and returns to normal after closing.
    EXPECT_TRUE(combo->font().bold());
    EXPECT_EQ(combo->currentText(), QStringLiteral("Fenster"));

    addEntry(QStringLiteral("Bank"), QStringLiteral("geheim"));
    auto* tree = child<QTreeWidget>(*page, "vtPasswords");
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    // The tree has one level of category items with the entries below them.
    EXPECT_EQ(tree->topLevelItem(0)->text(0), text(301));
    ASSERT_EQ(tree->topLevelItem(0)->childCount(), 1);
    EXPECT_EQ(tree->topLevelItem(0)->child(0)->text(0), QStringLiteral("Bank"));
    // The type column shows the second line of text 183, the type at index 1 that the entry dialog
    // picks by default.
    EXPECT_EQ(tree->topLevelItem(0)->child(0)->text(1), text(183).split(QLatin1Char('\n')).value(1));
    EXPECT_TRUE(action("aSavePasswords")->isEnabled());

    // The entry is focused: masked, then shown.
    auto* hidden = child<QLineEdit>(*page, "eHiddenPswd");
    auto* plain = child<QLineEdit>(*page, "ePasswordEntry");
    // While masked, the hidden edit shows a fixed placeholder and the plain edit stays empty, so
    // the value is not held in the window.
    EXPECT_EQ(hidden->text(), QStringLiteral("Oops! This is not a Passwort!"));
    EXPECT_TRUE(plain->text().isEmpty()) << "the value is not in the window while masked";
    // aHidePassword toggles the mask; once shown, the plain edit holds the value and the action's
    // text becomes 185 (184 while masked, as the language test checks).
    action("aHidePassword")->trigger();
    EXPECT_EQ(plain->text(), QStringLiteral("geheim"));
    EXPECT_EQ(action("aHidePassword")->text(), text(185));

    // The first copy shows a hint that Ok dismisses;
    // CopiedValueStaysWhenTheUserCopiedSomethingSince ticks its second box to turn it off.
    prompter.queueMessage(app::MessageResult::Ok);  // the clipboard hint
    action("aCopyPswd")->trigger();
    QClipboard* board = QGuiApplication::clipboard();
    EXPECT_EQ(board->text(), QStringLiteral("geheim"));
    EXPECT_EQ(board->mimeData()->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));

    // Closing asks to save (Yes), empties the clipboard and the tree.
    prompter.queueMessage(app::MessageResult::Yes);
    // With unsaved changes, closing asks first; the Yes queued above answers it.
    action("aClosePasswords")->trigger();
    EXPECT_FALSE(page->model().isOpen());
    // The clipboard is emptied because it still holds the list's value with its hint entry.
    EXPECT_TRUE(board->text().isEmpty());
    EXPECT_EQ(tree->topLevelItemCount(), 0);
    EXPECT_FALSE(combo->font().bold());
    EXPECT_TRUE(form->statusText(2).isEmpty());
    EXPECT_FALSE(page->closeTimer()->isActive());
    EXPECT_TRUE(prompter.allAnswered());
    EXPECT_EQ(prompter.unexpected, 0);

    // At exit the history is written.
    form->FormDestroy();
    // The history file is only checked after FormDestroy, which is when it is written.
    EXPECT_TRUE(fs::exists(dir / "Data" / "PasswordList.lst"));
}

// Closing the window with unsaved changes asks text 196 with the list's name in place of %s.
// Cancel keeps the window; No lets it go while the list stays open with its changes.
TEST_F(PasswordPageTest, ClosingTheWindowWithUnsavedChangesAndCancelKeepsItOpen) {
    // The window is shown and exposed first so that close() runs through a real close event.
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    createList(dir / "offen.swl", QStringLiteral("Offen"));
    addEntry(QStringLiteral("x"), QStringLiteral("1"));
    prompter.queueMessage(app::MessageResult::Cancel);
    form->close();
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(page->model().hasChanges());
    EXPECT_EQ(prompter.messages.back().text, text(196).replace(QStringLiteral("%s"), QStringLiteral("Offen")));
    // No: the window goes, the list stays open with its changes and its count-down.
    prompter.queueMessage(app::MessageResult::No);
    form->close();
    // Either outcome of No is accepted here: the window is hidden or it is minimized.
    EXPECT_TRUE(!form->isVisible() || form->isMinimized());
    EXPECT_TRUE(page->model().isOpen());
    EXPECT_TRUE(page->model().hasChanges());
    // The quit asks about the unsaved list again; No answers it so no queued answer is left over.
    prompter.queueMessage(app::MessageResult::No);
    form->aQuitExecute();
}

// A cancelled edit wipes the dialog's fields, but the entry they showed keeps its name and value.
TEST_F(PasswordPageTest, CancelledEditLeavesTheEntryAsItWas) {
    createList(dir / "abbruch.swl", QStringLiteral("Abbruch"));
    addEntry(QStringLiteral("Bank"), QStringLiteral("geheim"));
    // The freshly added entry is the focused one; 0 would mean none.
    const uint64_t id = page->model().focusedEntry();
    ASSERT_NE(id, 0u);
    uikit::ScopedDialogHandler h([&](QDialog& d) {
        EXPECT_EQ(child<QLineEdit>(d, "eName")->text(), QStringLiteral("Bank"));
        EXPECT_EQ(child<QLineEdit>(d, "ePassword")->text(), QStringLiteral("geheim"));
        QTest::mouseClick(child<QPushButton>(d, "btnCancel"), Qt::LeftButton);
    });
    // The handler checks that the dialog was filled from the entry before Cancel is clicked.
    action("aEditPassword")->trigger();
    // The window's fields were wiped; the entry they showed was not.
    const app::PasswordEntry* e = page->model().entry(id);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->name, QStringLiteral("Bank"));
    EXPECT_EQ(e->value.view(), "geheim");
    // The list has unsaved changes, so closing asks; No answers that question.
    prompter.queueMessage(app::MessageResult::No);
    action("aClosePasswords")->trigger();
}

// If the user put their own text on the clipboard after the copy, closing leaves it there, because
// the clipboard no longer holds the list's value with its hint.
TEST_F(PasswordPageTest, CopiedValueStaysWhenTheUserCopiedSomethingSince) {
    createList(dir / "kopie.swl", QStringLiteral("Kopie"));
    addEntry(QStringLiteral("k"), QStringLiteral("wert"));
    // The second argument ticks the hint's don't-show-again box, which clears ShowClipboardHint in
    // the preferences.
    prompter.queueMessage(app::MessageResult::Ok, true);  // don't show the hint again
    action("aCopyPswd")->trigger();
    EXPECT_FALSE(form->preferences().ShowClipboardHint);
    // Plain setText carries no hint entry, so the page no longer treats the clipboard as its own.
    QGuiApplication::clipboard()->setText(QStringLiteral("vom Benutzer"));
    prompter.queueMessage(app::MessageResult::Yes);
    action("aClosePasswords")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("vom Benutzer"));
}

// Pictures for people to look at: build-test/pictures/password_list_<window>.png.
TEST_F(PasswordPageTest, PicturesOfThePageAndItsDialogs) {
    // The pictures go to a folder beside WARDEN_BIN_DIR, created if missing; the window size is
    // fixed so every run gives the same picture size.
    const QString folder = QStringLiteral(WARDEN_BIN_DIR "/../pictures");
    QDir().mkpath(folder);
    form->resize(960, 640);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QString window;
    // Grabs the widget into an image and saves it under the current value of window, so window is
    // set before each dialog is opened.
    auto save = [&](QWidget& w) {
        const QImage picture = w.grab().toImage();
        EXPECT_FALSE(picture.isNull());
        EXPECT_TRUE(picture.save(folder + QStringLiteral("/password_list_%1.png").arg(window)));
    };
    window = QStringLiteral("create");
    {
        uikit::ScopedDialogHandler h([&](QDialog& d) {
            child<QLineEdit>(d, "eFileName")->setText(QString::fromStdString((dir / "bild.swl").string()));
            child<QLineEdit>(d, "eDescription")->setText(typed(QStringLiteral("Private Liste")));
            child<QLineEdit>(d, "ePassword")->setText(typed(QStringLiteral("pw")));
            // The create dialog is pictured with the confirmation still empty, before its fields
            // are complete.
            save(d);
            child<QLineEdit>(d, "ePasswordConfirm")->setText(typed(QStringLiteral("pw")));
            QTest::mouseClick(child<QPushButton>(d, "btnOK"), Qt::LeftButton);
        });
        page->aSavePswdList()->trigger();
    }
    window = QStringLiteral("entry");
    {
        uikit::ScopedDialogHandler h([&](QDialog& d) {
            QTest::keyClicks(child<QLineEdit>(d, "eName"), QStringLiteral("Online-Bank"));
            child<QLineEdit>(d, "ePassword")->setText(typed(QStringLiteral("geheim")));
            save(d);
            QTest::mouseClick(child<QPushButton>(d, "btnOK"), Qt::LeftButton);
        });
        action("aAddPassword")->trigger();
    }
    addEntry(QStringLiteral("Router"), QStringLiteral("1234"));
    // The admin keys page is switched to, and processEvents lets the switch settle before the form
    // is grabbed.
    form->findChild<QAction*>(QStringLiteral("aAdminKeys"))->trigger();
    QCoreApplication::processEvents();
    window = QStringLiteral("page");
    save(*form);
    prompter.queueMessage(app::MessageResult::No);
    action("aClosePasswords")->trigger();
}

// The SetUp form is replaced with one that knows German at index 0 and English at index 1. The
// tree texts and the actions must then follow each switch.
TEST_F(PasswordPageTest, LanguageSwitchShowsThePageInTheNewLanguage) {
    ctx.languageList = {QStringLiteral("1031\\Lang_DE.rsrc\\Deutsch"), QStringLiteral("1033\\Lang_EN.rsrc\\English")};
    form = std::make_unique<ui::TMainForm>(ctx);
    form->FormCreate();
    page = form->findChild<ui::PasswordPage*>();
    ASSERT_NE(page, nullptr);
    createList(dir / "sprache.swl", QStringLiteral("Sprache"));
    addEntry(QStringLiteral("k"), QStringLiteral("v"));
    auto* tree = child<QTreeWidget>(*page, "vtPasswords");
    form->mLanguageClick(0);  // German
    // The switch may finish later, so the test waits until the action shows text 184. text() reads
    // ctx.texts, which holds the new language by then.
    ASSERT_TRUE(testing_support::waitUntil([&] { return action("aHidePassword")->text() == text(184); }));
    EXPECT_EQ(tree->topLevelItem(0)->child(0)->text(1), text(183).split(QLatin1Char('\n')).value(1));
    EXPECT_EQ(tree->topLevelItem(0)->text(0), text(301));
    EXPECT_EQ(page->aOpenPswdList()->text(), text(187));
    const QString german = text(184);
    form->mLanguageClick(1);  // English
    ASSERT_TRUE(testing_support::waitUntil([&] { return action("aHidePassword")->text() == text(184); }));
    // After switching back, 184 differs from its German form, which shows the texts were reloaded
    // rather than kept.
    EXPECT_NE(text(184), german);
    prompter.queueMessage(app::MessageResult::No);
    action("aClosePasswords")->trigger();
}

// Saving the settings with the history turned off deletes PasswordList.lst and drops the closed
// list from the history, while the open list keeps its item.
TEST_F(PasswordPageTest, SettingsSavedWithoutHistoryEmptyItAndDeleteItsFile) {
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // The settings page is waited for because the test goes on to change its state and save it.
    ASSERT_TRUE(testing_support::waitUntil([&] { return form->settings() != nullptr; }));
    createList(dir / "h1.swl", QStringLiteral("Eins"));
    prompter.queueMessage(app::MessageResult::No);
    action("aClosePasswords")->trigger();
    createList(dir / "h2.swl", QStringLiteral("Zwei"));
    // The history is written here so that the file exists before the settings are saved.
    page->model().SaveListHistory();
    const fs::path history = dir / "Data" / "PasswordList.lst";
    ASSERT_TRUE(fs::exists(history));
    form->settings()->state().savePasswordHistory = false;
    form->settings()->aSaveSettingsExecute();
    // Saving the settings deletes the history file at once, not only at exit.
    EXPECT_FALSE(fs::exists(history));
    // The open list keeps its item (it can still be saved); the other one is gone.
    ASSERT_EQ(page->model().history().size(), 1u);
    EXPECT_EQ(page->model().history()[0].name, QStringLiteral("Zwei"));
    // The combo mirrors the history, so the closed list has gone from it as well.
    EXPECT_EQ(child<QComboBox>(*page, "cbPasswordList")->count(), 1);
    form->aQuitExecute();
    EXPECT_FALSE(page->model().isOpen());
    EXPECT_TRUE(prompter.allAnswered());
}

// On the password tab the Insert key adds an entry and the Delete key deletes the focused
// one (after its question); on another page they leave the list alone.
TEST_F(PasswordPageTest, InsertAndDeleteKeysAddAndDeleteEntriesOnThePasswordTab) {
    // Keys only reach the window while it is active, so the window has to be active before any key
    // is sent.
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    createList(dir / "tasten.swl", QStringLiteral("Tasten"));
    action("aAdminKeys")->trigger();
    ASSERT_EQ(form->PageBox1()->ActivePage()->objectName(), QStringLiteral("pAdminKeys"));
    auto* tree = child<QTreeWidget>(*page, "vtPasswords");
    // The keys reach the window while it is the active one (the dialogs took that over).
    const auto activate = [&] {
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        tree->setFocus();
    };
    activate();
    {
        uikit::ScopedDialogHandler h([&](QDialog& d) {
            // titled as a new entry, not as a password change
            EXPECT_EQ(d.windowTitle(), text(193));
            // A new entry is titled with text 193, not with 518, the title for a password change.
            EXPECT_NE(d.windowTitle(), text(518));
            QTest::keyClicks(child<QLineEdit>(d, "eName"), QStringLiteral("Einfg"));
            child<QLineEdit>(d, "ePassword")->setText(typed(QStringLiteral("v")));
            QTest::mouseClick(child<QPushButton>(d, "btnOK"), Qt::LeftButton);
        });
        QTest::keyClick(tree, Qt::Key_Insert);
    }
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    ASSERT_EQ(tree->topLevelItem(0)->childCount(), 1);
    EXPECT_EQ(tree->topLevelItem(0)->child(0)->text(0), QStringLiteral("Einfg"));
    // The question says which entry; No keeps it, Yes deletes it.
    const size_t asked = prompter.messages.size();
    activate();
    prompter.queueMessage(app::MessageResult::No);
    QTest::keyClick(tree, Qt::Key_Delete);
    // Exactly one question is added by the Delete key, and it is text 195 with the entry's name in
    // place of %s.
    ASSERT_EQ(prompter.messages.size(), asked + 1);
    EXPECT_EQ(prompter.messages.back().text, text(195).replace(QStringLiteral("%s"), QStringLiteral("Einfg")));
    EXPECT_EQ(tree->topLevelItemCount(), 1);
    activate();
    prompter.queueMessage(app::MessageResult::Yes);
    QTest::keyClick(tree, Qt::Key_Delete);
    EXPECT_EQ(tree->topLevelItemCount(), 0);
    // Another page: the keys do nothing to the list.
    addEntry(QStringLiteral("bleibt"), QStringLiteral("1"));
    // The entry added here is proof that Delete and Insert on another page leave the list
    // untouched: one category remains.
    action("aSettings")->trigger();
    activate();
    QTest::keyClick(form.get(), Qt::Key_Delete);
    QTest::keyClick(form.get(), Qt::Key_Insert);
    // A single category means the entry survived and Insert added nothing.
    EXPECT_EQ(page->model().categories().size(), 1u);
    EXPECT_TRUE(prompter.allAnswered());
    EXPECT_EQ(prompter.unexpected, 0);
    prompter.queueMessage(app::MessageResult::No);
    action("aClosePasswords")->trigger();
}

// Automatic closing follows the settings as soon as they are saved, for the list that is
// open then too.
TEST_F(PasswordPageTest, SavedClosingSettingsApplyToTheOpenListAtOnce) {
    // Closing settings saved while a list is open take effect on that list straight away.
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    ASSERT_TRUE(testing_support::waitUntil([&] { return form->settings() != nullptr; }));
    // With automatic closing off before the list is opened, no timer starts at all.
    form->settings()->state().closePasswords = false;
    form->settings()->aSaveSettingsExecute();
    createList(dir / "zeit.swl", QStringLiteral("Zeit"));
    EXPECT_FALSE(page->closeTimer()->isActive());
    form->settings()->state().closePasswords = true;
    // Turning it on with one minute starts both the page's timer and the model's for the list
    // already open.
    form->settings()->state().closeMinutes = 1;
    form->settings()->aSaveSettingsExecute();
    EXPECT_TRUE(page->closeTimer()->isActive());
    EXPECT_TRUE(page->model().timerRunning());
    form->settings()->state().closePasswords = false;
    form->settings()->aSaveSettingsExecute();
    // Turning it off again stops the timer but leaves the list open, and the status line still
    // shows its name and path.
    EXPECT_FALSE(page->closeTimer()->isActive());
    EXPECT_TRUE(page->model().isOpen());
    EXPECT_EQ(form->statusText(2), QStringLiteral("Zeit : ") + QString::fromStdString((dir / "zeit.swl").string()));
    action("aClosePasswords")->trigger();
}

// The tree shows each row's kind by its picture, and category rows are framed.
TEST_F(PasswordPageTest, TreeRowsShowTheirTypeAndCategoryRowsAreFramed) {
    // ImageIndex depends on the exact type name. "passwort" in lower case gets the same index as
    // the unknown "Konto", and an empty name gets an index of its own.
    const struct { const char* type; int image; } table[] = {
        {"Passwort", 30}, {"Image-Passwort", 30}, {"PIN", 15}, {"Gesch\u00fctzte Notiz", 14}, {"", 2}, {"Konto", 16},
        {"passwort", 16},
    };
    for (const auto& row : table)
        EXPECT_EQ(app::EntryTypeList::ImageIndex(QString::fromUtf8(row.type)), row.image) << row.type;

    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    action("aAdminKeys")->trigger();
    createList(dir / "bilder.swl", QStringLiteral("Bilder"));
    addEntry(QStringLiteral("a"), QStringLiteral("1"));
    // a PIN: type index 3
    {
        uikit::ScopedDialogHandler h([&](QDialog& d) {
            QTest::keyClicks(child<QLineEdit>(d, "eName"), QStringLiteral("b"));
            child<QComboBox>(d, "cbType")->setCurrentIndex(3);
            child<QLineEdit>(d, "ePassword")->setText(typed(QStringLiteral("1234")));
            QTest::mouseClick(child<QPushButton>(d, "btnOK"), Qt::LeftButton);
        });
        action("aAddPassword")->trigger();
    }
    auto* tree = child<QTreeWidget>(*page, "vtPasswords");
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* category = tree->topLevelItem(0);
    ASSERT_EQ(category->childCount(), 2);
    const QIcon folder = category->icon(0);
    const QIcon password = category->child(0)->icon(0);
    const QIcon pin = category->child(1)->icon(0);
    ASSERT_FALSE(folder.isNull());
    ASSERT_FALSE(password.isNull());
    ASSERT_FALSE(pin.isNull());
    // The icons are compared as 16 by 16 renderings, so three distinct pictures are required, not
    // just three non-null icons.
    const auto pixels = [](const QIcon& i) { return i.pixmap(16, 16).toImage(); };
    EXPECT_NE(pixels(folder), pixels(password));
    EXPECT_NE(pixels(password), pixels(pin));
    EXPECT_NE(pixels(folder), pixels(pin));

    // The frame: top and bottom line of each cell, left edge of the first column, right
    // edge of the last, in the frame colour; an entry row has none.
    tree->header()->resizeSection(0, 120);
    tree->header()->resizeSection(1, 80);
    tree->header()->resizeSection(2, 80);
    QApplication::processEvents();
    // If column 3 started outside the viewport, the right-edge pixel would not belong to it and
    // the check would be meaningless.
    ASSERT_LT(tree->header()->sectionViewportPosition(3), tree->viewport()->width());
    // (the page rebuilds the tree whenever the list changes: the items are fetched anew)
    category = tree->topLevelItem(0);
    ASSERT_NE(category, nullptr);
    const QImage shot = tree->viewport()->grab().toImage();
    // The frame colour the category rows are expected to be drawn in.
    const QColor line(0x7F, 0x9D, 0xB9);
    const QRect row = tree->visualItemRect(category);
    // mid1 is the middle x of column 1, used for the top and bottom lines. lastRight is the last
    // pixel of column 3, used for the right edge.
    const int mid1 = tree->header()->sectionViewportPosition(1) + tree->header()->sectionSize(1) / 2;
    const int lastRight = tree->header()->sectionViewportPosition(3) + tree->header()->sectionSize(3) - 1;
    // The grab is in device pixels, so logical coordinates are multiplied by devicePixelRatio
    // before a pixel is read.
    EXPECT_EQ(shot.pixelColor(mid1 * shot.devicePixelRatio(), row.top() * shot.devicePixelRatio()), line);
    EXPECT_EQ(shot.pixelColor(mid1 * shot.devicePixelRatio(), row.bottom() * shot.devicePixelRatio()), line);
    EXPECT_EQ(shot.pixelColor(std::min(lastRight, tree->viewport()->width() - 1) * shot.devicePixelRatio(),
                              row.center().y() * shot.devicePixelRatio()),
              line)
        << lastRight << " of " << tree->viewport()->width();
    const QRect entryRow = tree->visualItemRect(category->child(0));
    // An entry row has no frame, so its top line at the same x must not be in the frame colour.
    EXPECT_NE(shot.pixelColor(mid1 * shot.devicePixelRatio(), entryRow.top() * shot.devicePixelRatio()), line);
    prompter.queueMessage(app::MessageResult::No);
    action("aClosePasswords")->trigger();
}

// After a switch of language the entry window offers the category box's fixed items in
// the new language, and its comment is shown in its own font.
TEST_F(PasswordPageTest, EntryWindowFollowsALanguageSwitch) {
    // The form must know German and English; English is chosen first and German only after the
    // entry exists, so the switch happens while a list is open.
    ctx.languageList = {QStringLiteral("1031\\Lang_DE.rsrc\\Deutsch"), QStringLiteral("1033\\Lang_EN.rsrc\\English")};
    form = std::make_unique<ui::TMainForm>(ctx);
    form->FormCreate();
    page = form->findChild<ui::PasswordPage*>();
    ASSERT_NE(page, nullptr);
    form->mLanguageClick(1);  // English
    createList(dir / "kategorie.swl", QStringLiteral("Kategorie"));
    addEntry(QStringLiteral("k"), QStringLiteral("v"));
    form->mLanguageClick(0);  // German
    // Read after the switch, so both texts are the German ones.
    const QString german301 = text(301), german302 = text(302);
    QStringList offered;
    QFont commentFont;
    QColor commentColour, windowText;
    int caret = -1;
    uikit::ScopedDialogHandler h([&](QDialog& d) {
        auto* box = child<QComboBox>(d, "cbCategory");
        for (int i = 0; i < box->count(); ++i) offered << box->itemText(i);
        auto* comment = child<QPlainTextEdit>(d, "eComment");
        commentFont = comment->font();
        commentColour = comment->palette().color(QPalette::Text);
        windowText = comment->palette().color(QPalette::WindowText);
        // The caret position is recorded before Cancel wipes the dialog.
        caret = comment->textCursor().position();
        QTest::mouseClick(child<QPushButton>(d, "btnCancel"), Qt::LeftButton);
    });
    action("aAddPassword")->trigger();
    // The box offers exactly two items, in this order: text 302, then text 301, the category the
    // entry is in, both in German and matching the tree's top item.
    EXPECT_EQ(offered, (QStringList{german302, german301}));
    EXPECT_EQ(child<QTreeWidget>(*page, "vtPasswords")->topLevelItem(0)->text(0), german301);
    // The comment uses 8-point Tahoma without bold, italic or underline. Its text colour equals
    // the window text colour, and the caret starts at position 0.
    EXPECT_EQ(commentFont.family(), QStringLiteral("Tahoma"));
    EXPECT_EQ(commentFont.pointSize(), 8);
    EXPECT_FALSE(commentFont.bold() || commentFont.italic() || commentFont.underline());
    EXPECT_EQ(commentColour, windowText);
    EXPECT_EQ(caret, 0);
    prompter.queueMessage(app::MessageResult::No);
    action("aClosePasswords")->trigger();
}

}  // namespace
