/*
 * Exercises the program's startup pieces against the resource files of a real build, which
 * `testprog::copyBuilt` copies into a fresh temporary folder before anything is read. The free
 * tests cover the internal key taken from the product file, start-parameter parsing, the version
 * caption and language choice. The `SplashTest` cases build a `TAboutDlg` on that folder and the
 * fixture's shared `TextService`, and always call `FormCreate` before anything else. They then
 * swap in a `ManualTimer` or a hand-over and end callback, and check the splash and about layouts,
 * caption changes, closing behaviour and the failure when no language file is usable.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QFontMetrics>
#include <QTest>
#include <QTimer>
#include <fstream>

#include "common/internal_key.h"
#include "app/text_service.h"
#include "program_folder.h"
#include "program_start.h"
#include "rsrc/resource.h"
#include "ui/splash_screen.h"
#include "ui/one_shot_timer.h"
#include "uikit/gradient_panel.h"
#include "app/texts/splash.h"

namespace fs = std::filesystem;
using namespace sablewarden;
using namespace sablewarden::ui;

namespace {

// The key that the build's logo gives, as bytes. Both programs must build exactly this.
const std::vector<uint8_t> kPinnedInternalKey = {
#include "pinned_internal_key.inc"
};

// `SecureString` holds the key as chars, so copying it into a `std::string` lets gtest compare and
// print two keys byte for byte.
std::string asString(const core::SecureString& s) { return std::string(s.begin(), s.end()); }

// Checks two routes to the same key: from the program folder, and from the logo bitmap's raw bytes
// as the resource container hands them out.
TEST(InternalKey, PinnedFromTheBuildsProductFile) {
    testing_support::TempDir dir;
    testprog::copyBuilt(dir, {"Sablewarden.rsrc"});
    const auto key = common::InternalKeyFromProgramFolder(dir.path());
    ASSERT_EQ(key.size(), 41u);
    EXPECT_EQ(std::vector<uint8_t>(key.begin(), key.end()), kPinnedInternalKey);
    // Every byte of the 41 must be non-zero.
    for (char c : key) EXPECT_NE(c, '\0');
    // The same from the logo's bytes as the resource container hands them out.
    rsrc::TResource res;
    res.Open(dir / "Sablewarden.rsrc");
    ASSERT_TRUE(res.IsOpen());
    // The bitmap cell's bytes go straight into `BuildInternalKey`, so equality below shows that
    // the folder route reads this same cell.
    const auto cell = res.GetBitmap(127, 0);
    ASSERT_TRUE(cell);
    EXPECT_EQ(asString(common::BuildInternalKey(cell->bytes())), asString(key));
    res.Close();
    // Without the product file there is no key.
    testing_support::TempDir empty;
    // A folder without the product file gives an empty key rather than an error.
    EXPECT_TRUE(common::InternalKeyFromProgramFolder(empty.path()).empty());
}

TEST(StartOptions, ParametersInAnyCaseAndOrder) {
    struct Case { QStringList args; bool hide, showMount; };
    // Only the exact slash words count, in any case and order. Other arguments such as a file name
    // are ignored, and "hide" or "-hide" set nothing.
    const Case cases[] = {
        {{}, false, false},
        {{"/hide"}, true, false},
        {{"/HIDE"}, true, false},
        {{"/ShowMount", "/Hide"}, true, true},
        {{"file.txt", "/showmount"}, false, true},
        {{"hide", "-hide"}, false, false},
    };
    for (const auto& c : cases) {
        const auto o = ParseStartOptions(c.args);
        EXPECT_EQ(o.hide, c.hide) << c.args.join(' ').toStdString();
        EXPECT_EQ(o.showMount, c.showMount) << c.args.join(' ').toStdString();
    }
}

// The third number is appended only when non-zero, so (1,3,0) gives "Version 1.3" and (1,3,2)
// gives "Version 1.3.2".
TEST(VersionCaption, ReleaseShownOnlyWhenNotZero) {
    EXPECT_EQ(VersionCaption(1, 3, 0), QStringLiteral("Version 1.3"));
    EXPECT_EQ(VersionCaption(1, 3, 2), QStringLiteral("Version 1.3.2"));
    EXPECT_EQ(VersionCaption(2, 10, 0), QStringLiteral("Version 2.10"));
}

TEST(ChooseLanguage, UserLanguageSameLowByteThenEnglishThenFirst) {
    auto files = [](std::vector<uint16_t> ids) {
        std::vector<rsrc::LanguageFileInfo> v;
        for (auto id : ids) v.push_back({id, "Lang_" + std::to_string(id) + ".rsrc", "n", {}});
        return v;
    };
    // A result is an index into the file list. An exact match of 1031 wins at index 1.
    EXPECT_EQ(ChooseLanguage(files({1033, 1031}), 1031), 1);
    EXPECT_EQ(ChooseLanguage(files({1033, 2055}), 1031), 1);   // de-CH shares the low byte of de-DE
    // 1040 is 0x410, and none of 0x407, 0x409 or 0x40C share its low byte 0x10, so 1033 at index 1
    // is chosen over the earlier entry. Without 1033, the next case falls back to index 0, and an
    // empty list gives -1.
    EXPECT_EQ(ChooseLanguage(files({1031, 1033, 1036}), 1040), 1);
    EXPECT_EQ(ChooseLanguage(files({1031, 1036}), 1040), 0);
    EXPECT_EQ(ChooseLanguage(files({}), 1031), -1);
    // Only the low byte of the fourth part survives: 300 is 0x12C, so the result is 0x0103022C.
    EXPECT_EQ(PackVersionId(1, 3, 2, 300), 0x01030200u | (300u & 0xFF));
}

// Each test gets its own temporary folder and text service. The dialog is handed `texts`, so later
// `setLanguage` calls on it reach the dialog's captions.
class SplashTest : public ::testing::Test {
protected:
    testing_support::TempDir dir;
    app::TextService texts;
};

TEST_F(SplashTest, WithLanguageFilesShownHeadlessAndHandsOver) {
    testprog::copyBuilt(dir, {"Sablewarden.rsrc", "Lang_DE.rsrc", "Lang_EN.rsrc"});
    // A damaged language file is skipped; the search goes on.
    {
        // The damaged file matches the `Lang_*.rsrc` pattern, so the search must open it, reject
        // it and keep going, which leaves two entries.
        std::ofstream f(dir / "Lang_XX.rsrc", std::ios::binary);
        f << "this is not a resource container at all, just some bytes";
    }
    TAboutDlg about(QString::fromStdString(dir.path().string()), texts);
    ASSERT_TRUE(about.FormCreate());

    const QStringList list = about.LanguageList();
    ASSERT_EQ(list.size(), 2);
    // Each entry is "id\file\name" with backslash separators: group 1 is the id, group 2 the file
    // name and group 3 the language name.
    const QRegularExpression entry(QStringLiteral("^(\\d+)\\\\(Lang_..\\.rsrc)\\\\(.+)$"));
    QStringList files;
    for (const QString& e : list) {
        const auto m = entry.match(e);
        ASSERT_TRUE(m.hasMatch()) << e.toStdString();
        files << m.captured(2);
        rsrc::TResource res;
        res.Open(dir / m.captured(2).toStdString());
        // The id and name in the entry must be the file's own strings 2 and 1.
        EXPECT_EQ(m.captured(1).toStdString(), res.GetString(2, 0));
        EXPECT_EQ(m.captured(3).toStdString(), res.GetString(1, 0));
        res.Close();
    }
    // The dialog's order is not checked, so the names are sorted before comparing.
    files.sort();
    EXPECT_EQ(files, (QStringList{"Lang_DE.rsrc", "Lang_EN.rsrc"}));
    EXPECT_EQ(about.LanguageFlags().size(), 2u);
    // until the main window chooses, the user's language is the program's
    EXPECT_FALSE(texts.languageFile().isEmpty());
    EXPECT_NE(texts.language(), 0);

    // Random columns: 17 columns of 1 to 20 characters, no code from 127 to 159.
    ASSERT_EQ(about.RandomColumns().size(), 17u);
    for (const auto& col : about.RandomColumns()) {
        EXPECT_GE(col.size(), 1u);
        EXPECT_LE(col.size(), 20u);
        for (int code : col) {
            // Allowed codes are 33–126 and 160–254, which excludes the control range 127–159 and
            // also 255.
            EXPECT_TRUE((code >= 33 && code <= 126) || (code >= 160 && code <= 254)) << code;
        }
    }
    // The drawing leaves the rows of the key alone: the shown picture gives the same key.
    ASSERT_FALSE(about.LogoPicture().isNull());
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    // Saving the drawn logo as a 24-bit BMP gives bytes in the same layout `BuildInternalKey`
    // reads from the product file. An equal key means the drawing left untouched the rows the key
    // is taken from.
    ASSERT_TRUE(about.LogoPicture().convertToFormat(QImage::Format_RGB888).save(&buffer, "BMP"));
    const std::vector<uint8_t> shown(bmp.begin(), bmp.end());
    EXPECT_EQ(asString(common::BuildInternalKey(shown)), asString(about.BuildInternalKey()));
    EXPECT_EQ(about.BuildInternalKey().size(), 41u);

    EXPECT_TRUE(about.Label1()->text().startsWith(QStringLiteral("Version ")));
    const QRegularExpression version(QStringLiteral("^Version \\d+\\.\\d+(\\.[1-9]\\d*)?$"));
    EXPECT_TRUE(version.match(about.Label1()->text()).hasMatch()) << about.Label1()->text().toStdString();

    // Shown headless in the splash layout; the hand-over after the timer.
    StartOptions seen;
    int handovers = 0;
    // The hand-over records the options it got and how often it ran, so a single call can be
    // asserted.
    about.setHandover([&](const StartOptions& o) {
        seen = o;
        ++handovers;
    });
    about.setArguments({"/HIDE"});
    // The raw pointer is kept before ownership moves into the dialog. It stays valid while `about`
    // lives.
    auto timer = std::make_unique<ui::ManualTimer>();
    ui::ManualTimer* clock = timer.get();
    about.setTimer(std::move(timer));
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    // The splash layout is 274×361, unlike the about layout's 520×295.
    EXPECT_EQ(about.size(), QSize(274, 361));
    EXPECT_FALSE(about.aboutLayout());
    EXPECT_TRUE(clock->isActive());
    EXPECT_EQ(clock->interval(), 2000);  // two seconds after the first show
    EXPECT_FALSE(about.windowTitle().isEmpty());  // caption 549 from the language file
    EXPECT_EQ(handovers, 0);
    // Firing stands in for the interval ending: the hand-over runs once with "/HIDE" parsed, and
    // the splash hides itself.
    clock->fire();
    EXPECT_EQ(handovers, 1);
    EXPECT_TRUE(seen.hide);
    EXPECT_FALSE(about.isVisible());
    // The timer runs once only.
    about.show();
    // A second show does not restart the timer: the start count stays 1.
    EXPECT_EQ(clock->starts(), 1);
    EXPECT_FALSE(clock->isActive());
    about.hide();
}

TEST_F(SplashTest, AboutLayoutShownModally) {
    testprog::copyBuilt(dir, {"Sablewarden.rsrc", "Lang_EN.rsrc"});
    TAboutDlg about(QString::fromStdString(dir.path().string()), texts);
    ASSERT_TRUE(about.FormCreate());
    QSize shownSize;
    bool wasModal = false;
    // `ShowAbout` blocks in a modal loop, so the size and modality are read from a single-shot
    // timer inside that loop, which then accepts so the call returns.
    QTimer::singleShot(50, &about, [&] {
        shownSize = about.size();
        wasModal = about.isModal() || QApplication::activeModalWidget() == &about;
        about.accept();
    });
    about.ShowAbout();
    EXPECT_TRUE(about.aboutLayout());
    EXPECT_EQ(shownSize, QSize(520, 295));
    EXPECT_TRUE(wasModal);
    auto* ok = about.findChild<QPushButton*>("btnOK");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));  // caption 500 of the English file
}

TEST_F(SplashTest, CaptionsFollowAChangeOfLanguageAtOnce) {
    testprog::copyBuilt(dir, {"Sablewarden.rsrc", "Lang_DE.rsrc", "Lang_EN.rsrc"});
    TAboutDlg about(QString::fromStdString(dir.path().string()), texts);
    ASSERT_TRUE(about.FormCreate());
    auto fileText = [&](const char* file, uint32_t id, uint16_t language) {
        rsrc::TResource res;
        res.Open(dir / file);
        const std::string t = res.GetString(id, language);
        res.Close();
        return QString::fromStdString(t);
    };
    auto* ok = about.findChild<QPushButton*>("btnOK");
    ASSERT_NE(ok, nullptr);
    // The order English, German, English checks switching back as well. The captions must change
    // on `setLanguage` alone, with no event processing in between.
    for (const auto& [file, language] : {std::pair{"Lang_EN.rsrc", 1033}, std::pair{"Lang_DE.rsrc", 1031},
                                         std::pair{"Lang_EN.rsrc", 1033}}) {
        texts.setLanguage(QString::fromStdString((dir / file).string()), uint16_t(language));
        EXPECT_EQ(about.windowTitle(), fileText(file, 549, uint16_t(language))) << file;
        EXPECT_EQ(ok->text(), fileText(file, 500, uint16_t(language))) << file;
    }
    // The two captions differ, so the equality checks above could not pass while ignoring the
    // language.
    EXPECT_NE(fileText("Lang_DE.rsrc", 549, 1031), fileText("Lang_EN.rsrc", 549, 1033));
}

// With no hand-over set, firing the timer neither hides the splash nor starts it again.
TEST_F(SplashTest, WithoutAHandoverTheSplashStays) {
    testprog::copyBuilt(dir, {"Sablewarden.rsrc", "Lang_EN.rsrc"});
    TAboutDlg about(QString::fromStdString(dir.path().string()), texts);
    ASSERT_TRUE(about.FormCreate());
    auto timer = std::make_unique<ui::ManualTimer>();
    ui::ManualTimer* clock = timer.get();
    about.setTimer(std::move(timer));
    about.show();
    clock->fire();
    EXPECT_TRUE(about.isVisible());
    EXPECT_FALSE(clock->isActive());
    about.hide();
}

TEST_F(SplashTest, ClosingTheSplashEndsTheProgramClosingTheAboutBoxDoesNot) {
    testprog::copyBuilt(dir, {"Sablewarden.rsrc", "Lang_EN.rsrc"});
    // Both Escape and an explicit close on the splash must call the end callback exactly once and
    // stop the timer, so no hand-over can follow.
    for (const char* how : {"escape", "close"}) {
        TAboutDlg about(QString::fromStdString(dir.path().string()), texts);
        ASSERT_TRUE(about.FormCreate());
        about.setTimer(std::make_unique<ui::ManualTimer>());
        int ended = 0;
        about.setOnEnd([&] { ++ended; });
        about.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
        if (std::string(how) == "escape") QTest::keyClick(&about, Qt::Key_Escape);
        else about.close();
        EXPECT_EQ(ended, 1) << how;
        EXPECT_FALSE(about.isVisible());
        EXPECT_FALSE(about.Timer1()->isActive());  // no hand-over afterwards
    }
    // the about box closes by itself and the program goes on
    TAboutDlg about(QString::fromStdString(dir.path().string()), texts);
    ASSERT_TRUE(about.FormCreate());
    int ended = 0;
    about.setOnEnd([&] { ++ended; });
    // A zero-delay timer queues the key press so it lands inside `ShowAbout`'s modal loop and
    // closes the box without ending the program.
    QTimer::singleShot(0, &about, [&] { QTest::keyClick(&about, Qt::Key_Escape); });
    about.ShowAbout();
    EXPECT_EQ(ended, 0);
    // the main window's quit ends it
    about.EndProgram();
    EXPECT_EQ(ended, 1);
}

TEST_F(SplashTest, WithoutLanguageFileTheStartFails) {
    testprog::copyBuilt(dir, {"Sablewarden.rsrc"});
    {
        std::ofstream f(dir / "Lang_XX.rsrc", std::ios::binary);
        f << "damaged";
    }
    TAboutDlg about(QString::fromStdString(dir.path().string()), texts);
    // With only a damaged language file, `FormCreate` reports failure and the list stays empty.
    EXPECT_FALSE(about.FormCreate());
    EXPECT_TRUE(about.LanguageList().isEmpty());
    EXPECT_EQ(QString::fromLatin1(kNoLanguageText),
              QStringLiteral("No Language Resource found!\r\nPlease reinstall Sablewarden."));
}

TEST_F(SplashTest, TheProgramEndsWithAnErrorWithoutLanguageFile) {
    testprog::copyBuilt(dir, {"Sablewarden.rsrc"});
    QStringList shown;
    // The display callback collects every text shown. Startup must show exactly the no-language
    // message once and return a non-zero code.
    const int code = StartProgram(QString::fromStdString(dir.path().string()),
                                  [&](const QString& text) { shown << text; });
    EXPECT_NE(code, 0);
    EXPECT_EQ(shown, QStringList{QString::fromLatin1(kNoLanguageText)});
}

}  // namespace

// The about box shows the program's description whole in both languages: wrapped into the
// room between the maker's link and the OK button, not cut off at the panel's edge.
TEST_F(SplashTest, AboutTextShownWholeInBothLanguages) {
    testprog::copyBuilt(dir, {"Sablewarden.rsrc", "Lang_DE.rsrc", "Lang_EN.rsrc"});
    TAboutDlg about(QString::fromStdString(dir.path().string()), texts);
    ASSERT_TRUE(about.FormCreate());
    // Each language is set before `ShowAbout`, so the layout is measured with that language's
    // description.
    for (const auto& [file, language] : {std::pair{"Lang_DE.rsrc", 1031}, std::pair{"Lang_EN.rsrc", 1033}}) {
        SCOPED_TRACE(file);
        texts.setLanguage(QString::fromStdString((dir / file).string()), uint16_t(language));
        QRect panel, link, ok;
        uikit::TGradientPanel* p = nullptr;
        // The geometry is taken while the modal box is shown and laid out, then `accept` lets
        // `ShowAbout` return.
        QTimer::singleShot(50, &about, [&] {
            p = about.findChild<uikit::TGradientPanel*>("AboutPanel");
            if (p) panel = p->rect();
            if (auto* l = about.findChild<QLabel*>("lKestrix")) link = l->geometry();
            if (auto* b = about.findChild<QPushButton*>("btnOK")) ok = b->geometry();
            about.accept();
        });
        about.ShowAbout();
        ASSERT_NE(p, nullptr);
        const QString text = texts.text(txt::splash::AboutText);
        ASSERT_FALSE(text.isEmpty());
        const QFontMetrics fm(p->font());
        // This precondition guarantees the description really needs wrapping; otherwise the checks
        // below would prove nothing.
        ASSERT_GT(fm.horizontalAdvance(text), panel.width()) << "one line would not hold it";
        EXPECT_TRUE(p->WordWrap()) << "a description wider than the panel is wrapped, not cut off";
        // The text is wrapped inside the panel less 4 pixels on each side, then its height must
        // fit between the link's bottom and the OK button's top.
        const QRect wrapped = fm.boundingRect(panel.adjusted(4, 0, -4, 0), Qt::AlignCenter | Qt::TextWordWrap, text);
        EXPECT_LE(wrapped.width(), panel.width());
        EXPECT_LE(wrapped.height(), ok.top() - link.bottom()) << "the wrapped lines fit between the link and OK";
    }
}
