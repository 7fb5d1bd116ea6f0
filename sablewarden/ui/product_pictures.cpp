/*
 * Reads the 'ICON' entries the windows need from the product resource file and hands them out by
 * id from a cache kept per file path. readPictures loads the four drive-kind pictures and the six
 * task pictures in one pass. ProductPicture reads a file at its first request and keeps the result
 * even when it is empty, so a missing file is not opened again.
 */
#include "ui/product_pictures.h"

#include <QFile>
#include <QHash>
#include <map>
#include <memory>

#include "rsrc/resource.h"
#include "rsrc/resource_qt.h"

namespace sablewarden::ui::pictures {

namespace {

using Pictures = std::map<uint32_t, QPixmap>;

// Every 'ICON' of the file that a window shows, read in one go.
Pictures readPictures(const QString& file) {
    // out is declared outside the try, so pictures read before an exception are still returned.
    Pictures out;
    try {
        rsrc::TResource res;
        res.Open(QFile::encodeName(file).toStdString());
        if (!res.IsOpen()) return out;
        auto read = [&](uint32_t id) {
            if (auto cell = res.GetIcon(id, 0)) {
                const QImage image = rsrc::iconToImage(*cell);
                if (!image.isNull()) out[id] = QPixmap::fromImage(image);
            }
        };
        for (uint32_t id = kDriveKindFirst; id < kDriveKindFirst + kDriveKindCount; ++id) read(id);
        for (uint32_t id : {kCertificateAgain, kKeyFileAgain, kSecondKeyFile, kDeleteCertificate, kEncrypting,
                            kDecrypting})
            read(id);
        res.Close();
    } catch (const std::exception&) {
        // a damaged product file: the windows stay without these pictures
    }
    return out;
}

}  // namespace

QPixmap ProductPicture(const QString& programFolder, uint32_t id) {
    static QHash<QString, std::shared_ptr<const Pictures>> files;
    const QString file = programFolder + QStringLiteral("Sablewarden.rsrc");
    auto& kept = files[file];
    if (!kept) kept = std::make_shared<const Pictures>(readPictures(file));
    const auto it = kept->find(id);
    return it == kept->end() ? QPixmap() : it->second;
}

QPixmap DriveKindPicture(const QString& programFolder, int kind) {
    const bool known = kind >= 0 && kind < int(kDriveKindCount);
    // An unknown kind, e.g. -1 or 4, falls back to kind 0, which is the id kDriveKindFirst.
    return ProductPicture(programFolder, kDriveKindFirst + uint32_t(known ? kind : 0));
}

}  // namespace sablewarden::ui::pictures
