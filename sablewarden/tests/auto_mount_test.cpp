// The auto-mount list: its file (written by the built disk library and decrypted here with
// OpenSSL, independently of our code), damaged files, the flags arithmetic of the drive
// list's check boxes, the mount at start and the dialog's rows.
#include <gtest/gtest.h>

#include <QFile>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "app/auto_mount.h"
#include "app/disk_library.h"
#include "core/stream.h"
#include "disk_oracle.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using namespace sablewarden::app;

namespace {

// A 41-byte key like InternalKey (test data; any 41 bytes do).
const std::string kKey = "0123456789abcdefghijklmnopqrstuvwxyzABCDE";
// A byte view of the string; the string must outlive the span.
std::span<const unsigned char> keySpan(const std::string& k = kKey) {
    return {reinterpret_cast<const unsigned char*>(k.data()), k.size()};
}

// Reads the whole file as bytes; a file that cannot be opened gives an empty vector.
std::vector<uint8_t> bytesOf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
void writeBytes(const fs::path& p, const std::vector<uint8_t>& b) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Hand-built plaintext pieces.
void i32(std::vector<uint8_t>& out, uint32_t v) {
    // Appends v in little-endian order, lowest byte first.
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
// One plaintext record: flags, then the text's byte length, then the UTF-8 bytes without a
// terminator.
void entry(std::vector<uint8_t>& out, uint32_t flags, const std::string& utf8) {
    i32(out, flags);
    i32(out, uint32_t(utf8.size()));
    out.insert(out.end(), utf8.begin(), utf8.end());
}

// Loads the disk library built alongside the tests from the build's binary folder.
std::unique_ptr<DiskLibrary> builtLibrary() { return LoadDiskLibrary(QStringLiteral(WARDEN_BIN_DIR)); }

// The independent reading of an encrypted stream: AES-256 (key = the first 32 bytes of
// SHA-512 of the password) in the sector scheme, then the 16-byte trailer.
struct Opened {
    uint16_t tag = 0;
    std::string marker;
    // 0xFF by default, so a stream too short to have a trailer fails the check that this byte is
    // zero.
    uint8_t zero = 0xFF;
    std::vector<uint8_t> data;
};
// Decrypts with the independent oracle, then reads the last 16 bytes: bytes 1-2 are the tag
// (little endian), 3-13 an 11-character marker, 14 a zero byte, and 15 the count of bytes to strip
// from the end. That count covers the padding and the trailer: 100 bytes of data pad to 112, plus
// 16 is 128, the last byte is 28, and 128 - 28 leaves 100.
Opened openStream(const std::vector<uint8_t>& sealed, const std::string& password) {
    const oracle::Bytes key = oracle::key(2, password);
    const oracle::Bytes plain = oracle::stream(2, key, sealed, false);
    Opened o;
    if (plain.size() < 16) return o;
    const uint8_t* t = plain.data() + plain.size() - 16;
    o.tag = uint16_t(t[1] | t[2] << 8);
    o.marker.assign(reinterpret_cast<const char*>(t + 3), 11);
    o.zero = t[14];
    const size_t pad = t[15];
    // min keeps a count larger than the plaintext from running past its start.
    o.data.assign(plain.begin(), plain.end() - static_cast<std::ptrdiff_t>(std::min(pad, plain.size())));
    return o;
}

// The umlaut in the first path checks that texts are stored as UTF-8.
AutoMountList sampleList() {
    return {
        {QStringLiteral("[Explorer]/srv/bilder/K\u00e4se.img"), 0x4B030000u},
        {QStringLiteral("[]/srv/cd.iso"), 0xFF000081u},
        {QStringLiteral("[SableDesk]Zertifikat 1.swc"), 0x44000008u},
        {QStringLiteral("/srv/ohne Klammern.img"), 0x45021200u},
    };
}

std::vector<uint8_t> samplePlaintext() {
    std::vector<uint8_t> p;
    // "\xC3\xA4" is the UTF-8 encoding of the umlaut used in sampleList.
    entry(p, 0x4B030000u, "[Explorer]/srv/bilder/K\xC3\xA4se.img");
    entry(p, 0xFF000081u, "[]/srv/cd.iso");
    entry(p, 0x44000008u, "[SableDesk]Zertifikat 1.swc");
    entry(p, 0x45021200u, "/srv/ohne Klammern.img");
    return p;
}

// Equal only if the sizes match and every entry has the same text and flags, in the same order.
bool sameEntries(const AutoMountList& a, const AutoMountList& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].text != b[i].text || a[i].flags != b[i].flags) return false;
    return true;
}

}  // namespace

// ---------------------------------------------------------------- the file

TEST(AutoMountFile, PlaintextIsFlagsLengthAndUtf8Text) {
    // Serialising an empty list gives no bytes at all.
    EXPECT_EQ(SerializeAutoMountList(sampleList()), samplePlaintext());
    AutoMountList back;
    EXPECT_TRUE(ParseAutoMountList(samplePlaintext(), back));
    EXPECT_TRUE(sameEntries(back, sampleList()));
    EXPECT_TRUE(SerializeAutoMountList({}).empty());
}

TEST(AutoMountFile, WrittenFileDecryptsWithOpenSslToTheHandBuiltPlaintext) {
    testing_support::TempDir dir;
    auto lib = builtLibrary();
    ASSERT_EQ(lib->state(), LibraryState::Loaded);
    const fs::path file = dir / "Automount.lst";
    ASSERT_TRUE(WriteAutoMountFile(*lib, file, keySpan(), sampleList()));

    const std::vector<uint8_t> sealed = bytesOf(file);
    const std::vector<uint8_t> plain = samplePlaintext();
    // The plaintext is rounded up to a whole 16-byte block, then one 16-byte trailer block is
    // added: 100 bytes would give 112 + 16 = 128.
    EXPECT_EQ(sealed.size(), (plain.size() + 15) / 16 * 16 + 16);
    const Opened o = openStream(sealed, kKey);
    // The auto-mount file is written with tag 0; a stream with tag 0x40 is rejected below.
    EXPECT_EQ(o.tag, 0);
    EXPECT_EQ(o.marker, "Tessarin-v1");
    EXPECT_EQ(o.zero, 0);
    EXPECT_EQ(o.data, plain);
    // The written file may be read and written only by its owner.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // and our reader gives the same entries back
    const AutoMountFileResult r = ReadAutoMountFile(*lib, file, keySpan());
    EXPECT_EQ(r.state, AutoMountFileState::Loaded);
    EXPECT_TRUE(sameEntries(r.list, sampleList()));
    // Empty brackets give an empty start program.
    EXPECT_EQ(r.list[0].startProgram(), QStringLiteral("Explorer"));
    EXPECT_EQ(r.list[1].startProgram(), QString());
    // Bit 0x08 of 0x44000008 marks the entry as key-protected.
    EXPECT_TRUE(r.list[2].keyProtected());
    // A text without brackets is the image path in full.
    EXPECT_EQ(r.list[3].imagePath(), QStringLiteral("/srv/ohne Klammern.img"));
}

TEST(AutoMountFile, FileMadeByOpenSslIsRead) {
    // The other direction: a file sealed by the independent code.
    testing_support::TempDir dir;
    auto lib = builtLibrary();
    ASSERT_EQ(lib->state(), LibraryState::Loaded);
    std::vector<uint8_t> layout = samplePlaintext();
    // Zero bytes pad the records to a multiple of 16, as in the layout that openStream reads.
    const size_t pad = (16 - layout.size() % 16) % 16;
    layout.insert(layout.end(), pad, 0);
    // Byte 0 is 7 here and the file is still read; the last byte counts the padding plus the 16
    // trailer bytes.
    const uint8_t trailer[16] = {7, 0, 0, 'T', 'e', 's', 's', 'a', 'r', 'i', 'n', '-', 'v', '1', 0, uint8_t(pad + 16)};
    layout.insert(layout.end(), trailer, trailer + 16);
    writeBytes(dir / "Automount.lst", oracle::stream(2, oracle::key(2, kKey), layout, true));
    const AutoMountFileResult r = ReadAutoMountFile(*lib, dir / "Automount.lst", keySpan());
    EXPECT_EQ(r.state, AutoMountFileState::Loaded);
    EXPECT_TRUE(sameEntries(r.list, sampleList()));
}

TEST(AutoMountFile, DamagedPlaintextsKeepTheEntriesBeforeTheDamage) {
    std::vector<uint8_t> good;
    entry(good, 0x44000000u, "[]/a.img");
    struct Case {
        const char* name;
        std::vector<uint8_t> tail;  // after one good entry
    };
    std::vector<uint8_t> negative, pastEnd, shortHeader, shortLength, zeroLength;
    // A length of 0xFFFFFFFF, which the parser must reject as negative rather than read past the
    // end.
    i32(negative, 0);
    i32(negative, 0xFFFFFFFFu);
    negative.insert(negative.end(), 20, 'x');
    i32(pastEnd, 0);
    // Length 9 with only 8 bytes following: one byte short.
    i32(pastEnd, 9);
    pastEnd.insert(pastEnd.end(), 8, 'x');
    // Five bytes cannot hold the 8-byte header of flags and length.
    shortHeader = {1, 2, 3, 4, 5};
    i32(shortLength, 0);
    // Flags complete, but only one byte of the length field.
    shortLength.push_back(3);
    const Case cases[] = {
        {"negative length", negative},
        {"length one past the end", pastEnd},
        {"header cut after five bytes", shortHeader},
        {"length field cut short", shortLength},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> plain = good;
        plain.insert(plain.end(), c.tail.begin(), c.tail.end());
        AutoMountList out;
        // Parsing reports failure yet keeps the entries read before the damage.
        EXPECT_FALSE(ParseAutoMountList(plain, out)) << c.name;
        ASSERT_EQ(out.size(), 1u) << c.name;
        EXPECT_EQ(out[0].text, QStringLiteral("[]/a.img")) << c.name;
        EXPECT_EQ(out[0].flags, 0x44000000u) << c.name;
    }
    // the exact fit and an empty text are not damage
    std::vector<uint8_t> exact = good;
    // A zero-length text that ends exactly at the end of the data is a valid entry.
    entry(exact, 0, "");
    AutoMountList out;
    EXPECT_TRUE(ParseAutoMountList(exact, out));
    EXPECT_EQ(out.size(), 2u);
}

TEST(AutoMountFile, FilesThatDoNotDecryptGiveAnEmptyListAndAreNotTouched) {
    testing_support::TempDir dir;
    auto lib = builtLibrary();
    ASSERT_EQ(lib->state(), LibraryState::Loaded);
    // Seals a plaintext with the built library under the given tag and key.
    auto sealWith = [&](const std::vector<uint8_t>& plain, uint16_t tag, const std::string& key) {
        core::MemoryStream src(plain), dst;
        EXPECT_TRUE(lib->EncryptStream(src, dst, tag, 2, keySpan(key)));
        return dst.data();
    };
    std::vector<uint8_t> damagedPlain = samplePlaintext();
    i32(damagedPlain, 0);
    // A length of 1000 runs past the end of the data, so four good entries are followed by a
    // damaged one.
    i32(damagedPlain, 1000);
    // A fixed seed keeps the random file the same on every run.
    std::mt19937 rng(12345);
    std::vector<uint8_t> random(256);
    for (auto& b : random) b = uint8_t(rng());
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        AutoMountFileState state;
        size_t entries;
    };
    const Case cases[] = {
        {"another tag (a password-list history)", sealWith(samplePlaintext(), 0x40, kKey),
         AutoMountFileState::Unreadable, 0},
        {"another key", sealWith(samplePlaintext(), 0, std::string(41, 'z')), AutoMountFileState::Unreadable, 0},
        {"random bytes", random, AutoMountFileState::Unreadable, 0},
        {"shorter than a trailer", std::vector<uint8_t>(7, 1), AutoMountFileState::Unreadable, 0},
        {"empty file", {}, AutoMountFileState::Unreadable, 0},
        {"a damaged entry after four good ones", sealWith(damagedPlain, 0, kKey), AutoMountFileState::Damaged, 4},
    };
    for (const Case& c : cases) {
        const fs::path file = dir / "Automount.lst";
        writeBytes(file, c.file);
        const AutoMountFileResult r = ReadAutoMountFile(*lib, file, keySpan());
        EXPECT_EQ(r.state, c.state) << c.name;
        EXPECT_EQ(r.list.size(), c.entries) << c.name;
        // A failed or partial read must leave the file exactly as it was.
        EXPECT_EQ(bytesOf(file), c.file) << c.name << ": reading never changes the file";
    }
    EXPECT_EQ(ReadAutoMountFile(*lib, dir / "none.lst", keySpan()).state, AutoMountFileState::Missing);
}

TEST(AutoMountFile, FailedEncryptionLeavesTheOldFile) {
    testing_support::TempDir dir;
    auto lib = builtLibrary();
    ASSERT_EQ(lib->state(), LibraryState::Loaded);
    const fs::path file = dir / "Automount.lst";
    ASSERT_TRUE(WriteAutoMountFile(*lib, file, keySpan(), sampleList()));
    const auto before = bytesOf(file);
    // a password longer than the stream calls take: the library refuses to encrypt
    const std::string tooLong(70000, 'k');
    EXPECT_FALSE(WriteAutoMountFile(*lib, file, keySpan(tooLong), {}));
    EXPECT_EQ(bytesOf(file), before);
    // The directory holds only the original file, so the failed write left no temporary file
    // behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
        << "no temporary is left behind";
}

// ---------------------------------------------------------------- drive list check boxes

TEST(AutoMountRules, TickAndClearOfADriveRowAsATable) {
    testing_support::TempDir dir;
    const QString a = QString::fromStdString((dir / "a.img").string());
    const QString b = QString::fromStdString((dir / "b.iso").string());
    writeBytes(dir / "a.img", {1});
    writeBytes(dir / "b.iso", {2});
    // the same image spelt another way
    const QString aOther = QString::fromStdString((dir / "." / "x" / ".." / "a.img").string());
    fs::create_directories(dir / "x");

    struct Case {
        const char* name;
        AutoMountList before;
        bool tick;
        QString path;
        char letter;
        uint8_t algorithm;
        bool cd;
        AutoMountList after;
    };
    // First case: 0x4B03AB81 becomes 0x4D02AB00, so the letter turns to M, the algorithm to 2,
    // bits 0x80 and CD bit 0 are cleared, and the byte 0xAB stays.
    const Case cases[] = {
        {"tick: not-at-start cleared, bits 8-15 kept, letter/algorithm/CD replaced",
         {{"[Explorer]" + a, 0x4B03AB80u | 0x01}},
         true, a, 'M', 2, false,
         {{"[Explorer]" + a, 0x4D02AB00u}}},
        {"tick: CD flag set from the row", {{"[]" + b, 0xFF000080u}}, true, b, 'E', 0, true, {{"[]" + b, 0x45000001u}}},
        {"tick: a new image is appended with []", {{"[]" + b, 0x45000000u}}, true, a, 'K', 3, false,
         {{"[]" + b, 0x45000000u}, {"[]" + a, 0x4B030000u}}},
        {"tick: the image spelt differently is the same entry", {{"[X]" + a, 0x44000080u}}, true, aOther, 'D', 1,
         false, {{"[X]" + a, 0x44010000u}}},
        {"tick: a key-protected entry is never taken for an image", {{"[]" + a, 0x44000088u}}, true, a, 'F', 2, false,
         {{"[]" + a, 0x44000088u}, {"[]" + a, 0x46020000u}}},
        {"tick: only the first of two entries changes", {{"[]" + a, 0x44000080u}, {"[]" + a, 0x45000080u}}, true, a,
         'G', 0, false, {{"[]" + a, 0x47000000u}, {"[]" + a, 0x45000080u}}},
        {"clear: not-at-start set, all else kept", {{"[E]" + a, 0x4B03AB01u}}, false, a, 0, 0, false,
         {{"[E]" + a, 0x4B03AB81u}}},
        {"clear: no entry, nothing added", {{"[]" + b, 0x45000000u}}, false, a, 0, 0, false,
         {{"[]" + b, 0x45000000u}}},
        {"clear: the image spelt differently", {{"[]" + a, 0x45000000u}}, false, aOther, 0, 0, false,
         {{"[]" + a, 0x45000080u}}},
    };
    for (const Case& c : cases) {
        AutoMountList list = c.before;
        // Ticking adds or updates the entry for the path; clearing only marks an existing entry as
        // not at start.
        if (c.tick) AddImageEntry(list, c.path, c.letter, c.algorithm, c.cd);
        else DisableImageEntry(list, c.path);
        ASSERT_EQ(list.size(), c.after.size()) << c.name;
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i].text, c.after[i].text) << c.name;
            EXPECT_EQ(list[i].flags, c.after[i].flags) << c.name << std::hex << " got 0x" << list[i].flags;
        }
    }
}

TEST(AutoMountRules, ImageMarkedForStartByItsIdentity) {
    testing_support::TempDir dir;
    writeBytes(dir / "a.img", {1});
    fs::create_directories(dir / "x");
    const QString a = QString::fromStdString((dir / "a.img").string());
    const QString aOther = QString::fromStdString((dir / "x" / ".." / "a.img").string());
    struct Case {
        uint32_t flags;
        bool marked;
    };
    // Not at start (0x80) and key-protected (0x08) are not marked; a CD with any letter is.
    for (const Case c : {Case{0x45000000u, true}, Case{0x45000080u, false}, Case{0x45000008u, false},
                         Case{0xFF030001u, true}}) {
        const AutoMountList list = {{"[Explorer]" + a, c.flags}};
        EXPECT_EQ(ImageMarkedForStart(list, aOther), c.marked) << std::hex << c.flags;
    }
    // A different file is never marked, even though the list has an entry.
    EXPECT_FALSE(ImageMarkedForStart({{"[]" + a, 0}}, QString::fromStdString((dir / "b.img").string())));
}

// ---------------------------------------------------------------- mount at start

TEST(AutoMountStart, ExampleEntryGivesFlags8A03) {
    // 0x4B030000 has letter K (index 10) and algorithm 3, which with the auto-mount bit gives
    // 0x8000 | 0x0A00 | 0x03 = 0x8A03.
    const AutoMountList list = {{QStringLiteral("[Explorer]/img/k.img"), 0x4B030000u}};
    const AutoMountStartPlan p = PlanMountAtStart(list, {}, [](const QString&) { return true; });
    ASSERT_EQ(p.mounts.size(), 1u);
    EXPECT_EQ(p.mounts[0].path, QStringLiteral("/img/k.img"));
    EXPECT_EQ(p.mounts[0].flags, 0x8A03);
}

TEST(AutoMountStart, PlanAsATable) {
    testing_support::TempDir dir;
    auto path = [&](const char* n) { return QString::fromStdString((dir / n).string()); };
    for (const char* n : {"a.img", "b.iso", "c.img", "d.img"}) writeBytes(dir / n, {0});
    const QString aOther = QString::fromStdString((dir / "x" / ".." / "a.img").string());
    fs::create_directories(dir / "x");
    const AutoMountList list = {
        {"[]" + path("a.img"), 0x45020000u},           // mounted already (other spelling in the drive list)
        {"[]" + path("b.iso"), 0xFF000001u},           // CD, any letter
        {"[]" + path("c.img"), 0x46000080u},           // not at start
        {"[]" + path("d.img"), 0x47000008u},           // key-protected
        {"[]" + path("gone.img"), 0x48000000u},        // missing now
        {path("b.iso"), 0x49000000u},                  // the same image again
        {QStringLiteral("[]"), 0x4A000000u},           // no path at all
    };
    // The drive list holds a under another spelling; the plan must treat it as the same image.
    const std::vector<QString> mounted = {aOther};
    const AutoMountStartPlan p = PlanMountAtStart(list, mounted, [](const QString& f) { return QFile::exists(f); });
    // The already-mounted path is reported as the drive list spells it.
    EXPECT_EQ(p.alreadyMounted, std::vector<QString>{aOther});
    ASSERT_EQ(p.mounts.size(), 1u);
    EXPECT_EQ(p.mounts[0].path, path("b.iso"));
    // Only b is mounted: any letter becomes index 31 in bits 8-12, with CD and auto-mount set. Its
    // repeat without brackets, the not-at-start, key-protected and path-less entries are skipped,
    // and gone.img is only reported as missing.
    EXPECT_EQ(p.mounts[0].flags, mfAutoMount | mfCdRom | (31 << 8));
    EXPECT_EQ(p.missing, std::vector<QString>{path("gone.img")});
}

// ---------------------------------------------------------------- start programs

TEST(AutoMountStartPrograms, LinesOfTheTextThenTheAppsFiles) {
    testing_support::TempDir dir;
    fs::create_directories(dir / "Apps" / "Ordner.exe");
    writeBytes(dir / "Apps" / "Tool.exe", {0});
    writeBytes(dir / "Apps" / "Notiz.desktop", {0});
    writeBytes(dir / "Apps" / ".versteckt.lnk", {0});
    const QStringList c = StartProgramChoices(QStringLiteral("Keine\nSableDesk\r\nExplorer"),
                                              QString::fromStdString((dir / "Apps").string()));
    // Lines are split on "\n" and "\r\n", then regular files in Apps follow, sorted and without
    // extensions. The hidden file is included and the directory named like a program is not.
    EXPECT_EQ(c, (QStringList{"Keine", "SableDesk", "Explorer", ".versteckt", "Notiz", "Tool"}));
    EXPECT_EQ(StartProgramChoices(QString(), QStringLiteral("/nonexistent/Apps")), QStringList());

    struct Case {
        int remembered, count, selected;
    };
    // A remembered index within range is kept; -1 or an index past the end selects 0, and no
    // choices give -1.
    for (const Case c : {Case{-1, 0, -1}, Case{2, 0, -1}, Case{-1, 5, 0}, Case{3, 5, 3}, Case{7, 5, 0}})
        EXPECT_EQ(StartProgramSelection(c.remembered, c.count), c.selected) << c.remembered << " " << c.count;
}

// ---------------------------------------------------------------- dialog rows

TEST(AutoMountRows, EntriesToRowsAndBackKeepEveryBit) {
    for (const AutoMountEntry& e : sampleList()) {
        // The extra bits fill bits 4-6 and 8-15, which the dialog does not show; they must survive
        // the round trip.
        for (uint32_t extra : {0u, 0x0000FF70u, 0x00005A30u}) {
            AutoMountEntry in = e;
            in.flags |= extra;
            const TAutoDrive d = AutoDriveFromEntry(in);
            const AutoMountEntry out = EntryFromAutoDrive(d);
            EXPECT_EQ(out.flags, in.flags) << in.text.toStdString();
            EXPECT_EQ(out.imagePath(), in.imagePath());
            EXPECT_EQ(out.startProgram(), in.startProgram());
        }
    }
    // 0x4B0312C9: letter K, algorithm 3, 0x80 gives NotAtStart, and the row's Flags hold 0x09
    // (key-protected and CD).
    const TAutoDrive d = AutoDriveFromEntry({QStringLiteral("[Explorer]/x/k.img"), 0x4B0312C9u});
    EXPECT_EQ(d.Letter, 'K');
    EXPECT_EQ(d.Algorithm, 3);
    EXPECT_EQ(d.Flags, 0x09u);
    EXPECT_TRUE(d.NotAtStart);
    EXPECT_EQ(d.StartProgram, QStringLiteral("Explorer"));
    EXPECT_EQ(d.ImagePath, QStringLiteral("/x/k.img"));
    // Indices count from A = 0, so K is 10.
    EXPECT_EQ(d.letterIndex(), 10);
    // a text without brackets is all image path, and is written back with "[]"
    const TAutoDrive plain = AutoDriveFromEntry({QStringLiteral("/x/a]b.img"), 0xFF000000u});
    EXPECT_EQ(plain.ImagePath, QStringLiteral("/x/a]b.img"));
    EXPECT_EQ(EntryFromAutoDrive(plain).text, QStringLiteral("[]/x/a]b.img"));
    EXPECT_EQ(EntryFromAutoDrive(plain).imagePath(), QStringLiteral("/x/a]b.img"));
    // Letter byte 0xFF means any letter, index 31.
    EXPECT_EQ(plain.letterIndex(), 31);
}

// ---------------------------------------------------------------- the flags words

TEST(AutoMountFlags, MountFlagsWordAsATable) {
    struct Case {
        uint8_t algorithm;
        int letterIndex;
        bool cd, autoMount;
        uint16_t flags;
        char letter;
    };
    // Bits 0-7 hold the algorithm, bits 8-12 the letter index, 0x4000 CD and 0x8000 auto-mount:
    // {2, 3, CD, auto} gives 0x8000 | 0x4000 | 0x0300 | 0x02 = 0xC302.
    const Case cases[] = {
        {3, 10, false, true, 0x8A03, 'K'},  // the list's example
        {0, 31, false, false, 0x1F00, 0},   // no preference
        {2, 3, true, true, 0xC302, 'D'},
        {4, 25, true, false, 0x5904, 'Z'},
        {1, 26, false, false, 0x1A01, 0},   // past 'Z': no letter
        {0, 0, false, false, 0x0000, 'A'},
    };
    for (const Case& c : cases) {
        const uint16_t f = mountFlags(c.algorithm, c.letterIndex, c.cd, c.autoMount);
        EXPECT_EQ(f, c.flags) << std::hex << f;
        EXPECT_EQ(mountAlgorithm(f), c.algorithm);
        EXPECT_EQ(mountLetterIndex(f), c.letterIndex);
        EXPECT_EQ(mountLetter(f), c.letter);
        EXPECT_EQ(bool(f & mfCdRom), c.cd);
        EXPECT_EQ(bool(f & mfAutoMount), c.autoMount);
    }
    // the entry's letter byte: 0xFF and anything outside 'A'..'Z' mean any letter
    struct Letter {
        uint32_t flags;
        int index;
    };
    // 'A'..'Z' map to 0..25; 0x00 and a lowercase 'a' (0x61) fall outside that range and give 31.
    for (const Letter l : {Letter{0x4B000000u, 10}, Letter{0xFF000000u, 31}, Letter{0x41000000u, 0},
                           Letter{0x5A000000u, 25}, Letter{0x00000000u, 31}, Letter{0x61000000u, 31}})
        EXPECT_EQ((AutoMountEntry{QString(), l.flags}.letterIndex()), l.index) << std::hex << l.flags;
}
