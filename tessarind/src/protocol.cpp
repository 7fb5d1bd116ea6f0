/*
 * Builds and parses the names of disk and CD devices, their target paths, and the socket and
 * device-file paths under a runtime folder; parsing accepts only the forms deviceName produces.
 */
#include "tessarind/protocol.h"

#include <charconv>

namespace tessarind {

namespace {
constexpr std::string_view kDisk = "Tessarin";
constexpr std::string_view kCd = "TessarinCD";
constexpr std::string_view kTargetPrefix = "\\Device\\Tessarin\\";
}  // namespace

std::string deviceName(DeviceId id) {
    return std::string(id.cd ? kCd : kDisk) + std::to_string(id.number);
}

std::string deviceTarget(DeviceId id) { return std::string(kTargetPrefix) + deviceName(id); }

std::optional<DeviceId> parseDeviceName(std::string_view name) {
    DeviceId id;
    // The CD prefix is tried first because the disk prefix is a prefix of it; in the other order
    // "TessarinCD3" would leave "CD3" to parse as the number.
    if (name.starts_with(kCd)) {
        id.cd = true;
        name.remove_prefix(kCd.size());
    } else if (name.starts_with(kDisk)) {
        name.remove_prefix(kDisk.size());
    } else {
        return std::nullopt;
    }
    // Plain decimal without sign or leading zeros, 0..19.
    if (name.empty() || name.size() > 2 || (name.size() > 1 && name[0] == '0')) return std::nullopt;
    int n = 0;
    auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), n);
    if (ec != std::errc() || end != name.data() + name.size()) return std::nullopt;
    // Two digits can reach 99, so only numbers below kDeviceCount are accepted as devices.
    if (n < 0 || n >= kDeviceCount) return std::nullopt;
    id.number = n;
    return id;
}

std::optional<DeviceId> parseDeviceTarget(std::string_view target) {
    if (!target.starts_with(kTargetPrefix)) return std::nullopt;
    target.remove_prefix(kTargetPrefix.size());
    // What follows the prefix must be a whole device name, so anything after the number is
    // refused.
    return parseDeviceName(target);
}

std::filesystem::path socketPath(const std::filesystem::path& runtimeFolder) {
    return runtimeFolder / kSocketName;
}

std::filesystem::path deviceFilePath(const std::filesystem::path& runtimeFolder, DeviceId id) {
    return runtimeFolder / kDeviceFolderName / deviceName(id);
}

}  // namespace tessarind
