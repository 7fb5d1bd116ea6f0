#include "uikit/dialog_test_hook.h"

#include <QDialog>
#include <QPointer>

namespace uikit {

DialogTestHook::Handler& DialogTestHook::handler() {
    static Handler h;
    return h;
}

DialogTestHook::Handler DialogTestHook::setHandler(Handler h) {
    Handler previous = std::move(handler());
    handler() = std::move(h);
    return previous;
}
void DialogTestHook::clear() { handler() = nullptr; }
bool DialogTestHook::active() { return static_cast<bool>(handler()); }

void DialogTestHook::runFor(QDialog& dialog) {
    QPointer<QDialog> guard(&dialog);
    if (Handler h = handler()) h(dialog);
    // A window the handler left open is closed as with its close box.
    if (guard && guard->isVisible()) guard->reject();
}

}  // namespace uikit
