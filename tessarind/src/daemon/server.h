// The control socket: serves the requests of protocol.h to clients of the daemon's uid.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/wipe.h"
#include "device.h"
#include "letters.h"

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
    // Serves until stopFd becomes readable.
    void run(int stopFd);
    // Closes every connection and removes the socket.
    void shutdown();

private:
    struct Handle {
        bool isDevice = false;
        DeviceId device;
        char letter = 0;  // fixed letters
        uint32_t access = 0;
    };
    struct Connection {
        int fd = -1;
        bool subscriber = false;
        bool broken = false;  // an event could not be delivered whole
        std::map<uint32_t, Handle> handles;
    };

    void accept();
    // False when the connection is to be closed.
    bool serve(Connection& c);
    void drop(size_t index);
    int handle(Connection& c, const core::SecureBytes& in, int& file, core::SecureBytes& out);
    int openHandle(Connection& c, const uint8_t* body, size_t size, core::SecureBytes& out);
    int ioctl(Connection& c, uint32_t h, const uint8_t* body, size_t size, int& file, core::SecureBytes& out);
    void listLetters(core::SecureBytes& out);
    void broadcast(Event event, uint32_t mask);

    DeviceTable& devices_;
    LetterTable& letters_;
    std::filesystem::path runtime_;
    int listenFd_ = -1;
    uint32_t nextHandle_ = 1;
    std::vector<Connection> connections_;
};

}  // namespace tessarind
