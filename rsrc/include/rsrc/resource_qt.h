// Qt pictures from a resource container: bitmaps ('BMAP') and icons ('ICON').
#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include "rsrc/resource.h"

namespace rsrc {

// A bitmap file image ("BM" ...) as a QImage; a null image when it cannot be read.
QImage bitmapToImage(const std::vector<uint8_t>& bitmapFile);
// An icon resource as a 32-bit image with alpha: pixels whose mask bit is set are fully
// transparent, all others opaque. A null image when the cell is no icon or unreadable.
QImage iconToImage(const ResourceCell& icon);

// 'BMAP' id into image (left unchanged when there is none); returns the resource's cell.
ResourceHandle GetBitmap(TResource& res, QImage& image, uint32_t id, uint16_t languageId);
ResourceHandle GetBitmap(TResource& res, QPixmap& pixmap, uint32_t id, uint16_t languageId);
// 'ICON' id into icon (left unchanged when there is none); returns the resource's cell.
ResourceHandle GetIcon(TResource& res, QIcon& icon, uint32_t id, uint16_t languageId);

}  // namespace rsrc
