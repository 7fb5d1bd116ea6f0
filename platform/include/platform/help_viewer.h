// Showing the HTML help: a help file per language in the program folder, opened at its
// start or at a topic anchor ("file.html#topic").
#pragma once

#include <filesystem>
#include <string>

namespace platform {

class HelpViewer {
public:
    virtual ~HelpViewer() = default;
    // Opens the help file at the topic (empty: the start). False when the file is missing
    // or nothing could show it.
    virtual bool showHelp(const std::filesystem::path& file, const std::string& topic = {}) = 0;
    // Closes what this viewer opened itself (an outside browser stays).
    virtual void closeAll() = 0;
};

}  // namespace platform
