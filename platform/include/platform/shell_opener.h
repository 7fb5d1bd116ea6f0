// Opening a folder, a file or a web address with the user's default program. Only
// "file:", "http:" and "https:" addresses are opened; anything else is refused, so text
// that came from outside can never start a program through a URL handler.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace platform {

// Whether an address is one the opener accepts (scheme file, http or https, compared
// without case; http(s) needs a host).
bool isOpenableUrl(const std::string& url);

class ShellOpener {
public:
    // What became of an address once that is known: shown is false when no program took
    // it. Called once, on the thread that asked, at once or later (the desktop's opener may
    // take its time to find no program; a program it runs in the foreground may keep it
    // until that program ends).
    using Outcome = std::function<void(bool shown)>;

    virtual ~ShellOpener() = default;
    // False when the address is refused or nothing could be started to open it; outcome is
    // then not called.
    virtual bool openUrl(const std::string& url, Outcome outcome = {}) = 0;
    // A local file or folder (made absolute, opened as a file: address).
    virtual bool openPath(const std::filesystem::path& path, Outcome outcome = {}) = 0;
};

// The real opener: the desktop's opener ("xdg-open") where there is one, which ends with
// an error when no program takes the address; else QDesktopServices (in
// warden_platform_qt).
class QtShellOpener final : public ShellOpener {
public:
    bool openUrl(const std::string& url, Outcome outcome = {}) override;
    bool openPath(const std::filesystem::path& path, Outcome outcome = {}) override;
};

}  // namespace platform
