// Client side of the disk daemon's socket protocol (see protocol.h). Qt-free; used by
// the disk library and by the platform layer (drive letters, device events).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/wipe.h"
#include "tessarind/protocol.h"
#include "tessarind/wire.h"

namespace tessarind {

struct StatusInfo {
    uint32_t version = 0;
    uint32_t pid = 0;
    uint32_t disks = 0;
    uint32_t cds = 0;
};

struct LetterInfo {
    char letter = 0;
    uint8_t kind = 0;        // kLetterFixed or kLetterDevice
    bool mounted = false;    // a device letter whose device holds an image
    bool readOnly = false;
    std::string target;      // fixed: the folder; device: its raw target
    std::string localPath;   // fixed: the folder; device: its device file
};

struct EventInfo {
    Event event = Event::Arrival;
    uint32_t letterMask = 0;
};

// One connection. Every call returns 0 or an errno value; a call on a connection that
// broke returns that error and leaves the client disconnected.
class Client {
public:
    Client() = default;
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Connects to the daemon serving runtimeFolder. ENOENT or ECONNREFUSED when none runs.
    int connect(const std::filesystem::path& runtimeFolder);
    void disconnect();
    bool connected() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    int status(StatusInfo* info);
    // name: "Tessarin3", "TessarinCD3" or a drive "E:". access: kAccessRead | kAccessWrite.
    int open(std::string_view name, uint32_t access, uint32_t* handle);
    int closeHandle(uint32_t handle);
    // Device control on a handle. The output is cut to outputLimit bytes. fileToPass is
    // sent along (kIoctlOpenImage needs the image file).
    int ioctl(uint32_t handle, uint32_t code, const void* input, size_t inputSize,
              std::vector<uint8_t>* output, size_t outputLimit, int fileToPass = -1);
    // Links a letter to a raw target ("\Device\Tessarin\Tessarin3"); fails with EEXIST
    // when the letter exists and with EBUSY when another letter is linked to the device,
    // atomically. A letter linked to a device without an image is removed when this
    // connection ends before an image is opened on the device.
    int defineLetter(char letter, std::string_view target);
    int removeLetter(char letter);
    int letterMask(uint32_t* mask);
    int listLetters(std::vector<LetterInfo>* letters);
    // Identities (st_dev, st_ino) of the image files the daemon serves now.
    int servedFiles(std::vector<std::pair<uint64_t, uint64_t>>* files);

    // Turns the connection into an event stream; then only readEvent may be called.
    int subscribe();
    // Waits up to timeoutMs (< 0: no limit) for one event; ETIMEDOUT when none came
    // whole. Part of an event that arrived is kept, and the next call finishes it.
    int readEvent(EventInfo* event, int timeoutMs);

private:
    int request(Op op, uint32_t handle, const uint8_t* body, size_t bodySize,
                core::SecureBytes* reply, int fileToPass = -1);
    int fd_ = -1;
    wire::FrameReader events_;  // the event being received
};

}  // namespace tessarind
