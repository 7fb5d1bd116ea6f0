// Checksums: two rotate-and-XOR sums and three CRCs.
#include "cipher/checksum.h"

#include <array>

#include "core/bytes.h"

namespace cipher {

namespace {

constexpr std::array<uint16_t, 256> makeCcittTable() {
    std::array<uint16_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i << 8;
        for (int k = 0; k < 8; ++k) c = (c & 0x8000) ? ((c << 1) ^ 0x1021) : (c << 1);
        t[i] = uint16_t(c);
    }
    return t;
}
constexpr auto kCcitt = makeCcittTable();

// Known-answer bytes: the checksum of the nine ASCII bytes "123456789", least significant first.
constexpr uint8_t kXor16Kat[2] = {0xEE, 0x40};
constexpr uint8_t kXor32Kat[4] = {0xFB, 0x0F, 0x5B, 0x3A};
constexpr uint8_t kCrc32Kat[4] = {0x26, 0x39, 0xF4, 0xCB};
constexpr uint8_t kCcittKat[2] = {0x9D, 0xA6};
constexpr uint8_t kCrc16Kat[2] = {0x3D, 0xBB};

}  // namespace

const THashClassInfo THash_XOR16::ClassInfo = makeHashClassInfo<THash_XOR16>("THash_XOR16", 2, kXor16Kat);
const THashClassInfo THash_XOR32::ClassInfo = makeHashClassInfo<THash_XOR32>("THash_XOR32", 4, kXor32Kat);
const THashClassInfo THash_CRC32::ClassInfo = makeHashClassInfo<THash_CRC32>("THash_CRC32", 4, kCrc32Kat);
const THashClassInfo THash_CRC16_CCITT::ClassInfo =
    makeHashClassInfo<THash_CRC16_CCITT>("THash_CRC16_CCITT", 2, kCcittKat);
const THashClassInfo Thash_CRC16_Standard::ClassInfo =
    makeHashClassInfo<Thash_CRC16_Standard>("Thash_CRC16_Standard", 2, kCrc16Kat);

// ---- XOR-16 and its CRC-16 descendants ----

THash_XOR16::THash_XOR16(std::shared_ptr<TProtection> protection) : TChecksum(std::move(protection)) {
    SetDigestBuffer(state_, sizeof state_);
}

uint16_t THash_XOR16::Value() const { return core::getLE16(state_); }

void THash_XOR16::Init() {
    core::putLE16(state_, 0);
    THash::Init();
}

void THash_XOR16::Update(const void* data, size_t size) {
    if (!data) return;
    const auto* p = static_cast<const uint8_t*>(data);
    uint16_t s = Value();
    for (size_t i = 0; i < size; ++i) {
        s = uint16_t((s << 5) | (s >> 11));
        s = uint16_t(s ^ p[i]);
    }
    core::putLE16(state_, s);
}

void THash_CRC16_CCITT::Init() {
    core::putLE16(state_, 0xFFFF);
    THash::Init();
}

void THash_CRC16_CCITT::Update(const void* data, size_t size) {
    if (!data) return;
    const auto* p = static_cast<const uint8_t*>(data);
    uint16_t s = Value();
    for (size_t i = 0; i < size; ++i) s = uint16_t(((s << 8) | p[i]) ^ kCcitt[s >> 8]);
    core::putLE16(state_, s);
}

void Thash_CRC16_Standard::Update(const void* data, size_t size) {
    core::putLE16(state_, UpdateCRC16(Value(), data, int64_t(size)));
}

// ---- XOR-32 and CRC-32 ----

THash_XOR32::THash_XOR32(std::shared_ptr<TProtection> protection) : TChecksum(std::move(protection)) {
    SetDigestBuffer(state_, sizeof state_);
}

uint32_t THash_XOR32::Value() const { return core::getLE32(state_); }

void THash_XOR32::Init() {
    core::putLE32(state_, 0);
    THash::Init();
}

void THash_XOR32::Update(const void* data, size_t size) {
    if (!data || size < 1) return;
    const auto* p = static_cast<const uint8_t*>(data);
    uint32_t s = Value();
    if (size & 1) {
        // The odd-length step pairs the first two bytes; a single byte is paired with zero,
        // so nothing past the data is read.
        s ^= uint32_t(p[0]) | (size > 1 ? uint32_t(p[1]) << 8 : 0u);
        ++p;
    }
    for (size_t w = 0; w < size / 2; ++w, p += 2) {
        s = RotateLeft32(s, 5);
        s ^= uint32_t(p[0]) | (uint32_t(p[1]) << 8);
    }
    core::putLE32(state_, s);
}

void THash_CRC32::Init() {
    core::putLE32(state_, 0xFFFFFFFFu);
    THash::Init();
}

void THash_CRC32::Update(const void* data, size_t size) {
    core::putLE32(state_, UpdateCRC32(Value(), data, int64_t(size)));
}

void THash_CRC32::Finish() {
    core::putLE32(state_, ~Value());
    THash::Finish();
}

}  // namespace cipher
