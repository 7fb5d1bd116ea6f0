#include "common/file_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/file_io.h"

namespace common {

namespace {

std::string withSlash(std::string s) {
    if (s.empty() || s.back() != '/') s += '/';
    return s;
}

std::string withoutSlash(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

}  // namespace

bool ForceFolders(const std::string& path) {
    if (path.empty()) return false;
    // A run's folders hold the user's files and name them: the owner's alone, whatever
    // the umask; folders that exist keep their modes.
    return core::makeFolders(path, 0700);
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

void WalkFolder(const std::string& relative, const std::string& folder, const WalkCallback& add,
                const WalkFailure& failed) {
    const std::string rel = withSlash(relative);
    const std::string dir = withSlash(folder);
    auto fail = [&](const std::string& path, int error) {
        if (failed) failed(path, error);
    };
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
        fail(withoutSlash(dir), errno);
        return;
    }
    while (true) {
        errno = 0;
        dirent* e = ::readdir(d);
        if (!e) {
            if (errno != 0) fail(withoutSlash(dir), errno);
            break;
        }
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            fail(dir + name, errno);
            continue;
        }
        if (S_ISLNK(st.st_mode)) continue;
        if (S_ISDIR(st.st_mode)) WalkFolder(rel + name, dir + name, add, failed);
        else if (S_ISREG(st.st_mode)) add(rel + name, dir + name, st.st_size);
    }
    ::closedir(d);
}

}  // namespace common
