#include "installer/archive.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include "core/random.h"

namespace installer {

namespace {

struct ZipCloser {
    zip_t* z;
    ~ZipCloser() {
        if (z) zip_discard(z);
    }
};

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
        zip_error_t ze;
        zip_error_init_with_code(&ze, err);
        *error = QStringLiteral("%1: %2").arg(file, QString::fromLocal8Bit(zip_error_strerror(&ze)));
        zip_error_fini(&ze);
    }
    return z;
}

std::optional<std::vector<TArchiveEntry>> listOpen(zip_t* z, QString* error) {
    std::vector<TArchiveEntry> out;
    const zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* raw = zip_get_name(z, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (!raw) {
            if (error) *error = QStringLiteral("Eintrag %1 ist unlesbar").arg(i);
            return std::nullopt;
        }
        TArchiveEntry e;
        e.name = QString::fromUtf8(raw);
        zip_uint8_t opsys = 0;
        zip_uint32_t attr = 0;
        if (zip_file_get_external_attributes(z, zip_uint64_t(i), 0, &opsys, &attr) == 0 && opsys == ZIP_OPSYS_UNIX)
            e.mode = attr >> 16;
        e.directory = e.name.endsWith(QLatin1Char('/')) || (e.mode && S_ISDIR(e.mode));
        e.symlink = e.mode && S_ISLNK(e.mode);
        out.push_back(e);
    }
    return out;
}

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
    Fd cur(::dup(root));
    for (const QString& d : dirs) {
        const QByteArray n = QFile::encodeName(d);
        if (::mkdirat(cur.fd, n.constData(), 0755) != 0 && errno != EEXIST) {
            if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
            return Fd();
        }
        Fd next(::openat(cur.fd, n.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.fd < 0) {
            if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
            return Fd();
        }
        cur = std::move(next);
    }
    return cur;
}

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
    const QString& n = entry.name;
    if (n.isEmpty()) return QStringLiteral("leerer Name");
    if (n.startsWith(QLatin1Char('/')) || n.contains(QLatin1Char('\\')) || n.contains(QChar(0)) ||
        (n.size() >= 2 && n[1] == QLatin1Char(':')))
        return QStringLiteral("absoluter Pfad");
    const QStringList p = parts(n);
    if (p.contains(QStringLiteral(".."))) return QStringLiteral("\"..\" im Pfad");
    if (p.isEmpty()) return QStringLiteral("leerer Name");
    // Below a link of the archive: the write would go wherever the link points.
    for (const QString& link : linkNames) {
        const QStringList lp = parts(link);
        if (p.size() > lp.size() && p.mid(0, lp.size()) == lp) return QStringLiteral("liegt unter einer Verknüpfung");
    }
    if (entry.symlink) {
        if (linkTarget.isEmpty() || linkTarget.startsWith(QLatin1Char('/'))) return QStringLiteral("Verknüpfung nach außen");
        QStringList full = p.mid(0, p.size() - 1);
        full += linkTarget.split(QLatin1Char('/'));
        QStringList clean;
        for (const QString& s : full)
            if (!s.isEmpty() && s != QLatin1String(".")) clean.push_back(s);
        if (climbsOut(clean)) return QStringLiteral("Verknüpfung nach außen");
    }
    return QString();
}

bool extractArchive(const QString& zipFile, const QString& targetFolder, QString* error) {
    ZipCloser z{openZip(zipFile, error)};
    if (!z.z) return false;
    const auto entries = listOpen(z.z, error);
    if (!entries) return false;

    // Check everything before writing anything.
    std::vector<QString> links;
    std::vector<QByteArray> linkTargets(entries->size());
    for (size_t i = 0; i < entries->size(); ++i) {
        const TArchiveEntry& e = (*entries)[i];
        if (!e.symlink) continue;
        if (!readEntry(z.z, i, linkTargets[i])) {
            if (error) *error = QStringLiteral("\"%1\": nicht lesbar").arg(e.name);
            return false;
        }
        links.push_back(e.name);
    }
    for (size_t i = 0; i < entries->size(); ++i) {
        const TArchiveEntry& e = (*entries)[i];
        const QString reason = unsafeEntryReason(e, QString::fromUtf8(linkTargets[i]), links);
        if (!reason.isEmpty()) {
            if (error) *error = QStringLiteral("\"%1\" wird nicht entpackt: %2").arg(e.name, reason);
            return false;
        }
    }

    Fd root(::open(QFile::encodeName(targetFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.fd < 0) {
        if (error) *error = QStringLiteral("%1: %2").arg(targetFolder, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    for (size_t i = 0; i < entries->size(); ++i) {
        const TArchiveEntry& e = (*entries)[i];
        QStringList p = parts(e.name);
        QString why;
        auto fail = [&](const QString& what) {
            if (error) *error = QStringLiteral("\"%1\": %2").arg(e.name, what);
            return false;
        };
        if (e.directory) {
            if (openFolders(root.fd, p, &why).fd < 0) return fail(why);
            continue;
        }
        const QByteArray leaf = QFile::encodeName(p.takeLast());
        Fd dir = openFolders(root.fd, p, &why);
        if (dir.fd < 0) return fail(why);
        // A fresh name beside the target, renamed over it when complete.
        const QByteArray temp = "." + leaf + "." + QByteArray::number((qulonglong(core::randomU32()) << 32) | core::randomU32(), 16) + ".part";
        if (e.symlink) {
            if (::symlinkat(linkTargets[i].constData(), dir.fd, temp.constData()) != 0)
                return fail(QString::fromLocal8Bit(std::strerror(errno)));
            if (::renameat(dir.fd, temp.constData(), dir.fd, leaf.constData()) != 0) {
                const QString msg = QString::fromLocal8Bit(std::strerror(errno));
                ::unlinkat(dir.fd, temp.constData(), 0);
                return fail(msg);
            }
            continue;
        }
        const mode_t mode = e.mode ? (e.mode & 0755) | 0600 : 0644;
        Fd out(::openat(dir.fd, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (out.fd < 0) return fail(QString::fromLocal8Bit(std::strerror(errno)));
        auto discard = [&](const QString& msg) {
            ::unlinkat(dir.fd, temp.constData(), 0);
            return fail(msg);
        };
        // Copied in pieces, so a large program never has to fit in memory at once.
        zip_file_t* in = zip_fopen_index(z.z, zip_uint64_t(i), 0);
        if (!in) return discard(QStringLiteral("nicht lesbar"));
        QByteArray chunk(1 << 16, Qt::Uninitialized);
        zip_int64_t got;
        bool written = true;
        while ((got = zip_fread(in, chunk.data(), zip_uint64_t(chunk.size()))) > 0)
            if (!writeAll(out.fd, QByteArray::fromRawData(chunk.constData(), qsizetype(got)))) {
                written = false;
                break;
            }
        const int errnoWrite = errno;
        const bool readOk = got == 0 && zip_fclose(in) == 0;
        if (got != 0) zip_fclose(in);
        if (!written) return discard(QString::fromLocal8Bit(std::strerror(errnoWrite)));
        if (!readOk) return discard(QStringLiteral("nicht lesbar (beschädigt)"));
        if (::fchmod(out.fd, mode) != 0 || ::fsync(out.fd) != 0) return discard(QString::fromLocal8Bit(std::strerror(errno)));
        out = Fd();
        if (::renameat(dir.fd, temp.constData(), dir.fd, leaf.constData()) != 0) {
            const QString msg = QString::fromLocal8Bit(std::strerror(errno));
            ::unlinkat(dir.fd, temp.constData(), 0);
            return fail(msg);
        }
    }
    return true;
}

}  // namespace installer
