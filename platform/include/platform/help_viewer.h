// Showing the HTML help: a help file per language in the program folder, opened at its
// start or at a topic anchor ("file.html#topic").
#pragma once

#include <filesystem>
#include <string>

#include "platform/shell_opener.h"

namespace platform {

class HelpViewer {
public:
    virtual ~HelpViewer() = default;
    // Opens the help file at the topic (empty: the start). False when the file is missing
    // or nothing could be started to show it; otherwise outcome says, once it is known,
    // whether a program showed it (ShellOpener::Outcome).
    virtual bool showHelp(const std::filesystem::path& file, const std::string& topic = {},
                          ShellOpener::Outcome outcome = {}) = 0;
    // Closes what this viewer opened itself (an outside browser stays).
    virtual void closeAll() = 0;
};

// The real viewer: the help file opened as a file: address with the topic as its fragment,
// through the shell opener (the user's browser).
class ShellHelpViewer final : public HelpViewer {
public:
    explicit ShellHelpViewer(ShellOpener& opener) : opener_(opener) {}
    bool showHelp(const std::filesystem::path& file, const std::string& topic = {},
                  ShellOpener::Outcome outcome = {}) override;
    void closeAll() override {}

private:
    ShellOpener& opener_;
};

// The address a help topic is opened at: "file:///path/Sablewarden.html#topic", with the
// path's reserved characters percent-encoded.
std::string helpAddress(const std::filesystem::path& file, const std::string& topic);

}  // namespace platform
