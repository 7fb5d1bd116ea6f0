/*
 * Sends and receives frames on a stream socket: a 4-byte little-endian payload length, then the
 * payload, optionally with one descriptor passed alongside. FrameReader keeps a partly read frame
 * across calls, so readFrame can give up at a timeout and a later call resumes in step; recvFrame
 * wraps it for a single exchange. Socket calls never block; they wait with poll against one
 * deadline fixed at the start, so the timeout bounds the whole frame.
 */
#include "tessarind/wire.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "core/bytes.h"
#include "tessarind/protocol.h"

namespace tessarind::wire {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until the deadline (at least 0); -1 without one.
int remainingMs(bool bounded, Clock::time_point deadline) {
    if (!bounded) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // A passed deadline yields 0, so poll returns at once and the caller gets ETIMEDOUT.
    return left > 0 ? static_cast<int>(left) : 0;
}

int waitFor(int sock, short events, int timeoutMs) {
    pollfd p{sock, events, 0};
    for (;;) {
        int r = ::poll(&p, 1, timeoutMs);
        if (r > 0) return 0;
        if (r == 0) return ETIMEDOUT;
        if (errno != EINTR) return errno;
    }
}

void closeReceived(msghdr& msg, int* keep) {
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        size_t n = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < n; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
            // Only the first descriptor is kept, and only while *keep is still unset; every other
            // one, and all of them when keep is null, is closed so none leaks.
            if (keep != nullptr && *keep < 0) {
                *keep = fd;
            } else {
                ::close(fd);
            }
        }
    }
}

}  // namespace

FrameReader::~FrameReader() {
    if (file_ >= 0) ::close(file_);
}

// Hands over ownership: after this, neither the destructor nor next() closes the descriptor.
int FrameReader::takeFile() {
    int f = file_;
    file_ = -1;
    return f;
}

void FrameReader::next() {
    core::secureWipe(payload_.data(), payload_.size());
    payload_.clear();
    if (file_ >= 0) ::close(file_);
    file_ = -1;
    headerGot_ = payloadGot_ = 0;
    complete_ = false;
}

int FrameReader::readAvailable(int sock) {
    while (!complete_) {
        uint8_t* into;
        size_t want;
        if (headerGot_ < 4) {
            into = header_ + headerGot_;
            // Only the rest of the header is asked for, so one recvmsg never puts payload bytes
            // into header_.
            want = 4 - headerGot_;
        } else {
            into = payload_.data() + payloadGot_;
            want = payload_.size() - payloadGot_;
        }
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
        iovec iov{into, want};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof(control);
        ssize_t r = ::recvmsg(sock, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (r < 0) {
            if (errno == EINTR) continue;
            if (errno == EWOULDBLOCK) return EAGAIN;
            return errno;
        }
        // Descriptors are handled before the end-of-stream check, so any that arrived with the
        // last bytes are kept or closed.
        closeReceived(msg, &file_);
        if (r == 0) return ECONNRESET;
        if (headerGot_ < 4) {
            headerGot_ += static_cast<size_t>(r);
            if (headerGot_ == 4) {
                uint32_t size = core::getLE32(header_);
                // An oversized length breaks the framing and is refused before any memory is sized
                // for it.
                if (size > kMaxPayload) return EPROTO;
                payload_.resize(size);
                payloadGot_ = 0;
                complete_ = size == 0;
            }
        } else {
            payloadGot_ += static_cast<size_t>(r);
            complete_ = payloadGot_ == payload_.size();
        }
    }
    return 0;
}

int readFrame(int sock, FrameReader& reader, int timeoutMs) {
    const bool bounded = timeoutMs >= 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(bounded ? timeoutMs : 0);
    for (;;) {
        int e = reader.readAvailable(sock);
        // Anything but EAGAIN ends the wait: 0 for a whole frame, otherwise an error.
        if (e != EAGAIN) return e;
        if ((e = waitFor(sock, POLLIN, remainingMs(bounded, deadline))) != 0) return e;
    }
}

int sendFrame(int sock, const uint8_t* payload, size_t size, int fileToPass, int timeoutMs) {
    if (size > kMaxPayload) return EMSGSIZE;
    const bool bounded = timeoutMs >= 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(bounded ? timeoutMs : 0);
    uint8_t header[4];
    core::putLE32(header, static_cast<uint32_t>(size));
    size_t total = size + 4, done = 0;
    bool fileSent = fileToPass < 0;
    while (done < total) {
        iovec iov[2];
        int n = 0;
        if (done < 4) {
            iov[n++] = {header + done, 4 - done};
            // While the header is unsent, the whole payload follows it in the same call: after 3
            // header bytes went out, the next call offers 1 header byte and then all the payload.
            if (size > 0) iov[n++] = {const_cast<uint8_t*>(payload), size};
        } else {
            iov[n++] = {const_cast<uint8_t*>(payload) + (done - 4), total - done};
        }
        msghdr msg{};
        msg.msg_iov = iov;
        msg.msg_iovlen = static_cast<size_t>(n);
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
        if (!fileSent) {
            std::memset(control, 0, sizeof(control));
            msg.msg_control = control;
            msg.msg_controllen = sizeof(control);
            cmsghdr* c = CMSG_FIRSTHDR(&msg);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(c), &fileToPass, sizeof(int));
        }
        ssize_t r = ::sendmsg(sock, &msg, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (r < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (int e = waitFor(sock, POLLOUT, remainingMs(bounded, deadline))) return e;
                continue;
            }
            return errno;
        }
        // The descriptor rides on the first sendmsg that accepts bytes; calls that failed carry it
        // again.
        fileSent = true;
        done += static_cast<size_t>(r);
    }
    return 0;
}

int recvFrame(int sock, core::SecureBytes& payload, int* file, int timeoutMs) {
    core::secureWipe(payload.data(), payload.size());
    payload.clear();
    // On any failure payload stays empty and *file stays -1.
    if (file != nullptr) *file = -1;
    FrameReader reader;
    int e = readFrame(sock, reader, timeoutMs);
    if (e != 0) return e;
    // The descriptor is taken out of the reader so its destructor does not close it.
    payload.swap(reader.payload());
    if (file != nullptr) *file = reader.takeFile();
    return 0;
}

}  // namespace tessarind::wire
