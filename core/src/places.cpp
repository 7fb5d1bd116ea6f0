#include "core/places.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "core/file_io.h"

namespace fs = std::filesystem;

namespace core::places {

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

fs::path homeDir() {
    std::string h = env("HOME");
    return h.empty() ? fs::path("/tmp") : fs::path(h);
}

fs::path configRoot() {
    std::string x = env("XDG_CONFIG_HOME");
    return (x.empty() ? homeDir() / ".config" : fs::path(x)) / "sablewarden";
}

// Creates the folder and the folders above it that are missing, each for the owner alone
// whatever the umask; raises filesystem_error when that fails.
void make(const fs::path& p) {
    if (!core::makeFolders(p, 0700))
        throw fs::filesystem_error("cannot create folder", p, std::error_code(errno, std::generic_category()));
}

// The folder for the owner alone, made when missing.
fs::path ensure(const fs::path& p) {
    make(p);
    ::chmod(p.c_str(), 0700);
    return p;
}

fs::path overridden(const char* sub) {
    std::string home = env(kHomeVariable);
    return home.empty() ? fs::path() : fs::path(home) / sub;
}

}  // namespace

fs::path systemFolder() {
    fs::path p = overridden("system");
    return ensure(p.empty() ? configRoot() / "system" : p);
}

fs::path registryStore() {
    fs::path p = overridden("registry");
    return ensure(p.empty() ? configRoot() / "registry" : p);
}

fs::path desktopFolder() {
    fs::path p = overridden("desktop");
    if (!p.empty()) return ensure(p);
    std::string xdg = env("XDG_DESKTOP_DIR");
    return ensure(xdg.empty() ? homeDir() / "Desktop" : fs::path(xdg));
}

fs::path runtimeFolder() {
    fs::path p = overridden("run");
    if (!p.empty()) return ensure(p);
    std::string rt = env("XDG_RUNTIME_DIR");
    if (rt.empty()) rt = "/tmp/sablewarden-" + std::to_string(::getuid());
    return ensure(fs::path(rt) / "tessarin");
}

fs::path userDataFolder() {
    fs::path p = overridden("data");
    if (!p.empty()) return ensure(p);
    std::string xdg = env("XDG_DATA_HOME");
    // The shared data folder of the desktop: created when missing, never re-permissioned.
    fs::path d = xdg.empty() ? homeDir() / ".local" / "share" : fs::path(xdg);
    make(d);
    return d;
}

std::vector<fs::path> removableMediaFolders() {
    fs::path p = overridden("media");
    if (!p.empty()) return {p};
    return {fs::path("/media"), fs::path("/run/media")};
}

}  // namespace core::places
