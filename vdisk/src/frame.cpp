// The library's process-wide texts and the default letter table.
#include "frame.h"

#include <cstring>
#include <mutex>

namespace tessarin {
namespace {

// The library is called from one thread at a time; the lock only keeps a stray second
// caller from tearing the texts.
std::mutex& textLock() {
    static std::mutex m;
    return m;
}
std::string gLastErrorText;
std::string gDriveInfoText;

}  // namespace

void setErrorText(std::string_view prefix) {
    const int code = errno;
    const char* text = strerrordesc_np(code);
    std::string value(prefix);
    value += ' ';
    if (text) value += text;
    {
        std::lock_guard lock(textLock());
        gLastErrorText = std::move(value);
    }
    errno = code;
}

void setErrorText(std::string_view prefix, int code) {
    errno = code;
    setErrorText(prefix);
}

void setLastErrorText(std::string text) {
    std::lock_guard lock(textLock());
    gLastErrorText = std::move(text);
}

std::string lastErrorText() {
    std::lock_guard lock(textLock());
    return gLastErrorText;
}

void clearErrorText() {
    std::lock_guard lock(textLock());
    gLastErrorText.clear();
    gDriveInfoText.clear();
}

const char* setDriveInfoText(std::string text) {
    std::lock_guard lock(textLock());
    gDriveInfoText = std::move(text);
    return gDriveInfoText.c_str();
}

// Replaced by the driver control code, which knows the letter table.
__attribute__((weak)) std::string volumePathOfLetter(char) { return {}; }

}  // namespace tessarin
