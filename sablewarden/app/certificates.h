// Key certificates: the records and the plain layouts of "Index.lst", the certificate
// file in "Data/", the certificate copy (".swc") and the 112-byte key trailer.
//
// Every layout is little-endian; texts are a u32 byte count followed by the bytes. The
// parsers check every length against the bytes that remain and take keys only of exactly
// 60 bytes, so no input can make them read or write past a record; a layout that does not
// fit is refused as a whole (the caller shows text 179 for it).
//
// The encrypted forms (the disk library's encrypted stream around these layouts) are made
// and opened by CertificateStore (certificate_store.h).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/secret.h"
#include "common/helpers.h"
#include "core/wipe.h"

namespace sablewarden::app {

// ---- the kind word ----
inline constexpr uint16_t cfAlgorithmMask = 0x0007;  // algorithm of a portable image
inline constexpr uint16_t cfKey = 0x0008;            // certificate without extra password
inline constexpr uint16_t cfKeyPassword = 0x0010;    // certificate with extra password
inline constexpr uint16_t cfPortable = 0x0020;       // the key trailer sits on the image
inline constexpr uint16_t cfCdRom = 0x4000;          // the image is an ISO image
inline constexpr uint16_t cfIndexMask = 0x0038;      // the bits the index keeps

// Stream tags.
inline constexpr uint16_t kIndexTag = 0;
inline constexpr uint16_t kCertificateTag = 0x18;

inline constexpr size_t kKeyLength = 60;
inline constexpr size_t kKeyTrailerPlainSize = 88;
inline constexpr size_t kKeyTrailerSize = 112;
// The index takes a new entry only while it holds this many or fewer.
inline constexpr size_t kMaxIndexEntries = 5000;

using common::Guid;
using KeyBytes = core::SecureBytes;

// One certificate as read from a copy or being written again. Wiped by Wipe() (and on
// destruction: keys and password are wiping containers).
struct TMainCertificate {
    Guid guid{};
    uint16_t flags = 0;
    std::string name;
    Secret password;     // the extra password; empty when none
    KeyBytes imageKey;   // 60 bytes
    std::string imagePath;
    KeyBytes certificateKey;  // 60 bytes

    // Overwrites texts and keys with zeros and empties them; Guid and Flags to 0.
    void Wipe() noexcept;
    ~TMainCertificate() { Wipe(); }
    TMainCertificate() = default;
    TMainCertificate(const TMainCertificate&) = delete;
    TMainCertificate& operator=(const TMainCertificate&) = delete;
};

// One entry of the index (one node of the certificate tree).
struct TCertificateEntry {
    Guid guid{};
    std::string name;
    uint16_t flags = 0;     // kind bits 0x38 only
    std::string fileName;   // 32 upper-case hex digits + ".swc"
    double created = 0;     // days since 30 December 1899

    void Wipe() noexcept;
};

// Whether name has the form of a certificate file's name (32 upper-case hex digits and
// ".swc"): the only names the index may hand to file operations in "Data/".
bool IsCertificateFileName(std::string_view name);

// ---- "Index.lst" ----
std::vector<uint8_t> BuildIndexPlain(const std::vector<TCertificateEntry>& entries);
// nullopt when the data does not hold a whole index (count negative, an entry cut off, a
// length past the end, a file name not of the certificate form).
std::optional<std::vector<TCertificateEntry>> ParseIndexPlain(std::span<const uint8_t> data);

// ---- the certificate file in "Data/" ----
struct CertificateFilePlain {
    Guid guid{};
    KeyBytes imageKey;       // 60 bytes
    std::string imagePath;   // empty for a portable image
    common::TDriveBinding binding;
};
std::vector<uint8_t> BuildCertificateFilePlain(const Guid& guid, std::span<const unsigned char> imageKey,
                                               std::string_view imagePath, const common::TDriveBinding& binding);
std::optional<CertificateFilePlain> ParseCertificateFilePlain(std::span<const uint8_t> data);

// ---- the certificate copy ----
std::vector<uint8_t> BuildCopyPlain(const Guid& guid, uint16_t kind, std::string_view name,
                                    std::string_view extraPassword, std::span<const unsigned char> imageKey,
                                    std::string_view imagePath, std::span<const unsigned char> certificateKey);
// Fills certificate (all fields) from the plain copy; false (certificate wiped) when the
// layout does not fit or a key is not 60 bytes.
bool ParseCopyPlain(std::span<const uint8_t> data, TMainCertificate& certificate);

// ---- the key trailer ----
struct KeyTrailerPlain {
    KeyBytes certificateKey;  // 60 bytes
    Guid guid{};
    uint32_t serial = 0;
    int64_t totalBytes = 0;
};
std::vector<uint8_t> BuildKeyTrailerPlain(std::span<const unsigned char> certificateKey, const Guid& guid,
                                          const common::TDriveBinding& volume);
std::optional<KeyTrailerPlain> ParseKeyTrailerPlain(std::span<const uint8_t> data);

// ---- helpers ----
// The kind word that CreateKeyCertificate gives a new certificate.
uint16_t CertificateKind(uint16_t creationKind, bool withExtraPassword);
// Now as a TDateTime (local time).
double NowAsDateTime();
// A fresh random GUID.
Guid NewGuid();
// The bytes of a key before its first zero byte: the password the disk library's
// mount and create calls take from a key.
std::string_view KeyAsTextPassword(std::span<const unsigned char> key);

}  // namespace sablewarden::app
