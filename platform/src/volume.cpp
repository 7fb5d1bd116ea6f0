/*
 * Finds the volume behind a path with its label, filesystem and serial, reports its space, and
 * builds the command that relabels it. volumeInfo matches the path's device number against
 * /proc/self/mountinfo to get the mount source and filesystem. It then fills in the label and
 * serial through probeDevice, which reads the superblock with libblkid, or from the blkid cache
 * when the device cannot be read. serialFromUuid turns UUID text into a 32-bit number.
 * relabelCommand only names the program and its arguments and does not run it.
 */
#include "platform/volume.h"

#include <blkid/blkid.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace platform::volume {

namespace {

// Dashes and other separators are dropped, so "1234-ABCD" becomes "1234ABCD".
std::string hexDigits(const std::string& text) {
    std::string h;
    for (char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c))) h += c;
    return h;
}

// mountinfo escapes blanks and a few other characters as \ooo.
std::string unescapeMountField(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // The three characters after the backslash are read as octal, so "\040" becomes 32, a
        // space.
        if (s[i] == '\\' && i + 3 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string tagOf(blkid_probe pr, const char* name) {
    const char* value = nullptr;
    size_t len = 0;
    if (blkid_probe_lookup_value(pr, name, &value, &len) == 0 && value)
        return std::string(value, strnlen(value, len));
    return {};
}

}  // namespace

// Sixteen hex digits take the last eight, so "0123456789ABCDEF" gives 0x89ABCDEF. Otherwise up to
// the first eight are used, so "1234-ABCD" gives 0x1234ABCD and a full 32-digit UUID gives its
// first eight. Text with no hex digits gives 0.
uint32_t serialFromUuid(const std::string& uuid) {
    const std::string h = hexDigits(uuid);
    if (h.empty()) return 0;
    std::string part;
    if (h.size() == 16) part = h.substr(8);          // NTFS: low half of the 64-bit serial
    else part = h.substr(0, std::min<size_t>(8, h.size()));
    return static_cast<uint32_t>(std::stoul(part, nullptr, 16));
}

std::optional<VolumeInfo> probeDevice(const std::filesystem::path& device) {
    blkid_probe pr = blkid_new_probe_from_filename(device.c_str());
    if (!pr) return std::nullopt;
    blkid_probe_enable_superblocks(pr, 1);
    // Only the label, UUID and type are asked for.
    blkid_probe_set_superblocks_flags(pr, BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID | BLKID_SUBLKS_TYPE);
    std::optional<VolumeInfo> result;
    // blkid_do_safeprobe returns 0 only when it found a filesystem. Nothing found, or an error,
    // leaves the result empty.
    if (blkid_do_safeprobe(pr) == 0) {
        VolumeInfo info;
        info.device = device.string();
        info.label = tagOf(pr, "LABEL");
        info.fileSystem = tagOf(pr, "TYPE");
        info.serial = serialFromUuid(tagOf(pr, "UUID"));
        result = info;
    }
    // The probe is freed whether or not probing succeeded.
    blkid_free_probe(pr);
    return result;
}

std::optional<VolumeInfo> volumeInfo(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    // The major and minor numbers of the device holding the path are what the mountinfo lines are
    // matched against.
    const unsigned maj = major(st.st_dev), min = minor(st.st_dev);

    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    std::optional<VolumeInfo> found;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string id, parent, devno, root, mountPoint;
        ls >> id >> parent >> devno >> root >> mountPoint;
        unsigned a = 0, b = 0;
        if (std::sscanf(devno.c_str(), "%u:%u", &a, &b) != 2 || a != maj || b != min) continue;
        std::string tok;
        // This skips the optional fields up to the "-" separator, after which the filesystem type
        // and source follow.
        while (ls >> tok && tok != "-") {}
        VolumeInfo info;
        std::string source;
        ls >> info.fileSystem >> source;
        info.device = unescapeMountField(source);
        found = info;  // the last matching line is the one in effect
    }
    if (!found) return std::nullopt;

    // Only a source that is a path is probed, so a source such as "tmpfs" keeps just the mountinfo
    // fields.
    if (!found->device.empty() && found->device[0] == '/') {
        if (auto probed = probeDevice(found->device)) {
            probed->device = found->device;
            // The mountinfo device path is kept, and the mountinfo type fills in a type that blkid
            // left empty.
            if (probed->fileSystem.empty()) probed->fileSystem = found->fileSystem;
            return probed;
        }
        // Without read access to the device, the system's blkid cache may know it.
        blkid_cache cache = nullptr;
        if (blkid_get_cache(&cache, nullptr) == 0) {
            // Cache lookups return allocated strings, which are released with free once copied.
            if (char* uuid = blkid_get_tag_value(cache, "UUID", found->device.c_str())) {
                found->serial = serialFromUuid(uuid);
                free(uuid);
            }
            if (char* label = blkid_get_tag_value(cache, "LABEL", found->device.c_str())) {
                found->label = label;
                free(label);
            }
            blkid_put_cache(cache);
        }
    }
    return found;
}

int64_t totalBytes(const std::filesystem::path& path) {
    struct statvfs sv {};
    if (::statvfs(path.c_str(), &sv) != 0) return 0;
    // The result is the block count times the fragment size, so 1000 blocks of 4096 bytes give
    // 4096000. A failed statvfs gives 0.
    return static_cast<int64_t>(sv.f_blocks) * static_cast<int64_t>(sv.f_frsize);
}

std::optional<Space> space(const std::filesystem::path& path) {
    if (path.empty()) return std::nullopt;
    struct statvfs sv {};
    if (::statvfs(path.c_str(), &sv) != 0) return std::nullopt;
    Space s;
    const auto unit = static_cast<int64_t>(sv.f_frsize);
    s.totalBytes = static_cast<int64_t>(sv.f_blocks) * unit;
    s.freeBytes = static_cast<int64_t>(sv.f_bfree) * unit;
    // f_bavail counts the blocks open to unprivileged users, which can be fewer than f_bfree.
    s.availableBytes = static_cast<int64_t>(sv.f_bavail) * unit;
    s.readOnly = (sv.f_flag & ST_RDONLY) != 0;
    return s;
}

std::optional<RelabelCommand> relabelCommand(const std::string& fileSystem, const std::filesystem::path& device,
                                             const std::string& label) {
    std::string fs;
    // The type is lowercased, so "NTFS" and "VFAT" match too. Any other filesystem has no relabel
    // command.
    for (char c : fileSystem) fs += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    RelabelCommand c;
    if (fs == "vfat" || fs == "fat" || fs == "msdos" || fs == "fat12" || fs == "fat16" || fs == "fat32")
        c.program = "fatlabel";
    else if (fs == "ntfs" || fs == "ntfs3")
        c.program = "ntfslabel";
    else
        return std::nullopt;
    if (c.program == "fatlabel") {
        // "--" ends the options: a label or device that begins with "-" stays an operand.
        c.arguments = {"--", device.string(), label};
        return c;
    }
    // ntfslabel takes no "--" (it reports a missing device): a device or label that begins
    // with "-" would be read as an option ("--new-serial"), so such a name is refused.
    if (device.string().starts_with('-') || label.starts_with('-')) return std::nullopt;
    c.arguments = {device.string(), label};
    return c;
}

}  // namespace platform::volume
