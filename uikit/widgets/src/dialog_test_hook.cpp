#include "uikit/dialog_test_hook.h"

#include <QDialog>
#include <QPointer>

namespace uikit {

DialogTestHook::Handler& DialogTestHook::handler() {
    static Handler h;
    return h;
}

void DialogTestHook::setHandler(Handler h) { handler() = std::move(h); }
void DialogTestHook::clear() { handler() = nullptr; }
bool DialogTestHook::active() { return static_cast<bool>(handler()); }

void DialogTestHook::runFor(QDialog& dialog) {
    QPointer<QDialog> guard(&dialog);
    if (Handler h = handler()) h(dialog);
    // A window the handler left open is closed as with its close box.
    if (guard && guard->isVisible()) guard->reject();
}

}  // namespace uikit
