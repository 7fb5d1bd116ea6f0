// The system calls through which the driver control reaches the virtual-disk driver:
// device handles, device control, drive-letter definitions and the letter mask. The
// library uses the daemon port; tests put a recording fake in its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tessarin {

namespace driver {

// What a port opens: device n of a family, or the volume at a drive letter.
struct DriverNode {
    static DriverNode device(bool cd, int n) { return {0, cd, n}; }
    static DriverNode volume(char letter) { return {letter, false, 0}; }  // letter is not 0

    char letter = 0;  // the volume at this letter; 0 for a device
    bool cd = false;
    int n = 0;

    // "X:", "Tessarin<n>" or "TessarinCD<n>": the name the daemon knows it by.
    std::string name() const;
    // "\\.\" + name(), as the error texts name it.
    std::string path() const;
};

}  // namespace driver

class DriverPort {
public:
    using Handle = int64_t;
    static constexpr Handle kInvalidHandle = -1;

    virtual ~DriverPort() = default;
    // Opens a device (Tessarin3, TessarinCD3) or the volume at a drive letter (E:).
    // kInvalidHandle with errno set on failure.
    virtual Handle open(const driver::DriverNode& node, bool write) = 0;
    virtual void close(Handle handle) = 0;
    // Device control; *returned gets the output byte count. False with errno set.
    // The image-open request makes the port open the image file named in the record.
    virtual bool control(Handle handle, uint32_t code, const void* input, size_t inputSize,
                         void* output, size_t outputSize, size_t* returned) = 0;
    // Links "X:" to a raw device target; fails (errno) when the letter exists.
    virtual bool defineLetter(char letter, const std::string& target) = 0;
    virtual bool removeLetter(char letter) = 0;
    // Bit mask of existing drive letters (bit 0 = A:); 0 with errno set on failure.
    virtual uint32_t logicalDrives() = 0;
    // True when the driver's service answers.
    virtual bool serviceRunning() = 0;
};

// A port is called from several threads at once (a worker and the window thread); each
// implementation keeps its own state consistent.

// The port in use: the daemon port unless a test installed another. The caller keeps
// its share for the whole export, so a port swapped meanwhile lives on until then.
std::shared_ptr<DriverPort> driverPort();
// Installs a port (nullptr: back to the daemon port); returns the one it replaces.
std::shared_ptr<DriverPort> setDriverPort(std::shared_ptr<DriverPort> port);

// The port that talks to the disk daemon of the per-user runtime folder.
std::unique_ptr<DriverPort> makeDaemonPort();

}  // namespace tessarin
