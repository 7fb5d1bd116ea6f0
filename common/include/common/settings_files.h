// The two enciphered settings files in the main program's "Data/" folder:
// "Settings.prf" (access password, password-list closing, histories, page-file switch)
// and "Flingseal.prf" (the drop-target program's profile). The main program writes
// both; the drop-target program reads the profile with the same code.
//
// Each file is its plaintext enciphered whole, from its first byte, by the suite's file
// cipher keyed with InternalKey (ciphertext as long as the plaintext). That key is built
// into both programs: the files are obscured, not protected against a reader who has the
// programs. Little-endian plaintexts:
//
//   Settings.prf                               Flingseal.prf
//   u32 volume serial    } TDriveBinding       u32 volume serial    } TDriveBinding
//   u64 volume size      }                     u64 volume size      }
//   u8  use access password                    u8  use Flingseal
//     i32 L, L bytes password    } when set      i32 L, L bytes password   } when set
//     u8  settings only          }               u8  delete originals      }
//   u8  close password lists                     u8  use encryption folder }
//     u8 minutes (1..60)         } when set        i32 F, F bytes folder   } when that is set
//     u8 save on automatic close }               u8  use decryption folder }
//   u8  save password-list history                 i32 F, F bytes folder   } when that is set
//   u8  save image history                       u8  mark as encrypted  (may be missing:
//   u8  clear page file                              then off)
//
// Texts (password, folders) are UTF-8 bytes without terminator. Readers check every
// length against the bytes that remain and reject a file that fails as a whole; a file
// larger than kMaxSettingsFileSize is rejected without being read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/crypt_cipher.h"
#include "common/helpers.h"
#include "core/wipe.h"

namespace common {

inline constexpr const char* kSettingsFileName = "Settings.prf";
inline constexpr const char* kFlingsealProfileName = "Flingseal.prf";
inline constexpr int64_t kMaxSettingsFileSize = 1 << 20;

// programFolder / "Data" / name
std::filesystem::path SettingsFilePath(const std::filesystem::path& programFolder);
std::filesystem::path FlingsealProfilePath(const std::filesystem::path& programFolder);

// Contents of "Settings.prf". Fields that a file leaves out (password and settings-only
// without an access password, minutes and auto-save without closing) keep these values.
struct TAccessSettings {
    TDriveBinding binding;
    bool usePassword = false;
    core::SecureString password;
    bool settingsOnly = false;
    bool closePasswords = false;
    uint8_t minutes = 5;          // 1..60; a stored value outside is brought into range
    bool autoSave = false;
    bool savePasswordHistory = true;
    bool saveImageHistory = true;
    bool clearPageFile = false;
};

// Contents of "Flingseal.prf" (TFlingsealProfile). Without use, nothing else is stored.
struct TFlingsealProfile {
    TDriveBinding binding;
    bool use = false;
    core::SecureString password;
    bool deleteOriginals = false;
    bool useCryptFolder = false;
    std::string cryptFolder;
    bool useDecryptFolder = false;
    std::string decryptFolder;
    bool mark = false;
};

// The plaintexts, exactly as stored before enciphering.
core::SecureBytes SettingsPlaintext(const TAccessSettings& settings);
core::SecureBytes ProfilePlaintext(const TFlingsealProfile& profile);

// nullopt when a field or a length runs past the end or a length is negative. Bytes
// after the last field are ignored. Flags count as set when not 0.
std::optional<TAccessSettings> ParseSettingsPlaintext(const uint8_t* data, size_t size);
std::optional<TFlingsealProfile> ParseProfilePlaintext(const uint8_t* data, size_t size);

enum class SettingsFileStatus {
    Ok,
    Missing,      // no file of that name
    Unreadable,   // cannot be opened or read, or is not a regular file
    Damaged,      // too large, or its plaintext does not parse
    OtherVolume,  // binding of another volume: the file was copied from elsewhere
};

// Reads and deciphers a file. cipher: keyed with InternalKey. out is changed only when
// the result is Ok.
SettingsFileStatus ReadSettingsFile(CryptCipher& cipher, const std::filesystem::path& file,
                                    const TDriveBinding& current, TAccessSettings& out);
SettingsFileStatus ReadProfileFile(CryptCipher& cipher, const std::filesystem::path& file,
                                   const TDriveBinding& current, TFlingsealProfile& out);

// Enciphers the plaintext and writes it as a new file (mode 0600) beside the old one,
// which it replaces only when complete. False when the file could not be written (the
// old file is then unchanged).
bool WriteSettingsFile(CryptCipher& cipher, const std::filesystem::path& file,
                       const TAccessSettings& settings);
bool WriteProfileFile(CryptCipher& cipher, const std::filesystem::path& file,
                      const TFlingsealProfile& profile);

// Whether the drop-target program may run with a profile: it is in use and every target
// folder whose box is set has a text.
bool ProfileUsable(const TFlingsealProfile& profile);

// Exact, case-sensitive comparison that takes the same time for every pair of equal length.
bool SamePassword(std::string_view a, std::string_view b) noexcept;

}  // namespace common
