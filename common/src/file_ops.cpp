#include "common/file_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/file_io.h"
#include "core/random.h"

namespace common {

namespace {

constexpr size_t kBlock = 64 * 1024;

std::string withSlash(std::string s) {
    if (s.empty() || s.back() != '/') s += '/';
    return s;
}

std::string withoutSlash(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

}  // namespace

bool OverwriteOpenFile(int fd, int64_t size, const WipeHooks& hooks, int passes) {
    std::vector<uint8_t> buf(kBlock);
    const uint8_t value = static_cast<uint8_t>(core::randomBelow(256));
    passes = std::clamp(passes, 1, 3);
    const int64_t total = size * passes;
    int64_t done = 0;
    for (int pass = 3 - passes; pass < 3; ++pass) {
        for (int64_t off = 0; off < size; off += static_cast<int64_t>(kBlock)) {
            const size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(kBlock), size - off));
            if (pass == 0) {
                if (core::preadFull(fd, buf.data(), n, off) != static_cast<ssize_t>(n)) return false;
                for (size_t i = 0; i < n; ++i) buf[i] = static_cast<uint8_t>(~buf[i]);
            } else if (pass == 1) {
                std::fill(buf.begin(), buf.begin() + static_cast<ptrdiff_t>(n), value);
            } else {
                core::randomBytes(buf.data(), n);
            }
            if (!core::pwriteFull(fd, buf.data(), n, off)) return false;
            done += static_cast<int64_t>(n);
            core::stopPoint("overwrite-block", {});
            if (hooks.progress) hooks.progress(done, total);
        }
        // Each pattern reaches the disk before the next one is written over it.
        if (::fdatasync(fd) != 0) return false;
    }
    return true;
}

bool WipeFile(const std::string& path, const WipeHooks& hooks) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        if (hooks.end) hooks.end();
        return false;
    }
    // The read-only attribute: the owner may always write his own file.
    if (!(st.st_mode & S_IWUSR)) ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR);

    core::UniqueFd fd = core::openFd(path, O_RDWR | O_NOFOLLOW);
    if (!fd) {
        if (hooks.end) hooks.end();
        return false;
    }
    struct stat fst {};
    if (::fstat(fd.get(), &fst) != 0 || !S_ISREG(fst.st_mode)) {
        fd.reset();
        if (hooks.end) hooks.end();
        return false;
    }
    if (hooks.start) hooks.start();
    bool ok = OverwriteOpenFile(fd.get(), fst.st_size, hooks);
    if (ok) ok = ::ftruncate(fd.get(), 0) == 0 && ::fsync(fd.get()) == 0;
    fd.reset();
    if (hooks.end) hooks.end();
    if (!ok) return false;

    // A random name of the same length, dots and folder kept, so the old name is gone too.
    const auto slash = path.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::string current = path;
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string renamed = path;
        for (size_t i = nameStart; i < renamed.size(); ++i)
            if (renamed[i] != '.') renamed[i] = static_cast<char>('a' + core::randomBelow(26));
        if (RenameNoReplace(path, renamed)) {
            current = renamed;
            break;
        }
    }
    return ::unlink(current.c_str()) == 0;
}

bool ForceFolders(const std::string& path) {
    if (path.empty()) return false;
    const std::string p = withSlash(path);
    for (size_t pos = p.find('/', 1); pos != std::string::npos; pos = p.find('/', pos + 1)) {
        const std::string prefix = p.substr(0, pos);
        if (prefix.empty() || prefix.back() == '/') continue;  // doubled slashes
        struct stat st {};
        if (::stat(prefix.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                errno = ENOTDIR;
                return false;
            }
            continue;
        }
        if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return false;
        if (::stat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    }
    return true;
}

void RemoveEmptyFolders(const std::string& relative, const std::string& folder) {
    std::string rel = withoutSlash(relative);
    std::string dir = withoutSlash(folder);
    while (!rel.empty() && rel != "/" && !dir.empty() && dir != "/") {
        if (::rmdir(dir.c_str()) != 0) break;  // not empty, a link, or not allowed
        const auto ds = dir.rfind('/');
        dir = ds == std::string::npos || ds == 0 ? std::string() : dir.substr(0, ds);
        const auto rs = rel.rfind('/');
        rel = rs == std::string::npos ? std::string() : rel.substr(0, rs);
    }
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
    return core::renameNoReplace(from, to);
}

void WalkFolder(const std::string& relative, const std::string& folder, const WalkCallback& add) {
    const std::string rel = withSlash(relative);
    const std::string dir = withSlash(folder);
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISLNK(st.st_mode)) continue;
        if (S_ISDIR(st.st_mode)) WalkFolder(rel + name, dir + name, add);
        else if (S_ISREG(st.st_mode)) add(rel + name, dir + name, st.st_size);
    }
    ::closedir(d);
}

}  // namespace common
