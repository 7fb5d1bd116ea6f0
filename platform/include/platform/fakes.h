// Test doubles of the platform services: they record what was asked and answer from what
// the test set up. (The registry's double is MemoryRegistryStore in registry_store.h.)
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/file_types.h"
#include "platform/help_viewer.h"
#include "platform/process_launcher.h"
#include "platform/shell_opener.h"

namespace platform {

class RecordingProcessLauncher final : public ProcessLauncher {
public:
    std::vector<ProcessRequest> started;  // startDetached and run, in order
    std::deque<ProcessResult> results;    // answers of run(); empty: exit code 0
    bool startSucceeds = true;

    std::optional<long long> startDetached(const ProcessRequest& request) override {
        started.push_back(request);
        if (!startSucceeds) return std::nullopt;
        return 4242;
    }
    ProcessResult run(const ProcessRequest& request, std::chrono::milliseconds) override {
        started.push_back(request);
        if (results.empty()) return ProcessResult{true, false, 0, {}, {}};
        ProcessResult r = results.front();
        results.pop_front();
        return r;
    }
};

class RecordingShellOpener final : public ShellOpener {
public:
    std::vector<std::string> opened;  // accepted addresses only
    bool openUrl(const std::string& url) override {
        if (!isOpenableUrl(url)) return false;
        opened.push_back(url);
        return true;
    }
    bool openPath(const std::filesystem::path& path) override;
};

class RecordingHelpViewer final : public HelpViewer {
public:
    struct Shown {
        std::filesystem::path file;
        std::string topic;
    };
    std::vector<Shown> shown;
    int closed = 0;
    bool showHelp(const std::filesystem::path& file, const std::string& topic = {}) override {
        shown.push_back({file, topic});
        return std::filesystem::exists(file);
    }
    void closeAll() override { ++closed; }
};

// File types kept in memory with the same keep-existing rule as the real ones.
class MemoryFileTypes final : public FileTypes {
public:
    std::map<std::string, std::string> associations;  // extension (lower case) -> type
    std::map<std::string, FileType> registered;       // type -> what was registered
    std::vector<LauncherEntry> launchers;
    int notified = 0;

    bool RegisterExtension(const FileType& type) override;
    std::string associatedType(const std::string& extension) const override;
    bool installLauncher(const LauncherEntry& entry) override {
        launchers.push_back(entry);
        return true;
    }
    void notifyChanged() override { ++notified; }
};

}  // namespace platform
