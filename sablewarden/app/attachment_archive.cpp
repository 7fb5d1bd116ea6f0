/*
 * Keeps a picture's attachments as a ZIP archive in memory, through libzip. Every change builds a
 * candidate entry list, packs it with rebuild into fresh bytes and only then swaps both into the
 * object, so a thrown ArchiveError leaves the archive as it was. fromBytes goes the other way and
 * treats entry names and sizes as outside input. Failures travel as ArchiveReason codes;
 * ArchiveReasonText turns them into the user's language, and the English note goes into what().
 * WriteAttachmentFile and DeleteLeftoverArchives deal with the files on disk.
 */
#include "app/attachment_archive.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>

#include "app/texts/pictures.h"
#include "common/system_error_text.h"
#include "common/text_format.h"
#include "core/file_io.h"
#include "core/stream.h"

namespace sablewarden::app {

namespace {

// The text after the last dot, lowercased: "Photo.PNG" gives "png", while "notes" and "notes."
// give an empty string.
std::string lowerSuffix(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return {};
    std::string s = name.substr(dot + 1);
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Pairs zip_error_init with zip_error_fini, so the error is released on every path, a throw
// included.
struct ZipError {
    zip_error_t e;
    ZipError() { zip_error_init(&e); }
    ~ZipError() { zip_error_fini(&e); }
};

// systemCode is filled only when the library marks its error as a system one (ZIP_ET_SYS), so it
// holds an errno and stays 0 otherwise.
ArchiveReason zipReason(zip_error_t* e, std::string subject = {}) {
    ArchiveReason r;
    r.kind = ArchiveReason::Kind::Zip;
    r.code = zip_error_code_zip(e);
    if (zip_error_system_type(e) == ZIP_ET_SYS) r.systemCode = zip_error_code_system(e);
    r.subject = std::move(subject);
    return r;
}

ArchiveReason reasonOf(ArchiveReason::Kind kind, std::string subject = {}) {
    ArchiveReason r;
    r.kind = kind;
    r.subject = std::move(subject);
    return r;
}

// For logs only: the kind is printed as its enum number, not by name.
std::string englishNote(const ArchiveReason& r) {
    std::string note = "attachment archive: reason " + std::to_string(static_cast<int>(r.kind)) + ", code " +
                       std::to_string(r.code);
    if (r.systemCode != 0) note += ", errno " + std::to_string(r.systemCode);
    if (!r.subject.empty()) note += ": " + r.subject;
    return note;
}

// 2^31 bytes (2 GiB), the limit for one entry and also for the running sum of all entries of a
// read archive.
constexpr uint64_t kMaxEntrySize = uint64_t{1} << 31;

bool isLeftoverArchiveName(const std::string& name) {
    // 36 characters: 32 hexadecimal digits, a dot at index 32, then "swz" in any case, since
    // lowerSuffix lowercases it.
    if (name.size() != 36 || name[32] != '.' || lowerSuffix(name) != "swz") return false;
    return std::all_of(name.begin(), name.begin() + 32, [](unsigned char c) { return std::isxdigit(c) != 0; });
}

}  // namespace

ArchiveError::ArchiveError(ArchiveReason reason) : std::runtime_error(englishNote(reason)), reason_(std::move(reason)) {}

std::string ArchiveReasonText(const common::TextLookup& texts, const ArchiveReason& reason) {
    using Kind = ArchiveReason::Kind;
    // When there is no lookup or it gives an empty text, "%s" is used, so only the argument (the
    // subject or code) is shown.
    const auto text = [&](int id, const std::string& arg) {
        const std::string t = texts ? texts(id) : std::string();
        return common::FormatText(t.empty() ? "%s" : t, {arg});
    };
    switch (reason.kind) {
    case Kind::Zip: {
        // Library codes map onto a run of consecutive text ids, code 1 onto ZipFirstReason; code 0
        // or a code past ZipLastReason falls back to ZipOther with the number as its argument.
        const int id = txt::pictures::ZipFirstReason + reason.code - 1;
        std::string said = id >= txt::pictures::ZipFirstReason && id <= txt::pictures::ZipLastReason
                               ? text(id, {})
                               : text(txt::pictures::ZipOther, std::to_string(reason.code));
        if (reason.systemCode != 0) said += " (" + common::SystemErrorText(texts, reason.systemCode) + ")";
        return reason.subject.empty() ? said : reason.subject + ": " + said;
    }
    case Kind::System: {
        const std::string said = reason.code != 0 ? common::SystemErrorText(texts, reason.code)
                                                  : text(txt::pictures::FileNotReadOrWritten, {});
        return reason.subject.empty() ? said : reason.subject + ": " + said;
    }
    case Kind::UnusableName: return text(txt::pictures::UnusableName, reason.subject);
    case Kind::NameTaken: return text(txt::pictures::NameTaken, reason.subject);
    case Kind::UnusableEntryName: return text(txt::pictures::UnusableEntryName, {});
    case Kind::TwoEntries: return text(txt::pictures::TwoEntries, reason.subject);
    case Kind::EntriesTooLarge: return text(txt::pictures::EntriesTooLarge, {});
    case Kind::EntryDamaged: return text(txt::pictures::EntryDamaged, reason.subject);
    case Kind::NoSuchAttachment: return text(txt::pictures::NoSuchAttachment, reason.subject);
    case Kind::NotAPicture: return text(txt::pictures::NotAPicture, reason.subject);
    case Kind::PictureDamaged: return text(txt::pictures::PictureDamaged, reason.subject);
    }
    // Reached only for a kind value outside the enum's named values.
    return {};
}

bool IsStoredSuffix(const std::string& fileName) {
    static const std::array<const char*, 17> kStored = {"gif", "png", "z",   "zip", "zoo", "arc", "lzh", "arj", "taz",
                                                        "tgz", "lha", "rar", "ace", "cab", "gz",  "gzip", "jar"};
    const std::string s = lowerSuffix(fileName);
    return std::any_of(kStored.begin(), kStored.end(), [&](const char* k) { return s == k; });
}

// Keeps the part after the last slash or backslash: "docs\\sub/a.txt" gives "a.txt", while "docs/"
// leaves an empty base and is refused.
std::string SafeEntryName(const std::string& entryName) {
    const auto cut = entryName.find_last_of("/\\");
    std::string base = cut == std::string::npos ? entryName : entryName.substr(cut + 1);
    if (base.empty() || base == "." || base == "..") return {};
    for (unsigned char c : base)
        if (c < 0x20 || c == 0x7F) return {};
    // A drive prefix ("C:name") is not part of a file name either.
    if (base.find(':') != std::string::npos) return {};
    return base;
}

// Exact, case-sensitive, linear search; -1 when absent.
int AttachmentArchive::find(const std::string& name) const {
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].name == name) return static_cast<int>(i);
    return -1;
}

// Packs entries into out from scratch at the given level; with no entries out is just emptied and
// no ZIP is made. entries is taken by reference because the buffer sources point into each entry's
// data, which libzip reads only at zip_close.
void AttachmentArchive::rebuild(std::vector<Entry>& entries, core::SecureBytes& out, int level) const {
    out.clear();
    if (entries.empty()) return;
    ZipError err;
    zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &err.e);
    if (!src) throw ArchiveError(zipReason(&err.e));
    zip_t* za = zip_open_from_source(src, ZIP_TRUNCATE, &err.e);
    if (!za) {
        zip_source_free(src);
        throw ArchiveError(zipReason(&err.e));
    }
    // Keeps src alive past zip_close (which otherwise frees it) so that the finished archive can
    // be read back from it below.
    zip_source_keep(src);
    // Takes the library error before zip_discard, since that frees za with its error; then
    // releases the kept source too.
    auto fail = [&](const std::string& subject) {
        ArchiveReason reason = zipReason(zip_get_error(za), subject);
        zip_discard(za);
        zip_source_free(src);
        throw ArchiveError(std::move(reason));
    };
    for (auto& e : entries) {
        zip_source_t* s = zip_source_buffer(za, e.data.data(), e.data.size(), 0);
        if (!s) fail(e.name);
        const zip_int64_t idx = zip_file_add(za, e.name.c_str(), s, ZIP_FL_ENC_UTF_8);
        if (idx < 0) {
            // A source that zip_file_add refused still belongs to the caller and must be freed
            // here.
            zip_source_free(s);
            fail(e.name);
        }
        // Level 0, or a format that is already packed, is stored; otherwise it is deflated with
        // level passed as the compression flags.
        const bool store = level == 0 || IsStoredSuffix(e.name);
        if (zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), store ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                     store ? 0 : static_cast<zip_uint32_t>(level)) < 0)
            fail(e.name);
    }
    if (zip_close(za) < 0) fail({});
    if (zip_source_open(src) < 0) {
        ArchiveReason reason = zipReason(zip_source_error(src));
        zip_source_free(src);
        throw ArchiveError(std::move(reason));
    }
    // The written archive's size comes from seeking to the end of the source, then back to the
    // start for the read.
    zip_source_seek(src, 0, SEEK_END);
    const zip_int64_t total = zip_source_tell(src);
    zip_source_seek(src, 0, SEEK_SET);
    out.resize(total > 0 ? static_cast<size_t>(total) : 0);
    const zip_int64_t got = out.empty() ? 0 : zip_source_read(src, out.data(), out.size());
    zip_source_close(src);
    zip_source_free(src);
    // An empty or short read counts as a library fault with ZIP_ER_INTERNAL.
    if (total <= 0 || got != total) {
        out.clear();
        ArchiveReason reason = reasonOf(ArchiveReason::Kind::Zip);
        reason.code = ZIP_ER_INTERNAL;
        throw ArchiveError(std::move(reason));
    }
}

void AttachmentArchive::addData(const std::string& name, core::SecureBytes data, const std::string& sourcePath) {
    const std::string safe = SafeEntryName(name);
    // The name must already be its own safe base name: "a/b.txt" gives "b.txt", which differs, so
    // it is refused rather than renamed.
    if (safe.empty() || safe != name) throw ArchiveError(reasonOf(ArchiveReason::Kind::UnusableName, name));
    if (find(name) >= 0) throw ArchiveError(reasonOf(ArchiveReason::Kind::NameTaken, name));
    // Existing entries are copied into the candidate list, so a failing rebuild leaves entries_
    // and bytes_ untouched.
    std::vector<Entry> next;
    next.reserve(entries_.size() + 1);
    for (const auto& e : entries_) next.push_back({e.name, e.sourcePath, e.data});
    next.push_back({name, sourcePath, std::move(data)});
    core::SecureBytes bytes;
    rebuild(next, bytes, level_);
    entries_ = std::move(next);
    bytes_ = std::move(bytes);
}

void AttachmentArchive::addFile(const std::filesystem::path& path) {
    std::vector<uint8_t> raw;
    try {
        raw = core::readWholeFile(path);
    } catch (const core::StreamError& ex) {
        ArchiveReason reason = reasonOf(ArchiveReason::Kind::System, path.string());
        // The StreamError's code becomes the System reason's errno, 0 when it knows none.
        reason.code = ex.errorCode();
        throw ArchiveError(std::move(reason));
    }
    core::SecureBytes data(raw.begin(), raw.end());
    // The plain copy is wiped once its bytes are in the SecureBytes entry.
    core::secureWipe(raw);
    // The entry is named by the file's base name, while the full path is kept as sourcePath.
    addData(path.filename().string(), std::move(data), path.string());
}

// Names that match no entry are ignored; removing every entry leaves bytes() empty.
void AttachmentArchive::remove(const std::vector<std::string>& names) {
    std::vector<Entry> next;
    for (const auto& e : entries_)
        if (std::find(names.begin(), names.end(), e.name) == names.end()) next.push_back({e.name, e.sourcePath, e.data});
    core::SecureBytes bytes;
    rebuild(next, bytes, level_);
    entries_ = std::move(next);
    bytes_ = std::move(bytes);
}

void AttachmentArchive::setLevel(int level) {
    core::SecureBytes bytes;
    rebuild(entries_, bytes, level);
    // The level changes only after the rebuild at it has succeeded.
    level_ = level;
    bytes_ = std::move(bytes);
}

// No rebuild is needed: without entries the bytes are empty, as rebuild would make them.
void AttachmentArchive::clear() {
    entries_.clear();
    bytes_.clear();
}

// The archive is read from the caller's buffer in place, checked by libzip for consistency
// (ZIP_CHECKCONS), and every entry is unpacked into memory; the guard discards za, and with it
// src, on every throw.
AttachmentArchive AttachmentArchive::fromBytes(const uint8_t* data, size_t size, int level) {
    AttachmentArchive a(level);
    ZipError err;
    zip_source_t* src = zip_source_buffer_create(data, size, 0, &err.e);
    if (!src) throw ArchiveError(zipReason(&err.e));
    zip_t* za = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &err.e);
    if (!za) {
        zip_source_free(src);
        throw ArchiveError(zipReason(&err.e));
    }
    std::unique_ptr<zip_t, decltype(&zip_discard)> guard(za, &zip_discard);
    const zip_int64_t n = zip_get_num_entries(za, 0);
    uint64_t total = 0;
    for (zip_int64_t i = 0; i < n; ++i) {
        const auto idx = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        if (zip_stat_index(za, idx, 0, &st) < 0 || !(st.valid & ZIP_STAT_NAME) || !(st.valid & ZIP_STAT_SIZE))
            throw ArchiveError(zipReason(zip_get_error(za)));
        const std::string raw = st.name;
        // A name ending in a slash or backslash is a folder and holds no attachment.
        if (!raw.empty() && (raw.back() == '/' || raw.back() == '\\')) continue;  // a folder entry
        const std::string name = SafeEntryName(raw);
        if (name.empty()) throw ArchiveError(reasonOf(ArchiveReason::Kind::UnusableEntryName));
        if (a.find(name) >= 0) throw ArchiveError(reasonOf(ArchiveReason::Kind::TwoEntries, name));
        // The sum guards against many entries each under the limit: two entries of 1.5 GiB pass
        // one by one, but the second brings the total to 3 GiB and is refused.
        total += st.size;
        if (st.size > kMaxEntrySize || total > kMaxEntrySize)
            throw ArchiveError(reasonOf(ArchiveReason::Kind::EntriesTooLarge));
        zip_file_t* f = zip_fopen_index(za, idx, 0);
        if (!f) throw ArchiveError(zipReason(zip_get_error(za), name));
        core::SecureBytes content(static_cast<size_t>(st.size));
        const zip_int64_t got = content.empty() ? 0 : zip_fread(f, content.data(), content.size());
        uint8_t extra = 0;
        // Asking for one byte more finds an entry that unpacks to more than its stated size: more
        // is then 1 and the entry counts as damaged.
        const zip_int64_t more = got < 0 ? 0 : zip_fread(f, &extra, 1);
        // the library's own reason (a CRC or packing fault) when it gave one
        const bool failed = got < 0 || more < 0;
        // The reason is taken while f is still open, since zip_fclose releases the file and its
        // error.
        ArchiveReason reason = failed ? zipReason(zip_file_get_error(f), name) : ArchiveReason{};
        zip_fclose(f);
        if (failed) throw ArchiveError(std::move(reason));
        if (got != static_cast<zip_int64_t>(st.size) || more != 0)
            throw ArchiveError(reasonOf(ArchiveReason::Kind::EntryDamaged, name));
        a.entries_.push_back({name, {}, std::move(content)});
    }
    // bytes() holds the input as read, not a repacked archive, and nothing is packed at level
    // here.
    a.bytes_.assign(data, data + size);
    return a;
}

void WriteAttachmentFile(const std::filesystem::path& target, const core::SecureBytes& data, bool replace) {
    // The new file gets mode 0600 (owner read and write only).
    core::NewFile file(target, 0600);
    file.stream().writeBuffer(data.data(), data.size());
    if (replace)
        file.commitReplace();
    else
        file.commitNoReplace();
}

void DeleteLeftoverArchives(const std::filesystem::path& dataFolder) {
    namespace fs = std::filesystem;
    std::vector<fs::path> leftovers;
    std::error_code ec;
    // An error opening or stepping through the folder ends the loop quietly; paths are collected
    // first so removal does not disturb the iteration.
    for (fs::directory_iterator it(dataFolder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code statusError;
        // symlink_status does not follow links, so a link named like an archive is not a regular
        // file and stays.
        if (isLeftoverArchiveName(it->path().filename().string()) &&
            fs::is_regular_file(fs::symlink_status(it->path(), statusError)))
            leftovers.push_back(it->path());
    }
    // ec is reused and not checked: a file that cannot be removed is skipped and the next one is
    // tried.
    for (const fs::path& p : leftovers) fs::remove(p, ec);
}

}  // namespace sablewarden::app
