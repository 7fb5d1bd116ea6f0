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

class ShellOpener;

// The real viewer: the help file opened as a file: address with the topic as its fragment,
// through the shell opener (the user's browser).
class ShellHelpViewer final : public HelpViewer {
public:
    explicit ShellHelpViewer(ShellOpener& opener) : opener_(opener) {}
    bool showHelp(const std::filesystem::path& file, const std::string& topic = {}) override;
    void closeAll() override {}

private:
    ShellOpener& opener_;
};

// The address a help topic is opened at: "file:///path/Sablewarden.html#topic", with the
// path's reserved characters percent-encoded.
std::string helpAddress(const std::filesystem::path& file, const std::string& topic);

}  // namespace platform
