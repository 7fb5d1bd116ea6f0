#pragma once
// Lets a test answer the message box and the hint windows without a person.
//
// While a handler is installed, every message box and hint window calls it once the window
// is shown and laid out (from inside its modal loop). The handler inspects the window and
// answers it, e.g. by clicking a button with QTest. A window the handler leaves open is
// closed as with its close box.

#include <functional>

class QDialog;

namespace uikit {

class DialogTestHook {
public:
    using Handler = std::function<void(QDialog&)>;
    // Installs `handler` and returns the one it replaces.
    static Handler setHandler(Handler handler);
    static void clear();
    static bool active();
    // Called by the windows themselves; not for other code.
    static void runFor(QDialog& dialog);

private:
    static Handler& handler();
};

// Installs a handler for the lifetime of the object; the previous one comes back afterwards.
class ScopedDialogHandler {
public:
    explicit ScopedDialogHandler(DialogTestHook::Handler handler)
        : previous_(DialogTestHook::setHandler(std::move(handler))) {}
    ~ScopedDialogHandler() { DialogTestHook::setHandler(std::move(previous_)); }
    ScopedDialogHandler(const ScopedDialogHandler&) = delete;
    ScopedDialogHandler& operator=(const ScopedDialogHandler&) = delete;

private:
    DialogTestHook::Handler previous_;
};

}  // namespace uikit
