#include "driver_port.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/places.h"
#include "tessarind/client.h"
#include "tessarind/protocol.h"

namespace tessarin {

namespace {

constexpr std::string_view kNativePrefix = "\\??\\";   // \??\ .

// One connection serves every thread of the process: each call holds the lock for its
// whole request and answer, so frames of two threads never mix on the socket. Handles
// belong to the connection, so a handle opened by one thread serves another as well.
class DaemonPort final : public DriverPort {
public:
    Handle open(const driver::DriverNode& node, bool write) override {
        std::lock_guard lock(m_);
        const std::string name = node.name();
        const uint32_t access = tessarind::kAccessRead | (write ? tessarind::kAccessWrite : 0);
        uint32_t handle = 0;
        if (int e = call([&] { return client_.open(name, access, &handle); })) {
            errno = e;
            return kInvalidHandle;
        }
        return handle;
    }

    void close(Handle handle) override {
        std::lock_guard lock(m_);
        if (client_.connected() && handle >= 0) client_.closeHandle(static_cast<uint32_t>(handle));
    }

    bool control(Handle handle, uint32_t code, const void* input, size_t inputSize, void* output,
                 size_t outputSize, size_t* returned) override {
        std::lock_guard lock(m_);
        if (returned != nullptr) *returned = 0;
        if (!client_.connected() || handle < 0) {
            errno = EBADF;
            return false;
        }
        if (code == tessarind::kIoctlOpenImage) {
            return openImage(static_cast<uint32_t>(handle), static_cast<const uint8_t*>(input), inputSize);
        }
        std::vector<uint8_t> out;
        int e = client_.ioctl(static_cast<uint32_t>(handle), code, input, inputSize, &out, outputSize);
        if (e != 0) {
            errno = e;
            return false;
        }
        if (output != nullptr && !out.empty()) std::memcpy(output, out.data(), std::min(out.size(), outputSize));
        if (returned != nullptr) *returned = std::min(out.size(), outputSize);
        return true;
    }

    bool defineLetter(char letter, const std::string& target) override {
        std::lock_guard lock(m_);
        if (int e = call([&] { return client_.defineLetter(letter, target); })) return fail(e);
        return true;
    }

    bool removeLetter(char letter) override {
        std::lock_guard lock(m_);
        if (int e = call([&] { return client_.removeLetter(letter); })) return fail(e);
        return true;
    }

    uint32_t logicalDrives() override {
        std::lock_guard lock(m_);
        uint32_t mask = 0;
        if (int e = call([&] { return client_.letterMask(&mask); })) {
            errno = e;
            return 0;
        }
        return mask;
    }

    bool serviceRunning() override {
        std::lock_guard lock(m_);
        tessarind::StatusInfo info;
        return call([&] { return client_.status(&info); }) == 0;
    }

private:
    // Runs one request; when the connection turns out to have gone (the daemon was
    // restarted), connects again once and repeats it. Returns 0 or an errno value.
    template <class Request>
    int call(Request&& request) {
        int e = 0;
        for (int attempt = 0; attempt < 2; ++attempt) {
            if ((e = ensureConnected(attempt > 0)) != 0) return e;
            e = request();
            if (e == 0 || client_.connected()) return e;  // done, or the daemon's own answer
        }
        return e;
    }

    static bool fail(int e) {
        errno = e;
        return false;
    }

    // Connects to the daemon of the current runtime folder (it follows SABLEWARDEN_HOME).
    int ensureConnected(bool fresh) {
        std::filesystem::path folder;
        try {
            folder = core::places::runtimeFolder();
        } catch (const std::filesystem::filesystem_error& e) {
            return e.code().value() != 0 ? e.code().value() : EACCES;
        }
        if (!fresh && client_.connected() && folder == folder_) return 0;
        folder_ = folder;
        return client_.connect(folder);
    }

    // The library opens (or creates) the image itself, as the calling user, and hands the
    // open file to the driver with the record.
    bool openImage(uint32_t handle, const uint8_t* record, size_t size) {
        if (record == nullptr || size < tessarind::record::requestSize(0)) return fail(EINVAL);
        tessarind::TMountHeader header;
        std::memcpy(&header, record, sizeof(header));
        if (tessarind::record::requestSize(header.FileNameLength) > size) return fail(EINVAL);
        std::string_view name(reinterpret_cast<const char*>(record) + tessarind::record::kFileName,
                              header.FileNameLength);
        // Only local paths ("\??\" + the path as given); network paths have no meaning here.
        if (!name.starts_with(kNativePrefix) || name.substr(kNativePrefix.size()).starts_with("UNC\\")) {
            core::secureWipe(header.Keys, sizeof(header.Keys));
            return fail(ENOENT);
        }
        core::secureWipe(header.Keys, sizeof(header.Keys));
        std::string path(name.substr(kNativePrefix.size()));
        const bool create = header.FileSize != -1;
        int flags = O_CLOEXEC | O_NOCTTY;
        if (create) {
            flags |= O_RDWR | O_CREAT | O_EXCL;
        } else {
            flags |= header.ReadOnly != 0 ? O_RDONLY : O_RDWR;
        }
        int fd = ::open(path.c_str(), flags, 0600);
        if (fd < 0) return false;
        struct stat created{};
        if (create) ::fstat(fd, &created);
        int e = client_.ioctl(handle, tessarind::kIoctlOpenImage, record, size, nullptr, 0, fd);
        if (e != 0 && create) {
            // The new, still empty file is ours: take it away again, unless someone
            // replaced it meanwhile.
            struct stat now{};
            if (::stat(path.c_str(), &now) == 0 && now.st_dev == created.st_dev && now.st_ino == created.st_ino) {
                ::unlink(path.c_str());
            }
        }
        ::close(fd);
        return e == 0 ? true : fail(e);
    }

    std::mutex m_;
    tessarind::Client client_;
    std::filesystem::path folder_;
};

struct Installed {
    std::mutex m;
    std::shared_ptr<DriverPort> port;
};

Installed& installed() {
    static Installed i;
    return i;
}

}  // namespace

std::string driver::DriverNode::name() const {
    if (letter != 0) return std::string{letter, ':'};
    return std::string(cd ? "TessarinCD" : "Tessarin") + std::to_string(n);
}

std::string driver::DriverNode::path() const { return "\\\\.\\" + name(); }

std::unique_ptr<DriverPort> makeDaemonPort() { return std::make_unique<DaemonPort>(); }

std::shared_ptr<DriverPort> driverPort() {
    Installed& i = installed();
    std::lock_guard lock(i.m);
    if (!i.port) i.port = makeDaemonPort();
    return i.port;
}

std::shared_ptr<DriverPort> setDriverPort(std::shared_ptr<DriverPort> port) {
    Installed& i = installed();
    std::lock_guard lock(i.m);
    auto old = std::move(i.port);
    i.port = std::move(port);
    return old;
}

}  // namespace tessarin
