// A letter table that follows a FakeDiskLibrary: its fixed letters, and every drive the
// fake has mounted with the image it serves. Tests of the drive list use it so that the
// list and the simulated drives agree the way the real letter table and daemon do.
#pragma once

#include <string>

#include "platform/drives.h"
#include "testing/fake_disk_library.h"

namespace sablewarden::testing {

class LibraryDriveMap final : public platform::DriveMap {
public:
    explicit LibraryDriveMap(const FakeDiskLibrary& library, std::string fixed = "C")
        : library_(library), fixed_(std::move(fixed)) {}
    // Letters that are fixed (system folders), as the fake's taken letters.
    void setFixed(std::string fixed) { fixed_ = std::move(fixed); }

    uint32_t letterMask() override {
        uint32_t mask = 0;
        for (char c : fixed_) mask |= 1u << (c - 'A');
        for (const auto& [l, m] : library_.mounts()) mask |= 1u << (l - 'A');
        return mask;
    }
    std::vector<platform::DriveLetter> letters() override {
        std::vector<platform::DriveLetter> out;
        for (char c = 'A'; c <= 'Z'; ++c)
            if (auto d = letter(c)) out.push_back(*d);
        return out;
    }
    std::optional<platform::DriveLetter> letter(char l) override {
        platform::DriveLetter d;
        d.letter = l;
        if (fixed_.find(l) != std::string::npos) {
            d.fixed = true;
            d.folder = "/";
            return d;
        }
        auto it = library_.mounts().find(l);
        if (it == library_.mounts().end()) return std::nullopt;
        d.mounted = true;
        d.cdRom = it->second.cd;
        d.readOnly = it->second.readOnly;
        d.device = std::string("/dev/fake/Tessarin-") + l;
        d.image = it->second.fileName.toStdString();
        return d;
    }

private:
    const FakeDiskLibrary& library_;
    std::string fixed_;
};

}  // namespace sablewarden::testing
