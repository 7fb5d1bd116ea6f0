/*
 * Reads pictures through Qt's image readers into bottom-up 0x00RRGGBB pixels and writes them back
 * as a hand-built 24-bit BMP. load flips the rows while copying, so row 0 of pixels_ is the
 * picture's bottom line. That is the order bmpBytes writes them in, with no second flip. A failed
 * load, or a constructor given inconsistent sizes, leaves the null picture, and load can also say
 * why it failed.
 */
#include "app/carrier_picture.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include "core/file_io.h"
#include "core/stream.h"

namespace sablewarden::app {

CarrierPicture::CarrierPicture(int width, int height, std::vector<uint32_t> pixels)
    : width_(width), height_(height), pixels_(std::move(pixels)) {
    // A non-positive size, or a pixel count other than width × height, gives the null picture
    // instead of fields that disagree.
    if (width_ <= 0 || height_ <= 0 ||
        pixels_.size() != static_cast<size_t>(width_) * static_cast<size_t>(height_)) {
        width_ = height_ = 0;
        pixels_.clear();
    }
}

bool CarrierPicture::load(const QString& path, ArchiveReason* why) {
    // Cleared first so that every refusal below leaves isNull() true.
    width_ = height_ = 0;
    pixels_.clear();
    const auto refuse = [&](ArchiveReason::Kind kind, int code) {
        if (why) *why = {kind, code, 0, path.toStdString()};
        return false;
    };
    QImageReader reader(path);
    // Pixels keep the orientation stored in the file; no rotation from the file's metadata is
    // applied.
    reader.setAutoTransform(false);
    QImage image = reader.read();
    if (image.isNull()) {
        // The picture reader says why a file could not be opened only in English words: the
        // system's reason comes from opening it here.
        {
            // Opening the file ourselves comes before reader.error(), so a system reason (errno,
            // or EISDIR for a folder) wins over the reader's own classification.
            const core::UniqueFd fd = core::openFd(QFile::encodeName(path).toStdString(), O_RDONLY);
            if (!fd) return refuse(ArchiveReason::Kind::System, errno);
            struct stat st {};
            if (::fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode)) return refuse(ArchiveReason::Kind::System, EISDIR);
        }
        switch (reader.error()) {
        case QImageReader::UnsupportedFormatError: return refuse(ArchiveReason::Kind::NotAPicture, 0);
        case QImageReader::InvalidDataError: return refuse(ArchiveReason::Kind::PictureDamaged, 0);
        default: return refuse(ArchiveReason::Kind::System, 0);
        }
    }
    // RGB32 stores each pixel as 0xFFRRGGBB, so masking off the top byte below gives 0x00RRGGBB.
    image = image.convertToFormat(QImage::Format_RGB32);
    width_ = image.width();
    height_ = image.height();
    pixels_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_), 0);
    for (int y = 0; y < height_; ++y) {
        // Reading scan line height-1-y makes y = 0 the bottom line of the image.
        const auto* line = reinterpret_cast<const uint32_t*>(image.constScanLine(height_ - 1 - y));
        uint32_t* row = pixels_.data() + static_cast<size_t>(y) * static_cast<size_t>(width_);
        for (int x = 0; x < width_; ++x) row[x] = line[x] & 0x00FFFFFFu;
    }
    return true;
}

std::vector<uint8_t> CarrierPicture::bmpBytes() const {
    // Our own writer: 24 bits a pixel, bottom-up rows padded to 4 bytes.
    const uint32_t rowBytes = (static_cast<uint32_t>(width_) * 3 + 3) & ~3u;
    const uint32_t dataSize = rowBytes * static_cast<uint32_t>(height_);
    // 54 bytes is the 14-byte file header plus the 40-byte info header; fields not set below
    // (compression, palette counts) stay zero.
    std::vector<uint8_t> out(54 + static_cast<size_t>(dataSize), 0);
    auto put16 = [&](size_t at, uint32_t v) {
        out[at] = static_cast<uint8_t>(v);
        out[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    auto put32 = [&](size_t at, uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, static_cast<uint32_t>(out.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width_));
    put32(22, static_cast<uint32_t>(height_));
    put16(26, 1);
    put16(28, 24);
    put32(34, dataSize);
    // 2835 pixels per metre, for both resolutions.
    put32(38, 2835);
    put32(42, 2835);
    for (int y = 0; y < height_; ++y) {
        uint8_t* row = out.data() + 54 + static_cast<size_t>(y) * rowBytes;
        const uint32_t* src = pixels_.data() + static_cast<size_t>(y) * static_cast<size_t>(width_);
        for (int x = 0; x < width_; ++x) {
            // BMP stores each pixel as blue, green, red, which are the low three bytes of
            // 0x00RRGGBB in that order.
            row[3 * x] = static_cast<uint8_t>(src[x]);
            row[3 * x + 1] = static_cast<uint8_t>(src[x] >> 8);
            row[3 * x + 2] = static_cast<uint8_t>(src[x] >> 16);
        }
    }
    return out;
}

void CarrierPicture::saveBmp(const QString& path) const {
    if (isNull()) throw core::StreamError("no picture to save", 0);
    const std::vector<uint8_t> bytes = bmpBytes();
    // The file gets mode 0644.
    core::replaceFileContents(path.toStdString(), bytes.data(), bytes.size(), 0644);
}

QString WithBmpExtension(const QString& path) {
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    QString base = path;
    // "a/b.png" becomes "a/b.bmp" and "a/b" becomes "a/b.bmp"; only the last suffix is replaced,
    // so "x.tar.gz" becomes "x.tar.bmp".
    if (!suffix.isEmpty()) base.chop(suffix.size() + 1);
    return base + QStringLiteral(".bmp");
}

}  // namespace sablewarden::app
