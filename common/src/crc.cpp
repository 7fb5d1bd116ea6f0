#include "common/crc.h"

#include <vector>

#include "cipher/protection.h"
#include "common/helpers.h"
#include "core/wipe.h"

namespace common {

uint32_t StreamCrc(core::Stream& stream) {
    uint32_t reg = 0xFFFFFFFFu;
    stream.setPosition(0);
    // The data may be a password (PasswordCrc): the work buffer is wiped when released.
    core::SecureBytes buf(64 * 1024);
    uint64_t total = 0;
    for (;;) {
        const size_t n = stream.read(buf.data(), buf.size());
        if (n == 0) break;
        reg = cipher::UpdateCRC32(reg, buf.data(), n);
        total += n;
    }
    static const uint8_t zeros[4] = {0, 0, 0, 0};
    if (total % 4 != 0) reg = cipher::UpdateCRC32(reg, zeros, 4 - total % 4);
    return reg;
}

uint32_t PasswordCrc(std::string_view password) {
    core::MemoryStream copy;
    copy.writeBuffer(password.data(), password.size());
    const uint32_t crc = StreamCrc(copy);
    if (!copy.data().empty()) FillRandom(copy.bytes(), static_cast<int64_t>(copy.data().size()));
    copy.clear();
    return crc;
}

}  // namespace common
