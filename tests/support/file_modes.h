// The modes of what a program wrote: a scoped umask, so that every mode seen is the one the
// program chose, and the permission bits of everything below a folder.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

namespace testing_support {

// Sets the process's umask for a scope (child processes started in it inherit it).
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t old_;
};

// Every file and folder below root (links left out), with its permission bits.
inline std::map<std::filesystem::path, unsigned> modesUnder(const std::filesystem::path& root) {
    std::map<std::filesystem::path, unsigned> modes;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        struct stat st {};
        if (::lstat(e.path().c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) modes[e.path()] = unsigned(st.st_mode) & 07777u;
    }
    return modes;
}

inline std::string octal(unsigned mode) {
    std::ostringstream s;
    s << std::oct << mode;
    return s.str();
}

}  // namespace testing_support
