// The ".sxx" file steps as a small program, for the kill campaign of in-place encryption
// (scripts/kill_sxx_in_place.py):
//   sxx_command setup PROGRAM HOME FLINGSEAL MARK   a program folder for Flingseal: the
//                                                   suite's resource files, the program
//                                                   (FLINGSEAL, linked or copied) and its
//                                                   profile (delete originals, MARK 0/1)
//   sxx_command encrypt PROGRAM FILE MARK           the main program's run: FILE encrypted
//                                                   in place with "delete original"
//   sxx_command clean FOLDER                        what the next run in FOLDER does first
//   sxx_command check PROGRAM FILE PLAIN            prints "encrypted" when FILE is the whole
//                                                   encryption of the file PLAIN (Crypto++),
//                                                   "plain" when it is PLAIN, else "other"
// Both programs' files carry the marker of the program folder's internal key. The password
// is kPassword. The exit code is 0 when the command was done.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/crc.h"
#include "common/crypt_file.h"
#include "common/crypt_run.h"
#include "common/internal_key.h"
#include "common/settings_files.h"
#include "common/warden_ini.h"
#include "core/stream.h"
#include "oracle_cipher.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

const std::string kPassword = "campaign password";

Bytes readAll(const fs::path& p) {
    Bytes b;
    try {
        core::FileStream f(p, core::FileStream::Mode::Read);
        b.resize(static_cast<size_t>(f.size()));
        f.readBuffer(b.data(), b.size());
    } catch (const core::StreamError&) {
        b.clear();
    }
    return b;
}

std::string keyOf(const fs::path& program) {
    const core::SecureString key = common::InternalKeyFromProgramFolder(program);
    return std::string(key.data(), key.size());
}

int setup(const fs::path& program, const fs::path& home, const fs::path& flingseal, bool mark) {
    std::error_code ec;
    fs::create_directories(program / "Data");
    fs::create_directories(home / "system");
    const fs::path built = fs::path(WARDEN_BIN_DIR);
    for (const char* f : {"Sablewarden.rsrc", "Lang_DE.rsrc", "Lang_EN.rsrc"})
        if (!fs::exists(program / f)) fs::copy_file(built / f, program / f);
    if (!fs::exists(program / "Flingseal")) {
        fs::create_hard_link(flingseal, program / "Flingseal", ec);
        if (ec) fs::copy_file(flingseal, program / "Flingseal");
    }
    if (!common::WriteWardenIni(home / "system", {1033, "Lang_EN.rsrc"})) return 2;
    const std::string key = keyOf(program);
    if (key.size() != common::kInternalKeyLength) return 2;
    auto cipher = common::makeCryptCipher();
    cipher->initKey(key);
    common::TFlingsealProfile profile;
    profile.binding = common::CurrentDriveBinding(program);
    profile.use = true;
    profile.password = core::SecureString(kPassword.begin(), kPassword.end());
    profile.deleteOriginals = true;
    profile.mark = mark;
    return common::WriteProfileFile(*cipher, common::FlingsealProfilePath(program), profile) ? 0 : 2;
}

int encrypt(const fs::path& program, const fs::path& file, bool mark) {
    auto marker = common::makeCryptCipher();
    marker->initKey(keyOf(program));
    const common::TrailerTemplate trailer = common::TrailerTemplate::build(*marker);
    common::CryptRunOptions o;
    o.encrypt = true;
    o.deleteOriginal = true;
    o.mark = mark;
    common::CryptRun run(*marker, trailer, common::makeCryptCipher(), kPassword, o, [](int) { return std::string(); });
    const auto r = run.run({{common::FileNamePart(file.string()), "", file.string(), -1}}, nullptr);
    for (const auto& line : r.log) std::fprintf(stderr, "%s\n", line.c_str());
    return r.done == 1 ? 0 : 1;
}

std::string check(const fs::path& program, const fs::path& file, const fs::path& plainFile) {
    const Bytes f = readAll(file), plain = readAll(plainFile);
    if (!fs::is_regular_file(file)) return "missing";
    if (f == plain) return "plain";
    if (f.size() != plain.size() + 32) return "other";
    if (oracle::decrypt(kPassword, Bytes(f.begin(), f.end() - 32)) != plain) return "other";
    auto marker = common::makeCryptCipher();
    marker->initKey(keyOf(program));
    const common::FileCheck c = common::ClassifyFile(*marker, file.string());
    return c.marker == common::MarkerKind::Current && c.passwordMatches(common::PasswordCrc(kPassword)) ? "encrypted"
                                                                                                      : "other";
}

}  // namespace

int main(int argc, char** argv) {
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "setup" && argc == 6) return setup(argv[2], argv[3], argv[4], std::strcmp(argv[5], "1") == 0);
    if (cmd == "encrypt" && argc == 5) return encrypt(argv[2], argv[3], std::strcmp(argv[4], "1") == 0);
    if (cmd == "clean" && argc == 3) {
        for (const auto& p : common::RemoveStaleTemporaries(argv[2])) std::printf("removed %s\n", p.c_str());
        return 0;
    }
    if (cmd == "check" && argc == 5) {
        std::printf("%s\n", check(argv[2], argv[3], argv[4]).c_str());
        return 0;
    }
    std::fprintf(stderr, "usage: see the head of sxx_command.cpp\n");
    return 2;
}
