// Framing of the daemon's socket: a 32-bit little-endian length, then the payload; a
// file descriptor can ride along with a frame (SCM_RIGHTS).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/wipe.h"

namespace tessarind::wire {

// Sends one frame, with fileToPass attached when it is >= 0. timeoutMs < 0 waits as long
// as needed; otherwise it bounds the whole frame, however the peer takes it. Returns 0
// or an errno value (EPIPE when the peer has gone, ETIMEDOUT).
int sendFrame(int sock, const uint8_t* payload, size_t size, int fileToPass = -1,
              int timeoutMs = -1);

// Reads frames in steps that may stop anywhere: what has arrived of a frame is kept for
// the next step, so a reader that stops waiting in the middle of a frame does not lose
// its place in the stream.
class FrameReader {
public:
    FrameReader() = default;
    ~FrameReader();
    FrameReader(const FrameReader&) = delete;
    FrameReader& operator=(const FrameReader&) = delete;

    // Takes what the socket holds of the current frame without waiting. 0: the frame is
    // whole (payload(), takeFile()); EAGAIN: more is to come; ECONNRESET: the peer closed
    // the connection; EPROTO: a frame above the size limit; else an errno value.
    int readAvailable(int sock);
    // Some bytes of a frame that is not yet whole have arrived.
    bool started() const { return headerGot_ > 0 && !complete_; }
    bool complete() const { return complete_; }
    core::SecureBytes& payload() { return payload_; }
    // The descriptor that came with the frame (else -1); the caller owns it.
    int takeFile();
    // Forgets the finished frame (the payload is wiped) and starts on the next one.
    void next();

private:
    uint8_t header_[4] = {};
    size_t headerGot_ = 0;
    size_t payloadGot_ = 0;
    bool complete_ = false;
    int file_ = -1;
    core::SecureBytes payload_;
};

// Waits for one whole frame with `reader`. timeoutMs < 0 waits as long as needed;
// otherwise it bounds this call (ETIMEDOUT), and a frame begun is finished by a later
// call. Returns as readAvailable does.
int readFrame(int sock, FrameReader& reader, int timeoutMs);

// Receives one frame into payload (wiped first; the buffer wipes itself when freed).
// A received descriptor is stored in *file (else -1); without `file` any received
// descriptor is closed. timeoutMs bounds the whole frame. Returns 0, ECONNRESET when the
// peer closed the connection, EPROTO for a frame above the size limit, ETIMEDOUT, or
// another errno value; after a failure the connection is of no further use.
int recvFrame(int sock, core::SecureBytes& payload, int* file = nullptr, int timeoutMs = -1);

}  // namespace tessarind::wire
