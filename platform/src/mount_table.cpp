// The system's mount table and the processes that hold a folder, read from /proc.
#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/drive_services.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

// mountinfo writes space, tab, newline and backslash in paths as \ooo.
std::string unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Only a backslash followed by three octal digits, the first of them 0–3, is decoded, so
        // the value fits in one byte. For example "\040" gives 4*8+0 = 32, a space. Any other
        // backslash is copied as it stands.
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' && s[i + 2] <= '7' &&
            s[i + 3] >= '0' && s[i + 3] <= '7') {
            out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// readlink does not add a terminator, so the returned length bounds the string. Any failure gives
// an empty string.
std::string readLink(const fs::path& p) {
    char buf[4096];
    ssize_t n = ::readlink(p.c_str(), buf, sizeof(buf));
    return n <= 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
}

// The character after the prefix must be '/', so "/mnt/a" holds "/mnt/a/b" but not "/mnt/ab".
bool inside(const std::string& path, const std::string& folder) {
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

}  // namespace

std::vector<MountEntry> readMountTable() {
    std::vector<MountEntry> out;
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        // id parent major:minor root mount-point options [optional fields] - type source super
        std::istringstream words(line);
        std::vector<std::string> w;
        std::string word;
        while (words >> word) w.push_back(word);
        size_t dash = 0;
        // The number of optional fields varies, so the "-" separator is searched for from the
        // seventh word on. The filesystem type and the source are the two words that follow it.
        for (size_t i = 6; i < w.size(); ++i) {
            if (w[i] == "-") {
                dash = i;
                break;
            }
        }
        // A line with no separator, or with fewer than two words after it, is skipped instead of
        // ending the read.
        if (dash == 0 || dash + 2 >= w.size()) continue;
        MountEntry e;
        e.root = unescape(w[3]);
        e.mountPoint = unescape(w[4]);
        e.fileSystem = w[dash + 1];
        e.source = unescape(w[dash + 2]);
        // Commas at both ends let ",ro," match "ro" as the first or last option, and never a
        // longer option that begins with "ro". For example "ro,relatime" becomes ",ro,relatime,".
        std::string options = "," + w[5] + ",";
        e.readOnly = options.find(",ro,") != std::string::npos;
        out.push_back(std::move(e));
    }
    return out;
}

bool isLetterlessVolume(const MountEntry& entry, const std::vector<fs::path>& mediaFolders, const fs::path& runtime) {
    const std::string point = entry.mountPoint.lexically_normal().string();
    // The root mount and an entry with no mount point never count.
    if (point.empty() || point == "/") return false;
    // Mounts under the runtime folder are excluded before the media folders are checked.
    if (!runtime.empty() && inside(point, runtime.lexically_normal().string())) return false;
    for (const fs::path& media : mediaFolders) {
        const std::string m = media.lexically_normal().string();
        // a volume in the media folder, not the folder itself
        if (!m.empty() && point != m && inside(point, m)) return true;
    }
    // a whole block device mounted by hand (not a bind mount of one of its folders)
    return entry.source.rfind("/dev/", 0) == 0 && entry.root == "/";
}

// The last entry whose mount point equals the path is kept, because a later mount at the same
// point covers the earlier one. The path is compared as given, without normalising it.
std::optional<MountEntry> mountAt(const fs::path& path) {
    std::optional<MountEntry> found;
    for (auto& e : readMountTable()) {
        if (e.mountPoint == path) found = e;
    }
    return found;
}

std::vector<std::string> folderHolders(const fs::path& folder) {
    std::vector<std::string> holders;
    const std::string f = folder.lexically_normal().string();
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return holders;
    while (dirent* d = ::readdir(proc)) {
        char* end = nullptr;
        // Only names that are a whole positive decimal number are processes, so entries such as
        // "self" are skipped.
        long pid = std::strtol(d->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        const fs::path base = fs::path("/proc") / d->d_name;
        // A process holds the folder when its working folder or its root lies in it. The open
        // files are read only when neither does.
        bool holds = inside(readLink(base / "cwd"), f) || inside(readLink(base / "root"), f);
        if (!holds) {
            // A process whose fd folder cannot be opened, as can happen for another user's
            // process, is judged only by its cwd and root.
            if (DIR* fds = ::opendir((base / "fd").c_str())) {
                while (dirent* fd = ::readdir(fds)) {
                    // Skips "." and "..".
                    if (fd->d_name[0] == '.') continue;
                    if (inside(readLink(base / "fd" / fd->d_name), f)) {
                        holds = true;
                        break;
                    }
                }
                ::closedir(fds);
            }
        }
        if (!holds) continue;
        std::string name;
        std::ifstream comm(base / "comm");
        std::getline(comm, name);
        // An unreadable name is shown as "?", so each entry reads like "bash (1234)" or "?
        // (1234)".
        if (name.empty()) name.push_back('?');
        holders.push_back(name + " (" + std::to_string(pid) + ")");
    }
    ::closedir(proc);
    return holders;
}

}  // namespace platform
