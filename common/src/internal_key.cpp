#include "common/internal_key.h"

#include <stdexcept>

#include "core/bytes.h"


namespace common {

BmpRedPlane::BmpRedPlane(const std::vector<uint8_t>& bmp) {
    size_t info = 0;
    size_t pixelOffset = 0;
    bool haveOffset = false;
    if (bmp.size() >= 14 && bmp[0] == 'B' && bmp[1] == 'M') {
        info = 14;
        pixelOffset = core::getLE32(bmp.data() + 10);
        haveOffset = true;
    }
    if (bmp.size() < info + 40) throw std::runtime_error("bitmap too short");
    const uint32_t headerSize = core::getLE32(bmp.data() + info);
    if (headerSize < 40) throw std::runtime_error("unsupported bitmap header");
    const int32_t w = static_cast<int32_t>(core::getLE32(bmp.data() + info + 4));
    const int32_t h = static_cast<int32_t>(core::getLE32(bmp.data() + info + 8));
    const uint16_t bpp = core::getLE16(bmp.data() + info + 14);
    const uint32_t compression = core::getLE32(bmp.data() + info + 16);
    if (w <= 0 || h == 0 || h == INT32_MIN) throw std::runtime_error("empty bitmap");
    if ((bpp != 24 && bpp != 32) || (compression != 0 && !(compression == 3 && bpp == 32)))
        throw std::runtime_error("unsupported bitmap format");
    const bool topDown = h < 0;
    width_ = w;
    height_ = topDown ? -h : h;
    if (!haveOffset) pixelOffset = info + headerSize + (compression == 3 && headerSize == 40 ? 12 : 0);
    const size_t bytesPerPixel = bpp / 8;
    const size_t stride = (static_cast<size_t>(width_) * bytesPerPixel + 3) & ~size_t(3);
    if (pixelOffset > bmp.size() || (bmp.size() - pixelOffset) / stride < static_cast<size_t>(height_))
        throw std::runtime_error("bitmap data truncated");
    red_.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_));
    for (int y = 0; y < height_; ++y) {
        const int stored = topDown ? y : height_ - 1 - y;
        const uint8_t* row = bmp.data() + pixelOffset + static_cast<size_t>(stored) * stride;
        for (int x = 0; x < width_; ++x)
            red_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)] =
                row[static_cast<size_t>(x) * bytesPerPixel + 2];  // B, G, R(, A)
    }
}

core::SecureString BuildInternalKey(const std::vector<uint8_t>& bmp) {
    core::SecureString key;
    try {
        const BmpRedPlane plane(bmp);
        const int w = plane.width();
        const int h = plane.height();
        const int rows = (328 + w - 1) / w;
        int y = h - 1 - rows;
        if (y < 0) return key;
        int x = 0;
        for (size_t i = 1; i <= kInternalKeyLength; ++i) {
            unsigned bits = 0;
            for (int j = 0; j < 8; ++j) {
                bits |= static_cast<unsigned>(plane.red(x, y) & 1) << j;
                if (++x == w) {
                    x = 0;
                    ++y;
                }
            }
            key += static_cast<char>(((bits + i) % 255) + 1);
        }
    } catch (const std::exception&) {
        key.clear();
    }
    return key;
}

core::SecureString InternalKeyCache::GetInternalKey() {
    std::lock_guard lock(mutex_);
    if (!built_) {
        key_ = builder_();
        built_ = true;
    }
    return key_;
}

void InternalKeyCache::WipeInternalKey() {
    std::lock_guard lock(mutex_);
    core::secureWipe(key_.data(), key_.size());
    key_.clear();
    built_ = false;
}

}  // namespace common
