#include "common/settings_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/file_ops.h"
#include "core/bytes.h"
#include "core/file_io.h"
#include "core/stream.h"

namespace common {

namespace fs = std::filesystem;

namespace {

// Appends little-endian fields to a wiping buffer.
struct Writer {
    core::SecureBytes& out;
    void u8(bool v) { out.push_back(v ? 1 : 0); }
    void u8(uint8_t v) { out.push_back(v); }
    void u32(uint32_t v) {
        uint8_t b[4];
        core::putLE32(b, v);
        out.insert(out.end(), b, b + 4);
    }
    void binding(const TDriveBinding& b) {
        const auto bytes = b.toBytes();
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    void text(std::string_view t) {
        u32(static_cast<uint32_t>(static_cast<int32_t>(t.size())));
        out.insert(out.end(), t.begin(), t.end());
    }
};

// Reads fields; every read fails once the data would be overrun.
struct Reader {
    const uint8_t* p;
    size_t left;
    bool take(void* dst, size_t n) {
        if (n > left) return false;
        if (n) std::copy(p, p + n, static_cast<uint8_t*>(dst));
        p += n;
        left -= n;
        return true;
    }
    bool flag(bool& v) {
        uint8_t b = 0;
        if (!take(&b, 1)) return false;
        v = b != 0;
        return true;
    }
    bool binding(TDriveBinding& b) {
        if (left < TDriveBinding::kSize) return false;
        b = TDriveBinding::fromBytes(p);
        p += TDriveBinding::kSize;
        left -= TDriveBinding::kSize;
        return true;
    }
    // i32 length, then that many bytes; a negative length or one beyond the data fails.
    template <class S>
    bool text(S& t) {
        uint8_t b[4];
        if (!take(b, 4)) return false;
        const int32_t n = static_cast<int32_t>(core::getLE32(b));
        if (n < 0 || static_cast<size_t>(n) > left) return false;
        t.assign(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
        p += n;
        left -= static_cast<size_t>(n);
        return true;
    }
};

// Reads and deciphers a whole file into plain; Ok or the failure.
SettingsFileStatus readPlain(CryptCipher& cipher, const fs::path& file, core::MemoryStream& plain) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return errno == ENOENT ? SettingsFileStatus::Missing
                                                                : SettingsFileStatus::Unreadable;
    if (!S_ISREG(st.st_mode)) return SettingsFileStatus::Unreadable;
    try {
        core::FileStream in(file, core::FileStream::Mode::Read);
        const int64_t size = in.size();
        if (size > kMaxSettingsFileSize) return SettingsFileStatus::Damaged;
        core::MemoryStream enciphered;
        enciphered.copyFrom(in, 0);
        if (enciphered.size() != size) return SettingsFileStatus::Unreadable;
        enciphered.setPosition(0);
        cipher.decipherStream(enciphered, plain, size);
        return SettingsFileStatus::Ok;
    } catch (const std::exception&) {
        return SettingsFileStatus::Unreadable;
    }
}

// The binding is compared before anything else is read (a file too short to hold one
// is left to the parser, which rejects it as damaged).
bool sameBinding(const core::MemoryStream& plain, const TDriveBinding& current) {
    return plain.size() < static_cast<int64_t>(TDriveBinding::kSize) ||
           TDriveBinding::fromBytes(plain.data().data()) == current;
}

bool writeEnciphered(CryptCipher& cipher, const fs::path& file, const core::SecureBytes& plaintext) {
    try {
        core::MemoryStream plain(std::vector<uint8_t>(plaintext.begin(), plaintext.end()));
        core::MemoryStream enciphered;
        plain.setPosition(0);
        cipher.encipherStream(plain, enciphered, plain.size());
        if (enciphered.size() != plain.size()) return false;
        core::replaceFileContents(file, enciphered.data().data(), enciphered.data().size(), 0600);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

fs::path SettingsFilePath(const fs::path& programFolder) {
    return programFolder / "Data" / kSettingsFileName;
}
fs::path FlingsealProfilePath(const fs::path& programFolder) {
    return programFolder / "Data" / kFlingsealProfileName;
}

core::SecureBytes SettingsPlaintext(const TAccessSettings& s) {
    core::SecureBytes out;
    out.reserve(32 + s.password.size());
    Writer w{out};
    w.binding(s.binding);
    w.u8(s.usePassword);
    if (s.usePassword) {
        w.text(s.password);
        w.u8(s.settingsOnly);
    }
    w.u8(s.closePasswords);
    if (s.closePasswords) {
        w.u8(static_cast<uint8_t>(std::clamp<int>(s.minutes, 1, 60)));
        w.u8(s.autoSave);
    }
    w.u8(s.savePasswordHistory);
    w.u8(s.saveImageHistory);
    w.u8(s.clearPageFile);
    return out;
}

core::SecureBytes ProfilePlaintext(const TFlingsealProfile& p) {
    core::SecureBytes out;
    out.reserve(40 + p.password.size() + p.cryptFolder.size() + p.decryptFolder.size());
    Writer w{out};
    w.binding(p.binding);
    w.u8(p.use);
    if (p.use) {
        w.text(p.password);
        w.u8(p.deleteOriginals);
        w.u8(p.useCryptFolder);
        if (p.useCryptFolder) w.text(p.cryptFolder);
        w.u8(p.useDecryptFolder);
        if (p.useDecryptFolder) w.text(p.decryptFolder);
        w.u8(p.mark);
    }
    return out;
}

std::optional<TAccessSettings> ParseSettingsPlaintext(const uint8_t* data, size_t size) {
    Reader r{data, size};
    TAccessSettings s;
    if (!r.binding(s.binding) || !r.flag(s.usePassword)) return std::nullopt;
    if (s.usePassword && (!r.text(s.password) || !r.flag(s.settingsOnly))) return std::nullopt;
    if (!r.flag(s.closePasswords)) return std::nullopt;
    if (s.closePasswords) {
        uint8_t m = 0;
        if (!r.take(&m, 1) || !r.flag(s.autoSave)) return std::nullopt;
        s.minutes = static_cast<uint8_t>(std::clamp<int>(m, 1, 60));
    }
    if (!r.flag(s.savePasswordHistory) || !r.flag(s.saveImageHistory) || !r.flag(s.clearPageFile))
        return std::nullopt;
    return s;
}

std::optional<TFlingsealProfile> ParseProfilePlaintext(const uint8_t* data, size_t size) {
    Reader r{data, size};
    TFlingsealProfile p;
    if (!r.binding(p.binding) || !r.flag(p.use)) return std::nullopt;
    if (!p.use) return p;
    if (!r.text(p.password) || !r.flag(p.deleteOriginals) || !r.flag(p.useCryptFolder)) return std::nullopt;
    if (p.useCryptFolder && !r.text(p.cryptFolder)) return std::nullopt;
    if (!r.flag(p.useDecryptFolder)) return std::nullopt;
    if (p.useDecryptFolder && !r.text(p.decryptFolder)) return std::nullopt;
    // The mark byte came later: an older writer left it out.
    if (r.left > 0) r.flag(p.mark);
    return p;
}

SettingsFileStatus ReadSettingsFile(CryptCipher& cipher, const fs::path& file,
                                    const TDriveBinding& current, TAccessSettings& out) {
    core::MemoryStream plain;
    const SettingsFileStatus st = readPlain(cipher, file, plain);
    if (st != SettingsFileStatus::Ok) return st;
    if (!sameBinding(plain, current)) return SettingsFileStatus::OtherVolume;
    auto parsed = ParseSettingsPlaintext(plain.data().data(), plain.data().size());
    if (!parsed) return SettingsFileStatus::Damaged;
    out = std::move(*parsed);
    return SettingsFileStatus::Ok;
}

SettingsFileStatus ReadProfileFile(CryptCipher& cipher, const fs::path& file,
                                   const TDriveBinding& current, TFlingsealProfile& out) {
    core::MemoryStream plain;
    const SettingsFileStatus st = readPlain(cipher, file, plain);
    if (st != SettingsFileStatus::Ok) return st;
    if (!sameBinding(plain, current)) return SettingsFileStatus::OtherVolume;
    auto parsed = ParseProfilePlaintext(plain.data().data(), plain.data().size());
    if (!parsed) return SettingsFileStatus::Damaged;
    out = std::move(*parsed);
    return SettingsFileStatus::Ok;
}

bool WriteSettingsFile(CryptCipher& cipher, const fs::path& file, const TAccessSettings& settings) {
    return writeEnciphered(cipher, file, SettingsPlaintext(settings));
}

bool WriteProfileFile(CryptCipher& cipher, const fs::path& file, const TFlingsealProfile& profile) {
    return writeEnciphered(cipher, file, ProfilePlaintext(profile));
}

bool ProfileUsable(const TFlingsealProfile& p) {
    if (!p.use) return false;
    if (p.useCryptFolder && p.cryptFolder.empty()) return false;
    if (p.useDecryptFolder && p.decryptFolder.empty()) return false;
    return true;
}

bool SamePassword(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace common
