// The settings service for tests: records each load of the settings and each access
// question, and answers them as the test says.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "app/settings_service.h"

namespace sablewarden::testing {

class FakeSettingsService final : public app::SettingsService {
public:
    // When set, "load settings" goes here, in order with the test's other events.
    std::vector<std::string>* events = nullptr;
    int loads = 0;
    bool loadResult = true;  // false: a settings file could not be used

    // Each access question's mode, in order (true: at a show of the window).
    std::vector<bool> accessAsks;
    // The next answers, taken first; then `grant`. Without `grant` a question that finds
    // no answer fails the test (and is refused).
    std::deque<bool> accessAnswers;
    std::optional<bool> grant = true;

    bool load() override {
        ++loads;
        if (events) events->push_back("load settings");
        return loadResult;
    }

    bool AskAccessPassword(bool atShow) override {
        accessAsks.push_back(atShow);
        if (!accessAnswers.empty()) {
            const bool answer = accessAnswers.front();
            accessAnswers.pop_front();
            return answer;
        }
        if (!grant) {
            ADD_FAILURE() << "unexpected access password";
            return false;
        }
        return *grant;
    }

    // How many access questions came with this mode.
    long accessAsked(bool atShow) const { return std::count(accessAsks.begin(), accessAsks.end(), atShow); }
};

}  // namespace sablewarden::testing
