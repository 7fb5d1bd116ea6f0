#include "server.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/bytes.h"
#include "tessarind/protocol.h"
#include "tessarind/wire.h"

namespace tessarind {

namespace {
// A request frame must arrive whole, and an answer be taken whole, within this time of
// its first byte; otherwise the connection is closed. Other connections never wait.
constexpr auto kFrameTime = std::chrono::milliseconds(2000);
// Bytes queued for a peer that does not read them (events for a listener): beyond this it
// is dropped. Room for two frames of the largest size.
constexpr size_t kMaxQueuedBytes = 2 * (4 + kMaxPayload);

void append(core::SecureBytes& out, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + size);
}
void appendU32(core::SecureBytes& out, uint32_t v) {
    uint8_t b[4];
    core::putLE32(b, v);
    append(out, b, 4);
}
void appendText(core::SecureBytes& out, const std::string& s) {
    uint8_t b[2];
    size_t n = std::min<size_t>(s.size(), 0xFFFF);
    core::putLE16(b, static_cast<uint16_t>(n));
    append(out, b, 2);
    append(out, s.data(), n);
}
}  // namespace

Server::~Server() { shutdown(); }

bool Server::listen(std::string* error) {
    std::string path = socketPath(runtime_).string();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof(addr.sun_path)) {
        *error = "socket path too long: " + path;
        return false;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd_ < 0) {
        *error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    ::unlink(path.c_str());
    // The socket is created owner-only; the folder is owner-only as well.
    mode_t old = ::umask(077);
    int r = ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    ::umask(old);
    if (r != 0 || ::chmod(path.c_str(), 0700) != 0 || ::listen(listenFd_, 16) != 0) {
        *error = "cannot listen on " + path + ": " + std::strerror(errno);
        ::close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    return true;
}

void Server::shutdown() {
    for (auto& c : connections_) close(*c);
    connections_.clear();
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        listenFd_ = -1;
        ::unlink(socketPath(runtime_).c_str());
    }
}

void Server::run(int stopFd) {
    for (;;) {
        // Frames that did not come or go whole in time end their connections.
        const auto now = Clock::now();
        auto wake = Clock::time_point::max();
        for (auto& c : connections_) {
            if (c->in.started()) {
                if (now >= c->inDeadline) end(*c);
                wake = std::min(wake, c->inDeadline);
            }
            if (!c->out.empty()) {
                if (now >= c->outDeadline) end(*c);
                wake = std::min(wake, c->outDeadline);
            }
        }
        reap();
        int timeoutMs = -1;
        if (wake != Clock::time_point::max()) {
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count() + 1;
            timeoutMs = static_cast<int>(std::clamp<long long>(ms, 0, 60000));
        }

        std::vector<pollfd> fds;
        fds.push_back({stopFd, POLLIN, 0});
        fds.push_back({listenFd_, POLLIN, 0});
        for (auto& c : connections_) {
            // A connection whose answer is still on its way sends its next request only
            // after taking the answer; until then it is only written to.
            short events = c->out.empty() || c->subscriber ? POLLIN : 0;
            if (!c->out.empty()) events |= POLLOUT;
            fds.push_back({c->fd, events, 0});
        }
        int r = ::poll(fds.data(), fds.size(), timeoutMs);
        if (r < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents != 0) return;
        // Connections that ended go first, so that what they held (a volume lock) is
        // free for the requests of this round.
        for (size_t i = 2; i < fds.size(); ++i) {
            if ((fds[i].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) end(*connections_[i - 2]);
        }
        for (size_t i = 2; i < fds.size(); ++i) {
            Connection& c = *connections_[i - 2];
            if (c.closing) continue;
            if (fds[i].revents & POLLOUT) flush(c);
            if (!c.closing && (fds[i].revents & POLLIN)) receive(c);
        }
        reap();
        if (fds[1].revents & POLLIN) accept();
    }
}

void Server::accept() {
    for (;;) {
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;
        ucred cred{};
        socklen_t len = sizeof(cred);
        // Only processes of the daemon's own user may use it.
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
            ::close(fd);
            continue;
        }
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        connections_.push_back(std::move(c));
    }
}

void Server::end(Connection& c) {
    // What the connection held (a volume lock) is free at once, for the requests still
    // to be served in this round.
    close(c);
    c.closing = true;
}

void Server::close(Connection& c) {
    for (auto& [id, h] : c.handles) {
        if (h.isDevice) devices_.at(h.device).dropHandle(id);
    }
    c.handles.clear();
    for (int i = 0; i < 26; ++i) {
        if ((c.pendingLetters & (1u << i)) == 0) continue;
        const char letter = static_cast<char>('A' + i);
        auto entry = letters_.lookup(letter);
        DeviceId device;
        if (entry && entry->kind == kLetterDevice && !devices_.at(entry->device).info().mounted)
            letters_.remove(letter, &device);
    }
    c.pendingLetters = 0;
    if (c.fd >= 0) ::close(c.fd);
    c.fd = -1;
    core::secureWipe(c.out.data(), c.out.size());
}

void Server::reap() {
    for (size_t i = connections_.size(); i-- > 0;) {
        if (!connections_[i]->closing) continue;
        close(*connections_[i]);
        connections_.erase(connections_.begin() + static_cast<long>(i));
    }
}

void Server::receive(Connection& c) {
    if (c.subscriber) {  // an event stream sends nothing: whatever came, it ends
        end(c);
        return;
    }
    const bool wasStarted = c.in.started();
    int e = c.in.readAvailable(c.fd);
    if (e == EAGAIN) {
        if (!wasStarted && c.in.started()) c.inDeadline = Clock::now() + kFrameTime;
        return;
    }
    if (e != 0) {  // broken framing, or the peer has gone
        end(c);
        return;
    }
    int file = c.in.takeFile();
    core::SecureBytes body;
    int status = handle(c, c.in.payload(), file, body);
    if (file >= 0) ::close(file);  // not taken by an open request
    c.in.next();
    core::SecureBytes reply;
    reply.reserve(4 + body.size());
    appendU32(reply, static_cast<uint32_t>(status));
    if (status == 0) append(reply, body.data(), body.size());
    // A Subscribe request made this an event stream: its answer goes before any event.
    queue(c, reply);
}

void Server::queue(Connection& c, const core::SecureBytes& payload) {
    if (c.closing) return;
    if (c.out.size() - c.outSent + payload.size() + 4 > kMaxQueuedBytes) {
        end(c);  // a peer that takes nothing: never let it pile up
        return;
    }
    if (c.out.empty()) c.outDeadline = Clock::now() + kFrameTime;
    uint8_t header[4];
    core::putLE32(header, static_cast<uint32_t>(payload.size()));
    append(c.out, header, 4);
    append(c.out, payload.data(), payload.size());
    flush(c);
}

void Server::flush(Connection& c) {
    while (c.outSent < c.out.size()) {
        ssize_t w = ::send(c.fd, c.out.data() + c.outSent, c.out.size() - c.outSent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (w < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;  // the rest when the peer reads
            end(c);
            return;
        }
        c.outSent += static_cast<size_t>(w);
    }
    core::secureWipe(c.out.data(), c.out.size());
    c.out.clear();
    c.outSent = 0;
}

int Server::handle(Connection& c, const core::SecureBytes& in, int& file, core::SecureBytes& out) {
    if (in.size() < 8) return EPROTO;
    const auto op = static_cast<Op>(core::getLE16(in.data()));
    const uint32_t h = core::getLE32(in.data() + 4);
    const uint8_t* body = in.data() + 8;
    const size_t size = in.size() - 8;
    switch (op) {
    case Op::Status:
        appendU32(out, kProtocolVersion);
        appendU32(out, static_cast<uint32_t>(::getpid()));
        appendU32(out, kDeviceCount);
        appendU32(out, kDeviceCount);
        return 0;
    case Op::Open:
        return openHandle(c, body, size, out);
    case Op::CloseHandle: {
        auto it = c.handles.find(h);
        if (it == c.handles.end()) return EBADF;
        if (it->second.isDevice) devices_.at(it->second.device).dropHandle(h);
        c.handles.erase(it);
        return 0;
    }
    case Op::Ioctl:
        return ioctl(c, h, body, size, file, out);
    case Op::DefineLetter: {
        if (size < 1) return EINVAL;
        auto device = parseDeviceTarget(std::string_view(reinterpret_cast<const char*>(body + 1), size - 1));
        if (!device) return ENODEV;
        int e = letters_.define(static_cast<char>(body[0]), *device);
        if (e != 0) return e;
        const uint32_t bit = 1u << *LetterTable::index(static_cast<char>(body[0]));
        if (devices_.at(*device).info().mounted) broadcast(Event::Arrival, bit);
        else c.pendingLetters |= bit;
        return 0;
    }
    case Op::RemoveLetter: {
        if (size != 1) return EINVAL;
        DeviceId device;
        int e = letters_.remove(static_cast<char>(body[0]), &device);
        if (e != 0) return e;
        const uint32_t bit = 1u << *LetterTable::index(static_cast<char>(body[0]));
        settle(bit);
        if (devices_.at(device).info().mounted) broadcast(Event::Removal, bit);
        return 0;
    }
    case Op::LetterMask:
        appendU32(out, letters_.mask());
        return 0;
    case Op::ListLetters:
        listLetters(out);
        return 0;
    case Op::ServedFiles:
        for (auto& d : devices_.all()) {
            Device::Info i = d->info();
            if (!i.mounted) continue;
            uint8_t entry[16];
            core::putLE64(entry, static_cast<uint64_t>(i.fileDevice));
            core::putLE64(entry + 8, static_cast<uint64_t>(i.fileInode));
            append(out, entry, sizeof(entry));
        }
        return 0;
    case Op::Subscribe:
        if (!c.handles.empty()) return EBUSY;
        c.subscriber = true;
        return 0;
    }
    return EOPNOTSUPP;
}

int Server::openHandle(Connection& c, const uint8_t* body, size_t size, core::SecureBytes& out) {
    if (size < 4) return EINVAL;
    const uint32_t access = core::getLE32(body);
    if (access == 0 || (access & ~(kAccessRead | kAccessWrite)) != 0) return EINVAL;
    std::string_view name(reinterpret_cast<const char*>(body + 4), size - 4);
    Handle h;
    h.access = access;
    if (auto device = parseDeviceName(name)) {
        h.isDevice = true;
        h.device = *device;
    } else if (name.size() == 2 && name[1] == ':' && LetterTable::index(name[0])) {
        auto entry = letters_.lookup(name[0]);
        if (!entry) return ENOENT;
        if (entry->kind == kLetterDevice) {
            h.isDevice = true;
            h.device = entry->device;
        } else {
            h.letter = name[0];
        }
    } else {
        return ENOENT;
    }
    if (c.handles.size() >= 256) return EMFILE;
    uint32_t id = nextHandle_++;
    if (nextHandle_ == 0) nextHandle_ = 1;
    c.handles[id] = h;
    appendU32(out, id);
    return 0;
}

int Server::ioctl(Connection& c, uint32_t h, const uint8_t* body, size_t size, int& file,
                  core::SecureBytes& out) {
    auto it = c.handles.find(h);
    if (it == c.handles.end()) return EBADF;
    if (size < 8) return EINVAL;
    const Handle& handle = it->second;
    const uint32_t code = core::getLE32(body);
    const size_t outLimit = core::getLE32(body + 4);
    const uint8_t* input = body + 8;
    const size_t inputSize = size - 8;
    if (!handle.isDevice) return ENOTTY;  // a fixed letter is no device of ours
    Device& device = devices_.at(handle.device);
    const bool write = (handle.access & kAccessWrite) != 0;
    switch (code) {
    case kIoctlOpenImage: {
        if (!write) return EACCES;
        if (file < 0) return EBADF;
        // One image on two devices would be written through both behind each other's
        // backs: a file already served, under whatever name, is refused.
        struct stat st{};
        if (::fstat(file, &st) != 0) return EBADF;
        if (devices_.serves(st.st_dev, st.st_ino)) return EBUSY;
        int e = device.openImage(input, inputSize, file);
        if (e == 0) {
            file = -1;  // the device keeps it
            if (uint32_t mask = letters_.lettersOf(handle.device)) {
                settle(mask);  // mounted: the letters stay until the unmount
                broadcast(Event::Arrival, mask);
            }
        }
        return e;
    }
    case kIoctlCloseImage: {
        if (!write) return EACCES;
        int e = device.closeImage(h);
        if (e == 0) {
            if (uint32_t mask = letters_.lettersOf(handle.device)) broadcast(Event::Removal, mask);
        }
        return e;
    }
    case kIoctlQuery: {
        std::vector<uint8_t> record;
        if (int e = device.query(&record)) return e;
        append(out, record.data(), std::min(record.size(), outLimit));
        return 0;
    }
    case kIoctlLockVolume:
        return write ? device.lock(h) : EACCES;
    case kIoctlUnlockVolume:
        return write ? device.unlock(h) : EACCES;
    case kIoctlDismountVolume:
        return write ? 0 : EACCES;
    default:
        return ENOTTY;
    }
}

void Server::listLetters(core::SecureBytes& out) {
    auto entries = letters_.snapshot();
    for (int i = 0; i < 26; ++i) {
        const auto& e = entries[i];
        if (e.kind == 0) continue;
        uint8_t head[4] = {static_cast<uint8_t>('A' + i), e.kind, 0, 0};
        std::string target, local;
        if (e.kind == kLetterFixed) {
            target = local = e.folder;
        } else {
            Device::Info info = devices_.at(e.device).info();
            head[2] = info.mounted ? 1 : 0;
            head[3] = info.readOnly ? 1 : 0;
            target = deviceTarget(e.device);
            local = deviceFilePath(runtime_, e.device).string();
        }
        append(out, head, 4);
        appendText(out, target);
        appendText(out, local);
    }
}

void Server::settle(uint32_t mask) {
    for (auto& c : connections_) c->pendingLetters &= ~mask;
}

void Server::broadcast(Event event, uint32_t mask) {
    core::SecureBytes frame(12, 0);
    core::putLE16(frame.data() + 4, static_cast<uint16_t>(event));
    core::putLE32(frame.data() + 8, mask);
    // Each listener gets the event in its own queue; one that does not read loses its
    // connection rather than holding us up.
    for (auto& c : connections_) {
        if (c->subscriber) queue(*c, frame);
    }
}

}  // namespace tessarind
