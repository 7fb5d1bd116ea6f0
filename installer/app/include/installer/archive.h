// Component archives (ZIP, through libzip): listing and safe extraction.
//
// Extraction never writes outside the target folder. Before anything is written every
// entry is checked; the whole archive is refused when one entry is absolute, climbs out
// with "..", is a link whose target leaves the folder, or lies below a link of the archive.
// Every folder on the way is opened without following links, so a link that already
// exists in the target is not followed either. Files are written to a fresh name and
// renamed into place when complete.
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
// message naming the entry when the archive is refused or a write fails.
bool extractArchive(const QString& zipFile, const QString& targetFolder, QString* error);

}  // namespace installer
