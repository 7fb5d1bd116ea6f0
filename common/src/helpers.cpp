#include "common/helpers.h"

#include <cstdio>

#include "core/bytes.h"
#include "core/random.h"
#include "core/wipe.h"
#include "platform/volume.h"

namespace common {

void FillRandom(void* buffer, int64_t count) {
    if (count <= 0) return;
    auto* p = static_cast<uint8_t*>(buffer);
    core::randomBytes(p, static_cast<size_t>(count));
    // 255 is not a value of this fill: draw those bytes again (uniform over 0..254).
    for (int64_t i = 0; i < count; ++i) {
        while (p[i] == 0xFF) core::randomBytes(&p[i], 1);
    }
}

int CompareDouble(double a, double b) noexcept {
    if (b < a) return -1;
    if (b > a) return 1;
    return 0;
}

int CompareInt64(int64_t a, int64_t b) noexcept {
    if (b < a) return -1;
    if (b > a) return 1;
    return 0;
}

uint32_t PasswordQualityColor(std::string_view password) {
    const auto zero = password.find('\0');
    if (zero != std::string_view::npos) password = password.substr(0, zero);
    const size_t len = password.size();
    if (len <= 8) return kQualityRed;
    bool upper = false, lower = false, digit = false, other = false;
    for (unsigned char c : password) {
        if (c >= 'A' && c <= 'Z') upper = true;
        else if (c >= 'a' && c <= 'z') lower = true;
        else if (c >= '0' && c <= '9') digit = true;
        else other = true;
    }
    const int classes = int(upper) + int(lower) + int(digit) + int(other);
    if (len <= 12) return classes >= 2 ? kQualityYellow : kQualityRed;
    if (len <= 20) return classes >= 2 ? kQualityGreen : kQualityYellow;
    return kQualityGreen;
}

std::string SizeText(int64_t count, char decimalSeparator) {
    if (count == -1) return {};
    char buf[64];
    const double v = static_cast<double>(count);
    if (count >= (int64_t(1) << 30)) std::snprintf(buf, sizeof buf, "%.1f GB", v / 1073741824.0);
    else if (count >= (int64_t(1) << 20)) std::snprintf(buf, sizeof buf, "%.1f MB", v / 1048576.0);
    else std::snprintf(buf, sizeof buf, "%.1f KB", v / 1024.0);
    std::string s(buf);
    // snprintf runs in the "C" locale of this program: its separator is the point.
    const auto dot = s.find('.');
    if (dot != std::string::npos) s[dot] = decimalSeparator;
    return s;
}

char FirstDriveLetter(uint32_t unitMask) noexcept {
    for (int bit = 0; bit < 26; ++bit)
        if (unitMask & (uint32_t(1) << bit)) return static_cast<char>('A' + bit);
    return 0;
}

bool SameGuid(const Guid& a, const Guid& b) noexcept { return a == b; }

std::string GuidToText(const Guid& g) {
    Guid c = g;
    std::swap(c[0], c[3]);
    std::swap(c[1], c[2]);
    std::swap(c[4], c[5]);
    std::swap(c[6], c[7]);
    static const char hex[] = "0123456789ABCDEF";
    std::string s;
    for (int i = 0; i < 16; ++i) {
        s += hex[c[i] >> 4];
        s += hex[c[i] & 15];
        if (i == 1 || i == 3 || i == 5 || i == 7 || i == 9 || i == 11 || i == 13) s += '-';
    }
    return s;
}

std::string BytesToHex(const Guid& g) {
    static const char hex[] = "0123456789ABCDEF";
    std::string s;
    for (uint8_t b : g) {
        s += hex[b >> 4];
        s += hex[b & 15];
    }
    return s;
}

std::array<uint8_t, TDriveBinding::kSize> TDriveBinding::toBytes() const {
    std::array<uint8_t, kSize> b{};
    core::putLE32(b.data(), serial);
    core::putLE64(b.data() + 4, static_cast<uint64_t>(totalBytes));
    return b;
}

TDriveBinding TDriveBinding::fromBytes(const uint8_t* p) {
    return TDriveBinding{core::getLE32(p), static_cast<int64_t>(core::getLE64(p + 4))};
}

uint32_t GetVolumeSerial(const std::filesystem::path& path, std::string& label,
                         std::string& fileSystem) {
    label.clear();
    fileSystem.clear();
    const auto info = platform::volume::volumeInfo(path);
    if (!info) return 0;
    label = info->label;
    fileSystem = info->fileSystem;
    return info->serial;
}

void GetDriveId(const std::filesystem::path& path, uint32_t& serial, int64_t& totalBytes) {
    totalBytes = platform::volume::totalBytes(path);
    std::string label, fs;
    serial = GetVolumeSerial(path, label, fs);
}

TDriveBinding CurrentDriveBinding(const std::filesystem::path& path) {
    TDriveBinding b;
    GetDriveId(path, b.serial, b.totalBytes);
    return b;
}

}  // namespace common
