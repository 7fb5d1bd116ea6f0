// The encrypted-file format shared by both encrypting programs: the body (the plain file
// coded by CryptCipher under the password, same length) followed by the 32-byte
// TCryptTrailer; and the ".sxx" naming rules.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/crypt_cipher.h"

namespace common {

inline constexpr std::string_view kEncryptedExt = ".sxx";

// The two marker texts (15 characters each, followed by one zero byte when enciphered).
inline constexpr std::string_view FileMarkerCurrent = "SWCryptFileV2.0";
inline constexpr std::string_view FileMarkerOld = "SWCryptFileV1.0";

// Layout of the trailer (offsets from its first byte).
struct TCryptTrailer {
    static constexpr size_t kSize = 32;
    static constexpr size_t kMarker = 0;          // 16 bytes: enciphered marker text
    static constexpr size_t kPasswordCheck = 16;  // u32 LE: RandomFill[0..3] xor PasswordCrc
    static constexpr size_t kRandomFill = 20;     // 12 bytes, each 0..254
};

enum class MarkerKind { None, Old, Current };

// Enciphers the current marker once; keeps the 32-byte template whose first 16 bytes
// hold it.
class TrailerTemplate {
public:
    TrailerTemplate() = default;
    // markerCipher: keyed with InternalKey.
    static TrailerTemplate build(CryptCipher& markerCipher);
    // A trailer for one file: new random fill, check value for the given PasswordCrc.
    std::array<uint8_t, 32> make(uint32_t passwordCrc) const;
    const std::array<uint8_t, 32>& bytes() const { return bytes_; }

private:
    std::array<uint8_t, 32> bytes_{};
};

// Deciphers 16 enciphered marker bytes and tells which marker they carry.
MarkerKind DecodeMarker(CryptCipher& markerCipher, const uint8_t* enciphered16);

// --- naming (paths use '/'; only the file-name part is looked at) ---

// The extension of the file-name part, dot included; empty when it has none.
std::string FileExt(std::string_view path);
bool HasEncryptedExt(std::string_view path);
// a.doc -> a_doc.sxx, a.b.c -> a.b_c.sxx, readme -> readme.sxx
std::string EncryptedName(std::string_view name);
// a_doc.sxx -> a.doc, readme.sxx -> readme, my_file.sxx -> my.file; other names unchanged.
// Only the file-name part is searched for the underscore.
std::string DecryptedName(std::string_view name);

// Whether a name is taken (a file, folder or link of that name exists).
using NameTaken = std::function<bool(const std::string&)>;
bool NameExists(const std::string& path);

// The target name of one item of a run. folder: the run's target folder with a trailing
// '/' or empty; relativePath: path below a dropped folder (empty for a single file);
// copyWord: the language's copy word. Encrypting and mark select the output name that
// the free-name test looks at.
std::string MakeTargetName(const std::string& source, const std::string& folder,
                           const std::string& relativePath, const std::string& fileName,
                           bool deleteOriginal, bool encrypting, bool mark,
                           const std::string& copyWord, const NameTaken& taken = NameExists);

// Folder part of a path, with its trailing '/' ("" when there is none).
std::string FolderPart(std::string_view path);
std::string FileNamePart(std::string_view path);

}  // namespace common
