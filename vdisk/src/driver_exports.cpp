// Exports of the driver control: devices, drive letters, mounting and unmounting,
// drive information and the service test. Each export keeps its share of the driver
// port for its whole run and lets nothing raise to its caller.
#include <cerrno>
#include <memory>
#include <mutex>
#include <string>

#include "boundary.h"
#include "core/places.h"
#include "driver_control.h"
#include "driver_port.h"
#include "frame.h"
#include "tessarin/tessarin.h"
#include "tessarind/client.h"

namespace {

char upperLetter(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Mounting picks a free device and a free letter before it takes them; two threads of
// one process doing so at once would pick the same ones. Mounts and unmounts of this
// process therefore run one after the other.
std::mutex& driveSteps() {
    static std::mutex m;
    return m;
}

}  // namespace

namespace tessarin::driver {

std::string volumeOfLetter(char letter) {
    letter = upperLetter(letter);
    try {
        tessarind::Client client;
        std::vector<tessarind::LetterInfo> letters;
        if (client.connect(core::places::runtimeFolder()) != 0 || client.listLetters(&letters) != 0) {
            return {};
        }
        for (const auto& l : letters) {
            if (l.letter == letter && l.kind == tessarind::kLetterDevice && l.mounted) return l.localPath;
        }
    } catch (...) {
    }
    return {};
}

bool servesFile(uint64_t device, uint64_t inode) {
    try {
        tessarind::Client client;
        std::vector<std::pair<uint64_t, uint64_t>> files;
        if (client.connect(core::places::runtimeFolder()) != 0 || client.servedFiles(&files) != 0) {
            return false;
        }
        for (const auto& [d, i] : files) {
            if (d == device && i == inode) return true;
        }
    } catch (...) {
    }
    return false;
}

}  // namespace tessarin::driver

using tessarin::driverPort;
using tessarin::sealed;
namespace driver = tessarin::driver;

extern "C" {

TESSARIN_EXPORT int32_t GetFreeDev(bool cd) {
    return sealed("Mount :", int32_t{-1}, [&] { return driver::getFreeDev(*driverPort(), cd); });
}

TESSARIN_EXPORT char GetFreeDrive(char preferred) {
    return sealed("Mount :", char{0}, [&] { return driver::getFreeDrive(*driverPort(), preferred); });
}

TESSARIN_EXPORT bool CreateDrive(const char* fileName, char* drive, int64_t size, bool cd, bool readOnly) {
    return sealed("Create :", false, [&] {
        std::lock_guard steps(driveSteps());
        return driver::createDrive(*driverPort(), fileName, drive, size, cd, readOnly, 0, nullptr);
    });
}

TESSARIN_EXPORT bool CreateCryptDrive(const char* fileName, char* drive, int64_t size, bool cd,
                                      bool readOnly, uint16_t algorithm, const char* password) {
    return sealed("Create :", false, [&] {
        std::lock_guard steps(driveSteps());
        return driver::createDrive(*driverPort(), fileName, drive, size, cd, readOnly, algorithm, password);
    });
}

TESSARIN_EXPORT bool MountDrive(const char* fileName, char* drive, bool cd, bool readOnly) {
    return sealed("Mount :", false, [&] {
        std::lock_guard steps(driveSteps());
        return driver::mountDrive(*driverPort(), fileName, drive, cd, readOnly, 0, nullptr);
    });
}

TESSARIN_EXPORT bool MountCryptDrive(const char* fileName, char* drive, bool cd, bool readOnly,
                                     uint16_t algorithm, const char* password) {
    return sealed("Mount :", false, [&] {
        std::lock_guard steps(driveSteps());
        return driver::mountDrive(*driverPort(), fileName, drive, cd, readOnly, algorithm, password);
    });
}

TESSARIN_EXPORT bool UnmountDrive(char letter) {
    return sealed("Unmount Tessarin :", false,
                  [&] {
                      std::lock_guard steps(driveSteps());
                      return driver::unmountVolumes(*driverPort(), upperLetter(letter)) == 0;
                  });
}

// True only when every mounted drive was unmounted.
TESSARIN_EXPORT bool UnmountAllDrives() {
    return sealed("Unmount Tessarin :", false, [&] {
        std::lock_guard steps(driveSteps());
        bool allDone = false;
        driver::unmountVolumes(*driverPort(), 0, &allDone);
        return allDone;
    });
}

// Info points to the calling thread's own text; another thread's call leaves it alone.
TESSARIN_EXPORT bool GetDriveInfo(char letter, const char** info) {
    return sealed("Properties :", false, [&] {
        std::string text;
        if (driver::collectDriveInfo(*driverPort(), upperLetter(letter), &text) != 0) return false;
        const char* stored = tessarin::setDriveInfoText(std::move(text));
        if (info != nullptr) *info = stored;
        return true;
    });
}

// The last-error text is not touched here.
TESSARIN_EXPORT bool TessarinService() {
    const int saved = errno;
    bool running = false;
    try {
        running = driverPort()->serviceRunning();
    } catch (...) {
        running = false;
    }
    errno = saved;
    return running;
}

}  // extern "C"
