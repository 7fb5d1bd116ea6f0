// Test build of Flingseal's entry point: the same program, with its password prompt and
// message box answered from the environment. It is built only with the tests and lies in
// the test folder, never beside the deliverables.
//
//   FLINGSEAL_TEST_PASSWORD         the text typed into the password prompt (then OK)
//   FLINGSEAL_TEST_PASSWORD_CANCEL  when set, the password prompt is cancelled
//   FLINGSEAL_TEST_MESSAGE_ANSWER   "yes" or "no" (default) for every message box that
//                                   asks; a box without that button is closed with its
//                                   default button
//   FLINGSEAL_TEST_RECORD           file that gets one line per window shown:
//                                   "password" or "message<TAB>" + its text (\r \n escaped)
#include <QLineEdit>
#include <QPushButton>
#include <cstdlib>
#include <fstream>

#include "crypt_dlg.h"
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
