// The picture container: header, bit layout, capacity, sealing, the attachment archive.
#include <gtest/gtest.h>
#include <zip.h>

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <cstring>
#include <fstream>
#include <random>

#include "app/attachment_archive.h"
#include "app/carrier_picture.h"
#include "app/picture_container.h"
#include "common/crc.h"

using namespace sablewarden::app;

namespace {

// The test's own reading of the layout: one bit at a time, no shared code.
std::vector<uint8_t> naiveExtract(const std::vector<uint32_t>& pixels, size_t bytes) {
    // Reads the layout independently of the program. Bit k sits in pixel k/3, in the lowest bit of
    // red (shift 16), green (8) or blue (0) in that order, and output bytes fill from their top
    // bit down. For example, bit 8 is pixel 2's blue bit and becomes mask 0x80 of byte 1.
    std::vector<uint8_t> out(bytes, 0);
    for (size_t bit = 0; bit < bytes * 8; ++bit) {
        const uint32_t px = pixels[bit / 3];
        const int shift = bit % 3 == 0 ? 16 : bit % 3 == 1 ? 8 : 0;
        if ((px >> shift) & 1u) out[bit / 8] |= static_cast<uint8_t>(0x80u >> (bit % 8));
    }
    return out;
}

// A plain BMP reader (24 bits, bottom-up): pixels bottom-up as 0x00RRGGBB.
std::vector<uint32_t> readBmp24(const std::vector<uint8_t>& f, int& w, int& h) {
    // Reads a 32-bit little-endian field at the given offset, as the BMP header stores them.
    auto u32 = [&](size_t at) { return uint32_t(f[at]) | uint32_t(f[at + 1]) << 8 | uint32_t(f[at + 2]) << 16 | uint32_t(f[at + 3]) << 24; };
    EXPECT_EQ(f[0], 'B');
    EXPECT_EQ(f[1], 'M');
    // Offset 28 holds the bits per pixel, offset 10 the start of the pixel data, 18 the width and
    // 22 the height.
    EXPECT_EQ(f[28] | f[29] << 8, 24);
    const uint32_t off = u32(10);
    w = static_cast<int>(u32(18));
    h = static_cast<int>(u32(22));
    // Each row is padded to a multiple of four bytes: a width of 13 gives 39 bytes, rounded up to
    // 40.
    const size_t row = (static_cast<size_t>(w) * 3 + 3) & ~size_t{3};
    std::vector<uint32_t> px;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = f.data() + off + static_cast<size_t>(y) * row + static_cast<size_t>(x) * 3;
            // Each pixel is stored blue, green, red, so p[2] is the red byte.
            px.push_back(uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
        }
    return px;
}

// Seeded generator: the same seed always rebuilds the same pixels, which lets tests recreate the
// original picture for comparison. The top byte is cleared.
std::vector<uint32_t> noisePixels(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> px(n);
    for (auto& p : px) p = rng() & 0x00FFFFFFu;
    return px;
}

core::SecureBytes bytesOf(std::string_view s) { return core::SecureBytes(s.begin(), s.end()); }

}  // namespace

TEST(ContainerHeader, IndexTwoWithPasswordGivesTheDocumentedBytes) {
    // 0x5C00AC00 | 2 | (2 << 17) | 0x10000 = 0x5C05AC02, stored little-endian.
    TPictureContainerHeader h;
    // Index 2 with a password gives the signature 0x5C05AC02 shown in the comment above.
    h.Signature = TPictureContainerHeader::MakeSignature(2, true);
    h.ArchiveSize = 0x01020304;
    h.PasswordCheck = 0xA1B2C3D4;
    uint8_t b[12];
    h.write(b);
    const uint8_t want[12] = {0x02, 0xAC, 0x05, 0x5C, 0x04, 0x03, 0x02, 0x01, 0xD4, 0xC3, 0xB2, 0xA1};
    // The 12 bytes are the signature, the archive size and the password check, each a 32-bit
    // little-endian field in that order, so read gives back the same three values.
    EXPECT_EQ(0, std::memcmp(b, want, 12));
    const auto back = TPictureContainerHeader::read(b);
    EXPECT_TRUE(back.valid());
    EXPECT_TRUE(back.hasPassword());
    EXPECT_EQ(back.compressionIndex(), 2);
}

// From the rows, validity needs every bit of 0x5C00AC00 plus bit value 2, and no other bits
// matter. 0x5C00AC00 alone lacks the 2, 0x1C00AC02 lacks 0x40000000, and 0x5C00A002 lacks 0x0C00.
TEST(ContainerHeader, ValidityNeedsMaskAndBitOne) {
    struct Case { uint32_t sig; bool valid; } cases[] = {
        {0x5C00AC02, true}, {0x5C00AC00, false}, {0x5C00AC03, true}, {0x5C07AC02, true},
        {0x1C00AC02, false}, {0x5C00A002, false}, {0x00000000, false}, {0xFFFFFFFF, true}};
    for (const auto& c : cases) {
        TPictureContainerHeader h{c.sig, 0, 0};
        EXPECT_EQ(h.valid(), c.valid) << std::hex << c.sig;
    }
}

// Capacity is width × height × 3 bits in whole bytes, less the 12-byte header: 100 × 100 × 3 / 8 =
// 3750, minus 12 is 3738. ArchiveFits needs the archive strictly smaller than that. A 5 by 6
// carrier holds 90 bits, 11 bytes, which is below the header.
TEST(Capacity, HundredByHundredAndSmallCarriers) {
    EXPECT_EQ(PictureCapacity(100, 100), 3738);
    EXPECT_TRUE(ArchiveFits(3737, 3738));
    EXPECT_FALSE(ArchiveFits(3738, 3738));
    EXPECT_LE(PictureCapacity(5, 6), 0);   // fewer than 32 pixels: nothing fits
    EXPECT_FALSE(ArchiveFits(0, PictureCapacity(5, 6)));
    // 64-bit: a carrier whose bit count exceeds 32 bits.
    EXPECT_EQ(PictureCapacity(100000, 100000), int64_t{100000} * 100000 * 3 / 8 - 12);
}

// 0xAB 0xCD 0xEF is 24 bits across 8 pixels at three per pixel, and each table row lists red,
// green and blue. 0xAB = 10101011 gives pixel 0 the bits 1,0,1, pixel 1 the bits 0,1,0, and pixel
// 2 its red and green 1,1. Pixel 2's blue is 0xCD's top bit, 1.
TEST(BitLayout, ThreeBytesInEightPixels) {
    std::vector<uint32_t> px(10, 0xFF123456u);
    const uint8_t data[3] = {0xAB, 0xCD, 0xEF};
    ASSERT_TRUE(EmbedStream(px.data(), px.size(), data, 3));
    const int want[8][3] = {{1, 0, 1}, {0, 1, 0}, {1, 1, 1}, {1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}, {1, 1, 1}};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ((px[i] >> 16) & 1, uint32_t(want[i][0])) << i;
        EXPECT_EQ((px[i] >> 8) & 1, uint32_t(want[i][1])) << i;
        EXPECT_EQ(px[i] & 1, uint32_t(want[i][2])) << i;
        EXPECT_EQ(px[i] & 0xFEFEFEu, 0x123456u & 0xFEFEFEu) << i;   // other bits kept
        EXPECT_EQ(px[i] >> 24, 0u);                                  // fourth byte cleared
    }
    EXPECT_EQ(px[8], 0xFF123456u);   // pixels after the data keep their value
    // ExtractStream returns every carried bit as bytes, rounded up, so its length follows the
    // pixel count and not the length of the data written.
    const auto back = ExtractStream(px.data(), px.size());
    ASSERT_EQ(back.size(), 4u);   // ceil(10 * 3 / 8)
    EXPECT_EQ(back[0], 0xAB);
    EXPECT_EQ(back[1], 0xCD);
    EXPECT_EQ(back[2], 0xEF);
}

// Compares the embedding with naiveExtract at lengths where 8n is not a multiple of 3, so the data
// ends partway through a pixel.
TEST(BitLayout, MatchesBitByBitReadingForOddLengths) {
    for (size_t n : {1u, 2u, 4u, 5u, 17u, 100u}) {
        auto px = noisePixels(400, static_cast<unsigned>(n));
        std::vector<uint8_t> data(n);
        for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(i * 37 + 11);
        ASSERT_TRUE(EmbedStream(px.data(), px.size(), data.data(), n));
        EXPECT_EQ(naiveExtract(px, n), data) << n;
        const auto fast = ExtractStream(px.data(), px.size());
        EXPECT_EQ(std::vector<uint8_t>(fast.begin(), fast.begin() + static_cast<long>(n)), data) << n;
        // The pixel after the last data bit is untouched.
        const auto orig = noisePixels(400, static_cast<unsigned>(n));
        // Touched pixels are ceil(8n/3). For n = 5 that is 40 bits and 14 pixels, and the last
        // pixel carries only bit 39, in its red channel.
        const size_t used = (n * 8 + 2) / 3;
        for (size_t i = used; i < px.size(); ++i) ASSERT_EQ(px[i], orig[i]) << n << " " << i;
    }
}

// Data one byte too long must be refused before any pixel changes.
TEST(BitLayout, ExactlyFittingAndOneByteOver) {
    // 16 pixels carry 48 bits = 6 bytes.
    auto px = noisePixels(16, 7);
    const auto orig = px;
    std::vector<uint8_t> data(7, 0x5A);
    EXPECT_FALSE(EmbedStream(px.data(), px.size(), data.data(), 7));
    EXPECT_EQ(px, orig);   // nothing written
    EXPECT_TRUE(EmbedStream(px.data(), px.size(), data.data(), 6));
    EXPECT_EQ(naiveExtract(px, 6), std::vector<uint8_t>(6, 0x5A));
    // 3 pixels carry 9 bits: one byte fits, two do not.
    std::vector<uint32_t> three(3, 0);
    EXPECT_TRUE(EmbedStream(three.data(), 3, data.data(), 1));
    EXPECT_FALSE(EmbedStream(three.data(), 3, data.data(), 2));
}

// Each sealed buffer goes back through OpenContainer. The callback gets the attempt number
// counting from 1 and answers wrong first, right second. It must not be called without a password
// and must be called exactly twice with one.
TEST(Seal, RoundTripWithAndWithoutPassword) {
    const core::SecureBytes archive = bytesOf("PK\x03\x04 pretend archive contents, 40 bytes");
    for (std::string_view pw : {std::string_view(), std::string_view("s3cret")}) {
        const auto hidden = SealContainer(archive, 1, pw, "internal-key-for-tests");
        // The sealed output is the 12-byte header followed by exactly as many bytes as the
        // archive.
        ASSERT_EQ(hidden.size(), 12 + archive.size());
        const auto h = TPictureContainerHeader::read(hidden.data());
        EXPECT_TRUE(h.valid());
        EXPECT_EQ(h.hasPassword(), !pw.empty());
        EXPECT_EQ(h.ArchiveSize, archive.size());
        if (!pw.empty()) {
            EXPECT_EQ(h.PasswordCheck, common::PasswordCrc(pw));
        }
        EXPECT_NE(0, std::memcmp(hidden.data() + 12, archive.data(), archive.size()));   // enciphered
        int asked = 0;
        auto opened = OpenContainer(hidden, "internal-key-for-tests", [&](int attempt) {
            ++asked;
            EXPECT_EQ(attempt, asked);
            return std::optional<core::SecureString>(core::SecureString(attempt == 1 ? "wrong" : "s3cret"));
        });
        ASSERT_EQ(opened.status, OpenStatus::Opened);
        EXPECT_EQ(asked, pw.empty() ? 0 : 2);
        EXPECT_EQ(opened.archive, archive);
    }
}

// Three wrong answers end with WrongPassword and an empty archive, and a callback that returns no
// value ends with Cancelled.
TEST(Seal, ThreeWrongPasswordsAndCancel) {
    const auto hidden = SealContainer(bytesOf("0123456789"), 0, "right", "ik");
    int asked = 0;
    auto r = OpenContainer(hidden, "ik", [&](int) { ++asked; return std::optional<core::SecureString>(core::SecureString("nope")); });
    EXPECT_EQ(r.status, OpenStatus::WrongPassword);
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(r.archive.empty());
    r = OpenContainer(hidden, "ik", [](int) { return std::optional<core::SecureString>(); });
    EXPECT_EQ(r.status, OpenStatus::Cancelled);
}

// A picture's extraction yields a few bytes beyond the archive, so trailing bytes must still open.
// A size of 14 already exceeds the 13 bytes after the header, and the two largest values must also
// give Damaged.
TEST(Seal, SizeFieldBeyondTheExtractedBytesIsDamaged) {
    auto hidden = SealContainer(bytesOf("0123456789"), 0, "", "ik");
    hidden.resize(12 + 10 + 3);   // what a picture gives: a little more than needed
    EXPECT_EQ(OpenContainer(hidden, "ik", {}).status, OpenStatus::Opened);
    for (uint32_t size : {14u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        auto bad = hidden;
        bad[4] = uint8_t(size); bad[5] = uint8_t(size >> 8); bad[6] = uint8_t(size >> 16); bad[7] = uint8_t(size >> 24);
        EXPECT_EQ(OpenContainer(bad, "ik", {}).status, OpenStatus::Damaged) << size;
    }
    core::SecureBytes zeros(100, 0);
    // All-zero bytes carry no valid signature, which gives NoContainer rather than Damaged.
    EXPECT_EQ(OpenContainer(zeros, "ik", {}).status, OpenStatus::NoContainer);
}

// ---- the ZIP archive ----

class ArchiveTest : public ::testing::Test {
protected:
    // Each test gets its own temporary folder, which the fixture removes when it goes.
    QTemporaryDir dir;
    std::filesystem::path path(const std::string& name) const { return std::filesystem::path(dir.path().toStdString()) / name; }
    void writeFile(const std::string& name, const std::string& content) {
        std::ofstream(path(name), std::ios::binary) << content;
    }
    std::string readFile(const std::filesystem::path& p) {
        std::ifstream f(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }
    void dump(const core::SecureBytes& b, const std::string& name) {
        std::ofstream(path(name), std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    // Runs an external tool, waits up to 30 seconds and returns its standard output, storing the
    // exit code when a pointer is given.
    QString run(const QString& program, const QStringList& args, int* exitCode = nullptr) {
        QProcess p;
        p.start(program, args);
        p.waitForFinished(30000);
        if (exitCode) *exitCode = p.exitCode();
        return QString::fromUtf8(p.readAllStandardOutput());
    }
};

// For indexes 0 to 3 the archive must pass "unzip -t", and zipinfo shows how each entry was kept.
// The file with the .PNG suffix is stored at every index, while the text file is stored only at
// index 0.
TEST_F(ArchiveTest, EveryLevelIsReadByUnzipAndTheStoredSuffixesAreStored) {
    const std::string text(20000, 'a');
    writeFile("notes.txt", text);
    writeFile("pic.PNG", text);
    for (int index = 0; index < 4; ++index) {
        AttachmentArchive a(CompressionLevelOf(index));
        a.addFile(path("notes.txt"));
        a.addFile(path("pic.PNG"));
        const std::string zipName = "a" + std::to_string(index) + ".zip";
        dump(a.bytes(), zipName);
        int code = -1;
        run("unzip", {"-t", QString::fromStdString(path(zipName).string())}, &code);
        EXPECT_EQ(code, 0) << index;
        const QString info = run("zipinfo", {QString::fromStdString(path(zipName).string())});
        // "stor" (stored) or "def?" (deflated) per entry.
        const QStringList lines = info.split('\n');
        for (const QString& l : lines) {
            if (l.endsWith("pic.PNG")) {
                EXPECT_TRUE(l.contains("stor")) << l.toStdString();
            }
            if (l.endsWith("notes.txt")) {
                EXPECT_EQ(l.contains("stor"), index == 0) << l.toStdString();
            }
        }
        // Reading back gives both entries, the first being the text file in full.
        const auto back = AttachmentArchive::fromBytes(a.bytes().data(), a.bytes().size(), 0);
        ASSERT_EQ(back.entries().size(), 2u);
        EXPECT_EQ(std::string(back.entries()[0].data.begin(), back.entries()[0].data.end()), text);
    }
}

// An archive written by the zip tool at level 9 must list its entries in archive order with their
// full contents.
TEST_F(ArchiveTest, AnArchiveMadeByZipIsListed) {
    writeFile("one.txt", "first");
    writeFile("two.bin", std::string(3000, '\x07'));
    int code = -1;
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start("zip", {"-q", "-9", "made.zip", "one.txt", "two.bin"});
    p.waitForFinished(30000);
    ASSERT_EQ(p.exitCode(), 0);
    (void)code;
    const std::string z = readFile(path("made.zip"));
    const auto a = AttachmentArchive::fromBytes(reinterpret_cast<const uint8_t*>(z.data()), z.size(), 9);
    ASSERT_EQ(a.entries().size(), 2u);
    EXPECT_EQ(a.entries()[0].name, "one.txt");
    EXPECT_EQ(std::string(a.entries()[0].data.begin(), a.entries()[0].data.end()), "first");
    EXPECT_EQ(a.entries()[1].data.size(), 3000u);
}

// The table pairs each entry name with what SafeEntryName returns. Parent references, absolute
// paths and backslash paths are cut to their last component. Names that are only dots, end in
// "..", hold a control character, have a drive prefix or are empty give an empty string.
TEST_F(ArchiveTest, HostileEntryNames) {
    struct Case { const char* name; const char* used; } cases[] = {
        {"../evil.txt", "evil.txt"}, {"/etc/passwd", "passwd"}, {"a/b/../../c.txt", "c.txt"},
        {"..\\..\\win.ini", "win.ini"}, {"..", ""}, {".", ""}, {"dir/..", ""}, {"bad\x01name", ""},
        {"C:boot.ini", ""}, {"", ""}};
    for (const auto& c : cases) EXPECT_EQ(SafeEntryName(c.name), c.used) << c.name;

    // Archives holding such names: either the base name is used or the archive is refused,
    // and an extraction never leaves the target folder.
    const std::filesystem::path target = path("target");
    std::filesystem::create_directory(target);
    for (const auto& c : cases) {
        if (!*c.name) continue;
        core::SecureBytes built;
        {
            zip_error_t err;
            zip_error_init(&err);
            // An in-memory source; zip_source_keep keeps it alive past zip_close so the written
            // archive can be read back from it.
            zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &err);
            zip_t* za = zip_open_from_source(src, ZIP_TRUNCATE, &err);
            zip_source_keep(src);
            static const char payload[] = "payload";
            zip_file_add(za, c.name, zip_source_buffer(za, payload, 7, 0), ZIP_FL_ENC_RAW);
            ASSERT_EQ(zip_close(za), 0) << c.name;
            // Opens the finished source, seeks to the end to learn its size, then reads it whole
            // into built.
            zip_source_open(src);
            zip_source_seek(src, 0, SEEK_END);
            built.resize(static_cast<size_t>(zip_source_tell(src)));
            zip_source_seek(src, 0, SEEK_SET);
            zip_source_read(src, built.data(), built.size());
            zip_source_close(src);
            zip_source_free(src);
            zip_error_fini(&err);
        }
        // An empty expected name means the archive is either refused with ArchiveError or listed
        // under another name that SafeEntryName leaves unchanged.
        if (!*c.used) {
            // Refused, or (for names the ZIP library reads as code page 437, where 0x01 is
            // a smiley) listed under a name that is harmless in itself.
            try {
                const auto a = AttachmentArchive::fromBytes(built.data(), built.size(), 9);
                ASSERT_EQ(a.entries().size(), 1u) << c.name;
                EXPECT_NE(a.entries()[0].name, c.name);
                EXPECT_EQ(SafeEntryName(a.entries()[0].name), a.entries()[0].name) << c.name;
            } catch (const ArchiveError&) {
            }
            continue;
        }
        const auto a = AttachmentArchive::fromBytes(built.data(), built.size(), 9);
        ASSERT_EQ(a.entries().size(), 1u);
        EXPECT_EQ(a.entries()[0].name, c.used);
        // Writing through the listed name must land inside target, and the two checks after the
        // loop confirm nothing appeared beside it.
        WriteAttachmentFile(target / a.entries()[0].name, a.entries()[0].data, true);
        EXPECT_EQ(readFile(target / c.used), "payload");
    }
    EXPECT_FALSE(std::filesystem::exists(path("evil.txt")));
    EXPECT_FALSE(std::filesystem::exists(path("win.ini")));
}

// Half an archive, 300 filler bytes and a flipped byte inside the data must each throw
// ArchiveError instead of giving an empty list.
TEST_F(ArchiveTest, GarbageAndTruncatedArchivesAreErrorsNotEmptyLists) {
    writeFile("x.txt", std::string(5000, 'x'));
    AttachmentArchive a(9);
    a.addFile(path("x.txt"));
    const auto& b = a.bytes();
    EXPECT_THROW(AttachmentArchive::fromBytes(b.data(), b.size() / 2, 9), ArchiveError);
    core::SecureBytes junk(300, 0x42);
    EXPECT_THROW(AttachmentArchive::fromBytes(junk.data(), junk.size(), 9), ArchiveError);
    auto damaged = b;
    damaged[40] ^= 0xFF;   // inside the compressed data: CRC or inflate fails
    EXPECT_THROW(AttachmentArchive::fromBytes(damaged.data(), damaged.size(), 9), ArchiveError);
}

// A second file with the same base name and a file that doesn't exist each throw, and the bytes
// and entry list stay as they were after the first add.
TEST_F(ArchiveTest, DuplicateNamesAndMissingSourcesAreReported) {
    writeFile("same.txt", "1");
    std::filesystem::create_directory(path("sub"));
    std::ofstream(path("sub/same.txt")) << "2";
    AttachmentArchive a(9);
    a.addFile(path("same.txt"));
    const auto before = a.bytes();
    EXPECT_THROW(a.addFile(path("sub/same.txt")), ArchiveError);
    EXPECT_THROW(a.addFile(path("gone.txt")), ArchiveError);
    EXPECT_EQ(a.bytes(), before);
    EXPECT_EQ(a.entries().size(), 1u);
}

// Without the replace flag an existing file keeps its content and the call throws, while with it
// the content is replaced. Afterwards the folder holds just the one file.
TEST_F(ArchiveTest, ExtractionDoesNotReplaceUnlessAsked) {
    writeFile("there.txt", "old");
    const auto data = bytesOf("new");
    EXPECT_ANY_THROW(WriteAttachmentFile(path("there.txt"), data, false));
    EXPECT_EQ(readFile(path("there.txt")), "old");
    WriteAttachmentFile(path("there.txt"), data, true);
    EXPECT_EQ(readFile(path("there.txt")), "new");
    // No temporary is left behind.
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(path(""))) (void)e, ++files;
    EXPECT_EQ(files, 1);
}

// Embeds 10 bytes in a 13 by 7 carrier and saves it as BMP. Then three readers must agree: the
// test's own reader with bit-by-bit extraction, QImage, and CarrierPicture::load.
TEST_F(ArchiveTest, BmpIsTwentyFourBitAndQtReadsTheSamePixels) {
    auto px = noisePixels(13 * 7, 3);
    CarrierPicture pic(13, 7, px);
    const uint8_t data[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ASSERT_TRUE(EmbedStream(pic.pixels(), pic.pixelCount(), data, sizeof data));
    pic.saveBmp(QString::fromStdString(path("c.bmp").string()));
    const std::string f = readFile(path("c.bmp"));
    int w = 0, h = 0;
    const auto own = readBmp24(std::vector<uint8_t>(f.begin(), f.end()), w, h);
    EXPECT_EQ(w, 13);
    EXPECT_EQ(h, 7);
    EXPECT_EQ(naiveExtract(own, sizeof data), std::vector<uint8_t>(data, data + sizeof data));
    QImage q(QString::fromStdString(path("c.bmp").string()));
    ASSERT_FALSE(q.isNull());
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 13; ++x)
            ASSERT_EQ(q.pixel(x, 6 - y) & 0xFFFFFFu, pic.pixels()[y * 13 + x]) << x << "," << y;
    CarrierPicture again;
    ASSERT_TRUE(again.load(QString::fromStdString(path("c.bmp").string())));
    EXPECT_EQ(std::vector<uint32_t>(again.pixels(), again.pixels() + again.pixelCount()),
              std::vector<uint32_t>(pic.pixels(), pic.pixels() + pic.pixelCount()));
}

// Only the last suffix is swapped. A dot in a folder name is left alone, and a name with no suffix
// gets .bmp appended.
TEST(BmpName, ExtensionForcedToBmp) {
    EXPECT_EQ(WithBmpExtension("/a/b/pic.png"), "/a/b/pic.bmp");
    EXPECT_EQ(WithBmpExtension("/a/b/pic"), "/a/b/pic.bmp");
    EXPECT_EQ(WithBmpExtension("/a/b.x/pic.tar.gz"), "/a/b.x/pic.tar.bmp");
}

// Leftover attachment archives of an earlier program go; nothing else in the data folder does.
TEST(LeftoverArchives, OnlyTheArchivesNamesAreRemoved) {
    namespace fs = std::filesystem;
    QTemporaryDir tmp;
    const fs::path dir = tmp.path().toStdString();
    struct Case {
        const char* name;
        bool removed;
    };
    // The removed names are 32 hexadecimal digits in either case followed by .swz in either case.
    // 31 or 33 digits, a non-hex digit, another suffix or an underscore before swz keep the file.
    const Case cases[] = {
        {"0123456789abcdef0123456789ABCDEF.swz", true},
        {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF.SWZ", true},
        {"0123456789abcdef0123456789abcde.swz", false},    // 31 digits
        {"0123456789abcdef0123456789abcdefa.swz", false},  // 33 digits
        {"0123456789abcdef0123456789abcdeg.swz", false},   // not hexadecimal
        {"notes.swz", false},
        {"0123456789abcdef0123456789abcdef.zip", false},
        {"0123456789abcdef0123456789abcdef_swz", false},
        {"Index.lst", false},
    };
    for (const Case& c : cases) std::ofstream(dir / c.name) << "x";
    // a folder and a link with an archive's name stay, and so does the link's file
    fs::create_directory(dir / "00000000000000000000000000000000.swz");
    const fs::path outside = dir / "outside";
    fs::create_directory(outside);
    std::ofstream(outside / "mine.txt") << "mine";
    // The folder and this symlink carry archive-style names yet must stay, and the linked file
    // with them, so only plain files with such names go.
    fs::create_symlink(outside / "mine.txt", dir / "11111111111111111111111111111111.swz");
    DeleteLeftoverArchives(dir);
    for (const Case& c : cases) EXPECT_EQ(fs::exists(dir / c.name), !c.removed) << c.name;
    EXPECT_TRUE(fs::is_directory(dir / "00000000000000000000000000000000.swz"));
    EXPECT_TRUE(fs::is_symlink(dir / "11111111111111111111111111111111.swz"));
    EXPECT_TRUE(fs::exists(outside / "mine.txt"));
    DeleteLeftoverArchives(dir / "missing");  // no folder: nothing happens
}
