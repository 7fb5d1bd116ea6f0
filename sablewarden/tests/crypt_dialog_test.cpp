/*
 * Tests for TCryptDlg, the dialog that runs a list of files through encryption or decryption and
 * shows the progress. The fixture copies the built resource and language files into a temporary
 * program folder, loads English texts, supplies the internal key and creates a "work" folder. The
 * helpers write files with a repeatable byte pattern and turn them into CryptEntry records. Each
 * test starts a run with Execute and waits on runFinished through a QSignalSpy. It then checks the
 * reported RunOutcome, lastReport, the files in the work folder, LogFile.txt and what
 * ShowRunReport shows; a ScopedDialogHandler answers the message boxes the dialog raises.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <fstream>
#include <iterator>

#include "common/crc.h"
#include "common/crypt_file.h"
#include "common/internal_key.h"
#include "ui/crypt_dialog.h"
#include "program_folder.h"
#include "ui/app_context.h"
#include "ui/uikit_text_feed.h"
#include "uikit/dialog_test_hook.h"
#include "uikit/message_dialog.h"
#include "widget_places.h"

namespace fs = std::filesystem;
using namespace sablewarden;
using namespace sablewarden::ui;

namespace {

// "f<i><suffix>"
std::string numbered(int i, const char* suffix) {
    // Builds names such as numbered(7, "_txt.sxx") == "f7_txt.sxx", so one index can name an entry
    // both before and after its run.
    std::string name = "f";
    name += std::to_string(i);
    name += suffix;
    return name;
}

// Fills the file with bytes (i * 31 + seed) & 0xFF, so seed 1 gives 1, 32, 63, …; different seeds
// give different contents, so a round trip that mixes files up fails the comparison. Missing
// parent folders are created first.
void writeFile(const fs::path& p, size_t n, uint8_t seed) {
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary);
    for (size_t i = 0; i < n; ++i) f.put(static_cast<char>((i * 31 + seed) & 0xFF));
}

// A file that cannot be opened yields an empty vector, because the iterator starts at end of
// stream.
std::vector<uint8_t> readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

app::Secret pw() { return app::Secret("pw"); }

// The outcome the first runFinished signal carried.
common::RunOutcome outcomeOf(const QSignalSpy& finished) { return finished.at(0).at(0).value<common::RunOutcome>(); }

// Takes the size from fs::file_size, which throws if the file does not exist, so the file must be
// written before its entry is made.
common::CryptEntry entryFor(const fs::path& p) {
    return {p.filename().string(), "", p.string(), static_cast<int64_t>(fs::file_size(p))};
}

class CryptDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        testprog::copyBuilt(dir, {"Sablewarden.rsrc", "Lang_EN.rsrc"});
        ctx.programFolder = QString::fromStdString(dir.path().string()) + QLatin1Char('/');
        ctx.texts.setLanguage(ctx.programFolder + "Lang_EN.rsrc", 1033);
        // The lambda captures this and reads the key only when it is called, so it always uses the
        // folder that copyBuilt has filled.
        ctx.internalKey = [this] { return common::InternalKeyFromProgramFolder(dir.path()); };
        work = dir / "work";
        fs::create_directories(work);
    }
    // n files "f<i>.txt" of 20,000 bytes in the work folder, listed for a run: enough for
    // a run that is still busy when the test acts on its window.
    std::vector<common::CryptEntry> manyFiles(int n) {
        std::vector<common::CryptEntry> entries;
        for (int i = 0; i < n; ++i) {
            const auto p = work / numbered(i, ".txt");
            // The cast wraps the index into the seed, so after 256 files the patterns would
            // repeat; 150 files stay below that.
            writeFile(p, 20000, static_cast<uint8_t>(i));
            entries.push_back(entryFor(p));
        }
        return entries;
    }
    QString text(int id) const { return ctx.texts.text(id); }
    testing_support::TempDir dir;
    fs::path work;
    ui::AppContext ctx;
    ui::UikitTextFeed feed{ctx.texts};
};

TEST_F(CryptDialogTest, WindowKeepsItsLayout) {
    TCryptDlg dlg(ctx);
    EXPECT_EQ(dlg.size(), QSize(298, 109));
    EXPECT_EQ(dlg.minimumSize(), dlg.maximumSize());
    testing_support::expectPlaces(
        dlg, {{"pLogo", {0, 0, 298, 109}},        {"Image1", {8, 8, 48, 48}},
              {"iEnCrypt", {16, 60, 32, 32}},     {"iDecrypt", {16, 60, 32, 32}},
              {"ShadowLabel1", {64, 2, 160, 18}}, {"pFile", {72, 22, 209, 17}},
              {"ProgressBar", {72, 44, 209, 16}}, {"pStatus", {72, 64, 209, 17}},
              {"btnCancel", {206, 82, 75, 22}}});
    EXPECT_EQ(dlg.findChild<QWidget*>(QStringLiteral("Bevel1")), nullptr);
    EXPECT_NE(dlg.findChild<QWidget*>(QStringLiteral("ShadowLabel2")), nullptr);
    EXPECT_NE(dlg.findChild<QWidget*>(QStringLiteral("ShadowLabel4")), nullptr);
    // Cancel is the default button, so Enter presses it.
    EXPECT_TRUE(dlg.btnCancel()->isDefault());
    for (const char* name : {"Image1", "iEnCrypt", "iDecrypt"})
        EXPECT_FALSE(dlg.findChild<QLabel*>(QLatin1String(name))->pixmap().isNull()) << name;
    EXPECT_FALSE(dlg.progressBar()->isTextVisible());
    EXPECT_TRUE(dlg.progressBar()->styleSheet().contains(QStringLiteral("#00a000")));
    EXPECT_EQ(dlg.pFile()->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
}

TEST_F(CryptDialogTest, EncryptionRunShownHeadlessLogSavedAndResultReported) {
    TCryptDlg dlg(ctx);
    ASSERT_TRUE(dlg.prepared());
    writeFile(work / "a.txt", 5000, 1);
    writeFile(work / "b.bin", 70000, 2);
    const auto a = readFile(work / "a.txt"), b = readFile(work / "b.bin");
    std::ofstream(dir / "LogFile.txt") << "old log";

    QSignalSpy finished(&dlg, &TCryptDlg::runFinished);
    QSignalSpy removed(&dlg, &TCryptDlg::entryRemoved);
    ASSERT_TRUE(dlg.Execute(pw(), {true, true, true, false, ""}, {entryFor(work / "a.txt"), entryFor(work / "b.bin")}));
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.RunningKind(), common::RunKind::Encrypt);
    EXPECT_EQ(dlg.windowTitle(), text(223));
    // The direction shows at once: its picture and its words.
    EXPECT_FALSE(dlg.findChild<QLabel*>(QStringLiteral("iEnCrypt"))->isHidden());
    EXPECT_TRUE(dlg.findChild<QLabel*>(QStringLiteral("iDecrypt"))->isHidden());
    EXPECT_EQ(dlg.findChild<QLabel*>(QStringLiteral("ShadowLabel4"))->text(), text(223));
    EXPECT_EQ(dlg.btnCancel()->text(), text(501));
    // The bar's maximum is set as soon as the run starts, before any file is done; at the end the
    // value reaches the same number.
    EXPECT_EQ(dlg.progressBar()->maximum(), 200);
    // wait spins the event loop, which lets the worker's queued signals reach the dialog.
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(outcomeOf(finished), (common::RunOutcome{common::RunKind::Encrypt, 0, false}));
    EXPECT_EQ(removed.size(), 2);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_FALSE(dlg.RunningKind());
    EXPECT_EQ(dlg.progressBar()->value(), 200);
    EXPECT_FALSE(dlg.pStatus()->text().isEmpty());
    // in place with mark: only the .sxx files remain, and they decrypt with the password
    EXPECT_FALSE(fs::exists(work / "a.txt"));
    ASSERT_TRUE(fs::exists(work / "a_txt.sxx"));
    ASSERT_TRUE(fs::exists(work / "b_bin.sxx"));
    // Each sealed file is expected to be exactly 32 bytes longer than its source.
    EXPECT_EQ(fs::file_size(work / "a_txt.sxx"), a.size() + 32);
    // the log was rewritten, empty
    EXPECT_EQ(fs::file_size(dir / "LogFile.txt"), 0u);
    // Returns false when no file is left and the run was not cancelled, so no box appears; no
    // handler is installed here.
    EXPECT_FALSE(ShowRunReport(ctx.texts, outcomeOf(finished), ctx.programFolder));

    // and back
    finished.clear();
    ASSERT_TRUE(dlg.Execute(pw(), {false, true, true, true, ""}, {entryFor(work / "a_txt.sxx"), entryFor(work / "b_bin.sxx")}));
    EXPECT_EQ(dlg.windowTitle(), text(224));
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(outcomeOf(finished), (common::RunOutcome{common::RunKind::Decrypt, 0, false}));
    EXPECT_EQ(readFile(work / "a.txt"), a);
    EXPECT_EQ(readFile(work / "b.bin"), b);
}

TEST_F(CryptDialogTest, EmptyListEndsAtOnceWithNothingLeft) {
    TCryptDlg dlg(ctx);
    QSignalSpy finished(&dlg, &TCryptDlg::runFinished);
    // Even an empty list emits runFinished, with zero files left, and the window ends up hidden.
    ASSERT_TRUE(dlg.Execute(pw(), {true, false, false, false, ""}, {}));
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(outcomeOf(finished), (common::RunOutcome{common::RunKind::Encrypt, 0, false}));
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_FALSE(dlg.RunningKind());
}

TEST_F(CryptDialogTest, FailedEntriesAreLoggedAndTheReportOffersTheLog) {
    TCryptDlg dlg(ctx);
    writeFile(work / "plain.txt", 100, 3);
    const auto before = readFile(work / "plain.txt");
    QSignalSpy finished(&dlg, &TCryptDlg::runFinished);
    ASSERT_TRUE(dlg.Execute(pw(), {false, true, true, true, ""}, {entryFor(work / "plain.txt")}));
    ASSERT_TRUE(finished.wait(10000));
    const common::RunOutcome outcome = outcomeOf(finished);
    // Decrypting a file that was never encrypted counts as one file left, and its bytes stay
    // unchanged.
    EXPECT_EQ(outcome, (common::RunOutcome{common::RunKind::Decrypt, 1, false}));
    EXPECT_EQ(readFile(work / "plain.txt"), before);
    ASSERT_EQ(dlg.lastReport().remaining.size(), 1u);

    const auto log = readFile(dir / "LogFile.txt");
    // Two log lines, text 285 and then text 2904, each with %s replaced by the full path and each
    // ending in "\n". replace changes the copy that text() returned, not the table.
    const std::string expected = text(285).replace(QStringLiteral("%s"), QString::fromStdString((work / "plain.txt").string())).toStdString() +
                                 "\n" + text(2904).replace(QStringLiteral("%s"), QString::fromStdString((work / "plain.txt").string())).toStdString() + "\n";
    EXPECT_EQ(std::string(log.begin(), log.end()), expected);

    QString boxText;
    int boxes = 0;
    // An ASSERT inside the lambda only returns from the lambda, so the test itself goes on; the No
    // click closes the box that offers the log.
    uikit::ScopedDialogHandler hook([&](QDialog& d) {
        ++boxes;
        auto* box = qobject_cast<uikit::TAMessageDialog*>(&d);
        ASSERT_NE(box, nullptr);
        boxText = box->text();
        QTest::mouseClick(box->button(uikit::btNo), Qt::LeftButton);
    });
    EXPECT_TRUE(ShowRunReport(ctx.texts, outcome, ctx.programFolder));
    EXPECT_EQ(boxes, 1);
    // one file left: the sentence for one file, no count
    EXPECT_EQ(boxText.toStdString(), (text(246) + "\n\r" + text(283)).toStdString());
    // a cancelled run reports nothing
    EXPECT_FALSE(ShowRunReport(ctx.texts, {common::RunKind::Encrypt, 3, true}, ctx.programFolder));
    EXPECT_EQ(boxes, 1);
}

TEST_F(CryptDialogTest, TargetFolderThatCannotBeCreatedStartsNothingAndReports) {
    TCryptDlg dlg(ctx);
    writeFile(work / "a.txt", 10, 4);
    // "blocker" is a regular file, so the target folder "blocker/out" cannot be created beneath
    // it.
    writeFile(dir / "blocker", 5, 5);
    QSignalSpy finished(&dlg, &TCryptDlg::runFinished);
    ASSERT_TRUE(dlg.Execute(pw(), {true, true, false, false, (dir / "blocker/out").string()}, {entryFor(work / "a.txt")}));
    // runFinished was already emitted inside Execute, so the spy is read without waiting; the
    // source file stays and the log gets an entry.
    ASSERT_EQ(finished.size(), 1);  // at once, without a window
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(outcomeOf(finished), (common::RunOutcome{common::RunKind::Encrypt, 1, false}));
    EXPECT_TRUE(dlg.lastReport().targetFolderFailed);
    EXPECT_TRUE(fs::exists(work / "a.txt"));
    EXPECT_GT(fs::file_size(dir / "LogFile.txt"), 0u);
}

TEST_F(CryptDialogTest, ClosingDuringARunAsksAndYesCancelsBetweenFiles) {
    TCryptDlg dlg(ctx);
    // 150 files of 20,000 bytes keep the worker busy long enough for close() to reach it while it
    // still runs.
    const auto entries = manyFiles(150);
    QSignalSpy finished(&dlg, &TCryptDlg::runFinished);
    int asked = 0;
    QString question;
    uikit::ScopedDialogHandler hook([&](QDialog& d) {
        ++asked;
        auto* box = qobject_cast<uikit::TAMessageDialog*>(&d);
        ASSERT_NE(box, nullptr);
        question = box->text();
        QTest::mouseClick(box->button(uikit::btYes), Qt::LeftButton);
    });
    ASSERT_TRUE(dlg.Execute(pw(), {true, true, true, false, ""}, entries));
    // The question is answered Yes by the hook; the run then stops between files, with Cancel
    // disabled and text 237 in the status line until runFinished arrives.
    dlg.close();                  // refused while the worker runs: the question comes
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(question, text(229));
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_FALSE(dlg.btnCancel()->isEnabled());
    EXPECT_EQ(dlg.pStatus()->text(), text(237));
    ASSERT_TRUE(finished.wait(20000));
    const common::RunOutcome outcome = outcomeOf(finished);
    EXPECT_EQ(outcome.kind, common::RunKind::Encrypt);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_GT(outcome.filesLeft, 0u);
    const auto& r = dlg.lastReport();
    // Each of the 150 entries is counted exactly once, either as done or as remaining.
    EXPECT_EQ(static_cast<size_t>(r.done) + r.remaining.size(), 150u);
    // every entry is either fully done (only its .sxx left) or untouched
    size_t plain = 0, sealed = 0;
    for (int i = 0; i < 150; ++i) {
        const bool p = fs::exists(work / numbered(i, ".txt"));
        const bool s = fs::exists(work / numbered(i, "_txt.sxx"));
        // A file that was both plain and sealed, or neither, would mean an entry was cut off
        // halfway; each index must be exactly one of the two.
        EXPECT_NE(p, s) << i;
        plain += p;
        sealed += s;
    }
    EXPECT_EQ(sealed, static_cast<size_t>(r.done));
    EXPECT_EQ(plain, r.remaining.size());
}

TEST_F(CryptDialogTest, EscapeDuringARunAsksLikeClosingAndNoKeepsTheRunVisible) {
    TCryptDlg dlg(ctx);
    const auto entries = manyFiles(150);
    QSignalSpy finished(&dlg, &TCryptDlg::runFinished);
    int asked = 0;
    uikit::ScopedDialogHandler hook([&](QDialog& d) {
        ++asked;
        auto* box = qobject_cast<uikit::TAMessageDialog*>(&d);
        ASSERT_NE(box, nullptr);
        QTest::mouseClick(box->button(uikit::btNo), Qt::LeftButton);
    });
    // The keypress goes through the same question as close(); the hook answers No.
    ASSERT_TRUE(dlg.Execute(pw(), {true, false, true, false, ""}, entries));
    // The escape key must not hide the window of a running run behind the user's back.
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(dlg.btnCancel()->isEnabled());
    EXPECT_EQ(finished.size(), 0);
    // After No the whole run of 150 files has to finish, hence the longer wait.
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_EQ(outcomeOf(finished), (common::RunOutcome{common::RunKind::Encrypt, 0, false}));
    EXPECT_FALSE(dlg.isVisible());
}

}  // namespace
