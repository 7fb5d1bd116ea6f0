#include "tessarind/wire.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/bytes.h"
#include "tessarind/protocol.h"

namespace tessarind::wire {

namespace {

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
            if (keep != nullptr && *keep < 0) {
                *keep = fd;
            } else {
                ::close(fd);
            }
        }
    }
}

// Reads exactly size bytes; collects descriptors into *file.
int readExact(int sock, uint8_t* data, size_t size, int* file, int timeoutMs) {
    size_t done = 0;
    while (done < size) {
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
        iovec iov{data + done, size - done};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof(control);
        ssize_t r = ::recvmsg(sock, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (r < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (int e = waitFor(sock, POLLIN, timeoutMs)) return e;
                continue;
            }
            return errno;
        }
        closeReceived(msg, file);
        if (r == 0) return ECONNRESET;
        done += static_cast<size_t>(r);
    }
    return 0;
}

}  // namespace

int sendFrame(int sock, const uint8_t* payload, size_t size, int fileToPass, int timeoutMs) {
    if (size > kMaxPayload) return EMSGSIZE;
    uint8_t header[4];
    core::putLE32(header, static_cast<uint32_t>(size));
    size_t total = size + 4, done = 0;
    bool fileSent = fileToPass < 0;
    while (done < total) {
        iovec iov[2];
        int n = 0;
        if (done < 4) {
            iov[n++] = {header + done, 4 - done};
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
                if (int e = waitFor(sock, POLLOUT, timeoutMs)) return e;
                continue;
            }
            return errno;
        }
        fileSent = true;
        done += static_cast<size_t>(r);
    }
    return 0;
}

int recvFrame(int sock, core::SecureBytes& payload, int* file, int timeoutMs) {
    core::secureWipe(payload.data(), payload.size());
    payload.clear();
    if (file != nullptr) *file = -1;
    uint8_t header[4];
    int e = readExact(sock, header, 4, file, timeoutMs);
    if (e == 0) {
        uint32_t size = core::getLE32(header);
        if (size > kMaxPayload) {
            e = EPROTO;
        } else {
            payload.resize(size);
            if (size > 0) e = readExact(sock, payload.data(), size, file, timeoutMs);
        }
    }
    if (e != 0 && file != nullptr && *file >= 0) {
        ::close(*file);
        *file = -1;
    }
    return e;
}

}  // namespace tessarind::wire
