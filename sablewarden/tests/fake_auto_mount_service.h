// An auto-mount list for the window's tests: it keeps the list in memory (the list's own
// rules apply to it), writes no file, and records saves and the drive list's ticks.
#pragma once

#include <QString>
#include <string>
#include <vector>

#include "app/auto_mount_service.h"

namespace sablewarden::testing {

class FakeAutoMountService : public app::AutoMountService {
public:
    app::AutoMountList entries;
    app::ListLoad loadResult = app::ListLoad::Loaded;
    int saves = 0;
    int mountAtStartCalls = 0;
    std::vector<QString> added, disabled;
    bool suppressed = false;
    // The life cycle's steps in order, when a test gives a list.
    std::vector<std::string>* events = nullptr;

    app::AutoMountList& list() override { return entries; }
    app::ListLoad LoadAutoMountList() override {
        note("load Automount.lst");
        return loadResult;
    }
    bool SaveAutoMountList() override {
        note("save Automount.lst");
        ++saves;
        return true;
    }
    void AddAutoMountEntry(const QString& imagePath, char letter, uint8_t algorithm, bool cdRom) override {
        added.push_back(imagePath);
        app::AddImageEntry(entries, imagePath, letter, algorithm, cdRom);
        SaveAutoMountList();
    }
    void DisableAutoMountEntry(const QString& imagePath) override {
        disabled.push_back(imagePath);
        if (app::DisableImageEntry(entries, imagePath)) SaveAutoMountList();
    }
    void mountAtStart(app::MountService&) override {
        note("mount at start");
        ++mountAtStartCalls;
    }
    bool ticksSuppressed() const override { return suppressed; }
    void setTicksSuppressed(bool on) override { suppressed = on; }

private:
    void note(const char* what) {
        if (events) events->push_back(what);
    }
};

}  // namespace sablewarden::testing
