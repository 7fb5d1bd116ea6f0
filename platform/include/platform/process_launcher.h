// Starting other programs. Always an executable path and an argument list: no shell, no
// word splitting, no expansion of what the arguments contain.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct ProcessRequest {
    std::filesystem::path program;         // absolute path of the executable
    std::vector<std::string> arguments;    // passed as they are, one argv entry each
    std::filesystem::path workingFolder;   // empty: the caller's
};

struct ProcessResult {
    bool started = false;
    bool timedOut = false;                 // killed after the timeout
    int exitCode = -1;                     // valid when started and not timed out
    std::string output;                    // standard output
    std::string errors;                    // standard error
};

class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;
    // Starts the program and does not wait; returns its process id, or nullopt when it
    // could not be started (missing, not executable).
    virtual std::optional<long long> startDetached(const ProcessRequest& request) = 0;
    // Runs the program to its end (or the timeout) and collects its output.
    virtual ProcessResult run(const ProcessRequest& request, std::chrono::milliseconds timeout) = 0;
};

// The absolute path of a program found in $PATH, empty when there is none.
std::filesystem::path findExecutable(const std::string& name);

// The real launcher (QProcess; in warden_platform_qt).
class QtProcessLauncher final : public ProcessLauncher {
public:
    std::optional<long long> startDetached(const ProcessRequest& request) override;
    ProcessResult run(const ProcessRequest& request, std::chrono::milliseconds timeout) override;
};

}  // namespace platform
