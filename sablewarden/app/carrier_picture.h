// A carrier picture as the container sees it: its pixels bottom-up as 0x00RRGGBB (see
// picture_container.h). Read from any format Qt's picture readers handle; written only
// as a 24-bit BMP, which keeps all eight bits of every colour channel.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "app/attachment_archive.h"

namespace sablewarden::app {

class CarrierPicture {
public:
    CarrierPicture() = default;
    CarrierPicture(int width, int height, std::vector<uint32_t> pixels);

    // Loads a picture; false (with why set, its subject the path) when it cannot be read:
    // the system's reason when the file cannot be opened, else whether it holds no picture
    // the program reads or a damaged one.
    bool load(const QString& path, ArchiveReason* why = nullptr);
    // Writes a 24-bit BMP that replaces path only when complete. Raises core::StreamError.
    void saveBmp(const QString& path) const;
    // The BMP file's bytes.
    std::vector<uint8_t> bmpBytes() const;

    bool isNull() const { return width_ <= 0 || height_ <= 0; }
    int width() const { return width_; }
    int height() const { return height_; }
    uint64_t pixelCount() const { return pixels_.size(); }
    uint32_t* pixels() { return pixels_.data(); }
    const uint32_t* pixels() const { return pixels_.data(); }

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<uint32_t> pixels_;  // bottom-up
};

// path with its extension changed to ".bmp" (added when there is none).
QString WithBmpExtension(const QString& path);

}  // namespace sablewarden::app
