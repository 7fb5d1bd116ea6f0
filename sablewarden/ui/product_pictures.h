// The pictures of the windows that the product resources hold: 'ICON' entries of
// "Sablewarden.rsrc" in the program folder (language 0). Each file is read once and its
// pictures kept; a missing or damaged file, or a missing entry, gives a null picture and
// the window shows none.
#pragma once

#include <QPixmap>
#include <QString>
#include <cstdint>

namespace sablewarden::ui::pictures {

// A picture of the main image list has the id 200 + its index there.
inline constexpr uint32_t kMainImageList = 200;
// The drive kinds (a drive row's image index 6 to 9, the drive kind 0 to 3 of the
// properties dialog): disk image, CD-ROM, image on a network path, portable image.
inline constexpr uint32_t kDriveKindFirst = kMainImageList + 6;
inline constexpr uint32_t kDriveKindCount = 4;
// The key page's tasks: the pictures of the page of one task (0 certificate again, 1 key
// file again, 2 second key file) and of deleting a certificate.
inline constexpr uint32_t kCertificateAgain = 300;
inline constexpr uint32_t kKeyFileAgain = 301;
inline constexpr uint32_t kSecondKeyFile = 302;
inline constexpr uint32_t kDeleteCertificate = 303;
// The file page's modes.
inline constexpr uint32_t kEncrypting = 310;
inline constexpr uint32_t kDecrypting = 311;

// The picture `id` of the program folder's "Sablewarden.rsrc" (programFolder ends with '/').
QPixmap ProductPicture(const QString& programFolder, uint32_t id);
// A drive kind's picture (0 to 3); any other kind gives the disk image's.
QPixmap DriveKindPicture(const QString& programFolder, int kind);

}  // namespace sablewarden::ui::pictures
