/*
 * Client side of the daemon's socket. connect() reaches the socket in the runtime folder and
 * accepts only a peer running under our own uid. Each operation then goes through request(), which
 * sends one frame and waits for the reply, both bounded by kReplyTimeoutMs. Any send, receive or
 * framing failure closes the connection, so later calls return ENOTCONN until connect() runs
 * again. After subscribe() the connection carries only event frames, which readEvent() reads
 * through events_, a reader kept across calls.
 */
#include "tessarind/client.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/bytes.h"
#include "tessarind/wire.h"

namespace tessarind {

namespace {
// A reply the daemon owes us arrives at once; this only guards against a hung daemon.
constexpr int kReplyTimeoutMs = 30000;
}  // namespace

Client::~Client() { disconnect(); }

void Client::disconnect() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // Resetting the event reader wipes and forgets any part of an event frame, so a later
    // connection starts reading at a frame boundary.
    events_.next();
}

int Client::connect(const std::filesystem::path& runtimeFolder) {
    disconnect();
    std::string path = socketPath(runtimeFolder).string();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path also needs the terminating zero copied below, so a path exactly as long as sun_path
    // is refused.
    if (path.size() >= sizeof(addr.sun_path)) return ENAMETOOLONG;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    // A connect interrupted by a signal is tried again; any other failure closes the socket and
    // returns its errno.
    while (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        if (errno == EINTR) continue;
        int e = errno;
        ::close(fd);
        return e;
    }
    // Keys go over this socket: only a daemon of our own user may have it.
    ucred cred{};
    socklen_t len = sizeof(cred);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
        ::close(fd);
        return EPERM;
    }
    fd_ = fd;
    return 0;
}

int Client::request(Op op, uint32_t handle, const uint8_t* body, size_t bodySize,
                    core::SecureBytes* reply, int fileToPass) {
    if (fd_ < 0) return ENOTCONN;
    // The 8-byte request header and the body share kMaxPayload: at most 65536 - 8 = 65528 body
    // bytes.
    if (bodySize > kMaxPayload - 8) return EMSGSIZE;
    core::SecureBytes frame(8 + bodySize);
    core::putLE16(frame.data(), static_cast<uint16_t>(op));
    core::putLE32(frame.data() + 4, handle);
    if (bodySize > 0) std::memcpy(frame.data() + 8, body, bodySize);
    int e = wire::sendFrame(fd_, frame.data(), frame.size(), fileToPass, kReplyTimeoutMs);
    if (e == 0) e = wire::recvFrame(fd_, *reply, nullptr, kReplyTimeoutMs);
    // A reply needs at least its 4-byte status.
    if (e == 0 && reply->size() < 4) e = EPROTO;
    // A failed or half-read frame leaves the stream out of step, so the connection is dropped
    // rather than reused.
    if (e != 0) {
        disconnect();
        return e;
    }
    // The status is 0 or the daemon's errno; only the op-specific bytes stay in *reply, even when
    // the status is non-zero.
    int32_t status = static_cast<int32_t>(core::getLE32(reply->data()));
    reply->erase(reply->begin(), reply->begin() + 4);
    return status;
}

int Client::status(StatusInfo* info) {
    core::SecureBytes reply;
    int e = request(Op::Status, 0, nullptr, 0, &reply);
    if (e != 0) return e;
    if (reply.size() < 16) return EPROTO;
    info->version = core::getLE32(reply.data());
    info->pid = core::getLE32(reply.data() + 4);
    info->disks = core::getLE32(reply.data() + 8);
    info->cds = core::getLE32(reply.data() + 12);
    return 0;
}

int Client::open(std::string_view name, uint32_t access, uint32_t* handle) {
    std::vector<uint8_t> body(4 + name.size());
    core::putLE32(body.data(), access);
    std::memcpy(body.data() + 4, name.data(), name.size());
    core::SecureBytes reply;
    int e = request(Op::Open, 0, body.data(), body.size(), &reply);
    if (e != 0) return e;
    if (reply.size() < 4) return EPROTO;
    *handle = core::getLE32(reply.data());
    return 0;
}

int Client::closeHandle(uint32_t handle) {
    core::SecureBytes reply;
    return request(Op::CloseHandle, handle, nullptr, 0, &reply);
}

int Client::ioctl(uint32_t handle, uint32_t code, const void* input, size_t inputSize,
                  std::vector<uint8_t>* output, size_t outputLimit, int fileToPass) {
    // The 16 bytes are the 8-byte request header plus this body's code and output-limit fields.
    if (inputSize > kMaxPayload - 16) return EMSGSIZE;
    core::SecureBytes body(8 + inputSize);
    core::putLE32(body.data(), code);
    // The reply also carries its 4-byte status, so the limit sent is capped. For example, a limit
    // of 100000 is sent as 65532.
    core::putLE32(body.data() + 4, static_cast<uint32_t>(std::min<size_t>(outputLimit, kMaxPayload - 4)));
    if (inputSize > 0) std::memcpy(body.data() + 8, input, inputSize);
    core::SecureBytes reply;
    int e = request(Op::Ioctl, handle, body.data(), body.size(), &reply, fileToPass);
    // Output is filled whatever the status, and cut to outputLimit if the daemon sent more.
    if (output != nullptr) {
        output->assign(reply.begin(), reply.end());
        if (output->size() > outputLimit) output->resize(outputLimit);
    }
    return e;
}

int Client::defineLetter(char letter, std::string_view target) {
    std::vector<uint8_t> body(1 + target.size());
    body[0] = static_cast<uint8_t>(letter);
    std::memcpy(body.data() + 1, target.data(), target.size());
    core::SecureBytes reply;
    return request(Op::DefineLetter, 0, body.data(), body.size(), &reply);
}

int Client::removeLetter(char letter) {
    uint8_t body = static_cast<uint8_t>(letter);
    core::SecureBytes reply;
    return request(Op::RemoveLetter, 0, &body, 1, &reply);
}

int Client::letterMask(uint32_t* mask) {
    core::SecureBytes reply;
    int e = request(Op::LetterMask, 0, nullptr, 0, &reply);
    if (e != 0) return e;
    if (reply.size() < 4) return EPROTO;
    *mask = core::getLE32(reply.data());
    return 0;
}

int Client::listLetters(std::vector<LetterInfo>* letters) {
    core::SecureBytes reply;
    int e = request(Op::ListLetters, 0, nullptr, 0, &reply);
    if (e != 0) return e;
    letters->clear();
    size_t p = 0;
    // Reads a little-endian u16 length, then that many bytes. It returns false when either runs
    // past the reply.
    auto text = [&](std::string* out) {
        if (p + 2 > reply.size()) return false;
        size_t n = core::getLE16(reply.data() + p);
        p += 2;
        if (p + n > reply.size()) return false;
        out->assign(reinterpret_cast<const char*>(reply.data() + p), n);
        p += n;
        return true;
    };
    while (p < reply.size()) {
        // Each entry starts with 4 bytes: letter, kind, mounted flag and read-only flag, followed
        // by two length-prefixed strings.
        if (p + 4 > reply.size()) return EPROTO;
        LetterInfo info;
        info.letter = static_cast<char>(reply[p]);
        info.kind = reply[p + 1];
        info.mounted = reply[p + 2] != 0;
        info.readOnly = reply[p + 3] != 0;
        p += 4;
        if (!text(&info.target) || !text(&info.localPath)) return EPROTO;
        letters->push_back(std::move(info));
    }
    return 0;
}

int Client::servedFiles(std::vector<std::pair<uint64_t, uint64_t>>* files) {
    core::SecureBytes reply;
    int e = request(Op::ServedFiles, 0, nullptr, 0, &reply);
    if (e != 0) return e;
    // Each served file is 16 bytes, st_dev then st_ino, so any other length is a broken reply.
    if (reply.size() % 16 != 0) return EPROTO;
    files->clear();
    for (size_t p = 0; p < reply.size(); p += 16) {
        files->emplace_back(core::getLE64(reply.data() + p), core::getLE64(reply.data() + p + 8));
    }
    return 0;
}

int Client::subscribe() {
    core::SecureBytes reply;
    return request(Op::Subscribe, 0, nullptr, 0, &reply);
}

int Client::readEvent(EventInfo* event, int timeoutMs) {
    if (fd_ < 0) return ENOTCONN;
    int e = wire::readFrame(fd_, events_, timeoutMs);
    if (e == ETIMEDOUT) return e;  // what arrived of the event stays for the next call
    const core::SecureBytes& frame = events_.payload();
    // An event frame holds an i32 zero, a u16 event, a u16 zero and a u32 mask, which makes 12
    // bytes.
    if (e == 0 && frame.size() < 12) e = EPROTO;
    if (e != 0) {
        disconnect();
        return e;
    }
    event->event = static_cast<Event>(core::getLE16(frame.data() + 4));
    event->letterMask = core::getLE32(frame.data() + 8);
    // Forgetting the handled frame lets the next call start on a new one.
    events_.next();
    return 0;
}

}  // namespace tessarind
