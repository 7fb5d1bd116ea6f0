// Test build of Flingseal's entry point: the same program, with its password prompt and
// message box answered from the environment. It is built only with the tests and lies in
// the test folder, never beside the deliverables.
//
//   FLINGSEAL_TEST_PASSWORD         the text typed into the password prompt (then OK)
//   FLINGSEAL_TEST_PASSWORD_CANCEL  when set, the password prompt is cancelled
//   FLINGSEAL_TEST_MESSAGE_ANSWER   "yes" or "no" (default) for every message box that
//                                   asks; a box without that button is closed with its
//                                   default button
//   FLINGSEAL_TEST_MESSAGE_KEYS     instead, keys typed into every message box that asks,
//                                   each to the widget that has the focus, as a user types
//                                   them: names separated by blanks (Tab, Backtab, Return,
//                                   Enter, Space)
//   FLINGSEAL_TEST_RECORD           file that gets one line per window shown:
//                                   "password" or "message<TAB>" + its text (\r \n escaped)
//   FLINGSEAL_TEST_CLOSE_WHILE_RUNNING  when set, the window is closed (as with its close
//                                   box) as soon as its bar moves; the message box that
//                                   then asks is left open until it goes by itself
//                                   (recorded "question gone") or the window is gone, and
//                                   only then answered (recorded "question answered");
//                                   with FLINGSEAL_TEST_MESSAGE_KEYS it is answered at once
//                                   by those keys
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "crypt_dlg.h"
#include "dialog_keys.h"
#include "password_dlg.h"
#include "uikit/dialog_test_hook.h"
#include "uikit/message_dialog.h"

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

void record(const std::string& line) {
    const std::string file = env("FLINGSEAL_TEST_RECORD");
    if (file.empty()) return;
    std::ofstream(file, std::ios::app) << line << "\n";
}

std::string escaped(const QString& text) {
    std::string out;
    for (char c : text.toStdString()) {
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

QWidget* mainWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("CryptDlg")) return w;
    return nullptr;
}

// Types the keys of FLINGSEAL_TEST_MESSAGE_KEYS into window; false when there are none.
bool typeMessageKeys(QWidget& window) {
    std::istringstream names(env("FLINGSEAL_TEST_MESSAGE_KEYS"));
    bool typed = false;
    for (std::string name; names >> name;) {
        static const std::pair<const char*, Qt::Key> keys[] = {{"Tab", Qt::Key_Tab},
                                                               {"Backtab", Qt::Key_Backtab},
                                                               {"Return", Qt::Key_Return},
                                                               {"Enter", Qt::Key_Enter},
                                                               {"Space", Qt::Key_Space}};
        bool known = false;
        for (const auto& [n, key] : keys) {
            if (name != n) continue;
            testing_support::typeKeys(window, {key});
            known = true;
        }
        if (!known) record("unknown key " + name);
        typed = true;
    }
    return typed;
}

bool closeRequested = false;
bool questionSeen = false;

// Closes the window once its bar has moved, while the run is under way.
void closeWhileRunning() {
    if (env("FLINGSEAL_TEST_CLOSE_WHILE_RUNNING").empty()) return;
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, [poll] {
        QWidget* w = mainWindow();
        auto* bar = w ? w->findChild<QProgressBar*>(QStringLiteral("ProgressBar")) : nullptr;
        if (!bar || !w->isVisible() || bar->value() <= 0) return;
        poll->stop();
        closeRequested = true;
        w->close();
    });
    poll->start(5);
}
Q_COREAPP_STARTUP_FUNCTION(closeWhileRunning)

// The question that the close brought: left open while the run goes on to its end.
void leaveQuestionOpen(QDialog& box) {
    QPointer<QDialog> guard(&box);
    QElapsedTimer waited;
    waited.start();
    auto open = [&] {
        QWidget* w = mainWindow();
        return guard && guard->isVisible() && w && w->isVisible();
    };
    while (open() && waited.elapsed() < 120000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (!guard || !guard->isVisible()) {
        record("question gone");
        return;
    }
    record("question answered");
    auto* question = static_cast<uikit::TAMessageDialog*>(guard.data());
    question->button(env("FLINGSEAL_TEST_MESSAGE_ANSWER") == "yes" ? uikit::btYes : uikit::btNo)->click();
}

}  // namespace

int main(int argc, char** argv) {
    uikit::DialogTestHook::setHandler([](QDialog& dialog) {
        if (auto* prompt = qobject_cast<flingseal::TPasswordDlg*>(&dialog)) {
            record("password");
            if (!env("FLINGSEAL_TEST_PASSWORD_CANCEL").empty()) {
                prompt->findChild<QPushButton*>(QStringLiteral("btnCancel"))->click();
                return;
            }
            prompt->findChild<QLineEdit*>(QStringLiteral("ePassword"))
                ->setText(QString::fromStdString(env("FLINGSEAL_TEST_PASSWORD")));
            prompt->findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
        } else if (auto* box = qobject_cast<uikit::TAMessageDialog*>(&dialog)) {
            record("message\t" + escaped(box->text()));
            const bool byKeys = !env("FLINGSEAL_TEST_MESSAGE_KEYS").empty();
            if (closeRequested && !questionSeen) {
                questionSeen = true;
                if (!byKeys) {
                    leaveQuestionOpen(*box);
                    return;
                }
            }
            if (byKeys) {
                typeMessageKeys(*box);
                return;
            }
            const bool yes = env("FLINGSEAL_TEST_MESSAGE_ANSWER") == "yes";
            QPushButton* b = box->button(yes ? uikit::btYes : uikit::btNo);
            if (!b || !box->visibleButtons().contains(b)) b = box->defaultButton();
            if (b) b->click();
        } else {
            record("unexpected window " + dialog.objectName().toStdString());
        }
    });
    return flingseal::FlingsealMain(argc, argv);
}
