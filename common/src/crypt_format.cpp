/*
 * Builds and reads the enciphered trailer that marks an encrypted file, and derives the file names
 * used when encrypting and decrypting. A template is built from the marker cipher, and make()
 * stamps each copy with fresh random bytes and a password check. DecodeMarker deciphers one
 * 16-byte block and tells which marker version it holds. The naming helpers split paths at the
 * last '/', and MakeTargetName combines them to find an output name that is not taken.
 */
#include "common/crypt_format.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "common/helpers.h"
#include "core/bytes.h"
#include "core/wipe.h"

namespace common {

// Pads the current marker with zeros to one 16-byte block and enciphers it. The result becomes the
// template's first 16 bytes.
TrailerTemplate TrailerTemplate::build(CryptCipher& markerCipher) {
    TrailerTemplate t;
    uint8_t plain[16] = {};
    std::memcpy(plain, FileMarkerCurrent.data(), FileMarkerCurrent.size());
    core::MemoryStream src(std::vector<uint8_t>(plain, plain + 16));
    core::MemoryStream dst;
    markerCipher.encipherStream(src, dst, 16);
    // A cipher that does not return exactly one block leaves no usable template, so building fails
    // with an exception.
    if (dst.size() != 16) throw core::StreamError("marker could not be enciphered");
    std::memcpy(t.bytes_.data(), dst.data().data(), 16);
    return t;
}

// Each call draws 12 new random bytes, so two trailers for the same password differ. The first
// four of them, read little-endian and XORed with the password CRC, form the password check, which
// XOR with the same four bytes turns back into the CRC.
std::array<uint8_t, 32> TrailerTemplate::make(uint32_t passwordCrc) const {
    std::array<uint8_t, 32> out = bytes_;
    FillRandom(out.data() + TCryptTrailer::kRandomFill, 12);
    const uint32_t r = core::getLE32(out.data() + TCryptTrailer::kRandomFill);
    core::putLE32(out.data() + TCryptTrailer::kPasswordCheck, r ^ passwordCrc);
    return out;
}

// The deciphered block is read as text up to its first zero byte, or all 16 bytes when it has
// none, and compared with both marker versions. A wrong-sized result or any other text yields
// None.
MarkerKind DecodeMarker(CryptCipher& markerCipher, const uint8_t* enciphered16) {
    core::MemoryStream src(std::vector<uint8_t>(enciphered16, enciphered16 + 16));
    core::MemoryStream dst;
    markerCipher.decipherStream(src, dst, 16);
    if (dst.size() != 16) return MarkerKind::None;
    const auto* p = reinterpret_cast<const char*>(dst.data().data());
    const size_t len = strnlen(p, 16);
    const std::string_view text(p, len);
    if (text == FileMarkerCurrent) return MarkerKind::Current;
    if (text == FileMarkerOld) return MarkerKind::Old;
    return MarkerKind::None;
}

// ---------------------------------------------------------------- naming

std::string FolderPart(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string FileNamePart(std::string_view path) {
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The extension keeps its dot and comes only from the name part: "d.x/file" has none, and
// "a.tar.gz" gives ".gz".
std::string FileExt(std::string_view path) {
    const auto slash = path.rfind('/');
    const size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    const auto dot = path.rfind('.');
    if (dot == std::string_view::npos || dot < nameStart) return {};
    return std::string(path.substr(dot));
}

bool HasEncryptedExt(std::string_view path) {
    const std::string e = FileExt(path);
    if (e.size() != kEncryptedExt.size()) return false;
    for (size_t i = 0; i < e.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(e[i])) != kEncryptedExt[i]) return false;
    return true;
}

// The name's own extension dot becomes '_' before the encrypted extension is appended, so
// "report.txt" becomes "report_txt" plus that extension.
std::string EncryptedName(std::string_view name) {
    std::string e = FileExt(name);
    std::string base(name.substr(0, name.size() - e.size()));
    if (!e.empty()) e[0] = '_';
    return base + e + std::string(kEncryptedExt);
}

// Reverses EncryptedName by turning the last '_' of the name part back into '.', so
// "my_report_txt" gives "my_report.txt". A name with no '_' gets no dot back.
std::string DecryptedName(std::string_view name) {
    if (!HasEncryptedExt(name)) return std::string(name);
    std::string rest(name.substr(0, name.size() - kEncryptedExt.size()));
    const auto slash = rest.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const auto us = rest.rfind('_');
    if (us != std::string::npos && us >= nameStart) rest[us] = '.';
    return rest;
}

bool NameExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::string MakeTargetName(const std::string& source, const std::string& folder,
                           const std::string& relativePath, const std::string& fileName,
                           bool deleteOriginal, bool encrypting, bool mark,
                           const std::string& copyWord, const NameTaken& taken) {
    // The name before any suffix: the source itself, or its place in the target folder.
    std::string t0;
    if (!folder.empty()) t0 = folder + (relativePath.empty() ? fileName : relativePath);
    else t0 = source;

    // Strip the ".sxx" layers, counting them.
    std::string t = t0;
    int layers = 0;
    while (HasEncryptedExt(t)) {
        t = DecryptedName(t);
        ++layers;
    }
    // Split what is left into base and extension.
    const std::string e = FileExt(t);
    const std::string b = t.substr(0, t.size() - e.size());

    auto withLayers = [&](const std::string& x) {
        std::string r = b + x + e;
        for (int i = 0; i < layers; ++i) r = EncryptedName(r);
        return r;
    };
    // Predicts the name the coder will actually write: encrypting with marking adds one layer, and
    // decrypting removes one. taken is asked about that name, while the candidate itself is what
    // gets returned.
    auto outputName = [&](const std::string& candidate) {
        std::string r = candidate;
        if (encrypting) {
            if (mark && r != source) r = EncryptedName(r);
        } else if (r != source) {
            r = DecryptedName(r);
        }
        return r;
    };

    // The suffix before the extension: none when the output replaces its own source; in a
    // target folder none, then "_1", "_2", ...; beside the source " <copy word>", then
    // " <copy word>(1)", ... The first name that is not taken wins.
    if (source == t0 && deleteOriginal) return withLayers(std::string());
    // Only a free name ends the loop. For example, encrypting "/d/a.txt" beside itself with copy
    // word "copy" tries "/d/a copy.txt", then "/d/a copy(1).txt", and so on.
    for (unsigned n = 0;; ++n) {
        std::string x;
        if (source != t0) {
            if (n > 0) x.append("_").append(std::to_string(n));
        } else {
            x.append(" ").append(copyWord);
            if (n > 0) x.append("(").append(std::to_string(n)).append(")");
        }
        const std::string candidate = withLayers(x);
        if (!taken(outputName(candidate))) return candidate;
    }
}

}  // namespace common
