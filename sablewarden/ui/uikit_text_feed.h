// The shared windows of uikit (the message box, the hint windows) take their texts
// through uikit's text source; this feeds it from the program's text service for as long
// as the feed lives, and puts back what was there before when it goes.
#pragma once

#include <memory>

namespace uikit {
class TextSource;
}

namespace sablewarden::app {
class TextService;
}

namespace sablewarden::ui {

class UikitTextFeed {
public:
    explicit UikitTextFeed(const app::TextService& texts);
    ~UikitTextFeed();
    UikitTextFeed(const UikitTextFeed&) = delete;
    UikitTextFeed& operator=(const UikitTextFeed&) = delete;

private:
    std::shared_ptr<const uikit::TextSource> previous_;
};

}  // namespace sablewarden::ui
