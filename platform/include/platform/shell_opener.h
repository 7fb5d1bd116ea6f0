// Opening a folder, a file or a web address with the user's default program. Only
// "file:", "http:" and "https:" addresses are opened; anything else is refused, so text
// that came from outside can never start a program through a URL handler.
#pragma once

#include <filesystem>
#include <string>

namespace platform {

// Whether an address is one the opener accepts (scheme file, http or https, compared
// without case; http(s) needs a host).
bool isOpenableUrl(const std::string& url);

class ShellOpener {
public:
    virtual ~ShellOpener() = default;
    // False when the address is refused or no program took it.
    virtual bool openUrl(const std::string& url) = 0;
    // A local file or folder (made absolute, opened as a file: address).
    virtual bool openPath(const std::filesystem::path& path) = 0;
};

// The real opener: QDesktopServices (in warden_platform_qt).
class QtShellOpener final : public ShellOpener {
public:
    bool openUrl(const std::string& url) override;
    // On Linux false also when the desktop's opener reports within kOpenerWaitMs that no
    // program took the path.
    bool openPath(const std::filesystem::path& path) override;
    static constexpr int kOpenerWaitMs = 1500;
};

}  // namespace platform
