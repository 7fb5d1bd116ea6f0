#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "common/helpers.h"
#include "program.h"
#include "program_folder.h"
#include "rsrc/resource.h"
#include "ui_helpers.h"
#include "uikit/dialog_test_hook.h"
#include "uikit/message_dialog.h"

using namespace sablewarden;

namespace {

class UiHelpersTest : public ::testing::Test {
protected:
    void SetUp() override {
        testprog::copyBuilt(dir, {"Lang_EN.rsrc"});
        UseLanguage(QString::fromStdString((dir / "Lang_EN.rsrc").string()), 1033);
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
        QStringList texts;
        uikit::ScopedDialogHandler hook([&](QDialog& d) {
            auto* box = qobject_cast<uikit::TAMessageDialog*>(&d);
            ASSERT_NE(box, nullptr);
            texts << box->text();
            EXPECT_EQ(box->visibleButtons().size(), 1);
            QTest::mouseClick(box->button(uikit::btOK), Qt::LeftButton);
        });
        f();
        return texts;
    }
    testing_support::TempDir dir;
};

TEST_F(UiHelpersTest, LangStringOnlyForTheUiTable) {
    EXPECT_EQ(LangString(223), fileText(223));
    EXPECT_FALSE(LangString(223).isEmpty());
    EXPECT_TRUE(LangString(126).isEmpty());
    EXPECT_TRUE(LangString(500).isEmpty());  // exists in the file, but not a UI table id
    EXPECT_FALSE(fileText(500).isEmpty());
}

TEST_F(UiHelpersTest, QualityHintAndConfirmWarningTexts) {
    const QString fmt = fileText(158);
    auto expect = [&](const QString& part) { return QString(fmt).replace(QStringLiteral("%s"), part); };
    EXPECT_EQ(boxesOf([] { ShowQualityHint(common::kQualityRed); }), QStringList{expect(fileText(159))});
    EXPECT_EQ(boxesOf([] { ShowQualityHint(common::kQualityGreen); }), QStringList{expect(fileText(160))});
    EXPECT_EQ(boxesOf([] { ShowQualityHint(common::kQualityYellow); }), QStringList{expect(QString())});
    EXPECT_EQ(boxesOf([] { ShowConfirmWarning(5); }), QStringList{fileText(162)});
    EXPECT_EQ(boxesOf([] { ShowConfirmWarning(0); }), QStringList{fileText(161)});
}

}  // namespace
