/*
 * Reads a program's version numbers from the binary version resource and formats them as dotted
 * text. The default constructor takes the resource linked in through weak symbols. ReadVersionInfo
 * takes four 16-bit numbers from the fixed information block. GetVersionText joins the numbers
 * selected by VersionInfos.
 */
#include "rsrc/version.h"

#include "core/bytes.h"

// Defined by the record that warden_add_version_resource() generates for a program.
extern "C" {
extern const unsigned char warden_version_resource[] __attribute__((weak));
extern const unsigned int warden_version_resource_size __attribute__((weak));
}

namespace rsrc {

namespace {
constexpr size_t kFixedInfoOffset = 40;
constexpr uint32_t kFixedInfoSignature = 0xFEEF04BDu;
}  // namespace

std::span<const uint8_t> programVersionResource() {
    // With the weak symbols undefined, their addresses are null and an empty span is returned.
    if (&warden_version_resource_size == nullptr || warden_version_resource == nullptr) return {};
    return {warden_version_resource, warden_version_resource_size};
}

TVersion::TVersion() : TVersion(programVersionResource()) {}

TVersion::TVersion(std::span<const uint8_t> versionResource) { ReadVersionInfo(versionResource); }

void TVersion::ReadVersionInfo(std::span<const uint8_t> res) {
    // On failing input, loaded_ stays false and Major to Build keep their previous values.
    loaded_ = false;
    // Fixed file information: signature, structure version, file version MS, file version LS.
    if (res.size() < kFixedInfoOffset + 16) return;
    const uint8_t* fixed = res.data() + kFixedInfoOffset;
    if (core::getLE32(fixed) != kFixedInfoSignature) return;
    const uint32_t ms = core::getLE32(fixed + 8);
    const uint32_t ls = core::getLE32(fixed + 12);
    // The high half of ms gives Major and the low half gives Minor: 0x00020005 gives 2 and 5.
    Major = uint16_t(ms >> 16);
    Minor = uint16_t(ms);
    Release = uint16_t(ls >> 16);
    Build = uint16_t(ls);
    loaded_ = true;
}

void TVersion::GetVersionText(std::string& text) const {
    text.clear();
    const uint16_t numbers[4] = {Major, Minor, Release, Build};
    bool first = true;
    for (int i = 0; i < 4; ++i) {
        // Bits 0 to 3 of VersionInfos select Major, Minor, Release and Build: 0b0111 with 1, 2, 3,
        // 4 gives "1.2.3".
        if (!(VersionInfos & (1u << i))) continue;
        if (!first) text += '.';
        text += std::to_string(numbers[i]);
        first = false;
    }
}

std::string TVersion::GetVersionText() const {
    std::string text;
    GetVersionText(text);
    return text;
}

}  // namespace rsrc
