// Component archives (ZIP, through libzip): listing and safe extraction.
//
// Extraction never writes outside the target folder, and extracts all or nothing. Before
// anything is written every entry is checked; the whole archive is refused when one entry
// is absolute, climbs out with "..", is a link whose target leaves the folder, or lies
// below a link of the archive. The archive is then extracted into a fresh folder inside
// the target (so a folder that cannot be written fails before anything is written, and a
// damaged entry leaves the target as it was); only when every entry is complete and nothing
// in the target stands in the way (a file where a folder goes, a link, or the reverse) are
// the entries moved into place, replacing files of the same names. Folders are opened
// without following links, so a link that already exists in the target is not followed.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace installer {

struct TArchiveEntry {
    QString name;        // as stored, '/'-separated
    uint32_t mode = 0;   // Unix mode from the entry's attributes; 0 when the archive has none
    bool directory = false;
    bool symlink = false;
    bool regular() const { return !directory && !symlink; }
};

// The entries in archive order; nothing (and error set) when the file is no readable ZIP.
std::optional<std::vector<TArchiveEntry>> listArchive(const QString& zipFile, QString* error);

// Why an entry may not be extracted, or empty when it may.
QString unsafeEntryReason(const TArchiveEntry& entry, const QString& linkTarget,
                          const std::vector<QString>& linkNames);

// Extracts the whole archive into targetFolder (which must exist). Returns false with a
// message naming the folder (and the entry, where one is at fault) when the archive is
// refused or cannot be extracted; the target is then as it was.
bool extractArchive(const QString& zipFile, const QString& targetFolder, QString* error);

}  // namespace installer
