// The password-list history for tests: records each load and save and reports the load
// as the test says.
#pragma once

#include <string>
#include <vector>

#include "app/password_list_history.h"

namespace sablewarden::testing {

class FakePasswordListHistory final : public app::PasswordListHistory {
public:
    // When set, "load PasswordList.lst" and "save PasswordList.lst" go here, in order with
    // the test's other events.
    std::vector<std::string>* events = nullptr;
    app::ListLoad loadResult = app::ListLoad::Loaded;
    int loads = 0;
    int saves = 0;

    app::ListLoad load() override {
        ++loads;
        if (events) events->push_back("load PasswordList.lst");
        return loadResult;
    }
    void save() override {
        ++saves;
        if (events) events->push_back("save PasswordList.lst");
    }
};

}  // namespace sablewarden::testing
