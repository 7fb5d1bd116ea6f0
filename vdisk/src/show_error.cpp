// ShowLastError: the calling thread's last-error text in an error box of the running Qt
// application, or on stderr when the process has none.
//
// The library links no Qt, so that a caller without windows (and every caller's start)
// pays nothing for it. The box is drawn by a small Qt module whose bytes the library
// carries (error_box/): the first time a text is shown in a process that has Qt Widgets
// loaded, the module is written to an in-memory file and loaded from there, and binds to
// the process's own Qt. Kept inside the library's file, the module is covered by the
// checksum the main program takes over that file before loading it, and no other file
// can stand in for it. A process without Qt Widgets can have no QApplication: its text
// goes to stderr without loading anything.
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "core/file_io.h"
#include "error_box/error_box_entry.h"
#include "error_box/error_box_image.h"
#include "frame.h"
#include "tessarin/tessarin.h"

namespace tessarin {
namespace {

// True when the process has Qt Widgets loaded (by the name the module links it under).
bool widgetsLoaded() {
    void* widgets = ::dlopen(TESSARIN_QT_WIDGETS_SONAME, RTLD_LAZY | RTLD_NOLOAD);
    if (!widgets) return false;
    ::dlclose(widgets);
    return true;
}

std::mutex gBoxLock;
void* gBoxModule = nullptr;
// The module's descriptor, open for as long as the module is loaded: the loader knows the
// module by this descriptor's name, and a closed descriptor's number (and so its name)
// would go to the next file opened, which a later load by that name would take for the box.
core::UniqueFd gBoxImage;
TessarinShowErrorBox gShowBox = nullptr;

// Loads the box module once; nullptr when it cannot be loaded.
TessarinShowErrorBox boxEntry() {
    std::lock_guard lock(gBoxLock);
    if (gShowBox) return gShowBox;
    const int fd = ::memfd_create("tessarin-error-box", MFD_CLOEXEC);
    if (fd < 0) return nullptr;
    core::UniqueFd image(fd);
    if (!core::writeFull(fd, kErrorBoxImage, kErrorBoxImageSize)) return nullptr;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) return nullptr;
    auto entry = reinterpret_cast<TessarinShowErrorBox>(::dlsym(module, kErrorBoxEntry));
    if (!entry) {
        ::dlclose(module);
        return nullptr;
    }
    gBoxModule = module;
    gShowBox = entry;
    gBoxImage = std::move(image);
    return entry;
}

// The module goes with the library (no box can be open while the library is unloaded).
__attribute__((destructor)) void releaseBox() {
    std::lock_guard lock(gBoxLock);
    if (gBoxModule) ::dlclose(gBoxModule);
    gBoxModule = nullptr;
    gShowBox = nullptr;
    gBoxImage.reset();
}

int32_t showText(const std::string& text) {
    if (widgetsLoaded()) {
        if (TessarinShowErrorBox show = boxEntry(); show && show(text.c_str()) != 0) return 1;
    }
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    return 1;
}

}  // namespace
}  // namespace tessarin

// Shows the calling thread's text. With an application, the box is shown on its thread
// (a worker waits until it is closed); without one the text goes to stderr.
extern "C" int32_t ShowLastError() {
    try {
        return tessarin::showText(tessarin::lastErrorText());
    } catch (...) {
        return 1;
    }
}
