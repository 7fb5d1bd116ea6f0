/*
 * Lists ZIP entries through libzip and extracts an archive into a folder all or nothing. listOpen
 * turns libzip's entries into TArchiveEntry values, taking Unix mode bits from the external
 * attributes, and unsafeEntryReason judges each name and link target against the archive's own
 * links. extractArchive checks every entry first, then writes all of them into a randomly named
 * staging folder inside the target. conflictIn then checks that nothing in the target blocks them,
 * and moveInto renames the staged tree into place. Below the target, all file work goes through
 * descriptors and *at calls, and folders are opened with O_NOFOLLOW.
 */
#include "installer/archive.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include "core/random.h"
#include "installer/system_texts.h"

namespace installer {

namespace {

// Owns an opened archive; zip_discard frees it without writing anything back, which fits the
// read-only open.
struct ZipCloser {
    zip_t* z;
    ~ZipCloser() {
        if (z) zip_discard(z);
    }
};

// Owns one descriptor and closes it when it ends; it is move-only, so each descriptor has one
// owner, and moving into an Fd first closes the one it held.
struct Fd {
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            if (fd >= 0) ::close(fd);
            fd = o.fd;
            o.fd = -1;
        }
        return *this;
    }
};

zip_t* openZip(const QString& file, QString* error) {
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(file).constData(), ZIP_RDONLY, &err);
    if (!z && error) {
        *error = QStringLiteral("%1: %2").arg(file, zipErrorText(err));
    }
    return z;
}

std::optional<std::vector<TArchiveEntry>> listOpen(zip_t* z, QString* error) {
    std::vector<TArchiveEntry> out;
    const zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        // ZIP_FL_ENC_GUESS makes libzip guess the stored encoding and hand back UTF-8; an entry
        // without a name fails the whole listing instead of being skipped.
        const char* raw = zip_get_name(z, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (!raw) {
            if (error) *error = QStringLiteral("Eintrag %1 ist unlesbar").arg(i);
            return std::nullopt;
        }
        TArchiveEntry e;
        e.name = QString::fromUtf8(raw);
        zip_uint8_t opsys = 0;
        zip_uint32_t attr = 0;
        // The Unix mode sits in the upper 16 bits, e.g. attr 0x81ED0000 gives 0100755, a regular
        // file with rwxr-xr-x; entries made on other systems keep mode 0.
        if (zip_file_get_external_attributes(z, zip_uint64_t(i), 0, &opsys, &attr) == 0 && opsys == ZIP_OPSYS_UNIX)
            e.mode = attr >> 16;
        // A trailing '/' marks a folder even without a mode, but a link is known only from a Unix
        // mode.
        e.directory = e.name.endsWith(QLatin1Char('/')) || (e.mode && S_ISDIR(e.mode));
        e.symlink = e.mode && S_ISLNK(e.mode);
        out.push_back(e);
    }
    return out;
}

// Reads a whole entry into data; used for link targets. The loop ends on 0 (end) or a negative
// value (error), and only a clean end followed by a successful close counts.
bool readEntry(zip_t* z, zip_uint64_t index, QByteArray& data) {
    zip_stat_t st;
    if (zip_stat_index(z, index, 0, &st) != 0) return false;
    zip_file_t* f = zip_fopen_index(z, index, 0);
    if (!f) return false;
    data.clear();
    char buf[65536];
    zip_int64_t got;
    while ((got = zip_fread(f, buf, sizeof buf)) > 0) data.append(buf, qsizetype(got));
    const bool ok = got == 0 && zip_fclose(f) == 0;
    return ok;
}

// The '/'-separated parts of an entry name, without empty and "." parts.
QStringList parts(const QString& name) {
    QStringList out;
    for (const QString& p : name.split(QLatin1Char('/')))
        if (!p.isEmpty() && p != QLatin1String(".")) out.push_back(p);
    return out;
}

// Tracks depth below the start and answers true once ".." takes it above, e.g. "a/../../b" goes 1,
// 0, -1 and climbs out, while "a/../b" never drops below 0.
bool climbsOut(const QStringList& path) {
    int depth = 0;
    for (const QString& p : path) {
        if (p == QLatin1String(".."))
            --depth;
        else
            ++depth;
        if (depth < 0) return true;
    }
    return false;
}

// Opens (creating when missing) each folder of `dirs` below `root`, never following a link.
Fd openFolders(int root, const QStringList& dirs, QString* error) {
    // Starts from a copy of root so that closing the returned Fd leaves the caller's descriptor
    // open. An existing name is accepted by mkdirat, but openat with O_NOFOLLOW then fails when it
    // is a link or a file.
    Fd cur(::dup(root));
    for (const QString& d : dirs) {
        const QByteArray n = QFile::encodeName(d);
        if (::mkdirat(cur.fd, n.constData(), 0755) != 0 && errno != EEXIST) {
            if (error) *error = systemErrorText(errno);
            return Fd();
        }
        Fd next(::openat(cur.fd, n.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.fd < 0) {
            if (error) *error = systemErrorText(errno);
            return Fd();
        }
        cur = std::move(next);
    }
    return cur;
}

// write may take fewer bytes than asked, so it loops; an interrupted call is retried.
bool writeAll(int fd, const QByteArray& data) {
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t w = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += w;
    }
    return true;
}

}  // namespace

std::optional<std::vector<TArchiveEntry>> listArchive(const QString& zipFile, QString* error) {
    ZipCloser z{openZip(zipFile, error)};
    if (!z.z) return std::nullopt;
    return listOpen(z.z, error);
}

QString unsafeEntryReason(const TArchiveEntry& entry, const QString& linkTarget,
                          const std::vector<QString>& linkNames) {
    // A backslash, a NUL or a drive letter such as "C:" also counts as an absolute path.
    const QString& n = entry.name;
    if (n.isEmpty()) return QStringLiteral("leerer Name");
    if (n.startsWith(QLatin1Char('/')) || n.contains(QLatin1Char('\\')) || n.contains(QChar(0)) ||
        (n.size() >= 2 && n[1] == QLatin1Char(':')))
        return QStringLiteral("absoluter Pfad");
    const QStringList p = parts(n);
    // Any ".." part refuses the entry, even one that would stay inside the folder.
    if (p.contains(QStringLiteral(".."))) return QStringLiteral("\"..\" im Pfad");
    // Names such as "." or "./." leave no parts.
    if (p.isEmpty()) return QStringLiteral("leerer Name");
    // Below a link of the archive: the write would go wherever the link points.
    for (const QString& link : linkNames) {
        const QStringList lp = parts(link);
        // An entry is below a link when its parts begin with all of the link's parts and go on,
        // e.g. link "lib" and entry "lib/x.so"; the link entry itself has equal size and passes.
        if (p.size() > lp.size() && p.mid(0, lp.size()) == lp) return QStringLiteral("liegt unter einer Verknüpfung");
    }
    if (entry.symlink) {
        if (linkTarget.isEmpty() || linkTarget.startsWith(QLatin1Char('/'))) return QStringLiteral("Verknüpfung nach außen");
        // The target is resolved from the link's own folder: "a/b/l" pointing to "../../x" gives
        // depths 1, 2, 1, 0, 1 and stays inside, while "../../../x" reaches -1.
        QStringList full = p.mid(0, p.size() - 1);
        full += linkTarget.split(QLatin1Char('/'));
        QStringList clean;
        for (const QString& s : full)
            if (!s.isEmpty() && s != QLatin1String(".")) clean.push_back(s);
        if (climbsOut(clean)) return QStringLiteral("Verknüpfung nach außen");
    }
    return QString();
}

namespace {

QString errnoText(int err) { return systemErrorText(err); }

// The names in a folder, without "." and "..".
std::vector<QByteArray> namesIn(int dir) {
    // Stays empty when the folder cannot be read.
    std::vector<QByteArray> names;
    // The copy shares the descriptor's position: read from the start.
    if (DIR* d = ::fdopendir(::dup(dir))) {
        ::rewinddir(d);
        while (const dirent* e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
        ::closedir(d);
    }
    return names;
}

// Removes `name` in `dir` with everything below it, never following a link.
void removeTree(int dir, const QByteArray& name) {
    // Anything that is not a folder, a link included, is unlinked as a file. Inside a folder, a
    // name whose plain unlink fails is taken as a folder and removed recursively; failures are
    // otherwise ignored.
    Fd sub(::openat(dir, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (sub.fd < 0) {
        ::unlinkat(dir, name.constData(), 0);
        return;
    }
    for (const QByteArray& n : namesIn(sub.fd))
        if (::unlinkat(sub.fd, n.constData(), 0) != 0) removeTree(sub.fd, n);
    ::unlinkat(dir, name.constData(), AT_REMOVEDIR);
}

// What stands in the way of moving the tree `from` into `to`: a name that is a folder on
// one side and something else (or a link) on the other. Empty when nothing does.
QString conflictIn(int from, int to, const QString& relative) {
    // Stats do not follow links, so a link on either side counts as not a folder. Two non-folders
    // are no conflict (the rename replaces the file), two folders are compared recursively, and a
    // name missing from the target is free.
    for (const QByteArray& n : namesIn(from)) {
        struct stat mine {}, there {};
        if (::fstatat(from, n.constData(), &mine, AT_SYMLINK_NOFOLLOW) != 0) return errnoText(errno);
        const QString rel = relative + QFile::decodeName(n);
        if (::fstatat(to, n.constData(), &there, AT_SYMLINK_NOFOLLOW) != 0) continue;  // free
        if (S_ISDIR(mine.st_mode) != S_ISDIR(there.st_mode))
            return QStringLiteral("\"%1\" ist im Zielordner schon vorhanden, aber %2").arg(
                rel, S_ISDIR(there.st_mode) ? QStringLiteral("als Ordner") : QStringLiteral("nicht als Ordner"));
        if (S_ISDIR(mine.st_mode)) {
            Fd a(::openat(from, n.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            Fd b(::openat(to, n.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (a.fd < 0 || b.fd < 0) return QStringLiteral("\"%1\": %2").arg(rel, errnoText(errno));
            const QString inner = conflictIn(a.fd, b.fd, rel + QLatin1Char('/'));
            if (!inner.isEmpty()) return inner;
        }
    }
    return QString();
}

// Moves the tree `from` into `to`: folders are merged, everything else takes its name
// (replacing a file of that name).
bool moveInto(int from, int to, const QString& relative, QString* why) {
    for (const QByteArray& n : namesIn(from)) {
        struct stat mine {};
        if (::fstatat(from, n.constData(), &mine, AT_SYMLINK_NOFOLLOW) != 0) {
            *why = errnoText(errno);
            return false;
        }
        const QString rel = relative + QFile::decodeName(n);
        if (S_ISDIR(mine.st_mode)) {
            // A new target folder gets the staged folder's permission bits; one that exists keeps
            // its own.
            if (::mkdirat(to, n.constData(), mine.st_mode & 07777) != 0 && errno != EEXIST) {
                *why = QStringLiteral("\"%1\": %2").arg(rel, errnoText(errno));
                return false;
            }
            Fd a(::openat(from, n.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            Fd b(::openat(to, n.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (a.fd < 0 || b.fd < 0) {
                *why = QStringLiteral("\"%1\": %2").arg(rel, errnoText(errno));
                return false;
            }
            // After the folder's contents are renamed, fsync pushes those renames to disk.
            if (!moveInto(a.fd, b.fd, rel + QLatin1Char('/'), why)) return false;
            ::fsync(b.fd);
        } else if (::renameat(from, n.constData(), to, n.constData()) != 0) {
            *why = QStringLiteral("\"%1\": %2").arg(rel, errnoText(errno));
            return false;
        }
    }
    return true;
}

}  // namespace

bool extractArchive(const QString& zipFile, const QString& targetFolder, QString* error) {
    QString why;
    // Every message names the folder the user chose.
    auto fail = [&](const QString& what) {
        if (error) *error = QStringLiteral("Entpacken nach \"%1\" nicht möglich: %2").arg(targetFolder, what);
        return false;
    };
    ZipCloser z{openZip(zipFile, error)};
    if (!z.z) return false;
    const auto entries = listOpen(z.z, error);
    if (!entries) return false;

    // Check everything before writing anything.
    std::vector<QString> links;
    // Indexed like entries; entries that are not links keep an empty target.
    std::vector<QByteArray> linkTargets(entries->size());
    for (size_t i = 0; i < entries->size(); ++i) {
        const TArchiveEntry& e = (*entries)[i];
        if (!e.symlink) continue;
        if (!readEntry(z.z, i, linkTargets[i])) return fail(QStringLiteral("\"%1\" ist nicht lesbar").arg(e.name));
        links.push_back(e.name);
    }
    // All links are read before any name is judged, because an entry can lie below a link listed
    // later in the archive.
    for (size_t i = 0; i < entries->size(); ++i) {
        const TArchiveEntry& e = (*entries)[i];
        const QString reason = unsafeEntryReason(e, QString::fromUtf8(linkTargets[i]), links);
        if (!reason.isEmpty()) return fail(QStringLiteral("\"%1\" wird nicht entpackt: %2").arg(e.name, reason));
    }

    // The target itself is opened by name; everything below it is reached through this descriptor.
    Fd root(::open(QFile::encodeName(targetFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.fd < 0) return fail(errnoText(errno));

    // All or nothing: the archive is extracted into a fresh folder inside the target, and
    // its contents are moved into place only when every entry is complete and nothing in
    // the target stands in their way. A folder that cannot be written fails here, before
    // anything is written.
    const QByteArray staging =
        ".install-" + QByteArray::number((qulonglong(core::randomU32()) << 32) | core::randomU32(), 16);
    // The name is ".install-" plus 64 random bits in hexadecimal; mkdirat fails rather than reuse
    // a name that already exists.
    if (::mkdirat(root.fd, staging.constData(), 0700) != 0) return fail(errnoText(errno));
    // Removes the staging folder on every return after this point, success included, when only
    // emptied folders are left. It is declared after root, so it runs while root's descriptor is
    // still open.
    struct StagingGuard {
        int root;
        QByteArray name;
        ~StagingGuard() { removeTree(root, name); }
    } guard{root.fd, staging};
    Fd stage(::openat(root.fd, staging.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (stage.fd < 0) return fail(errnoText(errno));

    for (size_t i = 0; i < entries->size(); ++i) {
        const TArchiveEntry& e = (*entries)[i];
        QStringList p = parts(e.name);
        auto failEntry = [&](const QString& what) { return fail(QStringLiteral("\"%1\": %2").arg(e.name, what)); };
        if (e.directory) {
            if (openFolders(stage.fd, p, &why).fd < 0) return failEntry(why);
            continue;
        }
        const QByteArray leaf = QFile::encodeName(p.takeLast());
        Fd dir = openFolders(stage.fd, p, &why);
        if (dir.fd < 0) return failEntry(why);
        ::unlinkat(dir.fd, leaf.constData(), 0);  // an earlier entry of the same name
        if (e.symlink) {
            if (::symlinkat(linkTargets[i].constData(), dir.fd, leaf.constData()) != 0)
                return failEntry(errnoText(errno));
            continue;
        }
        // A stored mode keeps at most the 0755 bits and always gains owner read and write, e.g.
        // 04777 becomes 0755 and 0444 becomes 0644; without a mode the file gets 0644.
        const mode_t mode = e.mode ? (e.mode & 0755) | 0600 : 0644;
        // O_EXCL together with the unlink above makes the entry a new file and never writes
        // through a leftover name.
        Fd out(::openat(dir.fd, leaf.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (out.fd < 0) return failEntry(errnoText(errno));
        // Copied in pieces, so a large program never has to fit in memory at once.
        zip_file_t* in = zip_fopen_index(z.z, zip_uint64_t(i), 0);
        if (!in) return failEntry(QStringLiteral("nicht lesbar"));
        QByteArray chunk(1 << 16, Qt::Uninitialized);
        zip_int64_t got;
        bool written = true;
        while ((got = zip_fread(in, chunk.data(), zip_uint64_t(chunk.size()))) > 0)
            if (!writeAll(out.fd, QByteArray::fromRawData(chunk.constData(), qsizetype(got)))) {
                written = false;
                break;
            }
        // errno is saved before zip_fclose can change it.
        const int errnoWrite = errno;
        const bool readOk = got == 0 && zip_fclose(in) == 0;
        // When reading stopped early, the entry is still closed here.
        if (got != 0) zip_fclose(in);
        if (!written) return failEntry(errnoText(errnoWrite));
        if (!readOk) return failEntry(QStringLiteral("nicht lesbar (das Archiv ist beschädigt)"));
        // fchmod sets the mode again because the mode given at creation is reduced by the umask.
        if (::fchmod(out.fd, mode) != 0 || ::fsync(out.fd) != 0) return failEntry(errnoText(errno));
    }

    // The whole staged tree is checked against the target before the first rename.
    const QString conflict = conflictIn(stage.fd, root.fd, QString());
    if (!conflict.isEmpty()) return fail(conflict);
    if (!moveInto(stage.fd, root.fd, QString(), &why)) return fail(why);
    ::fsync(root.fd);
    return true;
}

}  // namespace installer
