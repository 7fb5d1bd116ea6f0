// Framing of the daemon's socket: a 32-bit little-endian length, then the payload; a
// file descriptor can ride along with a frame (SCM_RIGHTS).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/wipe.h"

namespace tessarind::wire {

// Sends one frame, with fileToPass attached when it is >= 0. timeoutMs < 0 waits as long
// as needed. Returns 0 or an errno value (EPIPE when the peer has gone).
int sendFrame(int sock, const uint8_t* payload, size_t size, int fileToPass = -1,
              int timeoutMs = -1);

// Receives one frame into payload (wiped first; the buffer wipes itself when freed).
// A received descriptor is stored in *file (else -1); without `file` any received
// descriptor is closed. Returns 0, ECONNRESET when the peer closed the connection,
// EPROTO for a frame above the size limit, ETIMEDOUT, or another errno value.
int recvFrame(int sock, core::SecureBytes& payload, int* file = nullptr, int timeoutMs = -1);

}  // namespace tessarind::wire
