// Exports of the driver control: devices, drive letters, mounting and unmounting,
// drive information and the service test.
#include <cerrno>
#include <string>

#include "driver_control.h"
#include "driver_port.h"
#include "frame.h"
#include "platform/places.h"
#include "tessarin/tessarin.h"
#include "tessarind/client.h"

namespace {

char upperLetter(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

namespace tessarin {

// The device file behind a drive letter whose device holds an image; empty for any other
// letter (fixed letters have no raw volume here).
std::string volumePathOfLetter(char letter) {
    letter = upperLetter(letter);
    try {
        tessarind::Client client;
        std::vector<tessarind::LetterInfo> letters;
        if (client.connect(platform::places::runtimeFolder()) != 0 || client.listLetters(&letters) != 0) {
            return {};
        }
        for (const auto& l : letters) {
            if (l.letter == letter && l.kind == tessarind::kLetterDevice && l.mounted) return l.localPath;
        }
    } catch (const std::exception&) {
    }
    return {};
}

}  // namespace tessarin

using tessarin::driverPort;
namespace driver = tessarin::driver;

extern "C" {

TESSARIN_EXPORT int32_t GetFreeDev(bool cd) { return driver::getFreeDev(driverPort(), cd); }

TESSARIN_EXPORT char GetFreeDrive(char preferred) {
    return driver::getFreeDrive(driverPort(), preferred);
}

TESSARIN_EXPORT bool CreateDrive(const char* fileName, char* drive, int64_t size, bool cd, bool readOnly) {
    return driver::createDrive(driverPort(), fileName, drive, size, cd, readOnly, 0, nullptr);
}

TESSARIN_EXPORT bool CreateCryptDrive(const char* fileName, char* drive, int64_t size, bool cd,
                                      bool readOnly, uint16_t algorithm, const char* password) {
    return driver::createDrive(driverPort(), fileName, drive, size, cd, readOnly, algorithm, password);
}

TESSARIN_EXPORT bool MountDrive(const char* fileName, char* drive, bool cd, bool readOnly) {
    return driver::mountDrive(driverPort(), fileName, drive, cd, readOnly, 0, nullptr);
}

TESSARIN_EXPORT bool MountCryptDrive(const char* fileName, char* drive, bool cd, bool readOnly,
                                     uint16_t algorithm, const char* password) {
    return driver::mountDrive(driverPort(), fileName, drive, cd, readOnly, algorithm, password);
}

TESSARIN_EXPORT bool UnmountDrive(char letter) {
    return driver::unmountVolumes(driverPort(), upperLetter(letter)) == 0;
}

// True only when every mounted drive was unmounted.
TESSARIN_EXPORT bool UnmountAllDrives() {
    bool allDone = false;
    driver::unmountVolumes(driverPort(), 0, &allDone);
    return allDone;
}

TESSARIN_EXPORT bool GetDriveInfo(char letter, const char** info) {
    std::string text;
    if (driver::collectDriveInfo(driverPort(), upperLetter(letter), &text) != 0) return false;
    const char* stored = tessarin::setDriveInfoText(std::move(text));
    if (info != nullptr) *info = stored;
    return true;
}

TESSARIN_EXPORT bool TessarinService() {
    const int saved = errno;
    bool running = driverPort().serviceRunning();
    errno = saved;
    return running;
}

}  // extern "C"
