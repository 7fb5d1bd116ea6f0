// The control socket: serves the requests of protocol.h to clients of the daemon's uid.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/wipe.h"
#include "device.h"
#include "letters.h"
#include "tessarind/wire.h"

namespace tessarind {

class Server {
public:
    Server(DeviceTable& devices, LetterTable& letters, std::filesystem::path runtimeFolder)
        : devices_(devices), letters_(letters), runtime_(std::move(runtimeFolder)) {}
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds the socket (mode 0700), replacing a stale one. The caller holds the
    // instance lock, so no live daemon owns it.
    bool listen(std::string* error);
    // Serves until stopFd becomes readable. No connection waits for another: each one
    // is read and written without blocking, into buffers of its own, and a frame that
    // does not come or go whole in time ends its connection alone.
    void run(int stopFd);
    // Closes every connection and removes the socket.
    void shutdown();

private:
    using Clock = std::chrono::steady_clock;
    struct Handle {
        bool isDevice = false;
        DeviceId device;
        char letter = 0;  // fixed letters
        uint32_t access = 0;
    };
    struct Connection {
        int fd = -1;
        bool subscriber = false;
        bool closing = false;  // to be closed at the end of this round
        std::map<uint32_t, Handle> handles;
        // Letters this connection linked to a device without an image: a mount under
        // way. They go with the connection unless an image is opened on their device
        // first, so a mounter that dies half-way holds no letter and no device.
        uint32_t pendingLetters = 0;
        wire::FrameReader in;
        Clock::time_point inDeadline{};   // while a request frame is coming in
        core::SecureBytes out;            // frames not yet taken by the peer
        size_t outSent = 0;
        Clock::time_point outDeadline{};  // while `out` waits for the peer
    };

    void accept();
    // Takes what the peer sent; serves a request once it is whole.
    void receive(Connection& c);
    // Sends what the peer will take now; closes the connection when it fails.
    void flush(Connection& c);
    void queue(Connection& c, const core::SecureBytes& payload);
    void close(Connection& c);
    // Closes the connection now; it leaves the list at the end of the round.
    void end(Connection& c);
    void reap();
    int handle(Connection& c, const core::SecureBytes& in, int& file, core::SecureBytes& out);
    int openHandle(Connection& c, const uint8_t* body, size_t size, core::SecureBytes& out);
    int ioctl(Connection& c, uint32_t h, const uint8_t* body, size_t size, int& file, core::SecureBytes& out);
    void listLetters(core::SecureBytes& out);
    void broadcast(Event event, uint32_t mask);
    // The letters of mask are no connection's pending letters any more.
    void settle(uint32_t mask);

    DeviceTable& devices_;
    LetterTable& letters_;
    std::filesystem::path runtime_;
    int listenFd_ = -1;
    uint32_t nextHandle_ = 1;
    std::vector<std::unique_ptr<Connection>> connections_;
};

}  // namespace tessarind
