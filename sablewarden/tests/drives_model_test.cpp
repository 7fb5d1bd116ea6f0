// The drive list's record and files, and the mount and unmount roads, with the fake disk
// library, fake drive services and scripted answers. The files are read back with outside
// libraries: "MountList.lst" with Crypto++ (Blowfish, RIPEMD-256, the feedback rule) and
// "ImageList.lst", written by the real disk library, with OpenSSL.
#include <gtest/gtest.h>

#include <QDir>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

#include "app/drive_record.h"
#include "app/drives_model.h"
#include "app/image_operations.h"
#include "app/start_program.h"
#include "common/crypt_cipher.h"
#include "core/bytes.h"
#include "disk_oracle.h"
#include "drives_fixture.h"
#include "oracle_cipher.h"
#include "platform/fakes.h"
#include "temp_dir.h"
#include "testing/fake_disk_library.h"
#include "testing/fake_prompter.h"
#include "testing/library_drive_map.h"

namespace fs = std::filesystem;
using namespace sablewarden;

// Putting PrintTo in Qt's namespace lets GoogleTest find it by argument-dependent lookup, so a
// failed expectation on QString values prints the text in quotes instead of the object's raw
// bytes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE
using app::MessageResult;
using app::TDriveRecord;

namespace {

// The deciphering checks below use the same key the fixture gives the model as its internal key.
// Without this, a file written by the model would not decipher in the oracle.
const std::string& kKey = sablewarden::testing::kDrivesTestKey;

// Reads the whole file. If the file cannot be opened, the stream is in a failed state and the
// iterator range is empty, so the result is an empty vector rather than an error.
std::vector<uint8_t> readBytes(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// The file is truncated, so it holds exactly b afterwards. Tests use this to plant junk list files
// and whole image contents.
void writeBytes(const fs::path& p, const std::vector<uint8_t>& b) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Image files: ciphertext-like random bytes with an information trailer, a FAT boot
// sector, an ISO 9660 descriptor, or zeros that are no file system.
// Files that are no image: empty, 26 bytes of text, 1,000 random bytes.
enum class ImageKind { Encrypted, Fat, Iso, Zeros, Ntfs, Empty, Text, Random1000 };
// Most kinds start as 4096 zero bytes, eight 512-byte sectors. An ISO image needs 40960 bytes
// because its ISO 9660 volume descriptor sits at 32768 (sector 16 of 2048 bytes), with the "CD001"
// identifier one byte after the type byte.
void makeImage(const fs::path& p, ImageKind kind) {
    std::vector<uint8_t> b(kind == ImageKind::Iso ? 40960 : 8 * 512, 0);
    switch (kind) {
        case ImageKind::Encrypted: {
            // A linear congruential generator with a fixed seed writes the same bytes on every
            // run. Keeping the bits from 16 up avoids the short cycles of the low bits.
            uint32_t x = 12345;
            for (auto& c : b) c = uint8_t((x = x * 1103515245 + 12345) >> 16);
            // Sixteen 0x5A bytes are added after the 4096 generated ones. ImageChecks expects
            // HasInfoTrailer to report this kind and LooksLikePlainFileSystem to reject it.
            b.resize(b.size() + 16, 0x5A);  // the information trailer
            break;
        }
        case ImageKind::Fat:
            // This is the file-system type field of a FAT12/16 boot sector at offset 54, together
            // with the 0x55 0xAA boot signature at 510-511. ImageChecks expects it to be taken as
            // a plain file system.
            std::memcpy(&b[54], "FAT12   ", 8);
            b[510] = 0x55, b[511] = 0xAA;
            break;
        case ImageKind::Ntfs:
            // The OEM identifier at offset 3 marks an NTFS boot sector. It carries the same 0x55
            // 0xAA signature as the FAT kind.
            std::memcpy(&b[3], "NTFS    ", 8);
            b[510] = 0x55, b[511] = 0xAA;
            break;
        case ImageKind::Iso:
            std::memcpy(&b[32769], "CD001", 5);
            break;
        case ImageKind::Zeros:
            // The file is left as 4096 zeros, with no signature and no trailer. The mount road is
            // expected to show "T3005" without asking for a password.
            break;
        case ImageKind::Empty:
            // The result is a file of zero bytes.
            b.clear();
            break;
        case ImageKind::Text: {
            // The text is 26 bytes, carriage return and line feed included.
            const std::string words = "not an image, just words\r\n";
            b.assign(words.begin(), words.end());
            break;
        }
        case ImageKind::Random1000: {
            // A different seed from the Encrypted kind is used, with 1000 bytes and nothing
            // appended. The wrong-password table expects it to be refused like the zeros.
            b.resize(1000);
            uint32_t x = 777;
            for (auto& c : b) c = uint8_t((x = x * 1103515245 + 12345) >> 16);
            break;
        }
    }
    writeBytes(p, b);
}

// The model's context is wired to fields of the test. The driver state, the busy flag, the history
// switch, sleeping and the space query all read or write these fields, so a test changes them
// between calls. Calling make() builds a fresh model over the same files and fake library, which
// is how the tests start the program again.
class DrivesModelTest : public sablewarden::testing::DrivesFixture {
protected:
    void SetUp() override {
        DrivesFixture::SetUp();
        // The base SetUp runs first so the folders, the cipher key and the taken letters are in
        // place before the model is built.
        make();
    }
    void make() {
        app::DrivesContext c = drivesContext();
        // Some ids return printf-style patterns whose filled-in text the tests compare; for
        // example, 578 with P and E gives "P->E". Every other id gives "T<id>", so a message can
        // be checked by its id alone.
        c.text = [](int id) {
            switch (id) {
                case 168: return QStringLiteral("missing %s");
                case 578: return QStringLiteral("%s->%s");
                case 3001: return QStringLiteral("%s: no folder (%s)");
                case 3035: return QStringLiteral("nothing reads %s here");
                case 3413: return QStringLiteral("the copy of %s kept as %s");
                default: return QStringLiteral("T%1").arg(id);
            }
        };
        // Each lambda reads the field through this on every call. A change to running or busy
        // therefore takes effect on the next mount without rebuilding the model.
        c.driverRunning = [this] { return running; };
        c.busy = [this] { return busy; };
        c.setBusy = [this](bool b) { busy = b; };
        c.saveHistory = [this] { return saveHistory; };
        // Instead of waiting, the milliseconds are added up, so the folder-wait test can check for
        // 5 * 250.
        c.sleep = [this](int ms) { slept += ms; };
        // With spaceWorks off the query fails, which is what FailedSizeQueryKeepsTheAlgorithm
        // needs. Otherwise each asked path is recorded and the numbers are fixed; the 1,000,000
        // and 250,000 are the values the record test expects at offsets 272 and 280.
        c.space = [this](const fs::path& p) -> std::optional<platform::volume::Space> {
            if (!spaceWorks) return std::nullopt;
            spaceAsked.push_back(p);
            return platform::volume::Space{1000000, 250000, 250000};
        };
        model = std::make_unique<app::DrivesModel>(c);
    }
    // The image is written under dir/img and its full path is returned. The default FAT kind is
    // taken by the mount road as a plain image, for which any password answer will do.
    QString img(const std::string& name, ImageKind kind = ImageKind::Fat) {
        const fs::path p = dir / "img" / name;
        makeImage(p, kind);
        return QString::fromStdString(p.string());
    }
    // MountList.lst is deciphered with the oracle cipher rather than the program's own, so the
    // check shows what an outside reader of the file gets.
    std::vector<uint8_t> mountListPlain() { return oracle::decrypt(kKey, readBytes(dir / "Data" / "MountList.lst")); }
    std::vector<QString> messageTexts() const {
        std::vector<QString> t;
        for (const auto& m : prompter.messages) t.push_back(m.text);
        return t;
    }
    // With no password given, the model asks the prompter, so each call needs an answer queued.
    // The default flags ask for no letter. The result is the mounted letter, or 0 when the mount
    // is refused.
    char mount(const QString& path, uint16_t flags = app::mountFlags(0, app::kNoLetterIndex, false, false),
               std::optional<std::string_view> password = std::nullopt, QString start = {}) {
        app::MountRequest r;
        r.path = path;
        r.flags = flags;
        r.password = password;
        r.startProgram = std::move(start);
        return model->MountImageFile(r);
    }

    // These defaults describe a running driver that is not busy, a history that saves and a space
    // query that works.
    bool running = true, busy = false, saveHistory = true, spaceWorks = true;
    int slept = 0;
    std::vector<fs::path> spaceAsked;
    std::unique_ptr<app::DrivesModel> model;
};

}  // namespace

// ---------------------------------------------------------------- the record

TEST(DriveRecord, MatchesTheHandBuiltLayout) {
    // Every field is set to a non-zero value, so a field written at the wrong offset changes the
    // bytes.
    TDriveRecord r;
    r.Icon = 9;
    r.Letter = 'K';
    ASSERT_TRUE(r.setImagePath(QStringLiteral("/home/u/a.img")));
    r.Algorithm = 3;
    r.TotalBytes = 0x0102030405060708;
    r.FreeBytes = -1;
    r.CdRom = 1;
    r.ReadOnly = 1;
    r.NoAutoMount = 1;

    // The layout is: icon as 32-bit little-endian at 0, letter at 4, path with its zero from 5
    // through 265 (room for 260 bytes plus the zero), algorithm at 266, total at 272, free at 280,
    // and the three flags at 288-290.
    uint8_t golden[296] = {};
    golden[0] = 9;  // Icon, little-endian
    golden[4] = 'K';
    std::memcpy(golden + 5, "/home/u/a.img", 13);
    golden[266] = 3;
    const uint8_t total[8] = {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
    std::memcpy(golden + 272, total, 8);
    // FreeBytes of -1 is written as eight 0xFF bytes in two's complement.
    std::memset(golden + 280, 0xFF, 8);
    golden[288] = 1, golden[289] = 1, golden[290] = 1;
    // 267-271, 291 and the menu field 292-295 are zero

    const auto bytes = r.toBytes();
    ASSERT_EQ(bytes.size(), 296u);
    EXPECT_EQ(std::memcmp(bytes.data(), golden, 296), 0);
    // Reading the golden bytes must give back a record equal to the one that was built.
    EXPECT_EQ(TDriveRecord::fromBytes(golden), r);

    // A record read with garbage in the padding and the pointer field reads the same.
    uint8_t dirty[296];
    std::memcpy(dirty, golden, 296);
    // The padding after the algorithm, the byte after the flags and the menu field are filled with
    // junk. fromBytes ignores them and toBytes writes zeros there.
    std::memset(dirty + 267, 0xCC, 5);
    dirty[291] = 0xCC;
    std::memset(dirty + 292, 0xEE, 4);
    EXPECT_EQ(TDriveRecord::fromBytes(dirty).toBytes(), bytes) << "written back with zero padding";
}

TEST(DriveRecord, FreeRowAndPathLimits) {
    // A free row carries icon 6, is not mounted, and holds -1 for both sizes.
    const TDriveRecord f = TDriveRecord::freeLetter('E');
    EXPECT_EQ(f.Icon, 6);
    EXPECT_FALSE(f.mounted());
    EXPECT_EQ(f.TotalBytes, -1);
    EXPECT_EQ(f.FreeBytes, -1);
    TDriveRecord r;
    // 260 characters fit and 261 are refused. The refused call leaves the earlier path in place.
    EXPECT_TRUE(r.setImagePath(QString(260, u'a')));
    EXPECT_EQ(r.imagePath().size(), 260);
    EXPECT_FALSE(r.setImagePath(QString(261, u'b')));
    EXPECT_EQ(r.imagePath(), QString(260, u'a')) << "a refused path changes nothing";
    // A path byte run without its zero on file is cut at 260 bytes.
    uint8_t raw[296] = {};
    // The 261 'x' bytes fill the whole path field with no zero. Reading still stops after 260
    // bytes.
    std::memset(raw + 5, 'x', 261);
    EXPECT_EQ(TDriveRecord::fromBytes(raw).imagePath().size(), 260);
}

// A plain list is a 32-bit little-endian count followed by 296-byte records. The count is capped
// by the whole records actually present, and the list is invalid only when the data stops inside
// the count or inside a record.
TEST(MountListData, CountsAndSizes) {
    TDriveRecord a = TDriveRecord::freeLetter('K');
    a.setImagePath(QStringLiteral("/a"));
    TDriveRecord b = TDriveRecord::freeLetter('L');
    b.setImagePath(QStringLiteral("/b"));
    const std::vector<TDriveRecord> two{a, b};
    std::vector<uint8_t> plain = app::SerializeMountList(two);
    // Two records give 4 + 2 * 296 = 596 bytes.
    ASSERT_EQ(plain.size(), 4 + 2 * 296u);
    struct Case {
        const char* name;
        int32_t count;
        size_t keep;  // bytes kept of the data
        bool valid;
        size_t records;
    } cases[] = {
        {"as written", 2, plain.size(), true, 2},
        {"count larger than the data", 7, plain.size(), true, 2},
        {"count larger, one record there", 5, 4 + 296, true, 1},
        {"negative count", -3, plain.size(), true, 0},
        {"zero count", 0, 4, true, 0},
        {"cut inside a record", 2, 4 + 296 + 100, false, 0},
        {"shorter than the count", 0, 3, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the first keep bytes are taken. For "cut inside a record" that is 400, which leaves
        // 100 bytes of a second record.
        std::vector<uint8_t> d(plain.begin(), plain.begin() + long(c.keep));
        // The count is written only when there is room for it. A negative count goes in as two's
        // complement, for example -3 becomes 0xFFFFFFFD, and must be read back as giving no
        // records while the list stays valid.
        if (d.size() >= 4) core::putLE32(d.data(), uint32_t(c.count));
        const auto parsed = app::ParseMountList(d);
        EXPECT_EQ(parsed.valid, c.valid);
        EXPECT_EQ(parsed.records.size(), c.records);
    }
}

// Each kind is written in turn over the same file, so each check sees only that kind's bytes.
TEST(ImageChecks, PlainFileSystemsAndTrailers) {
    testing_support::TempDir dir;
    struct Case {
        ImageKind kind;
        bool plain, trailer;
    } cases[] = {
        {ImageKind::Encrypted, false, true}, {ImageKind::Fat, true, false}, {ImageKind::Ntfs, true, false},
        {ImageKind::Iso, true, false},       {ImageKind::Zeros, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.kind));
        makeImage(dir / "i", c.kind);
        EXPECT_EQ(app::LooksLikePlainFileSystem(dir / "i"), c.plain);
        EXPECT_EQ(app::HasInfoTrailer(dir / "i"), c.trailer);
    }
    // A path that does not exist reports "not a plain file system" instead of failing.
    EXPECT_FALSE(app::LooksLikePlainFileSystem(dir / "missing"));
}

// ---------------------------------------------------------------- the list and its file

TEST_F(DrivesModelTest, EmptyStartListsFreeLettersAndWritesCountZero) {
    // When there is no list file, the load reports Missing and the rows are the free letters E to
    // Z, 22 of them in alphabetical order.
    EXPECT_EQ(model->LoadMountList(), app::ListLoad::Missing);
    ASSERT_EQ(model->rows().size(), 22u);
    char expect = 'E';
    for (const auto& r : model->rows()) {
        EXPECT_EQ(r.record.Letter, expect++);
        EXPECT_FALSE(r.record.mounted());
    }
    const auto plain = mountListPlain();
    // Even a Missing load writes a file, holding only the count, which is zero.
    ASSERT_EQ(plain.size(), 4u);
    EXPECT_EQ(core::getLE32(plain.data()), 0u);
}

// The fake library registers the image with algorithm 2 and its password, and the prompter answers
// with that password when asked.
TEST_F(DrivesModelTest, MountWritesTheRecordThatCryptoPlusPlusReads) {
    model->LoadMountList();
    const QString image = img("a.img", ImageKind::Encrypted);
    library.addImage(image, 2, "secret");
    prompter.queuePassword("secret");
    // E is the first free letter, because the fixture marks C and D as taken.
    EXPECT_EQ(mount(image), 'E');
    const auto plain = mountListPlain();
    ASSERT_EQ(plain.size(), 4 + 296u);
    EXPECT_EQ(core::getLE32(plain.data()), 1u);
    const uint8_t* rec = plain.data() + 4;
    // The mounted record carries the icon word 6.
    EXPECT_EQ(core::getLE32(rec), 6u);
    EXPECT_EQ(rec[4], 'E');
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec + 5)), image.toStdString());
    EXPECT_EQ(rec[266], 2);
    // The sizes come from the test's space query, which reports 1,000,000 total and 250,000 free.
    EXPECT_EQ(int64_t(core::getLE64(rec + 272)), 1000000);
    EXPECT_EQ(int64_t(core::getLE64(rec + 280)), 250000);
    // The padding and the menu field stay zero in the written file.
    for (size_t i : {267, 268, 269, 270, 271, 291, 292, 293, 294, 295}) EXPECT_EQ(rec[i], 0) << i;
    // the file is only readable by its owner
    struct stat st {};
    ASSERT_EQ(::stat((dir / "Data" / "MountList.lst").c_str(), &st), 0);
    // Only the owner may read or write the list file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Three images are mounted first, on E, F and G in that order.
TEST_F(DrivesModelTest, RebuildKeepsOnlyDrivesThatStillHoldTheirImage) {
    model->LoadMountList();
    const QString a = img("a.img"), b = img("b.img"), c = img("c.img");
    for (const QString& p : {a, b, c}) {
        // An empty answer is enough for a plain FAT image.
        prompter.queuePassword("");
        ASSERT_NE(mount(p), 0);
    }
    ASSERT_EQ(model->mountedImagePaths().size(), 3u);
    // behind the program's back: b unmounted and another image put on its letter, c gone
    const char lb = 'F', lc = 'G';
    library.UnmountDrive(lb);
    library.UnmountDrive(lc);
    char l = lb;
    // MountDrive takes the letter by reference. Here it asks for F directly in the fake library,
    // behind the model's back.
    library.MountDrive(img("other.img"), l, false, false);
    // Building a fresh model and loading again stands for a restart over the same library state
    // and list file.
    make();
    model->LoadMountList();
    const auto mounted = model->mountedImagePaths();
    ASSERT_EQ(mounted.size(), 1u);
    EXPECT_EQ(mounted[0], a);
    // F is now held by a drive the list does not know, so it has no row at all, neither free nor
    // mounted.
    EXPECT_EQ(model->row(lb), nullptr) << "the letter is used by a drive the list does not know";
    ASSERT_NE(model->row(lc), nullptr);
    EXPECT_FALSE(model->row(lc)->record.mounted());
    const auto plain = mountListPlain();
    // Only a's record stays in the file; the dropped records leave it.
    EXPECT_EQ(core::getLE32(plain.data()), 1u) << "dropped records leave the file too";
}

TEST_F(DrivesModelTest, UnreadableMountListIsKeptUntilTheUserMounts) {
    // 333 bytes cannot hold a 4-byte count plus whole 296-byte records.
    const std::vector<uint8_t> junk(333, 0x42);  // deciphers to no list of whole records
    writeBytes(dir / "Data" / "MountList.lst", junk);
    // A failed load still shows the 22 free rows and leaves the file byte for byte. A second load
    // leaves it too; only a mount rewrites it.
    EXPECT_EQ(model->LoadMountList(), app::ListLoad::Failed);
    EXPECT_EQ(model->rows().size(), 22u);
    EXPECT_EQ(readBytes(dir / "Data" / "MountList.lst"), junk);
    model->LoadMountList();
    EXPECT_EQ(readBytes(dir / "Data" / "MountList.lst"), junk) << "a rebuild does not rewrite it";
    prompter.queuePassword("");
    ASSERT_NE(mount(img("a.img")), 0);
    // After the mount, the file holds the single new record.
    EXPECT_EQ(core::getLE32(mountListPlain().data()), 1u);
}

TEST_F(DrivesModelTest, CheckBoxesFollowTheRules) {
    const QString a = img("a.img"), b = img("b.img");
    // a is on the auto-mount list, so its row counts as an entry that is mounted at start.
    autoMount.push_back({app::AutoMountEntry::makeText({}, a), 0});
    model->LoadMountList();
    prompter.queuePassword("");
    const char la = mount(a);
    app::MountRequest r;
    r.path = b;
    r.password = std::string_view("");
    // noAutoMount marks b's record, and such a row cannot be ticked. The tests call this a
    // certificate's image.
    r.noAutoMount = true;
    r.flags = app::mountFlags(0, app::kNoLetterIndex, false, false);
    const char lb = model->MountImageFile(r);
    ASSERT_NE(lb, 0);
    std::vector<QString> added, disabled;
    // Each successful tick or untick sends rowTicked with the record and the new state; the lambda
    // sorts the paths into two lists by that state.
    QObject::connect(model.get(), &app::DrivesModel::rowTicked, [&](const TDriveRecord& rec, bool checked) {
        (checked ? added : disabled).push_back(rec.imagePath());
    });
    // Z is a free row, so it cannot be checked and nothing is signalled.
    EXPECT_FALSE(model->setChecked('Z', true)) << "a free row cannot be checked";
    EXPECT_FALSE(model->setChecked(lb, true)) << "a certificate's image cannot be checked";
    EXPECT_TRUE(model->setChecked(la, true));
    EXPECT_TRUE(model->setChecked(la, false));
    EXPECT_EQ(added, std::vector<QString>{a});
    EXPECT_EQ(disabled, std::vector<QString>{a});
    // a rebuild ticks the row of an entry that is mounted at start
    model->LoadMountList();
    EXPECT_TRUE(model->row(la)->checked);
    EXPECT_FALSE(model->row(lb)->checked);
}

// ---------------------------------------------------------------- the history

TEST_F(DrivesModelTest, HistoryKeepsTenMostRecentWithoutDuplicates) {
    // After eleven adds the oldest entry, /p/0.img, has dropped out, and the newest is first.
    for (int i = 0; i < 11; ++i) model->AddToHistory(QStringLiteral("/p/%1.img").arg(i));
    ASSERT_EQ(model->history().size(), 10);
    EXPECT_EQ(model->history().front(), QStringLiteral("/p/10.img"));
    EXPECT_FALSE(model->history().contains(QStringLiteral("/p/0.img")));
    // The comparison trims spaces and ignores case. The old /p/5.img is replaced by the new
    // spelling at the front, and the count stays at 10.
    model->AddToHistory(QStringLiteral("  /P/5.IMG "));
    EXPECT_EQ(model->history().size(), 10);
    EXPECT_EQ(model->history().front(), QStringLiteral("/P/5.IMG"));
    EXPECT_EQ(std::count_if(model->history().begin(), model->history().end(),
                            [](const QString& h) { return h.compare(QStringLiteral("/p/5.img"), Qt::CaseInsensitive) == 0; }),
              1);
    // A blank entry is ignored and the front is unchanged.
    model->AddToHistory(QStringLiteral("   "));
    EXPECT_EQ(model->history().front(), QStringLiteral("/P/5.IMG"));
}

TEST_F(DrivesModelTest, HistoryFileIsTheLibrarysStreamThatOpenSslReads) {
    // The real disk library is loaded from the build's binary folder. The context sets only what
    // saving and loading the history use.
    auto real = app::LoadDiskLibrary(QStringLiteral(WARDEN_BIN_DIR));
    ASSERT_TRUE(real->loaded());
    app::DrivesContext c;
    c.library = real.get();
    c.internalKey = [] { return core::SecureString(kKey.begin(), kKey.end()); };
    c.dataFolder = dir / "Data";
    c.saveHistory = [] { return true; };
    app::DrivesModel m(c);
    m.AddToHistory(QStringLiteral("/home/u/b.img"));
    m.AddToHistory(QStringLiteral("/home/u/ä.iso"));
    ASSERT_TRUE(m.SaveImageHistory());
    const auto enc = readBytes(dir / "Data" / "ImageList.lst");
    // The file is deciphered outside the program with the oracle's stream for algorithm 2, keyed
    // from kKey.
    const oracle::Bytes dec = oracle::stream(2, oracle::key(2, kKey), enc, false);
    ASSERT_GE(dec.size(), 16u);
    // The last byte counts the padding, and that count includes the 16-byte trailer. Everything
    // before the padding is the text.
    const uint8_t pad = dec.back();
    ASSERT_GE(pad, 16);
    const std::string text(dec.begin(), dec.end() - pad);
    // Newest entries come first, each ending in CRLF, and the ä is written in UTF-8 as C3 A4.
    EXPECT_EQ(text, "/home/u/\xC3\xA4.iso\r\n/home/u/b.img\r\n");
    const uint8_t* trailer = dec.data() + dec.size() - 16;
    // The 16-bit word at offset 1 of the trailer is 0.
    EXPECT_EQ(core::getLE16(trailer + 1), 0) << "tag 0";
    // A second model over the same file reads the list back in the same order.
    app::DrivesModel again(c);
    EXPECT_EQ(again.LoadImageHistory(), app::ListLoad::Loaded);
    EXPECT_EQ(again.history(), (QStringList{QStringLiteral("/home/u/ä.iso"), QStringLiteral("/home/u/b.img")}));
}

TEST_F(DrivesModelTest, UndecryptableHistoryIsEmptyAndKeptUntilChanged) {
    const std::vector<uint8_t> junk(48, 0x17);
    writeBytes(dir / "Data" / "ImageList.lst", junk);
    EXPECT_EQ(model->LoadImageHistory(), app::ListLoad::Failed);
    EXPECT_TRUE(model->history().isEmpty());
    // While a failed load has left the history empty and unchanged, saving refuses and the junk
    // file stays.
    EXPECT_FALSE(model->SaveImageHistory());
    EXPECT_EQ(readBytes(dir / "Data" / "ImageList.lst"), junk);
    model->AddToHistory(QStringLiteral("/x.img"));
    // Once the history has been changed, saving replaces the file.
    EXPECT_TRUE(model->SaveImageHistory());
    EXPECT_NE(readBytes(dir / "Data" / "ImageList.lst"), junk);
    // A fresh model reads back what was saved.
    make();
    EXPECT_EQ(model->LoadImageHistory(), app::ListLoad::Loaded);
    EXPECT_EQ(model->history(), QStringList{QStringLiteral("/x.img")});
    // with the switch off the file goes
    saveHistory = false;
    EXPECT_TRUE(model->SaveImageHistory());
    EXPECT_FALSE(fs::exists(dir / "Data" / "ImageList.lst"));
}

// ---------------------------------------------------------------- the mount road

TEST_F(DrivesModelTest, RefusalTable) {
    model->LoadMountList();
    const QString mounted = img("m.img");
    prompter.queuePassword("");
    ASSERT_EQ(mount(mounted), 'E');
    const QString okPath = img("ok.img");
    // This path is much longer than 260 bytes.
    const QString longPath = QString::fromStdString((dir / "img").string()) + u'/' + QString(300, u'x');
    const QString missing = QString::fromStdString((dir / "img" / "none.img").string());
    // Every case is refused before any password prompt or library mount, and the busy flag is left
    // as it was. Only some cases show a message, always an error, with caption T149 where one is
    // given. When the caller supplies a password, as the portable road does, an already-mounted
    // image is refused without a message.
    struct Case {
        const char* name;
        QString path;
        bool running, busy, withPassword;
        QString message;  // empty: no message
        int caption;
    } cases[] = {
        {"driver not running", okPath, false, false, false, {}, 0},
        {"busy", okPath, true, true, false, {}, 0},
        {"already mounted", mounted, true, false, false, QStringLiteral("T131"), 149},
        {"already mounted, portable road", mounted, true, false, true, {}, 0},
        {"path too long", longPath, true, false, false, QStringLiteral("T132"), 149},
        {"file missing", missing, true, false, false, QStringLiteral("missing ") + missing, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        running = c.running;
        busy = c.busy;
        prompter.messages.clear();
        prompter.passwordAsks.clear();
        library.clearCalls();
        // An Ok answer is queued only for the cases that are expected to show a message.
        if (!c.message.isEmpty()) prompter.queueMessage(MessageResult::Ok);
        EXPECT_EQ(mount(c.path, app::mountFlags(0, app::kNoLetterIndex, false, false),
                        c.withPassword ? std::optional<std::string_view>("k") : std::nullopt),
                  0);
        EXPECT_TRUE(prompter.passwordAsks.empty()) << "no password asked";
        EXPECT_EQ(library.count("MountDrive") + library.count("MountCryptDrive"), 0);
        if (c.message.isEmpty()) {
            EXPECT_TRUE(prompter.messages.empty());
        } else {
            ASSERT_EQ(prompter.messages.size(), 1u);
            EXPECT_EQ(prompter.messages[0].text, c.message);
            EXPECT_EQ(prompter.messages[0].kind, app::MessageKind::Error);
            EXPECT_EQ(prompter.messages[0].caption, c.caption ? QStringLiteral("T%1").arg(c.caption) : QString());
        }
        // A refusal neither sets busy nor clears it.
        EXPECT_EQ(busy, c.busy) << "the busy flag is as it was";
    }
    // a path of exactly 260 bytes is accepted
    running = true;
    const std::string base = (dir / "img").string() + "/";
    // The path is filled with 'e' up to exactly 260 bytes in total, the largest the record can
    // hold, and is accepted.
    const std::string exact = base + std::string(260 - base.size(), 'e');
    makeImage(exact, ImageKind::Fat);
    prompter.queuePassword("");
    EXPECT_NE(mount(QString::fromStdString(exact)), 0);
}

TEST_F(DrivesModelTest, SameImageThroughALinkOrARelativePathIsRefused) {
    model->LoadMountList();
    const QString image = img("a.img");
    prompter.queuePassword("");
    ASSERT_NE(mount(image), 0);
    fs::create_symlink(dir / "img" / "a.img", dir / "link.img");
    const QString cwd = QDir::currentPath();
    // The working directory is changed so that the two relative spellings resolve to
    // dir/img/a.img. It is put back afterwards, because the process keeps it for the other tests.
    QDir::setCurrent(QString::fromStdString((dir / "img").string()));
    for (const QString& spelling : {QString::fromStdString((dir / "link.img").string()), QStringLiteral("./a.img"),
                                    QStringLiteral("../img/./a.img")}) {
        SCOPED_TRACE(spelling.toStdString());
        prompter.messages.clear();
        prompter.queueMessage(MessageResult::Ok);
        EXPECT_TRUE(model->IsImageMounted(spelling));
        EXPECT_EQ(mount(spelling), 0);
        ASSERT_EQ(prompter.messages.size(), 1u);
        EXPECT_EQ(prompter.messages[0].text, QStringLiteral("T131"));
    }
    QDir::setCurrent(cwd);
    // The three refused spellings mounted nothing more.
    EXPECT_EQ(library.mounts().size(), 1u);
    // an image that another program mounted (not in this list) is refused too
    const QString other = img("other.img");
    // X is mounted directly in the fake library, so the model's list has no record of it.
    char l = 'X';
    ASSERT_TRUE(library.MountDrive(other, l, false, false));
    fs::create_symlink(other.toStdString(), dir / "other-link.img");
    prompter.messages.clear();
    prompter.queueMessage(MessageResult::Ok);
    EXPECT_TRUE(model->IsImageMounted(QString::fromStdString((dir / "other-link.img").string())));
    EXPECT_EQ(mount(QString::fromStdString((dir / "other-link.img").string())), 0);
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text, QStringLiteral("T131"));
    // The two MountDrive calls are the model's mount of a.img and this direct mount.
    EXPECT_EQ(library.count("MountDrive"), 2) << "the test's own mount only";
}

TEST_F(DrivesModelTest, AutoMountFlagsWordGivesLetterAndAlgorithm) {
    model->LoadMountList();
    const QString image = img("k.img", ImageKind::Encrypted);
    library.addImage(image, 3, "pw");
    prompter.queuePassword("pw");
    // The test expects this flags word to give letter K and algorithm 3. The password prompt shows
    // the file name.
    EXPECT_EQ(mount(image, 0x8A03), 'K');
    ASSERT_EQ(prompter.passwordAsks.size(), 1u);
    EXPECT_EQ(prompter.passwordAsks[0].prompt, QStringLiteral("k.img"));
    const auto& m = library.mounts().at('K');
    EXPECT_EQ(m.algorithm, 3);
    EXPECT_FALSE(m.cd);
    // A mount that comes from an auto-mount request leaves its row ticked.
    EXPECT_TRUE(model->row('K')->checked) << "an auto-mount request ticks its row";
    EXPECT_EQ(model->row('K')->record.Algorithm, 3);
}

TEST_F(DrivesModelTest, AutoMountChecksThePasswordBeforeMounting) {
    model->LoadMountList();
    const QString image = img("k.img", ImageKind::Encrypted);
    library.addImage(image, 3, "pw");
    // The first answer is wrong and the second right. The wrong one is checked against the image
    // without mounting.
    prompter.queuePassword("wrong");
    prompter.queuePassword("pw");
    EXPECT_EQ(mount(image, 0x8A03), 'K');
    ASSERT_EQ(prompter.passwordAsks.size(), 2u);
    EXPECT_EQ(prompter.passwordAsks[0].retry, 0);
    EXPECT_GT(prompter.passwordAsks[1].retry, 0) << "asked again with the shake";
    // Only the right password reaches MountCryptDrive, so there is a single mount call.
    EXPECT_EQ(library.count("MountCryptDrive"), 1) << "the wrong password never reached a mount";
}

// A wrong password is said in the prompt that asks again; a file that no password can
// open (neither a file system nor an image's information trailer) is said to be no image
// at once, without asking.
TEST_F(DrivesModelTest, WrongPasswordTable) {
    model->LoadMountList();
    struct Case {
        const char* name;
        ImageKind kind;
        uint16_t algorithm;  // of the image (0 plain)
        std::vector<std::optional<std::string>> answers;
        int asks;
        const char* mountedBy;  // export that mounted, empty: none
        uint16_t mountedAlgorithm;
        const char* said;  // the error shown, empty: none
    } cases[] = {
        {"encrypted, right password", ImageKind::Encrypted, 2, {"pw"}, 1, "MountCryptDrive", 2, ""},
        {"encrypted, wrong then right", ImageKind::Encrypted, 2, {"bad", "pw"}, 2, "MountCryptDrive", 2, ""},
        {"encrypted, wrong twice then cancel", ImageKind::Encrypted, 2, {"bad", "worse", std::nullopt}, 3, "", 0, ""},
        {"plain FAT image, any password", ImageKind::Fat, 0, {"whatever"}, 1, "MountDrive", 0, ""},
        {"plain ISO image", ImageKind::Iso, 0, {""}, 1, "MountDrive", 0, ""},
        {"no file system, no trailer", ImageKind::Zeros, 0, {}, 0, "", 0, "T3005"},
        {"empty file", ImageKind::Empty, 0, {}, 0, "", 0, "T3005"},
        {"a few words of text", ImageKind::Text, 0, {}, 0, "", 0, "T3005"},
        {"1,000 random bytes", ImageKind::Random1000, 0, {}, 0, "", 0, "T3005"},
    };
    // A running number gives each case its own image file, so no case sees an earlier case's
    // mount.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString image = img("w" + std::to_string(n++) + ".img", c.kind);
        // Only the encrypted images are registered with the fake library, with their algorithm and
        // the password "pw".
        if (c.algorithm) library.addImage(image, c.algorithm, "pw");
        for (const auto& a : c.answers) prompter.queuePassword(a);
        // An Ok answer is queued only when an error is expected.
        if (*c.said) prompter.queueMessage(MessageResult::Ok);
        prompter.passwordAsks.clear();
        prompter.messages.clear();
        library.clearCalls();
        const char l = mount(image);
        EXPECT_EQ(int(prompter.passwordAsks.size()), c.asks);
        for (size_t i = 0; i < prompter.passwordAsks.size(); ++i) {
            // retry is set only on the prompts after the first.
            EXPECT_EQ(prompter.passwordAsks[i].retry > 0, i > 0);
            // the first prompt is empty, every one after a refused password says why
            EXPECT_EQ(prompter.passwordAsks[i].prompt, i > 0 ? QStringLiteral("T171") : QString());
        }
        if (*c.mountedBy) {
            ASSERT_NE(l, 0);
            EXPECT_EQ(library.count(c.mountedBy), 1);
            EXPECT_EQ(library.mounts().at(l).algorithm, c.mountedAlgorithm);
        } else {
            EXPECT_EQ(l, 0);
            EXPECT_EQ(library.count("MountDrive") + library.count("MountCryptDrive"), 0);
        }
        // When no error is expected, no message is shown at all.
        EXPECT_EQ(messageTexts(), *c.said ? std::vector<QString>{QString::fromLatin1(c.said)} : std::vector<QString>{});
    }
}

TEST_F(DrivesModelTest, FocusedRowPreferredLetterAndFailures) {
    model->LoadMountList();
    // a free focused row gives its letter
    app::MountRequest r;
    r.path = img("a.img");
    r.flags = app::mountFlags(0, app::kNoLetterIndex, false, false);
    // A focused row that is free gives its letter, P here, ahead of the first free letter.
    r.focusedLetter = 'P';
    prompter.queuePassword("");
    EXPECT_EQ(model->MountImageFile(r), 'P');
    // a preferred letter that is taken: text 578 names both
    prompter.queuePassword("");
    prompter.queueMessage(MessageResult::Ok);
    // The index 'P' - 'A' asks for P, which a.img now holds. The mount goes to the first free
    // letter, E, and text 578 names both letters.
    EXPECT_EQ(mount(img("b.img"), app::mountFlags(0, 'P' - 'A', false, false)), 'E');
    EXPECT_EQ(messageTexts().back(), QStringLiteral("P->E"));
    // the library refuses: its error is shown, nothing in the list
    library.failNext("MountDrive");
    prompter.queuePassword("");
    EXPECT_EQ(mount(img("c.img")), 0);
    EXPECT_EQ(library.count("ShowLastError"), 1);
    EXPECT_EQ(model->mountedImagePaths().size(), 2u);
}

// Writes bytes over the start of a file where it is (the same file, as a copy over its own
// blocks writes).
void writeInto(const fs::path& p, const std::vector<uint8_t>& b) {
    // Opening for both input and output does not truncate, so the bytes at the start are replaced
    // and the rest of the file keeps its content.
    std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

TEST_F(DrivesModelTest, AnImageWhoseConversionWasKilledIsFinishedBeforeItIsMounted) {
    model->LoadMountList();
    const QString image = img("half.img");
    const fs::path path = image.toStdString();
    // A killed run (process 2147483646, which cannot be running) marked the complete new
    // image beside the old one, and had begun to copy it over the old one's blocks (the
    // first pages of a 64 KiB image).
    std::vector<uint8_t> complete = readBytes(path);
    // The complete image is the FAT image padded with zeros to 65,536 bytes.
    complete.resize(64 * 1024, 0);
    std::vector<uint8_t> old = complete;
    // XOR with 0x5a changes every byte, so the old image differs from the complete one everywhere.
    for (auto& b : old) b ^= 0x5a;
    writeInto(path, old);
    // markedCopyName gives the name the marked copy carries for that process number.
    const fs::path marked = app::markedCopyName(image, 2147483646).toStdString();
    writeBytes(marked, complete);
    // The first 32,768 bytes of the complete image are written over the old one. The file is now
    // half new and half old, as after a killed copy.
    writeInto(path, std::vector<uint8_t>(complete.begin(), complete.begin() + std::ptrdiff_t(complete.size() / 2)));
    prompter.queuePassword("");
    EXPECT_NE(mount(image), 0);
    // The mount first completes the copy: the file equals the complete image, and the marked copy
    // is removed without a message.
    EXPECT_EQ(readBytes(path), complete);
    EXPECT_FALSE(fs::exists(marked));
    EXPECT_TRUE(prompter.messages.empty());
}

// Another image put under the name since (a backup put back) is mounted as it is: the
// marked copy of the killed run is not copied over it, both stay, and the user learns
// where the copy lies.
TEST_F(DrivesModelTest, AMarkedCopyOfAnotherFileIsKeptAndToldAndTheImageMountedWhole) {
    model->LoadMountList();
    const QString image = img("back.img");
    const fs::path path = image.toStdString();
    const fs::path marked = app::markedCopyName(image, 2147483646).toStdString();
    std::vector<uint8_t> converted = readBytes(path);
    // The marked copy holds the XOR of the image's bytes, so it is not the image that is put back
    // under the name.
    for (auto& b : converted) b ^= 0x5a;
    writeBytes(marked, converted);
    const fs::path backup = dir / "img" / "backup";
    makeImage(backup, ImageKind::Fat);
    // The rename puts the backup in place under the image's name.
    fs::rename(backup, path);
    const std::vector<uint8_t> restored = readBytes(path);
    prompter.queuePassword("");
    prompter.queueMessage(MessageResult::Ok);
    EXPECT_NE(mount(image), 0);
    // The restored image is mounted as it is, and the marked copy stays untouched. Text 3413 names
    // both paths.
    EXPECT_EQ(readBytes(path), restored);
    EXPECT_EQ(readBytes(marked), converted);
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text,
              QStringLiteral("the copy of %1 kept as %2").arg(image, QString::fromStdString(marked.string())));
}

TEST_F(DrivesModelTest, FailedSizeQueryKeepsTheAlgorithm) {
    model->LoadMountList();
    // With the space query failing, the sizes stay -1, but the algorithm from the mount is still
    // recorded.
    spaceWorks = false;
    const QString image = img("a.img", ImageKind::Encrypted);
    library.addImage(image, 4, "pw");
    prompter.queuePassword("pw");
    const char l = mount(image);
    ASSERT_NE(l, 0);
    EXPECT_EQ(model->row(l)->record.TotalBytes, -1);
    EXPECT_EQ(model->row(l)->record.FreeBytes, -1);
    EXPECT_EQ(model->row(l)->record.Algorithm, 4);
}

TEST_F(DrivesModelTest, FolderViewIsMadeAndItsAbsenceTold) {
    model->LoadMountList();
    prompter.queuePassword("");
    const char l = mount(img("a.img"));
    // The mount attaches one folder view, under folders.root, named by the letter. The space query
    // is asked for that folder.
    ASSERT_EQ(folders.attached, std::vector<char>{l});
    EXPECT_EQ(model->row(l)->folder, folders.root / std::string(1, l));
    EXPECT_EQ(spaceAsked, std::vector<fs::path>{folders.root / std::string(1, l)});
    // When the folder view cannot be attached, the mount still succeeds. The row has no folder,
    // and one message is shown.
    folders.attachSucceeds = false;
    prompter.queuePassword("");
    prompter.queueMessage(MessageResult::Ok);
    const char l2 = mount(img("b.img"));
    ASSERT_NE(l2, 0) << "the drive still works at block level";
    EXPECT_TRUE(model->row(l2)->folder.empty());
    ASSERT_EQ(prompter.messages.size(), 1u);
    // the reason in the program's language, not the platform's English
    EXPECT_EQ(prompter.messages[0].text, QString(QChar(l2)) + QStringLiteral(": no folder (nothing reads hfs here)"));
}

// ---------------------------------------------------------------- start programs

TEST_F(DrivesModelTest, StartProgramTable) {
    const fs::path drive = dir / "drives" / "E";
    fs::create_directories(drive);
    // a program planted on the image, a document there, and the programs of "Apps/"
    auto exec = [](const fs::path& p, const std::string& body = "#!/bin/sh\n") {
        std::ofstream(p) << body;
        fs::permissions(p, fs::perms::owner_all);
    };
    exec(drive / "evil");
    exec(drive / "evil.exe");
    std::ofstream(drive / "notes.txt") << "x";
    exec(dir / "Apps" / "viewer");
    fs::create_symlink(dir / "Apps" / "viewer", dir / "Apps" / "linked");
    // This link in Apps points at a program on the drive.
    fs::create_symlink(drive / "evil", dir / "Apps" / "toDrive");
    std::ofstream(dir / "Apps" / "launch.desktop")
        << "[Desktop Entry]\nType=Application\nName=L\nExec=\"" << (dir / "Apps" / "viewer").string() << "\" %F\n";
    using K = app::StartPlan::Kind;
    const fs::path apps = dir / "Apps";
    // The trailing separator lets {Drive$} expand to the drive folder with its slash.
    const std::string root = (drive / "").string();
    // Only programs that resolve inside Apps run, and links are followed, so a link out to the
    // drive is refused. "Explorer" matches only with that case. Programs on the drive are refused,
    // while documents there are opened. The {Drive$} token matches in any case. Arguments are
    // split on spaces, quotes group words, and shell characters stay plain text.
    struct Case {
        const char* text;
        K kind;
        fs::path target;                 // path or program
        std::vector<std::string> args;
    } cases[] = {
        {"", K::None, {}, {}},
        {"Explorer", K::OpenFolder, drive, {}},
        {"explorer", K::None, {}, {}},
        {"viewer", K::Run, apps / "viewer", {}},
        {"linked", K::Run, fs::canonical(apps / "viewer"), {}},
        {"launch", K::Run, apps / "viewer", {}},
        {"evil", K::None, {}, {}},
        {"toDrive", K::None, {}, {}},
        {"../drives/E/evil", K::None, {}, {}},
        {"{DRIVE$}notes.txt", K::OpenDocument, root + "notes.txt", {}},
        {"{Drive$}evil", K::None, {}, {}},
        {"{drive$}evil.exe", K::None, {}, {}},
        {"viewer {Drive$}notes.txt --x", K::Run, apps / "viewer", {root + "notes.txt", "--x"}},
        {"viewer \"a b\";rm -rf {Drive$}", K::Run, apps / "viewer", {"a b;rm", "-rf", root}},
        {"evil {Drive$}", K::None, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The plan is made from the text, the drive folder and the Apps folder, without running
        // anything.
        const app::StartPlan p = app::PlanStartProgram(QString::fromUtf8(c.text), drive, apps);
        EXPECT_EQ(p.kind, c.kind);
        if (c.kind == K::Run) {
            EXPECT_EQ(p.request.program, c.target);
            EXPECT_EQ(p.request.arguments, c.args);
            // Every run plan works in the drive folder.
            EXPECT_EQ(p.request.workingFolder, drive);
        } else if (c.kind != K::None) {
            EXPECT_EQ(p.path, c.target);
        }
    }
}

TEST_F(DrivesModelTest, StartProgramRunsOnlyForTheMountThatSetIt) {
    // The fake attaches no real folders, so the drive folders are created by hand for the start
    // program to find.
    fs::create_directories(folders.root / "E");
    fs::create_directories(folders.root / "F");
    std::ofstream(dir / "Apps" / "viewer") << "#!/bin/sh\n";
    fs::permissions(dir / "Apps" / "viewer", fs::perms::owner_all);
    model->LoadMountList();
    prompter.queuePassword("");
    ASSERT_EQ(mount(img("a.img"), app::mountFlags(0, app::kNoLetterIndex, false, false), std::nullopt,
                    QStringLiteral("viewer")),
              'E');
    ASSERT_EQ(launcher.started.size(), 1u);
    EXPECT_EQ(launcher.started[0].program, dir / "Apps" / "viewer");
    EXPECT_EQ(launcher.started[0].workingFolder, folders.root / "E");
    prompter.queuePassword("");
    ASSERT_EQ(mount(img("b.img"), app::mountFlags(0, app::kNoLetterIndex, false, false), std::nullopt,
                    QStringLiteral("Explorer")),
              'F');
    ASSERT_EQ(shell.opened.size(), 1u);
    EXPECT_NE(shell.opened[0].find((folders.root / "F").string()), std::string::npos);
    prompter.queuePassword("");
    // A mount with no start text opens nothing and runs nothing, even after earlier mounts set
    // one.
    ASSERT_NE(mount(img("c.img")), 0);
    EXPECT_EQ(launcher.started.size(), 1u);
    EXPECT_EQ(shell.opened.size(), 1u);
}

// The new drive's folder is waited for (five tests, 250 ms apart) when a start program is
// set, and with "/showmount" while the window is hidden; otherwise not at all.
TEST_F(DrivesModelTest, MountWaitsForTheFolderOnlyWhenItMustAndGivesUp) {
    // The drive folders are never created here. Each wait therefore runs all five tries and gives
    // up, which is why nothing is started or opened at the end.
    model->LoadMountList();
    std::ofstream(dir / "Apps" / "viewer") << "#!/bin/sh\n";
    fs::permissions(dir / "Apps" / "viewer", fs::perms::owner_all);
    struct Case {
        const char* image;
        QString start;
        bool waitForDrive;
        int slept;
    } cases[] = {
        {"a.img", QStringLiteral("viewer"), false, 5 * 250},
        {"b.img", QString(), true, 5 * 250},
        {"c.img", QString(), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        slept = 0;
        prompter.queuePassword("");
        app::MountRequest r;
        r.path = img(c.image);
        r.flags = app::mountFlags(0, app::kNoLetterIndex, false, false);
        r.startProgram = c.start;
        r.waitForDrive = c.waitForDrive;
        ASSERT_NE(model->MountImageFile(r), 0);
        EXPECT_EQ(slept, c.slept);
    }
    EXPECT_TRUE(launcher.started.empty());
    EXPECT_TRUE(shell.opened.empty());
}

// ---------------------------------------------------------------- unmounting

TEST_F(DrivesModelTest, UnmountRetriesABusyFolderThenSucceeds) {
    // The first release reports the folder in use by two holders. After Retry the next release
    // uses the fake's default result.
    model->LoadMountList();
    prompter.queuePassword("");
    const char l = mount(img("a.img"));
    ASSERT_NE(l, 0);
    folders.releaseResults.push_back(platform::FolderRelease{false, true, {"editor", "shell"}, "busy", platform::FolderProblem::InUse, {}});
    prompter.queueMessage(MessageResult::Retry);
    EXPECT_TRUE(model->UnmountDriveNode(l));
    ASSERT_EQ(prompter.messages.size(), 1u);
    // The prompt offers OK and Retry, with caption T150 and a text that begins with T169.
    EXPECT_EQ(prompter.messages[0].buttons, app::mbOK | app::mbRetry);
    EXPECT_EQ(prompter.messages[0].caption, QStringLiteral("T150"));
    EXPECT_TRUE(prompter.messages[0].text.startsWith(QStringLiteral("T169")));
    // The folder is released twice, once refused and once after Retry. The library unmounts only
    // after that.
    EXPECT_EQ(folders.released, (std::vector<char>{l, l}));
    EXPECT_EQ(library.count("UnmountDrive"), 1) << "the library is asked only after the folder is released";
    EXPECT_FALSE(model->row(l)->record.mounted());
    // The unmounted drive's record leaves the file.
    EXPECT_EQ(core::getLE32(mountListPlain().data()), 0u);
}

TEST_F(DrivesModelTest, UnmountOkGivesUpAndKeepsTheDrive) {
    model->LoadMountList();
    prompter.queuePassword("");
    const char l = mount(img("a.img"));
    // The library refuses the unmount. Ok gives up, the drive stays mounted, and its folder view
    // is attached again.
    library.failNext("UnmountDrive");
    prompter.queueMessage(MessageResult::Ok);
    EXPECT_FALSE(model->UnmountDriveNode(l));
    EXPECT_TRUE(model->row(l)->record.mounted());
    EXPECT_EQ(folders.attached, (std::vector<char>{l, l})) << "the folder view comes back";
    running = false;
    // With the driver not running, a single unmount fails at once. UnmountAll shows T247.
    EXPECT_FALSE(model->UnmountDriveNode(l));
    prompter.queueMessage(MessageResult::Ok);
    model->UnmountAll();
    EXPECT_EQ(prompter.messages.back().text, QStringLiteral("T247"));
    running = true;
    model->UnmountAll();
    // Once the driver runs again, UnmountAll leaves no drive mounted.
    EXPECT_TRUE(model->mountedImagePaths().empty());
}

// ---------------------------------------------------------------- properties

TEST(DriveProperties, NumbersTable) {
    using S = platform::volume::Space;
    // Used is the first number minus the second. Free percent is rounded down, for example 1 of 3
    // gives 33. The third number is not used, as the {1000, 1000, 900} case shows. Values near
    // 2^50 are computed without overflow. A failed query, or free larger than total, gives known
    // false and zeros.
    struct Case {
        std::optional<S> space;
        bool known;
        int64_t used, free, total;
        int freePercent;
    } cases[] = {
        {S{10000000, 2500000, 2500000}, true, 7500000, 2500000, 10000000, 25},
        {S{0, 0, 0}, true, 0, 0, 0, 0},
        {S{1000, 1000, 900}, true, 0, 1000, 1000, 100},
        {S{1000, 0, 0}, true, 1000, 0, 1000, 0},
        {S{3, 1, 1}, true, 2, 1, 3, 33},
        {S{int64_t(1) << 50, int64_t(1) << 49, 0}, true, int64_t(1) << 49, int64_t(1) << 49, int64_t(1) << 50, 50},
        {std::nullopt, false, 0, 0, 0, 0},
        {S{100, 200, 0}, false, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const auto n = app::ComputeProperties(c.space);
        EXPECT_EQ(n.known, c.known);
        EXPECT_EQ(n.used, c.used);
        EXPECT_EQ(n.free, c.free);
        EXPECT_EQ(n.total, c.total);
        EXPECT_EQ(n.freePercent, c.freePercent);
    }
}

TEST_F(DrivesModelTest, LabelChangeRunsTheToolWithAnArgumentList) {
    model->LoadMountList();
    prompter.queuePassword("");
    const char l = mount(img("a.img"));
    ASSERT_NE(l, 0);
    // the probe of the device and where the tool is
    auto relabel = [&](const std::string& fileSystem, platform::ProcessResult result) {
        app::DrivesContext cc = drivesContext();
        cc.text = [](int id) { return id == 3004 ? QStringLiteral("failed: %s") : QString(); };
        cc.space = [](const fs::path&) { return std::optional<platform::volume::Space>(); };
        cc.probe = [fileSystem](const fs::path&) {
            platform::volume::VolumeInfo v;
            v.fileSystem = fileSystem;
            v.label = "OLD";
            return std::optional<platform::volume::VolumeInfo>(v);
        };
        cc.findTool = [](const std::string& name) { return fs::path("/usr/sbin") / name; };
        app::DrivesModel m(cc);
        m.LoadMountList();
        launcher.started.clear();
        launcher.results.clear();
        launcher.results.push_back(result);
        prompter.messages.clear();
        prompter.queueMessage(MessageResult::Ok);
        // The label looks like an option and carries a shell separator. It is passed as one
        // argument and never through a shell.
        const bool ok = m.SetVolumeLabel(l, QStringLiteral("-n NEW; x"));
        // The probe is fixed, so the label still reads OLD after the change.
        EXPECT_EQ(m.QueryDrive(l).label, QStringLiteral("OLD"));
        return ok;
    };
    // This is the device path the test expects to reach the tool for letter l.
    const std::string device = std::string("/dev/fake/Tessarin-") + l;
    EXPECT_TRUE(relabel("vfat", {true, false, 0, {}, {}}));
    ASSERT_EQ(launcher.started.size(), 1u);
    EXPECT_EQ(launcher.started[0].program, fs::path("/usr/sbin/fatlabel"));
    // fatlabel gets "--" before the device, so a label that starts with a dash is not read as an
    // option.
    EXPECT_EQ(launcher.started[0].arguments, (std::vector<std::string>{"--", device, "-n NEW; x"}));
    EXPECT_TRUE(prompter.messages.empty());

    // ntfslabel knows no "--": a label that it would read as an option is refused.
    EXPECT_FALSE(relabel("ntfs", {true, false, 0, {}, {}}));
    EXPECT_TRUE(launcher.started.empty());
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text, QStringLiteral("failed: ntfs"));

    // A non-zero exit shows the tool's error output with its trailing newline removed.
    EXPECT_FALSE(relabel("vfat", {true, false, 1, {}, "fatlabel: cannot open device\n"}));
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text, QStringLiteral("failed: fatlabel: cannot open device"));

    // ext4 has no tool here, so nothing runs and text 3004 names the file system.
    EXPECT_FALSE(relabel("ext4", {}));
    EXPECT_TRUE(launcher.started.empty()) << "no tool for this file system";
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text, QStringLiteral("failed: ext4"));
}
