// The hidden-attachments page driven headless with the scripted prompter.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QDropEvent>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <fstream>
#include <random>

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "dialog_script.h"
#include "testing/fake_prompter.h"
#include "ui/stegano_page.h"
#include "ui/widget_prompter.h"
#include "uikit/dialog_test_hook.h"

using namespace sablewarden;
using sablewarden::ui::SteganoPage;

namespace {

class PageTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    sablewarden::testing::FakePrompter prompter;
    sablewarden::app::TextService texts;
    QWidget pageWidget;
    std::unique_ptr<SteganoPage> page;

    void SetUp() override {
        new QVBoxLayout(&pageWidget);
        texts.setTexts([](int id) { return QStringLiteral("T%1").arg(id); }, 1033);
        page = std::make_unique<SteganoPage>(SteganoPage::Actions{}, prompter, texts,
                                             core::SecureString("page-test-key"), &pageWidget);
    }
    QString file(const QString& name) const { return dir.filePath(name); }
    QString picture(const QString& name, int w, int h) {
        QImage img(w, h, QImage::Format_RGB32);
        std::mt19937 rng(5);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) img.setPixel(x, y, 0xFF000000u | (rng() & 0xFFFFFFu));
        EXPECT_TRUE(img.save(file(name)));
        return file(name);
    }
    void write(const QString& name, const std::string& content) { std::ofstream(file(name).toStdString(), std::ios::binary) << content; }
    std::string read(const QString& name) {
        std::ifstream f(file(name).toStdString(), std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }
    static app::FileAnswer answer(QStringList files) {
        app::FileAnswer a;
        a.ok = true;
        a.files = std::move(files);
        return a;
    }
    template <class W>
    W* widget(const char* name) { return pageWidget.findChild<W*>(QString::fromLatin1(name)); }
};

// Scripted answers, except that the new-password question is the real window, answered
// through the dialog hook as the user would.
class RealNewPasswordPrompter : public sablewarden::testing::FakePrompter {
public:
    explicit RealNewPasswordPrompter(const app::TextService& texts) : real_(texts) {}
    app::NewPasswordAnswer askNewPassword(std::string_view current) override {
        ++newPasswordAsks;
        newPasswordPrefills.emplace_back(current);
        return real_.askNewPassword(current);
    }

private:
    ui::WidgetPrompter real_;
};

// What the new-password window held when it opened; the handler then types `typed` into
// both entries (nothing: leaves them as they are) and presses OK.
struct NewPasswordWindow {
    QString first, second;
    bool okEnabled = false;
};
uikit::DialogTestHook::Handler answerNewPassword(NewPasswordWindow& seen, std::optional<QString> typed) {
    return [&seen, typed](QDialog& d) {
        auto* first = d.findChild<QLineEdit*>(QStringLiteral("eNewPassword"));
        auto* second = d.findChild<QLineEdit*>(QStringLiteral("eNewPasswordConfirm"));
        auto* ok = d.findChild<QPushButton*>(QStringLiteral("btnOK"));
        ASSERT_TRUE(first && second && ok);
        // copies of their own: the window overwrites its buffers when it closes
        seen = {QString(first->text().constData(), first->text().size()),
                QString(second->text().constData(), second->text().size()), ok->isEnabled()};
        if (typed) {
            for (QLineEdit* e : {first, second}) {
                e->selectAll();
                QTest::keyClick(e, Qt::Key_Backspace);
                QTest::keyClicks(e, *typed);
            }
        }
        QTest::mouseClick(ok, Qt::LeftButton);
    };
}

}  // namespace

// Save with a password, open again, save again without touching the password, open again:
// the password is still asked, and only the right one opens the attachments.
TEST_F(PageTest, ResavingAProtectedContainerKeepsItsPassword) {
    write("secret.txt", "only with the password");
    const QString saved = file("carrier.bmp");
    {
        QWidget w;
        new QVBoxLayout(&w);
        RealNewPasswordPrompter p(texts);
        SteganoPage first(SteganoPage::Actions{}, p, texts, core::SecureString("page-test-key"), &w);
        ASSERT_TRUE(first.LoadCarrierPicture(picture("carrier.png", 100, 100)));
        first.AddAttachmentFiles({file("secret.txt")});
        NewPasswordWindow seen;
        uikit::ScopedDialogHandler h(answerNewPassword(seen, QStringLiteral("pw-1")));
        p.queueSaveFile(answer({saved}));
        first.aSaveFileExecute();
        EXPECT_TRUE(seen.first.isEmpty());  // nothing protected it yet
        ASSERT_TRUE(QFileInfo::exists(saved));
        EXPECT_EQ(p.unexpected, 0);
    }
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        QWidget w;
        new QVBoxLayout(&w);
        RealNewPasswordPrompter p(texts);
        SteganoPage again(SteganoPage::Actions{}, p, texts, core::SecureString("page-test-key"), &w);
        ASSERT_TRUE(again.LoadCarrierPicture(saved));
        p.queuePassword(std::string("pw-1"));
        again.aViewAttachmentsExecute();
        ASSERT_EQ(p.passwordAsks.size(), 1u) << "the container no longer asks for its password";
        ASSERT_EQ(w.findChild<QListWidget*>("dlFileList")->count(), 1);
        // Saved again as it is: the window holds the password in use, OK keeps it.
        NewPasswordWindow seen;
        uikit::ScopedDialogHandler h(answerNewPassword(seen, std::nullopt));
        p.queueSaveFile(answer({saved}));
        again.aSaveFileExecute();
        EXPECT_EQ(seen.first, QStringLiteral("pw-1"));
        EXPECT_EQ(seen.second, QStringLiteral("pw-1"));
        EXPECT_TRUE(seen.okEnabled);
        EXPECT_TRUE(p.messages.empty());
        EXPECT_TRUE(p.allAnswered());
        EXPECT_EQ(p.unexpected, 0);
    }
    // A wrong password three times opens nothing.
    QWidget w;
    new QVBoxLayout(&w);
    sablewarden::testing::FakePrompter p;
    SteganoPage last(SteganoPage::Actions{}, p, texts, core::SecureString("page-test-key"), &w);
    ASSERT_TRUE(last.LoadCarrierPicture(saved));
    for (int i = 0; i < 3; ++i) p.queuePassword(std::string("pw-2"));
    p.queueMessage(app::MessageResult::Ok);
    last.aViewAttachmentsExecute();
    EXPECT_EQ(p.passwordAsks.size(), 3u);
    EXPECT_EQ(w.findChild<QListWidget*>("dlFileList")->count(), 0);
}

// Emptying the password of a protected container says what that means; only Yes saves
// the attachments without it.
TEST_F(PageTest, RemovingTheContainerPasswordIsAskedFirst) {
    write("secret.txt", "protected");
    RealNewPasswordPrompter p(texts);
    QWidget w;
    new QVBoxLayout(&w);
    SteganoPage pg(SteganoPage::Actions{}, p, texts, core::SecureString("page-test-key"), &w);
    ASSERT_TRUE(pg.LoadCarrierPicture(picture("c.png", 100, 100)));
    pg.AddAttachmentFiles({file("secret.txt")});
    NewPasswordWindow seen;
    {
        uikit::ScopedDialogHandler h(answerNewPassword(seen, QStringLiteral("pw")));
        p.queueSaveFile(answer({file("c.bmp")}));
        pg.aSaveFileExecute();
    }
    const std::string protectedBytes = read("c.bmp");
    ASSERT_FALSE(protectedBytes.empty());
    // Both entries emptied, then No at the question: nothing is written.
    {
        uikit::ScopedDialogHandler h(answerNewPassword(seen, QString()));
        p.queueMessage(app::MessageResult::No);
        pg.aSaveFileExecute();
    }
    EXPECT_EQ(seen.first, QStringLiteral("pw"));
    ASSERT_EQ(p.messages.size(), 1u);
    EXPECT_EQ(p.messages[0].text, "T678");
    EXPECT_EQ(p.messages[0].kind, app::MessageKind::Warning);
    EXPECT_EQ(read("c.bmp"), protectedBytes);
    EXPECT_EQ(pg.model().password().view(), "pw");
    // Yes: saved without a password, and it opens without asking.
    {
        uikit::ScopedDialogHandler h(answerNewPassword(seen, QString()));
        p.queueMessage(app::MessageResult::Yes);
        p.queueSaveFile(answer({file("c.bmp")}));
        pg.aSaveFileExecute();
    }
    EXPECT_NE(read("c.bmp"), protectedBytes);
    EXPECT_TRUE(pg.model().password().empty());
    QWidget w2;
    new QVBoxLayout(&w2);
    sablewarden::testing::FakePrompter p2;
    SteganoPage viewer(SteganoPage::Actions{}, p2, texts, core::SecureString("page-test-key"), &w2);
    ASSERT_TRUE(viewer.LoadCarrierPicture(file("c.bmp")));
    viewer.aViewAttachmentsExecute();
    EXPECT_TRUE(p2.passwordAsks.empty());
    EXPECT_EQ(w2.findChild<QListWidget*>("dlFileList")->count(), 1);
    EXPECT_TRUE(p.allAnswered());
    EXPECT_EQ(p.unexpected, 0);
}

TEST_F(PageTest, HideSaveViewAndExtract) {
    ASSERT_TRUE(widget<QListWidget>("dlFileList"));
    ASSERT_TRUE(widget<QComboBox>("cbCompression"));
    ASSERT_TRUE(widget<QProgressBar>("FreeProgress"));
    EXPECT_EQ(widget<QLabel>("lImageInfo")->text(), "T305");
    EXPECT_EQ(widget<QLabel>("lSteganoNote")->text(), "T674");
    EXPECT_FALSE(page->actions().aAddAttachment->isEnabled());

    prompter.queueOpenFile(answer({picture("carrier.png", 100, 100)}));
    page->aOpenFileExecute();
    EXPECT_EQ(prompter.openAsks.back().title, "T324");
    EXPECT_TRUE(page->actions().aAddAttachment->isEnabled());
    EXPECT_EQ(widget<QLabel>("pPictureFile")->text(), file("carrier.bmp"));

    write("secret.txt", "the hidden words");
    write("more.bin", std::string(500, '\x11'));
    prompter.queueOpenFile(answer({file("secret.txt"), file("more.bin")}));
    page->aAddAttachmentExecute();
    EXPECT_EQ(widget<QListWidget>("dlFileList")->count(), 2);
    EXPECT_GT(widget<QProgressBar>("FreeProgress")->value(), 0);
    EXPECT_TRUE(page->actions().aSaveFile->isEnabled());

    prompter.queueNewPassword(std::string("pw"));
    prompter.queueSaveFile(answer({file("out.png")}));
    page->aSaveFileExecute();
    EXPECT_TRUE(QFileInfo::exists(file("out.bmp")));
    EXPECT_FALSE(page->model().changed());

    // Another page opens the saved picture: wrong password first, then the right one.
    QWidget other;
    new QVBoxLayout(&other);
    sablewarden::testing::FakePrompter p2;
    SteganoPage viewer(SteganoPage::Actions{}, p2, texts, core::SecureString("page-test-key"), &other);
    ASSERT_TRUE(viewer.LoadCarrierPicture(file("out.bmp")));
    p2.queuePassword(std::string("nope"));
    p2.queuePassword(std::string("pw"));
    viewer.aViewAttachmentsExecute();
    ASSERT_EQ(p2.passwordAsks.size(), 2u);
    EXPECT_EQ(p2.passwordAsks[1].retry, 1);
    auto* list = other.findChild<QListWidget*>("dlFileList");
    ASSERT_EQ(list->count(), 2);
    EXPECT_FALSE(viewer.actions().aViewAttachments->isEnabled());

    // All attachments into a folder; an existing file is replaced only after Yes.
    QDir(dir.path()).mkdir("target");
    write("target/secret.txt", "old");
    p2.queueFolder(file("target"));
    p2.queueMessage(app::MessageResult::No);       // secret.txt exists: choose another name
    p2.queueSaveFile(answer({file("target/renamed.txt")}));
    viewer.aSaveAllAttachmentsExecute();
    EXPECT_EQ(read("target/secret.txt"), "old");
    EXPECT_EQ(read("target/renamed.txt"), "the hidden words");
    EXPECT_EQ(read("target/more.bin"), std::string(500, '\x11'));
    EXPECT_TRUE(p2.allAnswered());
    EXPECT_EQ(p2.unexpected, 0);
}

TEST_F(PageTest, UnreadablePictureLeavesNoPictureWithAMessage) {
    write("broken.png", "garbage");
    prompter.queueOpenFile(answer({file("broken.png")}));
    page->aOpenFileExecute();
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_TRUE(prompter.messages[0].text.startsWith("T676"));
    EXPECT_FALSE(page->model().hasCarrier());
    EXPECT_FALSE(page->actions().aAddAttachment->isEnabled());
    EXPECT_EQ(widget<QLabel>("lImageInfo")->text(), "T305");
}

TEST_F(PageTest, LevelChangeThatNoLongerFitsRevertsWithAMessage) {
    ASSERT_TRUE(page->LoadCarrierPicture(picture("c.png", 100, 100)));
    write("big.txt", std::string(20000, 'q'));
    page->AddAttachmentFiles({file("big.txt")});
    ASSERT_EQ(widget<QListWidget>("dlFileList")->count(), 1);
    auto* combo = widget<QComboBox>("cbCompression");
    combo->setCurrentIndex(0);
    EXPECT_EQ(combo->currentIndex(), 3);
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_TRUE(prompter.messages[0].text.startsWith("T675"));
    EXPECT_EQ(page->model().compressionIndex(), 3);
}

TEST_F(PageTest, FolderDropStopsAndTooLargeFileIsRefused) {
    ASSERT_TRUE(page->LoadCarrierPicture(picture("c.png", 40, 40)));   // 588 bytes
    QDir(dir.path()).mkdir("folder");
    write("noise.bin", std::string(2000, '\0'));
    {
        std::mt19937 rng(1);
        std::string s(2000, 0);
        for (auto& c : s) c = static_cast<char>(rng());
        write("noise.bin", s);
    }
    write("a.txt", "a");
    page->AddAttachmentFiles({file("folder"), file("a.txt")});
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text, "T671");
    EXPECT_EQ(widget<QListWidget>("dlFileList")->count(), 0);
    page->AddAttachmentFiles({file("noise.bin")});
    ASSERT_EQ(prompter.messages.size(), 2u);
    // refused as too large for the picture, not as a file that could not be read
    EXPECT_TRUE(prompter.messages[1].text.startsWith("T2942"));
    EXPECT_EQ(widget<QListWidget>("dlFileList")->count(), 0);
}

TEST_F(PageTest, ChangedContainerAsksBeforeClosing) {
    ASSERT_TRUE(page->LoadCarrierPicture(picture("c.png", 60, 60)));
    write("a.txt", "a");
    page->AddAttachmentFiles({file("a.txt")});
    prompter.queueMessage(app::MessageResult::Cancel);
    page->aCloseFileExecute();
    EXPECT_TRUE(page->model().hasCarrier());
    prompter.queueMessage(app::MessageResult::No);
    page->aCloseFileExecute();
    EXPECT_FALSE(page->model().hasCarrier());
    EXPECT_EQ(prompter.messages.back().text, "T332");
}

TEST_F(PageTest, DroppedPictureAndDroppedFiles) {
    const QString pic = picture("drop.png", 80, 80);
    write("note.txt", "dropped");
    // The filter text decides which dropped files count as pictures.
    QWidget w;
    new QVBoxLayout(&w);
    sablewarden::testing::FakePrompter p;
    app::TextService dropTexts;
    dropTexts.setTexts([](int id) { return id == 334 ? QStringLiteral("Pictures|*.png;*.bmp") : QStringLiteral("T%1").arg(id); },
                       1033);
    SteganoPage dropPage(SteganoPage::Actions{}, p, dropTexts, core::SecureString("k"), &w);
    w.show();
    dropPage.pPictureSystemDrop({file("note.txt")});
    EXPECT_FALSE(dropPage.model().hasCarrier());
    auto send = [](QWidget* target, const QStringList& files) {
        QMimeData mime;
        QList<QUrl> urls;
        for (const auto& f : files) urls << QUrl::fromLocalFile(f);
        mime.setUrls(urls);
        // A drop reaches the widget that accepted the drag's entry.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
    };
    send(w.findChild<QLabel*>("pPicture"), {pic});
    ASSERT_TRUE(dropPage.model().hasCarrier());
    auto* list = w.findChild<QListWidget*>("dlFileList");
    send(list->viewport(), {file("note.txt")});
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), "note.txt");
}

TEST_F(PageTest, OneAttachmentSavedAsAskingBeforeReplacing) {
    ASSERT_TRUE(page->LoadCarrierPicture(picture("c.png", 60, 60)));
    write("one.txt", "new content");
    page->AddAttachmentFiles({file("one.txt")});
    auto* list = widget<QListWidget>("dlFileList");
    ASSERT_EQ(list->count(), 1);
    list->item(0)->setSelected(true);
    write("taken.txt", "keep me");
    // Cancel at the question keeps the file.
    prompter.queueSaveFile(answer({file("taken.txt")}));
    prompter.queueMessage(app::MessageResult::Cancel);
    page->aSaveAttachmentExecute();
    EXPECT_EQ(read("taken.txt"), "keep me");
    // No asks for another name; Yes at the second question replaces.
    prompter.queueSaveFile(answer({file("taken.txt")}));
    prompter.queueMessage(app::MessageResult::No);
    prompter.queueSaveFile(answer({file("taken.txt")}));
    prompter.queueMessage(app::MessageResult::Yes);
    page->aSaveAttachmentExecute();
    EXPECT_EQ(read("taken.txt"), "new content");
    EXPECT_EQ(prompter.saveAsks.back().title, "T326");
    EXPECT_TRUE(prompter.allAnswered());
}

// Save proposes the loaded picture's name with ".bmp", which may be another file beside it:
// a "pic.bmp" that the user never opened is replaced only after the question says so. The
// very file that was loaded is saved over without a question.
// Through the real windows: the new-password window, the file chooser (its proposal
// accepted as it stands) and the program's question.
TEST_F(PageTest, SavingAsksBeforeReplacingAFileOtherThanTheOneLoaded) {
    using sablewarden::testing::DialogScript;
    struct Case {
        const char* loaded;  // the picture opened
        const char* target;  // the name typed in the chooser; empty: its proposal as it stands
        bool asked;          // whether a file is there that is not the one loaded
    };
    const Case cases[] = {
        {"pic.jpg", "", true},               // the proposal "pic.bmp" is a different file
        {"pic.bmp", "", false},              // the very file loaded
        {"pic.jpg", "pic.jpg", true},        // the ".bmp" of a typed name is another file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.loaded) + " -> " + (*c.target ? c.target : "proposal"));
        QTemporaryDir here;
        const auto at = [&](const QString& name) { return here.filePath(name); };
        const auto store = [&](const QString& name, const QByteArray& bytes) {
            QFile f(at(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        };
        const auto bytesOf = [&](const QString& name) {
            QFile f(at(name));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        QImage img(40, 40, QImage::Format_RGB32);
        img.fill(QColor(0x40, 0x80, 0xC0));
        ASSERT_TRUE(img.save(at(QString::fromLatin1(c.loaded))));
        // a different picture already named like the saved one
        const QByteArray other = "a bitmap of its own";
        if (QString::fromLatin1(c.loaded) != QLatin1String("pic.bmp")) store(QStringLiteral("pic.bmp"), other);
        store(QStringLiteral("note.txt"), "hidden words");

        QWidget w;
        new QVBoxLayout(&w);
        ui::WidgetPrompter real(texts, &w);
        SteganoPage pg(SteganoPage::Actions{}, real, texts, core::SecureString("page-test-key"), &w);
        w.show();  // the chooser's name field takes the keys only in front of a shown window
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        ASSERT_TRUE(pg.LoadCarrierPicture(at(QString::fromLatin1(c.loaded))));
        pg.AddAttachmentFiles({at(QStringLiteral("note.txt"))});
        ASSERT_EQ(w.findChild<QListWidget*>("dlFileList")->count(), 1);
        const QByteArray before = bytesOf(QStringLiteral("pic.bmp"));
        const QString target = *c.target ? at(QString::fromLatin1(c.target)) : at(QStringLiteral("pic.bmp"));

        // The question answered No: nothing is written.
        if (c.asked) {
            DialogScript script;
            script.then("NewPswdDlg", [](QDialog& d) { DialogScript::press(d, "btnOK"); });
            script.file(target, [](QFileDialog& d) {
                EXPECT_EQ(d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text(), QStringLiteral("pic.bmp"));
            });
            script.message(uikit::btNo);
            pg.aSaveFileExecute();
            EXPECT_TRUE(script.done());
            ASSERT_EQ(script.messages.size(), 1u) << "replaced without a question";
            EXPECT_EQ(script.messages[0], QStringLiteral("T165\nT166"));
            EXPECT_EQ(bytesOf(QStringLiteral("pic.bmp")), other);
            EXPECT_TRUE(pg.model().changed());
        }
        // Saved (Yes where it is asked): the file holds the picture with its attachment.
        {
            DialogScript script;
            script.then("NewPswdDlg", [](QDialog& d) { DialogScript::press(d, "btnOK"); });
            script.file(target, [](QFileDialog& d) {
                EXPECT_EQ(d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text(), QStringLiteral("pic.bmp"));
            });
            if (c.asked) script.message(uikit::btYes);
            pg.aSaveFileExecute();
            EXPECT_TRUE(script.done());
            EXPECT_EQ(script.messages.size(), c.asked ? 1u : 0u);
        }
        EXPECT_NE(bytesOf(QStringLiteral("pic.bmp")), before);
        EXPECT_FALSE(pg.model().changed());
        QWidget w2;
        new QVBoxLayout(&w2);
        sablewarden::testing::FakePrompter p2;
        SteganoPage viewer(SteganoPage::Actions{}, p2, texts, core::SecureString("page-test-key"), &w2);
        ASSERT_TRUE(viewer.LoadCarrierPicture(at(QStringLiteral("pic.bmp"))));
        viewer.aViewAttachmentsExecute();
        ASSERT_EQ(w2.findChild<QListWidget*>("dlFileList")->count(), 1);
        // Saved again to the file it now is: no question.
        {
            DialogScript script;
            script.then("NewPswdDlg", [](QDialog& d) { DialogScript::press(d, "btnOK"); });
            script.file(at(QStringLiteral("pic.bmp")));
            pg.aSaveFileExecute();
            EXPECT_TRUE(script.done());
            EXPECT_TRUE(script.messages.empty());
        }
    }
}
