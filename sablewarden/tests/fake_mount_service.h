// A mount road for the window's tests: it records every request and answers for the drive
// list from what the test says is mounted, without a disk library. A mount with mfAutoMount
// ticks its row, as the drive list does; a mount does not add to the mounted images.
#pragma once

#include <QString>
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/mount_service.h"

namespace sablewarden::testing {

class FakeMountService : public app::MountService {
public:
    struct Mount {
        QString path;
        std::optional<std::string> password;  // nullopt: the road was to ask
        uint16_t flags = 0;
        bool portable = false;
        bool noAutoMount = false;
        QString startProgram;
        bool ticksSuppressed = false;  // as the ticksSuppressed hook said at the request
    };
    struct Tick {
        QString path;
        bool checked = false;
        bool ticksSuppressed = false;
    };

    std::vector<Mount> mounts;
    std::vector<Tick> ticks;
    // The images of mounted drives, as the drive list spells them (set by the test).
    std::vector<QString> mounted;
    std::vector<QString> chosen;  // mountChosenImage
    int unmountAllCalls = 0;
    app::ListLoad mountListLoad = app::ListLoad::Missing;
    // The life cycle's steps in order, when a test gives a list.
    std::vector<std::string>* events = nullptr;
    // Whether the auto-mount list ignores ticks now (recorded with each mount and tick).
    std::function<bool()> ticksSuppressed;
    // What a tick does besides being recorded (a test may act as the drive list's tick event).
    std::function<void(const QString& imagePath, bool checked)> onTick;

    app::ListLoad LoadMountList() override {
        note("load MountList.lst");
        return mountListLoad;
    }
    void MountImageFile(const QString& path, std::optional<std::string_view> password, uint16_t flags, bool portable,
                        bool noAutoMount, const QString& startProgram) override {
        note("mount image");
        mounts.push_back({path, password ? std::optional<std::string>(std::string(*password)) : std::nullopt, flags,
                          portable, noAutoMount, startProgram, suppressed()});
        if (flags & app::mfAutoMount) setDriveRowChecked(path, true);
    }
    bool IsImageMounted(const QString& path) override {
        return std::any_of(mounted.begin(), mounted.end(), [&](const QString& m) { return app::SameImage(m, path); });
    }
    std::vector<QString> mountedImagePaths() override { return mounted; }
    void setDriveRowChecked(const QString& imagePath, bool checked) override {
        ticks.push_back({imagePath, checked, suppressed()});
        if (onTick) onTick(imagePath, checked);
    }
    std::vector<app::AutoMountDriveRow> driveRows() override {
        std::vector<app::AutoMountDriveRow> rows;
        for (const QString& p : mounted) rows.push_back({p, 0, false, 0});
        return rows;
    }
    // A drive without a known row cannot be unmounted: false for a mounted image.
    std::optional<bool> unmountImageDrive(const QString& imagePath) override {
        if (!IsImageMounted(imagePath)) return std::nullopt;
        return false;
    }
    void mountFromAutoMountDialog(const QString& imagePath, const QString& startProgram, uint16_t flags) override {
        MountImageFile(imagePath, std::nullopt, flags, false, false, startProgram);
    }
    void mountChosenImage(const QString& path) override {
        note("mount");
        chosen.push_back(path);
    }
    void UnmountAll() override {
        note("unmount all");
        ++unmountAllCalls;
    }

private:
    bool suppressed() const { return ticksSuppressed && ticksSuppressed(); }
    void note(const char* what) {
        if (events) events->push_back(what);
    }
};

}  // namespace sablewarden::testing
