#include "common/crc.h"

#include "cipher/protection.h"
#include "core/wipe.h"

namespace common {

namespace {

// Ends the register over `total` bytes with the zero padding to a multiple of 4.
uint32_t padded(uint32_t reg, uint64_t total) {
    static const uint8_t zeros[4] = {0, 0, 0, 0};
    return total % 4 != 0 ? cipher::UpdateCRC32(reg, zeros, 4 - total % 4) : reg;
}

}  // namespace

uint32_t StreamCrc(core::Stream& stream) {
    uint32_t reg = 0xFFFFFFFFu;
    stream.setPosition(0);
    // The data may be secret: the work buffer is wiped when released.
    core::SecureBytes buf(64 * 1024);
    uint64_t total = 0;
    for (;;) {
        const size_t n = stream.read(buf.data(), buf.size());
        if (n == 0) break;
        reg = cipher::UpdateCRC32(reg, buf.data(), n);
        total += n;
    }
    return padded(reg, total);
}

uint32_t PasswordCrc(std::string_view password) {
    // Straight over the caller's bytes: no further copy of the password is made.
    return padded(cipher::UpdateCRC32(0xFFFFFFFFu, password.data(), static_cast<int64_t>(password.size())),
                  password.size());
}

}  // namespace common
