// The ZIP archive of a picture's attachments, kept in memory only (it holds the
// attachments in the clear, so it never goes to disk unenciphered).
//
// Entries carry base names only. Entry names of a read archive are outside input: the
// part after the last '/' or '\' is used, and an empty name, ".", "..", a name with control
// characters or two entries with the same name make the archive unreadable.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/crypt_run.h"
#include "core/wipe.h"

namespace sablewarden::app {

// Why a step of the picture page failed (an attachment step, or reading the picture), kept
// as codes so that the page can say it in the user's language (ArchiveReasonText).
struct ArchiveReason {
    enum class Kind {
        Zip,                // the ZIP library refused: code is its error code (ZIP_ER_*)
        System,             // a file could not be read or written: code is errno (0: unknown)
        UnusableName,       // subject cannot be the name of an attachment
        NameTaken,          // an attachment named subject is already there
        UnusableEntryName,  // a read archive holds an entry name that cannot be used
        TwoEntries,         // a read archive holds two entries named subject
        EntriesTooLarge,    // a read archive's entries are larger than the program takes
        EntryDamaged,       // the entry subject of a read archive is damaged
        NoSuchAttachment,   // there is no attachment named subject
        NotAPicture,        // the file subject holds no picture in a format the program reads
        PictureDamaged,     // the picture in the file subject is damaged or incomplete
    };
    Kind kind = Kind::Zip;
    int code = 0;
    int systemCode = 0;   // Zip: the errno behind the library's code, 0 when none
    std::string subject;  // the attachment or file concerned
};

// Raised when the ZIP library fails, a file cannot be read or an archive is damaged or
// hostile; what() is a plain English note for logs, reason() is for the user.
class ArchiveError : public std::runtime_error {
public:
    explicit ArchiveError(ArchiveReason reason);
    const ArchiveReason& reason() const noexcept { return reason_; }

private:
    ArchiveReason reason_;
};

// The reason in the language of texts (the ZIP library's codes and errno each by a text of
// the language files, the file or attachment named).
std::string ArchiveReasonText(const common::TextLookup& texts, const ArchiveReason& reason);

// Whether files with this name are stored without compression (already packed formats).
bool IsStoredSuffix(const std::string& fileName);

// The usable name of an entry (see above); empty when the name is refused.
std::string SafeEntryName(const std::string& entryName);

class AttachmentArchive {
public:
    struct Entry {
        std::string name;         // base name, as stored
        std::string sourcePath;   // the file it was added from (empty when read from a picture)
        core::SecureBytes data;   // the file's contents
    };

    AttachmentArchive() = default;
    explicit AttachmentArchive(int level) : level_(level) {}

    int level() const { return level_; }
    const std::vector<Entry>& entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }
    // The archive's bytes (rebuilt after every change); empty without entries.
    const core::SecureBytes& bytes() const { return bytes_; }
    int64_t size() const { return static_cast<int64_t>(bytes_.size()); }

    int find(const std::string& name) const;

    // Adds a file read from disk. Raises ArchiveError when it cannot be read, its name is
    // taken or the ZIP library fails; the archive is then unchanged.
    void addFile(const std::filesystem::path& path);
    void addData(const std::string& name, core::SecureBytes data, const std::string& sourcePath = {});
    void remove(const std::vector<std::string>& names);
    // Packs every entry again at another ZIP level (the data comes from the archive itself,
    // so no attachment depends on its source still being there).
    void setLevel(int level);
    void clear();

    // Reads an archive (from a picture). Raises ArchiveError.
    static AttachmentArchive fromBytes(const uint8_t* data, size_t size, int level);

private:
    void rebuild(std::vector<Entry>& entries, core::SecureBytes& out, int level) const;

    int level_ = 9;
    std::vector<Entry> entries_;
    core::SecureBytes bytes_;
};

// Writes data to target through a temporary file in target's folder; the final rename
// replaces an existing file only when replace is set (else it fails when the name is
// taken). Raises core::StreamError.
void WriteAttachmentFile(const std::filesystem::path& target, const core::SecureBytes& data, bool replace);

// Removes the attachment archives an earlier program left in the data folder: files named
// by 32 hexadecimal digits and ".swz" (this program keeps its archive in memory only).
// Other files and folders stay; a file that cannot be removed is left.
void DeleteLeftoverArchives(const std::filesystem::path& dataFolder);

}  // namespace sablewarden::app
