#include "driver_control.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/wipe.h"
#include "diskcrypto/sector_cipher.h"
#include "frame.h"
#include "tessarind/protocol.h"

namespace tessarin::driver {

namespace {

constexpr int kDevices = tessarind::kDeviceCount;

using tessarind::TMountHeader;
namespace record = tessarind::record;

// The record is built in a block one byte longer than the request that sends it.
constexpr size_t recordBlockSize(size_t nameLength) { return record::requestSize(nameLength) + 1; }

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The record block: zero-filled, and zero-filled again before it is released.
struct RecordBlock {
    explicit RecordBlock(size_t size) : bytes(size, 0) {}
    ~RecordBlock() { core::secureWipe(bytes.data(), bytes.size()); }
    TMountHeader* header() { return reinterpret_cast<TMountHeader*>(bytes.data()); }
    std::vector<uint8_t> bytes;
};

// Closes a port handle when it goes out of scope.
struct HandleGuard {
    DriverPort& port;
    DriverPort::Handle handle;
    ~HandleGuard() { release(); }
    void release() {
        if (handle != DriverPort::kInvalidHandle) {
            int saved = errno;
            port.close(handle);
            errno = saved;
        }
        handle = DriverPort::kInvalidHandle;
    }
};

// When the driver's service does not answer, says so in the error text (prefix, one
// blank, the text) and returns true. errno is kept.
bool serviceMissing(DriverPort& port, const std::string& prefix) {
    const int saved = errno;
    const bool missing = !port.serviceRunning();
    if (missing) setLastErrorText(prefix + " " + kServiceNotRunningText);
    errno = saved;
    return missing;
}

// The record names the image by an absolute path: a relative one would mean nothing to
// whoever reads the record later, from another folder or another process.
std::string recordedPath(const char* fileName) {
    std::string name(fileName);
    if (name.empty() || name[0] == '/' || name[0] == '\\') return name;
    return std::filesystem::absolute(name).string();
}

bool fileExists(const char* name) {
    struct stat st{};
    return ::stat(name, &st) == 0;
}

// What a mount lost to another program that mounted at the same moment: the letter (it
// existed by the time it was tested or defined) or the device (the driver refuses a
// second letter for a device that one already claims).
enum class Lost { Nothing, Letter, Device };

// Links the letter to device n and sends the open request; 0 or an errno value.
int mountDevice(DriverPort& port, int n, const std::vector<uint8_t>& request, size_t requestSize,
                char letter, bool cd, Lost* lost) {
    *lost = Lost::Nothing;
    const std::string prefix = std::string("Mount (") + letter + ":) :";
    const DriverNode volume = DriverNode::volume(letter);
    {
        HandleGuard probe{port, port.open(volume, true)};
        if (probe.handle != DriverPort::kInvalidHandle) {
            setErrorText(prefix, kErrorBusy);
            *lost = Lost::Letter;
            return kErrorBusy;
        }
    }
    if (!port.defineLetter(letter, deviceTarget(cd, n))) {
        int e = errno;
        setErrorText(prefix, e);
        if (e == EEXIST) *lost = Lost::Letter;
        if (e == EBUSY) *lost = Lost::Device;
        return e;
    }
    HandleGuard volumeHandle{port, port.open(volume, true)};
    if (volumeHandle.handle == DriverPort::kInvalidHandle) {
        int e = errno;
        setErrorText(prefix, e);
        port.removeLetter(letter);
        return e;
    }
    size_t returned = 0;
    if (!port.control(volumeHandle.handle, tessarind::kIoctlOpenImage, request.data(), requestSize,
                      nullptr, 0, &returned)) {
        int e = errno;
        setErrorText("Mount :", e);
        volumeHandle.release();
        port.removeLetter(letter);
        return e;
    }
    return 0;
}

int mountWith(DriverPort& port, const std::string& name, int n, char letter, bool cd, bool readOnly,
              int64_t fileSize, uint16_t algorithm, const char* password, Lost* lost);

bool mountImage(DriverPort& port, const char* fileName, char* drive, bool cd, bool readOnly,
                int64_t fileSize, uint16_t algorithm, const char* password) {
    // An algorithm without a key would put the user's data on the disk in the clear.
    if (algorithm != 0 && (password == nullptr || keyLength(algorithm) == 0)) {
        setErrorText("Mount :", EINVAL);
        return false;
    }
    const std::string name = nativePath(recordedPath(fileName));
    if (record::requestSize(name.size()) > tessarind::kMaxPayload - 64) {
        setErrorText("Mount :", ENAMETOOLONG);
        return false;
    }
    // Another program may pick the same free device or letter at the same moment; the
    // driver gives each to one of them only, and the one that lost takes the next free
    // letter or device, until none is left.
    const char preferred = upper(*drive);
    uint32_t lostLetters = 0, lostDevices = 0;
    char lostAt = 0;  // the letter of the last race lost, and its error
    int lostError = 0;
    for (bool first = true;; first = false) {
        const int n = freeDevice(port, cd, lostDevices);
        const int deviceError = errno;
        const char letter = freeDrive(port, preferred, lostLetters);
        const int letterError = errno;
        if (first || letter != 0) *drive = letter;
        // After a lost race, that race's error stands when nothing is left to take.
        if (!first && (n < 0 || letter == 0)) {
            setErrorText(std::string("Mount (") + lostAt + ":) :", lostError);
            return false;
        }
        // No free device or no free letter: refuse before anything is changed.
        if (n < 0 && serviceMissing(port, "Mount :")) return false;
        if (n < 0) {
            setErrorText("Mount :", deviceError != 0 ? deviceError : EBUSY);
            return false;
        }
        if (letter == 0) {
            setErrorText("Mount :", letterError != 0 ? letterError : EBUSY);
            return false;
        }
        Lost lost = Lost::Nothing;
        lostError = mountWith(port, name, n, letter, cd, readOnly, fileSize, algorithm, password, &lost);
        if (lostError == 0) return true;
        lostAt = letter;
        if (lost == Lost::Letter) lostLetters |= 1u << (letter - 'A');
        else if (lost == Lost::Device) lostDevices |= 1u << n;
        else return false;
    }
}

// Builds the record for device n and letter and mounts it; 0 or an errno value.
int mountWith(DriverPort& port, const std::string& name, int n, char letter, bool cd, bool readOnly,
              int64_t fileSize, uint16_t algorithm, const char* password, Lost* lost) {
    RecordBlock block(recordBlockSize(name.size()));
    TMountHeader* h = block.header();
    h->Kind = record::kKindValue;
    h->FileSize = fileSize;
    h->ReadOnly = readOnly ? 1 : 0;
    h->Algorithm = algorithm;
    h->FileNameLength = static_cast<uint16_t>(name.size());
    h->DriveLetter = static_cast<uint8_t>(letter);
    std::memcpy(block.bytes.data() + record::kFileName, name.data(), name.size());
    if (algorithm != 0 && password != nullptr) {
        uint8_t key[kMaxKeySize] = {};
        size_t length = deriveKey(algorithm, password, std::strlen(password), key);
        if (length > 0) {
            h->KeyLength = static_cast<uint16_t>(length);
            std::memcpy(h->Keys[0], key, length);
            h->KeyCount = 1;
        }
        core::secureWipe(key, sizeof(key));
    }
    return mountDevice(port, n, block.bytes, record::requestSize(name.size()), letter, cd, lost);
}

}  // namespace

std::string nativePath(const std::string& path) {
    if (path.empty() || path[0] != '\\') return "\\??\\" + path;
    if (path.size() >= 2 && path[1] == '\\') return "\\??\\UNC" + path.substr(1);
    return path;
}

std::string deviceTarget(bool cd, int n) { return "\\Device\\Tessarin\\" + DriverNode::device(cd, n).name(); }

int isDeviceInUse(DriverPort& port, const DriverNode& node) {
    const std::string path = node.path();
    HandleGuard h{port, port.open(node, false)};
    if (h.handle == DriverPort::kInvalidHandle) {
        setErrorText(path);
        return -1;
    }
    std::vector<uint8_t> answer(record::kQueryBufferSize, 0);
    size_t returned = 0;
    if (port.control(h.handle, tessarind::kIoctlQuery, nullptr, 0, answer.data(), answer.size(), &returned)) {
        return 1;
    }
    setErrorText(path);
    return 0;
}

int getFreeDev(DriverPort& port, bool cd) { return freeDevice(port, cd, 0); }

char getFreeDrive(DriverPort& port, char preferred) { return freeDrive(port, preferred, 0); }

int freeDevice(DriverPort& port, bool cd, uint32_t skip) {
    errno = 0;
    for (int n = 0; n < kDevices; ++n) {
        if (skip & (1u << n)) continue;
        int r = isDeviceInUse(port, DriverNode::device(cd, n));
        if (r < 0) return -1;
        if (r == 0) return n;
    }
    errno = 0;  // every device is in use
    return -1;
}

char freeDrive(DriverPort& port, char preferred, uint32_t skip) {
    errno = 0;
    uint32_t mask = port.logicalDrives();
    // An empty table (no fixed letters configured) is no failure: only a query that set
    // errno is.
    if (mask == 0 && errno != 0) return 0;
    mask |= skip;
    char first = 0;
    for (char c = 'D'; c <= 'Z'; ++c) {
        if (mask & (1u << (c - 'A'))) continue;
        if (first == 0) first = c;
        if (c == preferred) return c;
        if (preferred == 0 || c > preferred) break;
    }
    errno = 0;
    return first;
}

bool createDrive(DriverPort& port, const char* fileName, char* drive, int64_t size, bool cd,
                 bool readOnly, uint16_t algorithm, const char* password) {
    if (fileName == nullptr || drive == nullptr) {
        setErrorText("Create :", EINVAL);
        return false;
    }
    if (fileExists(fileName)) {
        setErrorText(std::string("Create :") + fileName + " :", kErrorAlreadyExists);
        return false;
    }
    // -1 would mean "open the existing file"; any other negative size is nonsense.
    if (size < 0) {
        setErrorText(std::string("Create :") + fileName + " :", EINVAL);
        return false;
    }
    return mountImage(port, fileName, drive, cd, readOnly, size, algorithm, password);
}

bool mountDrive(DriverPort& port, const char* fileName, char* drive, bool cd, bool readOnly,
                uint16_t algorithm, const char* password) {
    if (fileName == nullptr || drive == nullptr) {
        setErrorText("Mount :", EINVAL);
        return false;
    }
    if (!fileExists(fileName)) {
        setErrorText(std::string("Mount :") + fileName + " :", kErrorBadPathname);
        return false;
    }
    return mountImage(port, fileName, drive, cd, readOnly, -1, algorithm, password);
}

int unmountDevice(DriverPort& port, const DriverNode& node) {
    const std::string path = node.path();
    HandleGuard h{port, port.open(node, true)};
    if (h.handle == DriverPort::kInvalidHandle) {
        setErrorText("Unmount " + node.name() + " :");
        return -3;
    }
    std::vector<uint8_t> answer(record::kQueryBufferSize, 0);
    size_t returned = 0;
    if (!port.control(h.handle, tessarind::kIoctlQuery, nullptr, 0, answer.data(), answer.size(), &returned)) {
        setErrorText("Unmount " + path + " :");
        return -2;
    }
    const char letter = static_cast<char>(answer[record::kDriveLetter]);
    core::secureWipe(answer.data(), answer.size());
    if (letter == 0) return 0;
    if (!port.control(h.handle, tessarind::kIoctlLockVolume, nullptr, 0, nullptr, 0, &returned)) {
        setErrorText("Unmount Ignored :");
        return -1;
    }
    if (!port.control(h.handle, tessarind::kIoctlCloseImage, nullptr, 0, nullptr, 0, &returned)) {
        setErrorText("Unmount Tessarin :");
        return -1;
    }
    if (!port.control(h.handle, tessarind::kIoctlDismountVolume, nullptr, 0, nullptr, 0, &returned)) {
        setErrorText("Unmount " + path + " :");
        return -1;
    }
    if (!port.control(h.handle, tessarind::kIoctlUnlockVolume, nullptr, 0, nullptr, 0, &returned)) {
        setErrorText("Unmount Ignored :");
        return -1;
    }
    h.release();
    if (!port.removeLetter(letter)) {
        setErrorText(std::string("Unmount (") + letter + ":) :");
        return -1;
    }
    return 0;
}

int unmountVolumes(DriverPort& port, char letter, bool* allDone) {
    if (letter != 0) {
        int r = unmountDevice(port, DriverNode::volume(letter));
        if (allDone != nullptr) *allDone = r == 0;
        return r;
    }
    bool done = true;
    for (bool cd : {false, true}) {
        for (int n = 0; n < kDevices; ++n) {
            int r = unmountDevice(port, DriverNode::device(cd, n));
            if (r == -3) {
                // Device 0 missing: no driver, nothing mounted. A later one missing: the
                // driver went away while we were at it.
                if (n > 0) done = false;
                break;
            }
            if (r == -1) done = false;
        }
    }
    if (allDone != nullptr) *allDone = done;
    return 0;
}

int queryDevice(DriverPort& port, const DriverNode& node, std::string* line) {
    const std::string path = node.path();
    HandleGuard h{port, port.open(node, false)};
    if (h.handle == DriverPort::kInvalidHandle) {
        setErrorText("Properties " + path + " :");
        return -1;
    }
    std::vector<uint8_t> answer(record::kQueryBufferSize, 0);
    size_t returned = 0;
    if (!port.control(h.handle, tessarind::kIoctlQuery, nullptr, 0, answer.data(), answer.size(), &returned)) {
        setErrorText("Properties " + path + " :");
        return -2;
    }
    returned = std::min(returned, answer.size());
    if (returned < record::kMinimumSize) {
        setErrorText("Properties " + node.name() + " :", kErrorInsufficientBuffer);
        return -2;
    }
    TMountHeader header;
    std::memcpy(&header, answer.data(), sizeof(header));
    core::secureWipe(header.Keys, sizeof(header.Keys));
    // The name is taken only as far as the answer really holds it.
    size_t nameLength = std::min<size_t>(header.FileNameLength, returned - record::kFileName);
    std::string text = "Drive (";
    if (header.DriveLetter != 0) text += static_cast<char>(header.DriveLetter);
    text += ":) : ";
    text.append(reinterpret_cast<const char*>(answer.data()) + record::kFileName, nameLength);
    text += " Size: " + std::to_string(static_cast<uint64_t>(header.FileSize)) + " bytes";
    if (header.ReadOnly != 0) text += ", ReadOnly";
    core::secureWipe(answer.data(), answer.size());
    *line = std::move(text);
    return 0;
}

int collectDriveInfo(DriverPort& port, char letter, std::string* text) {
    if (letter != 0) {
        const DriverNode node = DriverNode::volume(letter);
        int r = queryDevice(port, node, text);
        if (r == -1 && serviceMissing(port, "Properties " + node.path() + " :")) return -1;
        return r;
    }
    std::string all;
    for (bool cd : {false, true}) {
        for (int n = 0; n < kDevices; ++n) {
            std::string line;
            const DriverNode node = DriverNode::device(cd, n);
            int r = queryDevice(port, node, &line);
            // Without the service nothing can be said about the drives: an empty text
            // would claim that none is mounted.
            if (r == -1 && n == 0 && serviceMissing(port, "Properties " + node.path() + " :")) return -1;
            if (r == -1) break;
            if (r == -2) continue;
            if (!all.empty()) all += "\r\n";
            all += line;
        }
    }
    *text = std::move(all);
    return 0;
}

}  // namespace tessarin::driver
