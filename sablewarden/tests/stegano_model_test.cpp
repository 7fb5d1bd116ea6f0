// The hidden-attachments flows: load a carrier, add, re-pack, save as BMP, view, extract.
#include <gtest/gtest.h>

#include <cerrno>

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <fstream>
#include <random>

#include "app/stegano_model.h"

using namespace sablewarden::app;
using R = SteganoModel::Result;

namespace {

// Every model gets this program key, except at 219, where a different key makes a container saved
// without a password unreadable (Damaged).
constexpr const char* kKey = "test-internal-key-0123456789abcdef0123456";

// Each test gets its own QTemporaryDir, which is removed with the fixture, so file names only need
// to be unique within one test.
class SteganoTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::filesystem::path path(const std::string& name) const { return std::filesystem::path(dir.path().toStdString()) / name; }
    QString qpath(const std::string& name) const { return QString::fromStdString(path(name).string()); }

    // A fixed seed gives the same noise picture on every run, and QImage::save picks the format
    // from the name's suffix, so "c.png" is written as PNG.
    QString makePicture(const std::string& name, int w, int h, unsigned seed = 1) {
        QImage img(w, h, QImage::Format_RGB32);
        std::mt19937 rng(seed);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) img.setPixel(x, y, 0xFF000000u | (rng() & 0xFFFFFFu));
        EXPECT_TRUE(img.save(qpath(name)));
        return qpath(name);
    }
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before the next call reads it.
    void writeFile(const std::string& name, const std::string& content) { std::ofstream(path(name), std::ios::binary) << content; }
    // Random bytes barely compress, so an archive of such a file stays close to its raw size at
    // every level.
    std::string randomText(size_t n, unsigned seed) {
        std::mt19937 rng(seed);
        std::string s(n, 0);
        for (auto& c : s) c = static_cast<char>(rng());
        return s;
    }
    std::string readFile(const std::filesystem::path& p) {
        std::ifstream f(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }
    // Attempts are counted from 1, so attempt k answers list[k-1]. Past the end it returns
    // nullopt, which the tests below treat as the user cancelling. For example, {"wrong", pw}
    // gives "wrong", then pw, and leaves *asked at 2.
    static ContainerPasswordAsk answers(std::vector<std::string> list, int* asked = nullptr) {
        return [list, asked](int attempt) -> std::optional<core::SecureString> {
            if (asked) ++*asked;
            if (attempt > static_cast<int>(list.size())) return std::nullopt;
            return core::SecureString(list[static_cast<size_t>(attempt - 1)]);
        };
    }
};

}  // namespace

// Three sizes times four levels times two passwords gives 24 rounds. The counter n keeps every
// round's file names and seeds apart.
TEST_F(SteganoTest, RoundTripsOverSizesLevelsAndPasswords) {
    struct Case { int w, h; size_t bytes; } cases[] = {{40, 30, 120}, {100, 100, 2500}, {257, 129, 9000}};
    int n = 0;
    for (const auto& c : cases)
        for (int index = 0; index < 4; ++index)
            for (const std::string pw : {"", "pa55 wörd"}) {
                ++n;
                const QString src = makePicture("carrier" + std::to_string(n) + ".png", c.w, c.h, static_cast<unsigned>(n));
                SteganoModel m{core::SecureString(kKey)};
                ASSERT_TRUE(m.loadCarrier(src).ok());
                // Three bits per pixel minus a 12-byte header. For example, 40x30 gives 1200*3/8 -
                // 12 = 438 bytes, so the 120-byte file fits.
                EXPECT_EQ(m.capacity(), int64_t(c.w) * c.h * 3 / 8 - 12);
                // Loading a PNG makes the carrier path the same name with ".bmp".
                EXPECT_EQ(m.carrierPath(), qpath("carrier" + std::to_string(n) + ".bmp"));
                ASSERT_TRUE(m.setCompressionIndex(index).ok());
                const std::string content = randomText(c.bytes, static_cast<unsigned>(n));
                writeFile("att" + std::to_string(n) + ".dat", content);
                ASSERT_TRUE(m.addFile(path("att" + std::to_string(n) + ".dat")).ok()) << n;
                EXPECT_TRUE(m.changed());
                const QString out = qpath("saved" + std::to_string(n) + ".jpg");
                // The target is named ".jpg", but the file written and then used as the carrier is
                // the ".bmp" beside it (78-79).
                ASSERT_TRUE(m.save(out, pw).ok()) << n;
                EXPECT_FALSE(m.changed());
                EXPECT_EQ(m.carrierPath(), qpath("saved" + std::to_string(n) + ".bmp"));
                ASSERT_TRUE(std::filesystem::exists(path("saved" + std::to_string(n) + ".bmp")));

                SteganoModel v{core::SecureString(kKey)};
                // Both branches give m.carrierPath(), so the viewer always opens the BMP that was
                // just saved.
                ASSERT_TRUE(v.loadCarrier(v.carrierPath().isEmpty() ? m.carrierPath() : m.carrierPath()).ok());
                int asked = 0;
                ASSERT_TRUE(v.view(answers({"wrong", pw}, &asked)).ok()) << n;
                // Without a password the view never asks. With one, "wrong" is refused and pw is
                // accepted on the second ask.
                EXPECT_EQ(asked, pw.empty() ? 0 : 2);
                // The viewer reads back the level that was used at save time, even though it never
                // set one itself.
                EXPECT_EQ(v.compressionIndex(), index);
                ASSERT_EQ(v.archive().entries().size(), 1u);
                EXPECT_EQ(v.archive().entries()[0].name, "att" + std::to_string(n) + ".dat");
                ASSERT_TRUE(v.extract(v.archive().entries()[0].name, path("out" + std::to_string(n)), false).ok());
                EXPECT_EQ(readFile(path("out" + std::to_string(n))), content);
            }
}

// The archive has to be strictly smaller than capacity. For 100x100 the capacity is 3738, so an
// archive of 3737 bytes fits and one of 3738 is refused.
TEST_F(SteganoTest, CapacityBoundaryCapacityMinusOneFitsCapacityDoesNot) {
    // Level 0 stores the file: the archive is the file plus a fixed overhead for its name.
    writeFile("probe.bin", "");
    // The empty probe carries the same name as the real file because the per-entry overhead
    // depends on the name.
    AttachmentArchive probe(0);
    probe.addFile(path("probe.bin"));
    const int64_t overhead = probe.size();
    const QString src = makePicture("c.png", 100, 100);
    for (int64_t over : {-1, 0}) {
        SteganoModel m{core::SecureString(kKey)};
        ASSERT_TRUE(m.loadCarrier(src).ok());
        ASSERT_EQ(m.capacity(), 3738);
        ASSERT_TRUE(m.setCompressionIndex(0).ok());
        // Content size is capacity + over - overhead, which puts the level-0 archive at exactly
        // capacity-1 or capacity.
        writeFile("probe.bin", randomText(static_cast<size_t>(m.capacity() + over - overhead), 9));
        const auto r = m.addFile(path("probe.bin"));
        if (over < 0) {
            ASSERT_TRUE(r.ok());
            EXPECT_EQ(m.usedBytes(), m.capacity() - 1);
            EXPECT_EQ(m.largestArchive(), m.capacity() - 1);
            // One byte below capacity already counts as full, since the archive must stay strictly
            // smaller.
            EXPECT_EQ(m.freeBytes(), 0) << "nothing more fits";
            ASSERT_TRUE(m.save(qpath("full.bmp"), "pw").ok());
            SteganoModel v{core::SecureString(kKey)};
            ASSERT_TRUE(v.loadCarrier(qpath("full.bmp")).ok());
            ASSERT_TRUE(v.view(answers({"pw"})).ok());
            EXPECT_EQ(v.archive().bytes(), m.archive().bytes());
        } else {
            // A refused add leaves the archive empty and the model unchanged.
            EXPECT_EQ(r.result, R::TooLarge);
            EXPECT_TRUE(m.archive().empty());
            EXPECT_FALSE(m.changed());
        }
    }
}

TEST_F(SteganoTest, RepackThatNoLongerFitsKeepsTheLevel) {
    const QString src = makePicture("c.png", 100, 100);
    SteganoModel m{core::SecureString(kKey)};
    ASSERT_TRUE(m.loadCarrier(src).ok());
    writeFile("big.txt", std::string(20000, 'z'));   // fits only when compressed
    ASSERT_TRUE(m.addFile(path("big.txt")).ok());
    const auto before = m.archive().bytes();
    EXPECT_EQ(m.setCompressionIndex(0).result, R::TooLarge);
    EXPECT_EQ(m.compressionIndex(), 3);
    EXPECT_EQ(m.archive().bytes(), before);
    // A level that still fits re-packs; the attachment stays even when its source is gone.
    std::filesystem::remove(path("big.txt"));
    // Re-packing works from the entries already held in the archive, so the deleted source does
    // not matter, and the entry still holds its 20000 uncompressed bytes.
    ASSERT_TRUE(m.setCompressionIndex(1).ok());
    EXPECT_EQ(m.compressionIndex(), 1);
    ASSERT_EQ(m.archive().entries().size(), 1u);
    EXPECT_EQ(m.archive().entries()[0].data.size(), 20000u);
}

TEST_F(SteganoTest, MissingSourceIsReported) {
    SteganoModel m{core::SecureString(kKey)};
    ASSERT_TRUE(m.loadCarrier(makePicture("c.png", 50, 50)).ok());
    const auto r = m.addFile(path("not-there.txt"));
    // A missing source comes back as Failed with a text detail, unlike the code-only reasons of a
    // carrier load.
    EXPECT_EQ(r.result, R::Failed);
    EXPECT_FALSE(r.detail.empty());
    EXPECT_FALSE(m.changed());
}

// Each round first loads a good picture, so hasCarrier() being false afterwards shows that a
// failed load drops the previous carrier.
TEST_F(SteganoTest, UnreadableAndTooSmallCarriersLeaveNoCarrier) {
    writeFile("broken.png", "not a picture");
    const std::string png = readFile(makePicture("whole.png", 60, 60).toStdString());
    writeFile("cut.png", png.substr(0, png.size() / 2));
    std::filesystem::create_directory(path("folder.png"));
    using K = ArchiveReason::Kind;
    struct Case {
        const char* file;
        K kind;
        int code;
    };
    // Each reason as codes (said in the user's language by the page), never the picture
    // reader's English words.
    const Case cases[] = {
        {"broken.png", K::NotAPicture, 0},
        {"cut.png", K::PictureDamaged, 0},
        {"missing.png", K::System, ENOENT},
        {"folder.png", K::System, EISDIR},
    };
    SteganoModel m{core::SecureString(kKey)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(m.loadCarrier(makePicture("ok.png", 20, 20)).ok());
        // The half-cut PNG fails as damaged, the folder fails with EISDIR, and the missing file
        // fails with ENOENT. The subject is always the path that was asked for.
        const auto r = m.loadCarrier(qpath(c.file));
        EXPECT_EQ(r.result, R::Unreadable);
        ASSERT_TRUE(r.reason.has_value());
        EXPECT_EQ(r.reason->kind, c.kind);
        EXPECT_EQ(r.reason->code, c.code);
        EXPECT_EQ(r.reason->subject, path(c.file).string());
        EXPECT_TRUE(r.detail.empty()) << r.detail;
        EXPECT_FALSE(m.hasCarrier());
    }
    // 5x6 gives 30*3/8 - 12 = -1 bytes, so the carrier is refused and none remains.
    EXPECT_EQ(m.loadCarrier(makePicture("tiny.png", 5, 6)).result, R::NoCapacity);
    EXPECT_FALSE(m.hasCarrier());
    // Without a carrier, adding fails with NoCarrier before the file is looked at.
    EXPECT_EQ(m.addFile(qpath("ok.png").toStdString()).result, R::NoCarrier);
}

// Saving an empty archive over a previous save has to wipe the old hidden bits, not just skip the
// embedding.
TEST_F(SteganoTest, SavingWithoutAttachmentsClearsTheBits) {
    SteganoModel m{core::SecureString(kKey)};
    ASSERT_TRUE(m.loadCarrier(makePicture("c.png", 64, 64)).ok());
    writeFile("a.txt", "hello");
    ASSERT_TRUE(m.addFile(path("a.txt")).ok());
    ASSERT_TRUE(m.save(qpath("s.bmp"), "").ok());
    ASSERT_TRUE(m.remove({"a.txt"}).ok());
    ASSERT_TRUE(m.save(qpath("s.bmp"), "").ok());
    SteganoModel v{core::SecureString(kKey)};
    ASSERT_TRUE(v.loadCarrier(qpath("s.bmp")).ok());
    // The mask picks the lowest bit of each of the three colour bytes, and every one of them must
    // be zero.
    for (uint64_t i = 0; i < v.carrier().pixelCount(); ++i) ASSERT_EQ(v.carrier().pixels()[i] & 0x010101u, 0u) << i;
    EXPECT_EQ(v.view(answers({})).result, R::NoContainer);
    EXPECT_TRUE(v.archive().empty());
}

TEST_F(SteganoTest, WrongPasswordsAndDamagedSizeField) {
    SteganoModel m{core::SecureString(kKey)};
    ASSERT_TRUE(m.loadCarrier(makePicture("c.png", 64, 64)).ok());
    writeFile("a.txt", "hello");
    ASSERT_TRUE(m.addFile(path("a.txt")).ok());
    ASSERT_TRUE(m.save(qpath("s.bmp"), "right").ok());
    SteganoModel v{core::SecureString(kKey)};
    ASSERT_TRUE(v.loadCarrier(qpath("s.bmp")).ok());
    int asked = 0;
    // Only three attempts are made, so "right" as the fourth answer is never reached.
    EXPECT_EQ(v.view(answers({"a", "b", "c", "right"}, &asked)).result, R::WrongPassword);
    EXPECT_EQ(asked, 3);
    // An empty answer list cancels at the first ask.
    EXPECT_EQ(v.view(answers({})).result, R::Cancelled);
    // Another program key cannot read a container saved without a password.
    ASSERT_TRUE(m.save(qpath("n.bmp"), "").ok());
    SteganoModel other{core::SecureString("another-key")};
    ASSERT_TRUE(other.loadCarrier(qpath("n.bmp")).ok());
    EXPECT_EQ(other.view(answers({})).result, R::Damaged);

    // A size field larger than the picture: hand-made header in a picture.
    CarrierPicture pic = v.carrier();
    // The size field is 0x00100000 bytes, far beyond the 64*64*3/8 - 12 = 1524 bytes this picture
    // can hold. The view must report Damaged rather than read past the pixels.
    TPictureContainerHeader h{TPictureContainerHeader::MakeSignature(3, false), 0x00100000, 0};
    uint8_t hb[12];
    h.write(hb);
    // Only the 12 header bytes are written into a copy of the viewer's pixels; the rest of the
    // picture stays as it was.
    ASSERT_TRUE(EmbedStream(pic.pixels(), pic.pixelCount(), hb, 12));
    pic.saveBmp(qpath("huge.bmp"));
    SteganoModel d{core::SecureString(kKey)};
    ASSERT_TRUE(d.loadCarrier(qpath("huge.bmp")).ok());
    EXPECT_EQ(d.view(answers({})).result, R::Damaged);
}

TEST_F(SteganoTest, ArchiveInASavedPictureIsAStandardZip) {
    SteganoModel m{core::SecureString(kKey)};
    ASSERT_TRUE(m.loadCarrier(makePicture("c.png", 120, 120)).ok());
    writeFile("a.txt", std::string(3000, 'a'));
    writeFile("b.gif", "GIF89a....");
    ASSERT_TRUE(m.addFile(path("a.txt")).ok());
    ASSERT_TRUE(m.addFile(path("b.gif")).ok());
    ASSERT_TRUE(m.save(qpath("s.bmp"), "k").ok());
    SteganoModel v{core::SecureString(kKey)};
    ASSERT_TRUE(v.loadCarrier(qpath("s.bmp")).ok());
    ASSERT_TRUE(v.view(answers({"k"})).ok());
    {
        std::ofstream f(path("x.zip"), std::ios::binary);
        f.write(reinterpret_cast<const char*>(v.archive().bytes().data()), static_cast<std::streamsize>(v.archive().bytes().size()));
    }
    QProcess p;
    // `unzip -t` tests every entry and exits with 0 only if all of them pass. That shows the bytes
    // are an ordinary zip archive.
    p.start("unzip", {"-t", qpath("x.zip")});
    // The test waits up to 30 seconds for unzip to finish.
    p.waitForFinished(30000);
    EXPECT_EQ(p.exitCode(), 0);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(out.contains("a.txt"));
    EXPECT_TRUE(out.contains("b.gif"));
}
