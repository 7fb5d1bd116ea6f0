#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "app/text_service.h"
#include "common/helpers.h"
#include "program_folder.h"
#include "rsrc/resource.h"
#include "ui/dialog_parts.h"
#include "ui/ui_helpers.h"
#include "uikit/dialog_test_hook.h"
#include "uikit/message_dialog.h"
#include "ui/uikit_text_feed.h"
#include "ui/qt_text_feed.h"

using namespace sablewarden;
using namespace sablewarden::ui;

namespace {

class UiHelpersTest : public ::testing::Test {
protected:
    void SetUp() override {
        testprog::copyBuilt(dir, {"Lang_EN.rsrc"});
        texts.setLanguage(QString::fromStdString((dir / "Lang_EN.rsrc").string()), 1033);
    }
    // The text of id straight from the language file.
    QString fileText(uint32_t id) {
        rsrc::TResource res;
        res.Open(dir / "Lang_EN.rsrc");
        const std::string s = res.GetString(id, 1033);
        res.Close();
        return QString::fromStdString(s);
    }
    // Runs f and returns the texts of the boxes it showed (each answered with OK).
    template <class F>
    QStringList boxesOf(F f) {
        QStringList shown;
        uikit::ScopedDialogHandler hook([&](QDialog& d) {
            auto* box = qobject_cast<uikit::TAMessageDialog*>(&d);
            ASSERT_NE(box, nullptr);
            shown << box->text();
            EXPECT_EQ(box->visibleButtons().size(), 1);
            QTest::mouseClick(box->button(uikit::btOK), Qt::LeftButton);
        });
        f();
        return shown;
    }
    testing_support::TempDir dir;
    app::TextService texts;
    ui::UikitTextFeed feed{texts};
};

TEST_F(UiHelpersTest, QualityHintAndConfirmWarningTexts) {
    const QString fmt = fileText(158);
    auto expect = [&](const QString& part) { return QString(fmt).replace(QStringLiteral("%s"), part); };
    EXPECT_EQ(boxesOf([&] { ShowQualityHint(texts, common::kQualityRed); }), QStringList{expect(fileText(159))});
    EXPECT_EQ(boxesOf([&] { ShowQualityHint(texts, common::kQualityGreen); }), QStringList{expect(fileText(160))});
    EXPECT_EQ(boxesOf([&] { ShowQualityHint(texts, common::kQualityYellow); }), QStringList{expect(QString())});
    EXPECT_EQ(boxesOf([&] { ShowConfirmWarning(texts, 5); }), QStringList{fileText(162)});
    EXPECT_EQ(boxesOf([&] { ShowConfirmWarning(texts, 0); }), QStringList{fileText(161)});
}

}  // namespace

// Qt's own texts (a text field's pop-up menu) follow the program's language, back and forth,
// and no longer once the feed is gone.
TEST(QtTextFeedTest, QtsOwnTextsFollowTheLanguageInUse) {
    app::TextService texts;
    const auto copy = [] { return QCoreApplication::translate("QLineEdit", "&Copy"); };
    texts.setTexts([](int) { return QString(); }, 1033);
    {
        ui::QtTextFeed feed(texts);
        EXPECT_FALSE(feed.installed());
        EXPECT_EQ(copy(), QStringLiteral("&Copy"));
        texts.setTexts([](int) { return QString(); }, 1031);
        ASSERT_TRUE(feed.installed()) << "Qt's German translation is missing (package qt6-translations-l10n)";
        EXPECT_EQ(copy(), QStringLiteral("&Kopieren"));
        texts.setTexts([](int) { return QString(); }, 1033);
        EXPECT_EQ(copy(), QStringLiteral("&Copy"));
        texts.setTexts([](int) { return QString(); }, 1031);
    }
    EXPECT_EQ(copy(), QStringLiteral("&Copy"));
}

// A window placed on a screen lies whole within it: a window taller or wider than the
// screen (a tall dialog at 200 % on a small screen) is made smaller and starts at the
// screen's edge; one that crosses an edge is moved in; one that fits stays where it is.
TEST(FitOnScreen, TheWholeWindowLiesOnTheScreen) {
    const QRect screen(0, 0, 800, 500);
    const struct {
        QRect frame, expected;
    } cases[] = {
        {{100, 50, 400, 300}, {100, 50, 400, 300}},   // fits: stays
        {{200, -120, 420, 740}, {200, 0, 420, 500}},  // taller than the screen, centred over it
        {{600, 300, 400, 300}, {400, 200, 400, 300}}, // crosses the right and bottom edges
        {{-50, -20, 300, 200}, {0, 0, 300, 200}},     // crosses the left and top edges
        {{-100, 10, 1000, 200}, {0, 10, 800, 200}},   // wider than the screen
    };
    for (const auto& c : cases) {
        const QRect r = fitOnScreen(c.frame, screen);
        EXPECT_EQ(r, c.expected) << c.frame.x() << "," << c.frame.y() << " " << c.frame.width() << "x" << c.frame.height();
        EXPECT_TRUE(screen.contains(r));
    }
    // a screen that does not start at 0,0 (the second of two)
    const QRect second(1600, 100, 800, 500);
    EXPECT_EQ(fitOnScreen(QRect(1500, 0, 420, 740), second), QRect(1600, 100, 420, 500));
}
