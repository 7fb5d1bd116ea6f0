// InternalKey: the 41-character key that both programs build at run time from the lowest
// bits of the red components of the logo bitmap ('BMAP' 127 of "Sablewarden.rsrc").
// It is never stored in a file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/wipe.h"

namespace common {

inline constexpr size_t kInternalKeyLength = 41;

// Red components of a BMP picture (with or without its 14-byte file header; 24 or 32
// bits per pixel, bottom-up or top-down). Row 0 is the top row.
class BmpRedPlane {
public:
    // Raises std::runtime_error when the data is not such a picture.
    explicit BmpRedPlane(const std::vector<uint8_t>& bmp);
    int width() const { return width_; }
    int height() const { return height_; }
    uint8_t red(int x, int y) const { return red_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)]; }

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<uint8_t> red_;
};

// The key from the picture as it is stored. Empty when the picture is unusable (no
// data, width 0, too few rows).
core::SecureString BuildInternalKey(const std::vector<uint8_t>& bmp);

// Reads 'BMAP' 127 (language 0) of "Sablewarden.rsrc" in the program folder and builds
// the key from it; empty when the file or the picture is missing. Needs the resource
// library (an empty key in a build without it).
core::SecureString InternalKeyFromProgramFolder(const std::filesystem::path& programFolder);

// The cached key of a program: built on first use, wiped on request, built again after.
class InternalKeyCache {
public:
    using Builder = std::function<core::SecureString()>;
    explicit InternalKeyCache(Builder builder) : builder_(std::move(builder)) {}
    ~InternalKeyCache() { WipeInternalKey(); }
    // The 41 key characters (empty when the key cannot be built).
    core::SecureString GetInternalKey();
    void WipeInternalKey();

private:
    Builder builder_;
    std::mutex mutex_;
    core::SecureString key_;
    bool built_ = false;
};

}  // namespace common
