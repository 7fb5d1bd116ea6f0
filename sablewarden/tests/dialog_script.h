// Answers the real windows of a command as a user does. Every window that comes up modally
// (the program's dialogs, the message box, the hint windows, the file chooser) is handed to
// the next step of the script, which types into the window's own fields and presses its
// own buttons. A window the script does not expect fails the test and is closed as with
// its close box; the texts of the message boxes are kept for the test to check. A modal
// window that never reaches the script (a question of Qt's own, say) would wait for ever:
// a watchdog fails the test and closes it, at once for a Qt message box the script does
// not expect (the disk library's error box is one), otherwise once it has stood
// unanswered for two minutes.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "event_wait.h"
#include "uikit/dialog_test_hook.h"
#include "uikit/message_dialog.h"

namespace sablewarden::testing {

class DialogScript {
public:
    using Step = std::function<void(QDialog&)>;

    DialogScript()
        : handler_([this](QDialog& d) { next(d); }) {
        watchdog_.setInterval(kWatchInterval);
        QObject::connect(&watchdog_, &QTimer::timeout, [this] { watch(); });
        watchdog_.start();
    }
    ~DialogScript() {
        for (const auto& s : steps_) ADD_FAILURE() << "the window " << s.window << " never came";
    }
    DialogScript(const DialogScript&) = delete;
    DialogScript& operator=(const DialogScript&) = delete;

    // The next window must have this object name (or, for the message box and the file
    // chooser, be one: "message", "file"); step answers it.
    DialogScript& then(std::string window, Step step) {
        steps_.push_back({std::move(window), std::move(step)});
        return *this;
    }
    // A message box answered with a button; its text is kept in messages.
    DialogScript& message(uikit::TMessageButton button) { return message(button, {}); }
    // The same, with meanwhile run while the box is shown (what happens before the answer).
    DialogScript& message(uikit::TMessageButton button, std::function<void()> meanwhile) {
        return then("message", [button, meanwhile](QDialog& d) {
            if (meanwhile) meanwhile();
            auto& box = static_cast<uikit::TAMessageDialog&>(d);
            QPushButton* b = box.button(button);
            ASSERT_NE(b, nullptr) << "the message box has no such button: " << box.text().toStdString();
            QTest::mouseClick(b, Qt::LeftButton);
        });
    }
    // The password window, with the password typed into its entry and OK pressed.
    DialogScript& password(const QString& typed) {
        return then("PasswordDlg", [typed](QDialog& d) {
            type(d, "ePassword", typed);
            press(d, "btnOK");
        });
    }
    // The window that asks for a new password twice (a file run's encryption password),
    // with it typed into both entries and OK pressed.
    DialogScript& newPassword(const QString& typed) {
        return then("ChangePasswordDlg", [typed](QDialog& d) {
            type(d, "eNewPassword", typed);
            type(d, "eNewPasswordConfirm", typed);
            press(d, "btnOK");
        });
    }
    // The file chooser, with a path put into its own name field and its accept button
    // pressed.
    DialogScript& file(const QString& typedName) { return file(typedName, {}); }
    // The same, the chooser first looked at or set as a user does before typing (look gets
    // the chooser: the filter it offers, a filter picked).
    DialogScript& file(const QString& typedName, std::function<void(QFileDialog&)> look) {
        return then("file", [typedName, look](QDialog& d) {
            if (look) look(static_cast<QFileDialog&>(d));
            auto* name = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            // clicked into first, as a user does: only then does the chooser give up a file
            // it had selected for the typed name
            d.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&d, 20000));
            // the widgets' side follows the window system's a little later: a window that
            // hid just before (a password window the program keeps) may still hold the focus
            ASSERT_TRUE(testing_support::waitUntil([&d] { return QApplication::activeWindow() == &d; }, 20000));
            name->setFocus(Qt::MouseFocusReason);
            ASSERT_TRUE(name->hasFocus());
            // pasted whole: typed key by key, Qt's chooser selects each folder on the way
            name->setText(typedName);
            auto* box = d.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
            ASSERT_NE(box, nullptr);
            QPushButton* accept = nullptr;
            for (QAbstractButton* b : box->buttons())
                if (box->buttonRole(b) == QDialogButtonBox::AcceptRole) accept = qobject_cast<QPushButton*>(b);
            ASSERT_NE(accept, nullptr);
            ASSERT_TRUE(accept->isEnabled()) << "the file chooser refuses " << typedName.toStdString();
            QTest::mouseClick(accept, Qt::LeftButton);
            EXPECT_FALSE(d.isVisible()) << "the file chooser did not take " << typedName.toStdString();
        });
    }

    // The disk library's own error box (a plain Qt message box), closed with its OK; its
    // text is kept in messages.
    DialogScript& libraryError(std::function<void()> meanwhile = {}) {
        return then("library error", [meanwhile](QDialog& d) {
            if (meanwhile) meanwhile();
            QAbstractButton* ok = static_cast<QMessageBox&>(d).button(QMessageBox::Ok);
            ASSERT_NE(ok, nullptr) << "the library's error box has no OK";
            QTest::mouseClick(ok, Qt::LeftButton);
        });
    }

    bool done() const { return steps_.empty(); }
    std::vector<QString> messages;  // the message boxes' texts, in order

    // Typing into a window's field as a user does: emptied first, then key by key (letters
    // beyond ASCII as the key events of a keyboard that has them).
    static void type(QWidget& window, const char* field, const QString& text) {
        auto* e = window.findChild<QLineEdit*>(QString::fromLatin1(field));
        ASSERT_NE(e, nullptr) << field;
        ASSERT_TRUE(e->isEnabled()) << field;
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Delete);
        for (const QChar c : text) {
            if (c.unicode() < 0x80)
                QTest::keyClick(e, char(c.unicode()));
            else
                QTest::sendKeyEvent(QTest::Click, e, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
    static void press(QWidget& window, const char* button) {
        auto* b = window.findChild<QPushButton*>(QString::fromLatin1(button));
        ASSERT_NE(b, nullptr) << button;
        ASSERT_TRUE(b->isEnabled()) << button << " is disabled";
        QTest::mouseClick(b, Qt::LeftButton);
    }

private:
    struct Entry {
        std::string window;
        Step step;
    };
    static std::string kindOf(QDialog& d) {
        if (qobject_cast<uikit::TAMessageDialog*>(&d)) return "message";
        if (qobject_cast<QFileDialog*>(&d)) return "file";
        return d.objectName().toStdString();
    }
    void next(QDialog& d) {
        const std::string kind = kindOf(d);
        if (auto* box = qobject_cast<uikit::TAMessageDialog*>(&d)) messages.push_back(box->text());
        if (steps_.empty() || steps_.front().window != kind) {
            ADD_FAILURE() << "unexpected window " << kind
                          << (steps_.empty() ? std::string() : " (expected " + steps_.front().window + ")")
                          << (messages.empty() || kind != "message" ? std::string() : ": " + messages.back().toStdString());
            return;  // closed as with its close box
        }
        Step step = std::move(steps_.front().step);
        steps_.pop_front();
        step(d);
    }

    // Runs in every event loop, the modal windows' own included.
    void watch() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != watched_) {
            watched_ = modal;
            unansweredTicks_ = 0;
        }
        if (!modal) return;
        if (auto* qtBox = qobject_cast<QMessageBox*>(modal)) {
            messages.push_back(qtBox->text());
            if (!steps_.empty() && steps_.front().window == "library error") {
                Step step = std::move(steps_.front().step);
                steps_.pop_front();
                step(*qtBox);
                if (!qtBox->isVisible()) return;
            } else {
                ADD_FAILURE() << "a question the script never sees: " << qtBox->text().toStdString();
            }
        } else if (++unansweredTicks_ * kWatchInterval < kUnansweredLimitMs) {
            return;
        } else {
            ADD_FAILURE() << "the window " << modal->objectName().toStdString() << " stood unanswered";
        }
        if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
        else modal->close();
    }

    static constexpr int kWatchInterval = 250;
    static constexpr int kUnansweredLimitMs = 120000;
    std::deque<Entry> steps_;
    uikit::ScopedDialogHandler handler_;
    QTimer watchdog_;
    QPointer<QWidget> watched_;
    int unansweredTicks_ = 0;
};

}  // namespace sablewarden::testing
