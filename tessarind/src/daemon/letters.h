// The drive-letter table: fixed letters from the configuration file and letters linked
// to devices while images are mounted.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "tessarind/protocol.h"

namespace tessarind {

class LetterTable {
public:
    struct Entry {
        uint8_t kind = 0;     // 0 free, kLetterFixed, kLetterDevice
        std::string folder;   // fixed letters
        DeviceId device;      // device letters
    };

    // Letters are 'A'..'Z' in either case; anything else is no letter.
    static std::optional<int> index(char letter);

    void setFixed(char letter, std::string folder);
    // EEXIST when the letter exists, EBUSY when another letter is linked to the device
    // already (of two mounters that chose the same free device only the first has it),
    // EINVAL for no letter. The tests and the definition are one step.
    int define(char letter, DeviceId device);
    // ENOENT when the letter does not exist, EPERM for a fixed letter.
    int remove(char letter, DeviceId* device);
    uint32_t mask() const;
    std::optional<Entry> lookup(char letter) const;
    std::array<Entry, 26> snapshot() const;
    // Bit mask of the letters linked to a device.
    uint32_t lettersOf(DeviceId device) const;

private:
    mutable std::mutex m_;
    std::array<Entry, 26> entries_{};
};

// Reads fixed letters from a configuration file: one "X=/folder" a line ("X:" also
// accepted), blank lines and lines starting with '#' or ';' ignored. A missing file gives
// the single fixed letter C: for "/". Returns false with a message on a bad line.
bool loadLetterConfig(const std::filesystem::path& file, LetterTable* table, std::string* error);

}  // namespace tessarind
