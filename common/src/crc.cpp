#include "common/crc.h"

#include <array>
#include <vector>

#include "common/helpers.h"
#include "core/wipe.h"

namespace common {

namespace {

constexpr std::array<uint32_t, 256> buildTable() {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[n] = c;
    }
    return t;
}

constexpr std::array<uint32_t, 256> kTable = buildTable();

}  // namespace

const uint32_t* MakeCrcTable() noexcept { return kTable.data(); }

uint32_t CrcUpdate(uint32_t reg, const void* data, size_t count) noexcept {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < count; ++i) reg = (reg >> 8) ^ kTable[(reg ^ p[i]) & 0xFF];
    return reg;
}

uint32_t StreamCrc(core::Stream& stream) {
    uint32_t reg = 0xFFFFFFFFu;
    stream.setPosition(0);
    // The data may be a password (PasswordCrc): the work buffer is wiped when released.
    core::SecureBytes buf(64 * 1024);
    uint64_t total = 0;
    for (;;) {
        const size_t n = stream.read(buf.data(), buf.size());
        if (n == 0) break;
        reg = CrcUpdate(reg, buf.data(), n);
        total += n;
    }
    static const uint8_t zeros[4] = {0, 0, 0, 0};
    if (total % 4 != 0) reg = CrcUpdate(reg, zeros, 4 - total % 4);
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
