// Writes the seed corpus of every fuzz target, made by the suite's own writers:
//   fuzz_make_seeds <output folder> <source folder>
// Each target gets <output folder>/<target>/; the committed inputs of faults found
// before (fuzz/seeds/<target>/) are copied beside them.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/certificates.h"
#include "cipher/string_format.h"
#include "common/crc.h"
#include "common/crypt_cipher.h"
#include "common/crypt_file.h"
#include "common/crypt_format.h"
#include "core/bytes.h"
#include "core/stream.h"
#include "pack.h"
#include "runs.h"
#include "diskcrypto/sector_cipher.h"
#include "tessarind/protocol.h"

namespace fs = std::filesystem;

namespace {

fs::path gOut;

// Each target gets its own folder under gOut, created on demand; an existing seed of the same name
// is truncated and rewritten.
void put(const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes) {
    const fs::path folder = gOut / target;
    fs::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // The stream's state is checked only after the write, so this one test catches both a file
    // that could not be opened and a write that failed.
    if (!out) throw std::runtime_error("cannot write seed " + name);
}

void put(const std::string& target, const std::string& name, const std::string& text) {
    put(target, name, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<uint8_t> readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    // Reads the whole file as raw bytes through stream-buffer iterators; an empty file gives an
    // empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t code(const char* four) {
    // Packs four characters big-endian, first character in the top byte: "ICON" becomes 'I'<<24 |
    // 'C'<<16 | 'O'<<8 | 'N'. The uint8_t casts keep characters above 0x7F from sign-extending
    // into the higher bytes.
    return uint32_t(uint8_t(four[0])) << 24 | uint32_t(uint8_t(four[1])) << 16 | uint32_t(uint8_t(four[2])) << 8 |
           uint8_t(four[3]);
}

std::vector<uint8_t> bytesOf(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

void resourceSeeds(const fs::path& source) {
    // readFile throws when the logo is missing, so the whole run stops and main returns 1 before
    // any later seed writer runs.
    const std::vector<uint8_t> logo = readFile(source / "resources/pictures/logo.bmp");
    rsrcpack::Picture icon;
    icon.width = icon.height = 4;
    // A 4×4 icon in one opaque colour, except pixel 5 (row 1, column 1), which is all zero and so
    // has alpha 0.
    icon.argb.assign(16, 0xFF102030u);
    icon.argb[5] = 0x00000000u;
    // The entries cover one id in two languages (10/1031 and 10/1033), an empty entry, text, a
    // bitmap and an icon. Every language is non-zero and every type/id/language triple occurs
    // once, so the target's readAll keeps all six.
    const std::vector<rsrcpack::Entry> entries = {
        {code("STR "), 10, 1031, bytesOf("Hallo")},
        {code("STR "), 10, 1033, bytesOf("Hello")},
        {code("STR "), 11, 1031, {}},
        {code("TEXT"), 127, 1031, bytesOf("{\\rtf1 Text}")},
        {code("BMAP"), 127, 1031, rsrcpack::encodeBmp24(2, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF})},
        {code("ICON"), 1, 1031, rsrcpack::makeIcon(icon)},
    };
    std::vector<uint8_t> container = rsrcpack::buildContainer(entries);
    // The last byte of an input steers the target's write-back: entry and new length.
    for (uint8_t control : {0x00, 0x41, 0x82, 0xC3, 0x05}) {
        // The target picks an entry with (control & 63) modulo the entry count, in its sorted key
        // order, and a length with control >> 6. For example, 0x41 gives entry 1 and one byte
        // shorter, 0xC3 gives entry 3 and 7 bytes longer, 0x82 gives entry 2 at the same length,
        // and 0x05 gives entry 5 made empty.
        auto seed = container;
        seed.push_back(control);
        put("fuzz_resource", "container-" + std::to_string(control), seed);
    }
    // The first two entries share one block (the reader accepts it; a write-back of one of
    // them must not change the other). The map's CRC no longer fits: the target also opens
    // without the check.
    auto le32 = [&](size_t off) {
        return uint32_t(container[off]) | uint32_t(container[off + 1]) << 8 | uint32_t(container[off + 2]) << 16 |
               uint32_t(container[off + 3]) << 24;
    };
    // The map's offset is the little-endian word at byte 12 of the container. The type list starts
    // at the offset stored at map+24, and it is followed by 12-byte type records, counted by the
    // word at map+32.
    const size_t map = le32(12);
    const size_t types = map + le32(map + 24);
    const size_t refs = types + 12 * le32(map + 32);
    auto shared = container;
    // Copies the four bytes at refs+12 over those at refs+36, so that two reference records point
    // at one data block.
    for (int i = 0; i < 4; ++i) shared[refs + 24 + 12 + i] = container[refs + 12 + i];
    for (uint8_t control : {0x02, 0x43, 0x82, 0xC3}) {  // the two sharing entries come third and fourth
        auto seed = shared;
        seed.push_back(control);
        put("fuzz_resource", "shared-block-" + std::to_string(control), seed);
    }
    // The logo container as the build makes it.
    auto logoOnly = rsrcpack::buildContainer({{code("BMAP"), 127, 0, logo}});
    // Control byte 0 picks entry 0 and makes it empty.
    logoOnly.push_back(0);
    put("fuzz_resource", "logo-container", logoOnly);

    put("fuzz_internal_key", "logo.bmp", logo);
    // Drops the 14-byte BMP file header, so this seed begins at the info header.
    put("fuzz_internal_key", "logo-without-file-header", std::vector<uint8_t>(logo.begin() + 14, logo.end()));
    put("fuzz_internal_key", "small.bmp", rsrcpack::encodeBmp24(3, 2, {1, 2, 3, 4, 5, 6}));
}

void textSeeds(const fs::path& source) {
    for (const char* lang : {"de", "en"}) {
        for (int i = 0; i < 4; ++i) {
            const std::string name = "keymsg" + std::to_string(i) + "_" + lang + ".rtf";
            // Copies the four key-message RTF files of each language unchanged.
            put("fuzz_rtf", name, readFile(source / "resources/lang" / name));
        }
        // Every text with a placeholder, one seed each.
        const auto table = rsrcpack::readStringTable(source / "resources/lang" / (std::string("strings_") + lang + ".txt"));
        for (const auto& [id, text] : table)
            if (text.find('%') != std::string::npos) put("fuzz_language_text", std::string(lang) + "-" + std::to_string(id), text);
    }
    // The explicit length 16 keeps the embedded NUL: 12 text characters plus the four bytes 00 01
    // FE FF, followed by 50 'x', for 66 bytes in all.
    const std::string sample = std::string("Sablewarden \x00\x01\xFE\xFF", 16) + std::string(50, 'x');
    for (int id : {16, 1016, 4196, 21845, 22616}) {
        put("fuzz_string_format", "format-" + std::to_string(id), cipher::ConvertToFormat(sample, id));
        put("fuzz_string_format", "format-short-" + std::to_string(id), cipher::ConvertToFormat("ab", id));
    }
}

void sxxSeeds() {
    auto marker = common::makeCryptCipher();
    // The fuzz target must key its marker cipher with this same text, or it cannot decipher the
    // markers of these seeds.
    marker->initKey("fuzz internal key");  // the key the target keys its marker cipher with
    const common::TrailerTemplate trailer = common::TrailerTemplate::build(*marker);
    const fs::path work = gOut / ".work";
    fs::create_directories(work);
    // Sizes 0, 5 and 100 give an empty file, a short one and a longer one, each of repeated 'p'.
    for (size_t size : {0, 5, 100}) {
        const fs::path plain = work / ("plain" + std::to_string(size) + ".txt");
        {
            std::ofstream out(plain, std::ios::binary | std::ios::trunc);
            out << std::string(size, 'p');
        }
        auto cipher = common::makeCryptCipher();
        cipher->initKey("fuzz password");
        const common::CodingSetup setup{*cipher, trailer, common::PasswordCrc("fuzz password"), {}};
        const auto r = common::EncryptOneFile(setup, plain.string(), (work / "out").string(), true);
        if (r.failed) throw std::runtime_error("encryption of a seed failed");
        put("fuzz_sxx", "encrypted-" + std::to_string(size), readFile(r.target));
        // Each encrypted output is removed once it has been copied, so the next size starts
        // without it.
        fs::remove(r.target);
    }
    // The first 16 bytes are taken as a deciphered marker: the two marker texts.
    put("fuzz_sxx", "marker-current", std::string(common::FileMarkerCurrent) + std::string(1, '\0'));
    put("fuzz_sxx", "marker-old", std::string(common::FileMarkerOld) + std::string(1, '\0'));
    put("fuzz_sxx", "name", std::string("folder/report.final_doc.sxx"));
    fs::remove_all(work);
}

void vdiskSeeds() {
    constexpr char kPassword[] = "fuzz password";  // the target's password
    const std::string plain = "a stream of a few bytes";
    for (uint16_t algorithm : {tessarin::dcTwofish, tessarin::dcAES256}) {
        core::MemoryStream source(bytesOf(plain)), dest;
        // sizeof counts the terminating NUL, so subtracting 1 passes the 13 characters of the
        // password.
        if (!tessarin::encryptStream(&source, &dest, 3, algorithm, kPassword, sizeof kPassword - 1))
            throw std::runtime_error("stream encryption of a seed failed");
        // The seed's first byte selects the algorithm for the target: 0x02 for Twofish and 0x04
        // for AES-256.
        const uint8_t select = algorithm == tessarin::dcTwofish ? 0x02 : 0x04;
        std::vector<uint8_t> raw{select};
        raw.insert(raw.end(), dest.data().begin(), dest.data().end());
        put("fuzz_vdisk_stream", "stream-" + std::to_string(algorithm), raw);
        // The same stream decrypted: the target encrypts it again (control bit 0).
        tessarin::SectorCipher cipher;
        cipher.setPassword(algorithm, kPassword, sizeof kPassword - 1);
        std::vector<uint8_t> clear(dest.data());
        uint8_t counter[16] = {};
        // A zeroed 16-byte counter is used to decrypt the whole buffer. The select byte then gets
        // its low bit set, telling the target to encrypt the data again.
        cipher.decryptBuffer(clear.data(), clear.size(), counter);
        clear.insert(clear.begin(), uint8_t(select | 1));
        put("fuzz_vdisk_stream", "decrypted-stream-" + std::to_string(algorithm), clear);
    }
    // An image with its info trailer, with the library's marker and with the password.
    const fs::path work = gOut / ".work";
    fs::create_directories(work);
    // A null password writes the trailer with the library's marker; the password writes it with
    // the password.
    for (const char* pw : {static_cast<const char*>(nullptr), kPassword}) {
        const fs::path image = work / "image.img";
        {
            std::ofstream out(image, std::ios::binary | std::ios::trunc);
            // The image is one 512-byte sector of zeros, to which addEncryptionInfo appends its
            // trailer.
            out << std::string(512, '\0');
        }
        if (!tessarin::addEncryptionInfo(image.c_str(), 2, pw)) throw std::runtime_error("info trailer of a seed");
        auto bytes = readFile(image);
        bytes.insert(bytes.begin(), 0x04);
        put("fuzz_vdisk_stream", pw ? "image-info-password" : "image-info-marker", bytes);
    }
    fs::remove_all(work);
}

void daemonSeeds() {
    using namespace tessarind;
    auto frame = [](Op op, uint32_t handle, const std::vector<uint8_t>& body) {
        // The payload starts with an 8-byte head: the op as LE16 at offset 0, bytes 2 and 3 left
        // zero, the handle as LE32 at offset 4, then the body. The frame prefixes the payload with
        // its LE32 length, so a bodiless Status frame is 4 + 8 = 12 bytes.
        std::vector<uint8_t> payload(8 + body.size());
        core::putLE16(payload.data(), uint16_t(op));
        core::putLE32(payload.data() + 4, handle);
        std::copy(body.begin(), body.end(), payload.begin() + 8);
        std::vector<uint8_t> f(4);
        core::putLE32(f.data(), uint32_t(payload.size()));
        f.insert(f.end(), payload.begin(), payload.end());
        return f;
    };
    std::vector<uint8_t> open{0, 0, 0, 0};
    // The target skips these first four bytes of an Open body (the access mask) and parses the
    // rest as a device name.
    core::putLE32(open.data(), kAccessRead | kAccessWrite);
    for (char c : deviceName(DeviceId{false, 3})) open.push_back(uint8_t(c));
    // The target skips the leading 'E' of a DefineLetter body and parses the rest as a raw device
    // target.
    std::vector<uint8_t> define{'E'};
    for (char c : deviceTarget(DeviceId{true, 2})) define.push_back(uint8_t(c));
    auto stream = frame(Op::Status, 0, {});
    for (const auto& f : {frame(Op::Open, 0, open), frame(Op::DefineLetter, 0, define), frame(Op::LetterMask, 0, {})})
        stream.insert(stream.end(), f.begin(), f.end());
    put("fuzz_daemon_request", "requests", stream);

    // Open-image controls with a mount record per algorithm.
    const std::string name = "/home/user/images/disk.img";
    // Algorithm 0 gets no key: its key count and key length are both zero.
    for (uint16_t algorithm : {0, 1, 2, 3, 4}) {
        std::vector<uint8_t> rec(record::requestSize(name.size()), 0);
        core::putLE16(rec.data() + record::kKind, record::kKindValue);
        // The file size is all ones, uint64_t(-1).
        core::putLE64(rec.data() + record::kFileSize, uint64_t(-1));
        core::putLE16(rec.data() + record::kAlgorithm, algorithm);
        const size_t keyLength = algorithm ? tessarin::keyLength(algorithm) : 0;
        core::putLE16(rec.data() + record::kKeyCount, algorithm ? 1 : 0);
        core::putLE16(rec.data() + record::kKeyLength, uint16_t(keyLength));
        // The key bytes follow the pattern i*7+1 (1, 8, 15, …), truncated to a byte.
        for (size_t i = 0; i < keyLength; ++i) rec[record::kKeys + i] = uint8_t(i * 7 + 1);
        rec[record::kDriveLetter] = 'F';
        core::putLE16(rec.data() + record::kFileNameLength, uint16_t(name.size()));
        std::copy(name.begin(), name.end(), rec.begin() + record::kFileName);
        std::vector<uint8_t> body(8);
        core::putLE32(body.data(), kIoctlOpenImage);
        // The target reads body bytes 4 and 5 as the device id. With them zero, every seed opens
        // its image on device {false, 0}, and the record starts at body offset 8.
        core::putLE32(body.data() + 4, 0);
        body.insert(body.end(), rec.begin(), rec.end());
        put("fuzz_daemon_request", "open-image-" + std::to_string(algorithm), frame(Op::Ioctl, 1, body));
    }
}

// The plain layouts of the certificate files, as the program writes them.
void certificateSeeds() {
    using namespace sablewarden::app;
    const Guid guid{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<uint8_t> imageKey(kKeyLength), certificateKey(kKeyLength);
    for (size_t i = 0; i < kKeyLength; ++i) {
        imageKey[i] = uint8_t(i * 5 + 1);
        // Distinct byte patterns (i*5+1 and i*11+3) keep the image key and the certificate key
        // apart when a seed is inspected.
        certificateKey[i] = uint8_t(i * 11 + 3);
    }
    put("fuzz_certificate", "copy", BuildCopyPlain(guid, cfKey, "Stick", "", imageKey, "/home/u/disk.img", certificateKey));
    put("fuzz_certificate", "copy-password",
        BuildCopyPlain(guid, cfKeyPassword | cfCdRom, "CD", "extra", imageKey, "/home/u/cd.iso", certificateKey));
    put("fuzz_certificate", "copy-portable",
        BuildCopyPlain(guid, cfKey | cfPortable | 2, "PAI", "", imageKey, "travel.img", certificateKey));
    put("fuzz_certificate", "file", BuildCertificateFilePlain(guid, imageKey, "/home/u/disk.img", {0xABCD1234, 1 << 30}));
    put("fuzz_certificate", "file-portable", BuildCertificateFilePlain(guid, imageKey, "", {1, 2}));
    put("fuzz_certificate", "trailer", BuildKeyTrailerPlain(certificateKey, guid, {0x5555AAAA, 32000000000}));
    TCertificateEntry e;
    e.guid = guid;
    e.name = "Stick";
    e.flags = cfKey;
    e.fileName = "0123456789ABCDEF0123456789ABCDEF.swc";
    e.created = 45000.25;
    // f copies e and changes only its name and flags, so the index holds two entries with the same
    // guid and file name.
    TCertificateEntry f = e;
    f.name = "CD";
    f.flags = cfKeyPassword;
    put("fuzz_certificate", "index", BuildIndexPlain({e, f}));
}

void copyCommitted(const fs::path& source) {
    const fs::path committed = source / "fuzz/seeds";
    // A source tree with no committed seeds is not an error.
    if (!fs::exists(committed)) return;
    for (const auto& dir : fs::directory_iterator(committed)) {
        if (!dir.is_directory()) continue;
        // Runs last, so with overwrite_existing a committed file replaces any generated seed of
        // the same name in the same target folder.
        fs::create_directories(gOut / dir.path().filename());
        for (const auto& f : fs::directory_iterator(dir.path()))
            fs::copy_file(f.path(), gOut / dir.path().filename() / f.path().filename(),
                          fs::copy_options::overwrite_existing);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Returns 2 on wrong usage and 1 when any step throws, so a partly written corpus is never
    // reported as success.
    if (argc != 3) {
        std::fprintf(stderr, "usage: fuzz_make_seeds <output folder> <source folder>\n");
        return 2;
    }
    try {
        // gOut must be set before any seed writer runs, because put and the .work folders are
        // built on it.
        gOut = argv[1];
        const fs::path source = argv[2];
        fs::create_directories(gOut);
        resourceSeeds(source);
        textSeeds(source);
        sxxSeeds();
        vdiskSeeds();
        daemonSeeds();
        certificateSeeds();
        copyCommitted(source);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fuzz_make_seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
