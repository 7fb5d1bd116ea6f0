// The library's per-thread texts and the letter resolver.
#include "frame.h"

#include <atomic>
#include <cstring>

#include <sys/stat.h>

namespace tessarin {
namespace {

// Each calling thread has its own texts: a failure on a worker never replaces the text
// the window thread is about to show, and a drive information pointer handed to one
// thread stays valid while another asks for its own.
struct ThreadTexts {
    std::string lastError;
    std::string driveInfo;
};

ThreadTexts& texts() {
    thread_local ThreadTexts t;
    return t;
}

std::atomic<VolumeResolver> gResolver{nullptr};
std::atomic<ServedFileCheck> gServedCheck{nullptr};

}  // namespace

void setErrorText(std::string_view prefix) {
    const int code = errno;
    const char* text = strerrordesc_np(code);
    std::string value(prefix);
    value += ' ';
    if (text) value += text;
    texts().lastError = std::move(value);
    errno = code;
}

void setErrorText(std::string_view prefix, int code) {
    errno = code;
    setErrorText(prefix);
}

void setLastErrorText(std::string text) { texts().lastError = std::move(text); }

std::string lastErrorText() { return texts().lastError; }

void clearErrorText() {
    texts().lastError.clear();
    texts().driveInfo.clear();
}

const char* setDriveInfoText(std::string text) {
    std::string& stored = texts().driveInfo;
    stored = std::move(text);
    return stored.c_str();
}

void setVolumeResolver(VolumeResolver resolver) { gResolver.store(resolver); }

std::string volumePathOfLetter(char letter) {
    VolumeResolver resolver = gResolver.load();
    return resolver != nullptr ? resolver(letter) : std::string();
}

void setServedFileCheck(ServedFileCheck check) { gServedCheck.store(check); }

bool refuseServedImage(const char* name) {
    ServedFileCheck check = gServedCheck.load();
    struct stat st {};
    if (check == nullptr || name == nullptr || ::stat(name, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (!check(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino))) return false;
    setErrorText(name, EBUSY);
    return true;
}

}  // namespace tessarin
