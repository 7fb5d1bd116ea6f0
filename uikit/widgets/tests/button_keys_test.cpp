// Return and Enter on a focused button of a window, in a dialog and in a plain window.
#include <gtest/gtest.h>

#include <QDialog>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <memory>
#include <vector>

#include "dialog_keys.h"
#include "uikit/button_keys.h"

namespace {

// A window with a text field, a default push button, another push button and a tool
// button, each press of a button recorded.
struct Window {
    std::unique_ptr<QWidget> window;
    QLineEdit* field;
    QPushButton* ok;
    QPushButton* cancel;
    QToolButton* tool;
    std::vector<QAbstractButton*> pressed;

    explicit Window(bool dialog) {
        window = dialog ? std::make_unique<QDialog>() : std::make_unique<QWidget>();
        auto* row = new QHBoxLayout(window.get());
        row->addWidget(field = new QLineEdit(window.get()));
        row->addWidget(tool = new QToolButton(window.get()));
        row->addWidget(ok = new QPushButton(QStringLiteral("OK"), window.get()));
        row->addWidget(cancel = new QPushButton(QStringLiteral("Cancel"), window.get()));
        tool->setText(QStringLiteral("..."));
        ok->setDefault(true);
        for (QAbstractButton* b : {static_cast<QAbstractButton*>(tool), static_cast<QAbstractButton*>(ok),
                                   static_cast<QAbstractButton*>(cancel)})
            QObject::connect(b, &QAbstractButton::clicked, b, [this, b] { pressed.push_back(b); });
        uikit::PressFocusedButtonOnReturn(window.get());
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
};

}  // namespace

TEST(ButtonKeys, ReturnAndEnterPressTheFocusedButton) {
    for (bool dialog : {true, false}) {
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            SCOPED_TRACE(testing::Message() << (dialog ? "dialog " : "window ") << QKeySequence(key).toString().toStdString());
            Window w(dialog);
            for (QAbstractButton* b : {static_cast<QAbstractButton*>(w.tool), static_cast<QAbstractButton*>(w.cancel),
                                       static_cast<QAbstractButton*>(w.ok)}) {
                SCOPED_TRACE(b->text().toStdString());
                w.pressed.clear();
                b->setFocus(Qt::TabFocusReason);
                ASSERT_TRUE(b->hasFocus());
                testing_support::typeKeys(*w.window, {key});
                EXPECT_EQ(w.pressed, std::vector<QAbstractButton*>{b});
            }
            w.pressed.clear();
            w.field->setFocus(Qt::TabFocusReason);
            testing_support::typeKeys(*w.window, {key});
            // in a dialog Return in a text field presses the default button, elsewhere nothing
            EXPECT_EQ(w.pressed, dialog ? std::vector<QAbstractButton*>{w.ok} : std::vector<QAbstractButton*>{});
        }
    }
}
