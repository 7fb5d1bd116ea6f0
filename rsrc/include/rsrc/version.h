// The program's own version numbers, read from its version resource.
//
// A program gets a version resource with warden_add_version_resource(<target>) in CMake;
// that links a VS_VERSIONINFO-shaped record into the program (fixed file information 40
// bytes into the record). A program without one reads 0.0.0.0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace rsrc {

enum class TVerInfo : uint8_t { viMain = 1, viSub = 2, viRelease = 4, viBuilt = 8 };

class TVersion {
public:
    // Reads the running program's version resource.
    TVersion();
    // Reads a version record given as bytes (an empty span: no version resource).
    explicit TVersion(std::span<const uint8_t> versionResource);

    uint16_t Major = 0;
    uint16_t Minor = 0;
    uint16_t Release = 0;
    uint16_t Build = 0;
    // Selected parts of the version text: a combination of TVerInfo bits, all four by default.
    uint8_t VersionInfos = 0x0F;

    bool Loaded() const noexcept { return loaded_; }
    // The selected numbers in the order major, minor, release, build, joined by ".".
    void GetVersionText(std::string& text) const;
    std::string GetVersionText() const;

    // Reads the numbers again from a version record.
    void ReadVersionInfo(std::span<const uint8_t> versionResource);

private:
    bool loaded_ = false;
};

// The version record linked into the running program, or an empty span.
std::span<const uint8_t> programVersionResource();

}  // namespace rsrc
