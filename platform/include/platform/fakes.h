// Test doubles of the platform services: they record what was asked and answer from what
// the test set up. (The registry's double is MemoryRegistryStore in registry_store.h.)
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/drives.h"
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
    std::vector<std::string> opened;  // accepted addresses, also those no program takes
    // As without a program that takes the address: the opener starts, and ends with that
    // outcome when the test calls endOpeners().
    bool noProgram = false;
    bool notStarted = false;          // as when nothing can be started: the call fails
    std::vector<Outcome> pending;     // outcomes of the openers not ended yet

    bool openUrl(const std::string& url, Outcome outcome = {}) override;
    bool openPath(const std::filesystem::path& path, Outcome outcome = {}) override;
    // The openers started without a program end now: their outcomes say "not shown".
    void endOpeners();
};

class RecordingHelpViewer final : public HelpViewer {
public:
    struct Shown {
        std::filesystem::path file;
        std::string topic;
    };
    std::vector<Shown> shown;
    int closed = 0;
    bool showHelp(const std::filesystem::path& file, const std::string& topic = {},
                  ShellOpener::Outcome outcome = {}) override {
        shown.push_back({file, topic});
        const bool ok = std::filesystem::exists(file);
        if (ok && outcome) outcome(true);
        return ok;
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

// The letter table as a test sets it up.
class FakeDriveMap final : public DriveMap {
public:
    std::map<char, DriveLetter> table;
    uint32_t letterMask() override {
        uint32_t mask = 0;
        for (const auto& [l, d] : table) mask |= 1u << (l - 'A');
        return mask;
    }
    std::vector<DriveLetter> letters() override {
        std::vector<DriveLetter> out;
        for (const auto& [l, d] : table) out.push_back(d);
        return out;
    }
    std::optional<DriveLetter> letter(char l) override {
        auto it = table.find(l);
        if (it == table.end()) return std::nullopt;
        return it->second;
    }
};

// Folder views that are recorded, not made. releaseResults answers release() in order
// (empty: released).
class RecordingDriveFolders final : public DriveFolders {
public:
    std::vector<char> attached;
    std::vector<char> released;
    std::map<char, std::filesystem::path> folders;
    std::deque<FolderRelease> releaseResults;
    std::filesystem::path root = "/run/user/0/drives";  // where attach() says folders are
    bool attachSucceeds = true;
    FolderAttach attach(char letter, const std::filesystem::path&, bool cdRom) override {
        attached.push_back(letter);
        FolderAttach r;
        if (!attachSucceeds) {
            r.error = "no driver for the file system hfs";
            r.problem = FolderProblem::NoDriver;
            r.detail = "hfs";
            return r;
        }
        r.ok = true;
        r.folder = root / std::string(1, letter);
        r.readOnly = cdRom;
        folders[letter] = r.folder;
        return r;
    }
    FolderRelease release(char letter) override {
        released.push_back(letter);
        FolderRelease r;
        r.ok = true;
        if (!releaseResults.empty()) {
            r = releaseResults.front();
            releaseResults.pop_front();
        }
        if (r.ok) folders.erase(letter);
        return r;
    }
    std::filesystem::path folder(char letter) override {
        auto it = folders.find(letter);
        return it == folders.end() ? std::filesystem::path{} : it->second;
    }
};

// A watcher whose changes a test sends with send().
class FakeVolumeWatcher final : public VolumeWatcher {
public:
    Handler handler;
    bool started = false;
    bool start(Handler h) override {
        handler = std::move(h);
        started = true;
        return true;
    }
    void stop() override { started = false; }
    void send(VolumeChange change, uint32_t mask, const std::filesystem::path& folder = {}) {
        if (started && handler) handler(change, mask, folder);
    }
};

}  // namespace platform
