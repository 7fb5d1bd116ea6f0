// The main window as the tests hold it: the program's services made from the test's
// context by the program's own composition root (with the test's fakes in `given` in place
// of the services they stand for), and the window over them. The window goes first, then
// the services, as at the program's end.
#pragma once

#include "services.h"
#include "ui/app_context.h"
#include "ui/main_form.h"

namespace testprog {

class TestWindow {
public:
    explicit TestWindow(sablewarden::ui::AppContext& ctx, sablewarden::app::Services given = {})
        : services_(ctx, given), form_(ctx, services_.services()) {}

    sablewarden::ui::TMainForm& form() { return form_; }
    sablewarden::app::Services& services() { return services_.services(); }

private:
    sablewarden::ProgramServices services_;
    sablewarden::ui::TMainForm form_;
};

}  // namespace testprog
