// The certificate files as written: the key trailer, the certificate file (with and without
// extra password) and the copy, each opened with OpenSSL and read field by field; the
// parsers' checks; the index's load, set-aside and save; the refusals of the key trailer;
// the kind word; wiping on delete.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <random>

#include "certificate_fixture.h"
#include "core/file_io.h"
#include "ntfs_volume.h"
#include "stop_points.h"
#include "testing/fake_disk_library.h"
#include "app/texts/keys.h"

using namespace certtest;

namespace {

// Seeds a Mersenne Twister so each call with the same seed yields the same bytes, which lets a
// case compare a file's contents before and after the code under test has run. Each byte keeps the
// low eight bits of one draw.
Bytes randomBytes(size_t n, uint32_t seed) {
    std::mt19937 g(seed);
    Bytes b(n);
    for (auto& x : b) x = uint8_t(g());
    return b;
}

class CertificateFormat : public CertificateFixture {};

// The program's internal key as bytes; key trailers and the index are opened with it throughout.
const Bytes kInternal = bytesOf(kInternalKey);

}  // namespace

// The trailer appended to an existing file is 112 bytes of ciphertext after the original 1000
// bytes, so the file grows to 1112. Its plain data is 88 bytes: the 60-byte certificate key at 0,
// the 16-byte guid at 60, the volume serial at 76 and the volume size at 80 (60+16+4+8 = 88).
TEST_F(CertificateFormat, KeyTrailerOnA1000ByteFileOpensWithOpenSslFieldByField) {
    const fs::path keyFile = stick() / "notes.txt";
    const Bytes original = randomBytes(1000, 7);
    writeFile(keyFile, original);
    // Registers the stick's volume with a serial and total size; these two values must come back
    // at offsets 76 and 80 of the trailer's plain data.
    volumes[stick().string()] = {0xABCD1234, 64000000000};
    prompter.messageResult = MessageResult::Yes;  // appending to a non-empty file is confirmed
    ASSERT_TRUE(create(keyFile, dir / "image.img", "Stick", imageKey(1), std::nullopt, 0, dir / "copy.swc", "copy pw"));
    EXPECT_EQ(messageIds(), std::vector<int>{txt::keys::AppendToFile});

    const Bytes after = readFile(keyFile);
    ASSERT_EQ(after.size(), 1112u);
    EXPECT_TRUE(std::equal(original.begin(), original.end(), after.begin()));
    // Only the bytes past the original 1000 are the trailer; OpenSSL opens them on its own with
    // the internal key, which shows the trailer is a self-contained encrypted block.
    const Opened t = oracleOpen(Bytes(after.begin() + 1000, after.end()), kInternal);
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.tag, cfKey);
    ASSERT_EQ(t.data.size(), 88u);
    const TCertificateEntry* e = store->lastCertificate();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(std::memcmp(t.data.data() + 60, e->guid.data(), 16), 0);
    EXPECT_EQ(le32(t.data.data() + 76), 0xABCD1234u);
    EXPECT_EQ(le64(t.data.data() + 80), 64000000000u);
    // the certificate key of the trailer opens the certificate file
    const Bytes certKey(t.data.begin(), t.data.begin() + 60);
    // A certificate key holds no zero byte. The keys test checks MakeKey for the same rule.
    EXPECT_EQ(std::count(certKey.begin(), certKey.end(), 0), 0);
    EXPECT_TRUE(oracleOpen(readFile(data() / e->fileName), certKey).ok);
}

// Runs the same checks twice. Without an extra password the certificate file is one layer opened
// with the trailer's key. With one, an outer layer opened with the extra password wraps that inner
// layer. Both layers carry tag 0x18.
TEST_F(CertificateFormat, CertificateFileAndCopyMatchTheirLayoutsWithAndWithoutExtraPassword) {
    for (const bool withExtra : {false, true}) {
        SCOPED_TRACE(withExtra);
        const fs::path keyFile = stick() / (withExtra ? "k2.swk" : "k1.swk");
        const fs::path copy = dir / (withExtra ? "c2.swc" : "c1.swc");
        const fs::path image = dir / "disk one.img";
        const Bytes key = imageKey(withExtra ? 3 : 4);
        const std::optional<std::string> extra = withExtra ? std::optional<std::string>("extra!") : std::nullopt;
        ASSERT_TRUE(create(keyFile, image, "Name ä", key, extra, cfCdRom, copy, "copy pw"));
        const TCertificateEntry* e = store->lastCertificate();
        ASSERT_NE(e, nullptr);
        // The kind word combines the drive bit passed in with exactly one of cfKey or
        // cfKeyPassword. The index keeps only the bits in cfIndexMask, while the trailer's tag
        // carries the whole word.
        const uint16_t kind = uint16_t(cfCdRom | (withExtra ? cfKeyPassword : cfKey));
        EXPECT_EQ(e->flags, kind & cfIndexMask);

        const Opened t = oracleOpen(readFile(keyFile), kInternal);
        ASSERT_TRUE(t.ok);
        EXPECT_EQ(t.tag, kind);
        const Bytes certKey(t.data.begin(), t.data.begin() + 60);

        Bytes file = readFile(data() / e->fileName);
        if (withExtra) {
            // With an extra password the trailer's key alone must not open the file; only after
            // the outer layer is removed does the inner one open with it.
            EXPECT_FALSE(oracleOpen(file, certKey).ok);
            const Opened outer = oracleOpen(file, bytesOf("extra!"));
            ASSERT_TRUE(outer.ok);
            EXPECT_EQ(outer.tag, 0x18);
            file = outer.data;
        }
        const Opened inner = oracleOpen(file, certKey);
        ASSERT_TRUE(inner.ok);
        EXPECT_EQ(inner.tag, 0x18);
        const Bytes& p = inner.data;
        const std::string path = image.string();
        // Inner layout: guid 16, key length 2, key 60, path length 4, path, serial 4, size 8, a
        // zero word 4. That is 16+2+60+4+4+8+4 = 98 bytes plus the path.
        ASSERT_EQ(p.size(), 98 + path.size());
        EXPECT_EQ(std::memcmp(p.data(), e->guid.data(), 16), 0);
        EXPECT_EQ(le16(p.data() + 16), 60);
        EXPECT_TRUE(std::equal(key.begin(), key.end(), p.begin() + 18));
        EXPECT_EQ(le32(p.data() + 78), path.size());
        EXPECT_EQ(std::string(p.begin() + 82, p.begin() + 82 + long(path.size())), path);
        // The certificate file records the program's own volume (programVolume), not the stick's
        // volume that the trailer records.
        EXPECT_EQ(le32(p.data() + 82 + path.size()), programVolume.serial);
        EXPECT_EQ(le64(p.data() + 86 + path.size()), uint64_t(programVolume.totalBytes));
        EXPECT_EQ(le32(p.data() + 94 + path.size()), 0u);

        // The copy is opened with its own password and parsed with a running offset. Its fields
        // are guid, kind word, name, extra password (empty when none), image key, image path and
        // certificate key. Each text has a 4-byte length and each key a 2-byte length.
        const Opened c = oracleOpen(readFile(copy), bytesOf("copy pw"));
        ASSERT_TRUE(c.ok);
        EXPECT_EQ(c.tag, 0x18);
        const Bytes& b = c.data;
        size_t o = 0;
        EXPECT_EQ(std::memcmp(b.data(), e->guid.data(), 16), 0);
        o += 16;
        EXPECT_EQ(le16(b.data() + o), kind);
        o += 2;
        const std::string name = "Name ä";
        EXPECT_EQ(le32(b.data() + o), name.size());
        EXPECT_EQ(std::string(b.begin() + long(o + 4), b.begin() + long(o + 4 + name.size())), name);
        o += 4 + name.size();
        const std::string pw = withExtra ? "extra!" : "";
        EXPECT_EQ(le32(b.data() + o), pw.size());
        EXPECT_EQ(std::string(b.begin() + long(o + 4), b.begin() + long(o + 4 + pw.size())), pw);
        o += 4 + pw.size();
        EXPECT_EQ(le16(b.data() + o), 60);
        EXPECT_TRUE(std::equal(key.begin(), key.end(), b.begin() + long(o + 2)));
        // Skips the 2-byte length plus the 60-byte key.
        o += 62;
        EXPECT_EQ(le32(b.data() + o), path.size());
        EXPECT_EQ(std::string(b.begin() + long(o + 4), b.begin() + long(o + 4 + path.size())), path);
        o += 4 + path.size();
        EXPECT_EQ(le16(b.data() + o), 60);
        EXPECT_TRUE(std::equal(certKey.begin(), certKey.end(), b.begin() + long(o + 2)));
        // The certificate key block ends the copy exactly; no bytes may follow it.
        EXPECT_EQ(o + 62, b.size());
    }
}

// The key file is the image itself and the drive value is 2. That value adds cfPortable, and no
// question is asked, because the trailer goes onto the image being certified.
TEST_F(CertificateFormat, PortableImageKeepsNoPathInTheFileAndOnlyTheNameInTheCopy) {
    const fs::path image = stick() / "portable.img";
    writeFile(image, randomBytes(4096, 3));
    ASSERT_TRUE(create(image, image, "PAI", imageKey(9), std::nullopt, 2, dir / "p.swc", "pw"));
    EXPECT_TRUE(prompter.messages.empty());  // the image itself is not asked about
    const TCertificateEntry* e = store->lastCertificate();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->flags, cfKey | cfPortable);
    const Bytes all = readFile(image);
    // The image grows by exactly the 112-byte trailer, so the trailer is the last 112 bytes.
    ASSERT_EQ(all.size(), 4096u + 112);
    const Opened t = oracleOpen(Bytes(all.end() - 112, all.end()), kInternal);
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.tag, cfKey | cfPortable | 2);
    const Bytes certKey(t.data.begin(), t.data.begin() + 60);
    const Opened inner = oracleOpen(readFile(data() / e->fileName), certKey);
    ASSERT_TRUE(inner.ok);
    // A path length of 0 leaves the inner plain data at the fixed 98 bytes with no path stored.
    EXPECT_EQ(le32(inner.data.data() + 78), 0u);
    EXPECT_EQ(inner.data.size(), 98u);
    const Opened c = oracleOpen(readFile(dir / "p.swc"), bytesOf("pw"));
    ASSERT_TRUE(c.ok);
    // The last 62 bytes are the certificate key block. The 4+12 bytes before them are the path
    // field, which holds only the 12-character file name "portable.img" and not the full path.
    const std::string tail(c.data.end() - 62 - 4 - 12, c.data.end() - 62);
    EXPECT_EQ(le32(reinterpret_cast<const uint8_t*>(tail.data())), 12u);
    EXPECT_EQ(tail.substr(4), "portable.img");
}

// ---- the parsers ----

TEST(CertificateParsers, EveryLengthIsCheckedAndKeysMustBe60Bytes) {
    // Runs without the fixture: the builders and parsers are pure functions over byte spans.
    const Guid g{1, 2, 3};
    const Bytes key(60, 0x41), cert(60, 0x42);
    const std::vector<uint8_t> good = BuildCopyPlain(g, 0x18, "name", "pw", key, "/x.img", cert);
    {
        TMainCertificate c;
        // A well-formed copy yields every field, with both keys at exactly 60 bytes.
        ASSERT_TRUE(ParseCopyPlain(good, c));
        EXPECT_EQ(c.name, "name");
        EXPECT_EQ(c.password.view(), "pw");
        EXPECT_EQ(c.imagePath, "/x.img");
        EXPECT_EQ(c.imageKey.size(), 60u);
        EXPECT_EQ(c.certificateKey.size(), 60u);
    }
    // every cut of the copy is refused, and so is one byte more
    for (size_t n = 0; n < good.size(); ++n) {
        TMainCertificate c;
        // Every prefix of a valid copy, from empty up to one byte short, must fail. The next check
        // adds one trailing byte, so a copy is accepted only at its exact length.
        EXPECT_FALSE(ParseCopyPlain(std::span(good.data(), n), c)) << n;
        // A failed parse leaves the output untouched: no partly filled name or key is left behind.
        EXPECT_TRUE(c.imageKey.empty() && c.name.empty());
    }
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    TMainCertificate c;
    EXPECT_FALSE(ParseCopyPlain(longer, c));

    struct Case {
        const char* what;
        size_t imageKeyLength, certKeyLength;
    };
    // Both key lengths must be exactly 60. One byte short, one byte over, zero and a large length
    // are each refused even when the rest of the copy is consistent.
    for (const Case k : {Case{"image key 59", 59, 60}, Case{"image key 61", 61, 60}, Case{"image key 0", 0, 60},
                         Case{"certificate key 59", 60, 59}, Case{"certificate key 64", 60, 64},
                         Case{"image key 1000", 1000, 60}}) {
        SCOPED_TRACE(k.what);
        const Bytes ik(k.imageKeyLength, 1), ck(k.certKeyLength, 2);
        TMainCertificate r;
        EXPECT_FALSE(ParseCopyPlain(BuildCopyPlain(g, 0x18, "n", "", ik, "p", ck), r));
    }
    // a text length past the end
    std::vector<uint8_t> huge = good;
    // Bytes 18 to 21 are the name's length, after the 16-byte guid and 2-byte kind. Setting all
    // four to 0xFF gives a length far past the buffer's end, which must be refused rather than
    // read.
    huge[18] = huge[19] = huge[20] = huge[21] = 0xFF;
    EXPECT_FALSE(ParseCopyPlain(huge, c));

    const std::vector<uint8_t> file = BuildCertificateFilePlain(g, key, "/img", {7, 9});
    ASSERT_TRUE(ParseCertificateFilePlain(file));
    EXPECT_EQ(ParseCertificateFilePlain(file)->imagePath, "/img");
    // Every prefix of a certificate file is refused too, and a key of 61 or 59 bytes makes the
    // whole file invalid.
    for (size_t n = 0; n < file.size(); ++n) EXPECT_FALSE(ParseCertificateFilePlain(std::span(file.data(), n))) << n;
    EXPECT_FALSE(ParseCertificateFilePlain(BuildCertificateFilePlain(g, Bytes(61, 1), "/img", {})));
    EXPECT_FALSE(ParseCertificateFilePlain(BuildCertificateFilePlain(g, Bytes(59, 1), "/img", {})));

    TCertificateEntry e;
    e.name = "a";
    e.fileName = "0123456789ABCDEF0123456789ABCDEF.swc";
    e.created = 45000.5;
    // Two identical entries make the index plain data a 4-byte count followed by two equal-sized
    // entries.
    const auto index = BuildIndexPlain({e, e});
    ASSERT_TRUE(ParseIndexPlain(index));
    EXPECT_EQ(ParseIndexPlain(index)->size(), 2u);
    // Cuts shorter than the count are refused. The loop below starts at 5, so a cut of exactly 4
    // bytes (the count alone) is not checked.
    for (size_t n = 0; n < 4; ++n) EXPECT_FALSE(ParseIndexPlain(std::span(index.data(), n)));
    // index.size()/2 + 2 equals 4 plus one entry's size, the cut right after the first entry; that
    // one length is left out of the check.
    for (size_t n = 5; n < index.size(); ++n)
        if (n != index.size() / 2 + 2) {
            EXPECT_FALSE(ParseIndexPlain(std::span(index.data(), n))) << n;
        }
    // File names in the index are refused when they climb out of Data, use lowercase hex, are too
    // short, or are empty. The fixture's name of 32 uppercase hex digits plus .swc is accepted.
    for (const char* bad : {"../../etc/passwd.swc", "0123456789abcdef0123456789ABCDEF.swc", "x.swc", ""}) {
        TCertificateEntry b = e;
        b.fileName = bad;
        EXPECT_FALSE(ParseIndexPlain(BuildIndexPlain({b}))) << bad;
    }
}

TEST_F(CertificateFormat, ACopyWithAWrongKeyLengthOrTagIsText179) {
    struct Case {
        const char* what;
        Bytes plain;
        uint16_t tag;
    };
    // Each case is encrypted with a valid password, so decryption succeeds and the refusal must
    // come from the plain data or its tag. Every case must end in the same NoValidKey message with
    // no key handed out.
    const Guid g{};
    const std::vector<Case> cases = {
        {"image key 61", BuildCopyPlain(g, 0x18, "n", "", Bytes(61, 1), "/i", Bytes(60, 2)), 0x18},
        {"certificate key 200", BuildCopyPlain(g, 0x18, "n", "", Bytes(60, 1), "/i", Bytes(200, 2)), 0x18},
        {"cut short", Bytes(30, 1), 0x18},
        {"password list tag", BuildCopyPlain(g, 0x18, "n", "", Bytes(60, 1), "/i", Bytes(60, 2)), 0x80},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        core::MemoryStream src(k.plain), dst;
        const Bytes pw = bytesOf("copy");
        ASSERT_TRUE(library->EncryptStream(src, dst, k.tag, 2, pw));
        const fs::path copy = dir / "bad.swc";
        writeFile(copy, dst.data());
        prompter.messages.clear();
        // The prompter answers the single password request with the copy's password.
        prompter.passwords = {std::string("copy")};
        TMainCertificate c;
        EXPECT_FALSE(store->ReadCertificateCopy(q(copy), c));
        EXPECT_EQ(messageIds(), std::vector<int>{txt::keys::NoValidKey});
        EXPECT_TRUE(c.imageKey.empty());
    }
}

// ---- copies ----

TEST_F(CertificateFormat, CopiesAreNeverReplacedNeverLeftHalfAndReadReadOnly) {
    // Writing a copy never replaces an existing file: it reports CertificateFileExists and leaves
    // the other file's bytes as they were.
    const Bytes key = imageKey(2), cert = imageKey(5);
    const fs::path existing = dir / "taken.swc";
    writeFile(existing, bytesOf("someone's file"));
    EXPECT_FALSE(store->WriteCertificateCopy(q(existing), "pw", cert, cfKey, std::nullopt, key, "/i", "n", Guid{}));
    EXPECT_EQ(messageIds(), std::vector<int>{txt::keys::CertificateFileExists});
    EXPECT_EQ(readFile(existing), bytesOf("someone's file"));

    // a folder that cannot be written: the copy named (with the system's reason) and
    // nothing left behind
    const fs::path locked = dir / "locked";
    fs::create_directories(locked);
    // Makes the folder read and search only, so no new file can be created in it.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    prompter.messages.clear();
    const bool wrote =
        store->WriteCertificateCopy(q(locked / "c.swc"), "pw", cert, cfKey, std::nullopt, key, "/i", "n", Guid{});
    // Permissions are restored before any assertion can end the test, so the fixture can still
    // remove the folder.
    fs::permissions(locked, fs::perms::owner_all);
    // Root ignores the folder permissions and the write would succeed, so these checks apply only
    // to other users.
    if (::geteuid() != 0) {
        EXPECT_FALSE(wrote);
        EXPECT_EQ(messageIds(), std::vector<int>{txt::keys::CopyNotCreated});
        ASSERT_FALSE(prompter.messages.empty());
        EXPECT_TRUE(prompter.messages.back().text.contains(q(locked / "c.swc"))) << prompter.messages.back().text.toStdString();
        // No temporary or partial copy may remain in the folder after the failed write.
        EXPECT_TRUE(fs::is_empty(locked));
    }

    // a failing encryption leaves no file either
    sablewarden::testing::FakeDiskLibrary failing;
    // A second store built on a library whose next EncryptStream fails shows that a failed
    // encryption leaves no file at the target name.
    failing.failNext("EncryptStream");
    CertificateContext c;
    c.library = &failing;
    c.prompter = &prompter;
    // The texts callback makes every message "T<id> %s", so messages stay recognisable without the
    // real strings.
    c.texts = [](int id) { return QStringLiteral("T%1 %s").arg(id); };
    CertificateStore s2(std::move(c));
    EXPECT_FALSE(s2.WriteCertificateCopy(q(dir / "new.swc"), "pw", cert, cfKey, std::nullopt, key, "/i", "n", Guid{}));
    EXPECT_FALSE(fs::exists(dir / "new.swc"));

    // written, then read back through a file nobody may write
    const fs::path copy = dir / "good.swc";
    ASSERT_TRUE(store->WriteCertificateCopy(q(copy), "pw", cert, cfKey, std::string_view("x"), key, "/i", "n", Guid{9}));
    // A new copy is created readable and writable by its owner only.
    EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // Reading needs only read access: after the write bit is removed the copy still opens.
    fs::permissions(copy, fs::perms::owner_read);
    prompter.passwords = {std::string("pw")};
    TMainCertificate read;
    EXPECT_TRUE(store->ReadCertificateCopy(q(copy), read));
    EXPECT_EQ(read.guid, (Guid{9}));
    EXPECT_EQ(read.password.view(), "x");
    EXPECT_TRUE(std::equal(cert.begin(), cert.end(), read.certificateKey.begin()));
}

// A copy that goes to an NTFS drive (ntfs-3g, which refuses renameat2's flags): written
// whole with nothing beside it, a taken name refused and left as it was, and read back.
TEST_F(CertificateFormat, CopiesOnAnNtfsDriveAreWrittenWholeAndNeverReplace) {
    // Builds a real NTFS volume when the system allows it and skips the test otherwise.
    testing_support::NtfsVolume volume;
    if (!volume.ok()) GTEST_SKIP() << volume.skipReason();
    const Bytes key = imageKey(2), cert = imageKey(5);
    const fs::path taken = volume / "taken.swc", copy = volume / "copy.swc";
    writeFile(taken, bytesOf("someone's file"));
    EXPECT_FALSE(store->WriteCertificateCopy(q(taken), "pw", cert, cfKey, std::nullopt, key, "/i", "n", Guid{}));
    EXPECT_EQ(messageIds(), std::vector<int>{txt::keys::CertificateFileExists});
    prompter.messages.clear();
    ASSERT_TRUE(store->WriteCertificateCopy(q(copy), "pw", cert, cfKey, std::string_view("x"), key, "/i", "n", Guid{7}));
    EXPECT_TRUE(messageIds().empty());
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(volume.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // Exactly the two named files remain on the volume, so the write left no temporary behind on a
    // file system that lacks the atomic rename flags.
    EXPECT_EQ(names, (std::vector<std::string>{"copy.swc", "taken.swc"}));
    EXPECT_EQ(readFile(taken), bytesOf("someone's file"));
    prompter.passwords = {std::string("pw")};
    TMainCertificate read;
    EXPECT_TRUE(store->ReadCertificateCopy(q(copy), read));
    EXPECT_EQ(read.guid, (Guid{7}));
    EXPECT_EQ(read.password.view(), "x");
    EXPECT_TRUE(std::equal(cert.begin(), cert.end(), read.certificateKey.begin()));
}

// ---- the index ----

TEST_F(CertificateFormat, TheIndexIsSavedRightAfterACertificateIsCreatedAndReadBack) {
    // With no index on disk the load reports Missing, not Failed.
    EXPECT_EQ(store->LoadIndex(), ListLoad::Missing);
    ASSERT_TRUE(create(stick() / "k.swk", dir / "a.img", "Alpha", imageKey(1), std::nullopt, 0, dir / "a.swc", "p"));
    ASSERT_TRUE(fs::exists(data() / "Index.lst"));
    const Opened plain = oracleOpen(readFile(data() / "Index.lst"), kInternal);
    ASSERT_TRUE(plain.ok);
    // The index is encrypted with the internal key under tag 0, and its plain data starts with a
    // 4-byte entry count.
    EXPECT_EQ(plain.tag, 0);
    EXPECT_EQ(le32(plain.data.data()), 1u);

    // makeStore replaces the store with a fresh one, so everything checked after it comes from
    // disk and not from memory.
    makeStore();
    EXPECT_EQ(store->LoadIndex(), ListLoad::Loaded);
    ASSERT_EQ(store->entries().size(), 1u);
    EXPECT_EQ(store->entries()[0].name, "Alpha");
    EXPECT_EQ(store->entries()[0].flags, cfKey);
    EXPECT_TRUE(IsCertificateFileName(store->entries()[0].fileName));

    // an entry whose file is gone is dropped at the next load
    fs::remove(data() / store->entries()[0].fileName);
    makeStore();
    EXPECT_EQ(store->LoadIndex(), ListLoad::Loaded);
    EXPECT_TRUE(store->entries().empty());
}

TEST_F(CertificateFormat, AnIndexThatFailsToLoadIsSetAsideReportedOnceAndNeverOverwritten) {
    struct Case {
        const char* what;
        Bytes content;
    };
    // The three bad indexes are: random bytes that do not decrypt; a valid index encrypted with
    // another key; and a valid index whose entry names a file outside Data. Each must be set
    // aside.
    TCertificateEntry bad;
    bad.fileName = "../Index.lst";
    Bytes traversal;
    {
        core::MemoryStream src(BuildIndexPlain({bad})), dst;
        ASSERT_TRUE(library->EncryptStream(src, dst, 0, 2, kInternal));
        traversal = dst.data();
    }
    Bytes otherKey;
    {
        core::MemoryStream src(BuildIndexPlain({})), dst;
        ASSERT_TRUE(library->EncryptStream(src, dst, 0, 2, bytesOf("another program's key")));
        otherKey = dst.data();
    }
    for (const Case& k : {Case{"random bytes", randomBytes(333, 1)}, Case{"another key", otherKey},
                          Case{"a path outside Data", traversal}}) {
        SCOPED_TRACE(k.what);
        // Each case starts from an empty Data folder, so Index.lst.damaged never exists
        // beforehand.
        fs::remove_all(data());
        fs::create_directories(data());
        writeFile(data() / "Index.lst", k.content);
        prompter.messages.clear();
        makeStore();
        EXPECT_EQ(store->LoadIndex(), ListLoad::Failed);
        EXPECT_EQ(messageIds(), std::vector<int>{txt::keys::IndexSetAside});
        // The single IndexSetAside message names the new file, so the user can find the set-aside
        // index.
        EXPECT_TRUE(prompter.messages[0].text.contains(QStringLiteral("Index.lst.damaged")));
        EXPECT_EQ(readFile(data() / "Index.lst.damaged"), k.content);
        // new certificates are kept in a new index; the damaged one stays as it was
        ASSERT_TRUE(create(stick() / (std::string(k.what) + ".swk"), dir / "a.img", "New", imageKey(2), std::nullopt, 0,
                           dir / (std::string(k.what) + ".swc"), "p"));
        // Saving the new index after a creation must not touch the set-aside file, and must not
        // repeat the message.
        EXPECT_EQ(readFile(data() / "Index.lst.damaged"), k.content);
        EXPECT_TRUE(oracleOpen(readFile(data() / "Index.lst"), kInternal).ok);
        EXPECT_EQ(messageIds().size(), 1u);
    }
    // a second damaged index does not take the first one's place
    writeFile(data() / "Index.lst", bytesOf("broken again"));
    makeStore();
    EXPECT_EQ(store->LoadIndex(), ListLoad::Failed);
    EXPECT_TRUE(fs::exists(data() / "Index.lst.damaged"));
    EXPECT_EQ(readFile(data() / "Index.lst.damaged-1"), bytesOf("broken again"));
}

TEST_F(CertificateFormat, The5001stCertificateIsTakenThe5002ndRefused) {
    // Adds 5001 entries directly, the most the index accepts. The 5002nd is refused, and a full
    // creation then fails with IndexFull before any key file is made.
    for (int i = 0; i < 5001; ++i) ASSERT_NE(store->AddCertificateEntry("c"), nullptr) << i;
    EXPECT_EQ(store->AddCertificateEntry("c"), nullptr);
    EXPECT_FALSE(create(stick() / "k.swk", dir / "a.img", "x", imageKey(1), std::nullopt, 0, dir / "c.swc", "p"));
    EXPECT_EQ(messageIds(), std::vector<int>{txt::keys::IndexFull});
    EXPECT_FALSE(fs::exists(stick() / "k.swk"));
}

// ---- where a key trailer may go ----

TEST_F(CertificateFormat, AKeyTrailerNeverGoesOntoTheSuitesOwnFilesAndAsksBeforeOtherNonEmptyFiles) {
    // The mounted image and the symbolic link to Settings.prf in Data exercise the refusal of an
    // image in use and of a name that resolves into Data.
    const fs::path image = dir / "mounted.img";
    writeFile(image, randomBytes(2048, 2));
    mounted.insert(image.string());
    writeFile(data() / "Settings.prf", randomBytes(100, 3));
    fs::create_symlink(data() / "Settings.prf", stick() / "innocent.swk");
    struct Case {
        const char* what;
        fs::path file;
        bool exists;
        MessageResult answer;
        std::vector<int> messages;
        bool written;
    };
    // Refused targets are the suite's own file kinds, anything inside Data, a mounted image, a
    // link into Data and the image being certified. Each gives OwnFile without a question. Other
    // non-empty files get the AppendToFile question. New and empty files are written without a
    // message.
    const std::vector<Case> cases = {
        {"encrypted file", stick() / "letter_doc.sxx", true, MessageResult::Yes, {txt::keys::OwnFile}, false},
        {"password list", stick() / "list.SWL", true, MessageResult::Yes, {txt::keys::OwnFile}, false},
        {"certificate copy", stick() / "copy.swc", true, MessageResult::Yes, {txt::keys::OwnFile}, false},
        {"a list in Data", data() / "Settings.prf", true, MessageResult::Yes, {txt::keys::OwnFile}, false},
        {"a new file in Data", data() / "new.key", false, MessageResult::Yes, {txt::keys::OwnFile}, false},
        {"a mounted image", image, true, MessageResult::Yes, {txt::keys::OwnFile}, false},
        {"a link to a list in Data", stick() / "innocent.swk", true, MessageResult::Yes, {txt::keys::OwnFile}, false},
        {"the image of the certificate", dir / "a.img", true, MessageResult::Yes, {txt::keys::OwnFile}, false},
        {"non-empty, declined", stick() / "photo.jpg", true, MessageResult::No, {txt::keys::AppendToFile}, false},
        {"non-empty, confirmed", stick() / "music.mp3", true, MessageResult::Yes, {txt::keys::AppendToFile}, true},
        {"new file", stick() / "new.swk", false, MessageResult::Yes, {}, true},
        {"empty file", stick() / "empty.swk", true, MessageResult::Yes, {}, true},
    };
    writeFile(dir / "a.img", randomBytes(1024, 5));
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Bytes before;
        // Creates each existing target on first use: empty.swk as an empty file and the rest with
        // 500 random bytes.
        if (k.exists && !fs::exists(k.file)) writeFile(k.file, k.file.filename() == "empty.swk" ? Bytes{} : randomBytes(500, 4));
        if (k.exists) before = readFile(k.file);
        prompter.messages.clear();
        prompter.messageResult = k.answer;
        const size_t entries = store->entries().size();
        const bool ok = create(k.file, dir / "a.img", "n", imageKey(1), std::nullopt, 0,
                               dir / (std::string(k.what) + ".swc"), "p");
        EXPECT_EQ(ok, k.written);
        EXPECT_EQ(messageIds(), k.messages);
        if (!k.written) {
            EXPECT_EQ(fs::exists(k.file), k.exists);
            if (k.exists) {
                EXPECT_EQ(readFile(k.file), before);
            }
            // A refused or declined target leaves the entry count as it was before the call.
            EXPECT_EQ(store->entries().size(), entries);  // the new entry is taken back
        } else {
            // A written target grows by exactly the 112-byte trailer.
            EXPECT_EQ(readFile(k.file).size(), before.size() + 112);
        }
    }
}

TEST_F(CertificateFormat, AFailedCreationTakesBackTheTrailerTheFileAndTheEntry) {
    const fs::path keyFile = stick() / "k.swk";
    writeFile(keyFile, bytesOf("start"));
    prompter.messageResult = MessageResult::Yes;
    // The copy's name is already taken, so the creation fails at its last step, after the trailer
    // has been appended.
    writeFile(dir / "taken.swc", bytesOf("x"));  // the copy cannot be written
    EXPECT_FALSE(create(keyFile, dir / "a.img", "n", imageKey(1), std::nullopt, 0, dir / "taken.swc", "p"));
    EXPECT_EQ(messageIds(), (std::vector<int>{txt::keys::AppendToFile, txt::keys::CertificateFileExists}));
    // The key file is back to its five bytes, and the entry and the certificate file in Data are
    // gone: the failure undoes each earlier step.
    EXPECT_EQ(readFile(keyFile), bytesOf("start"));
    EXPECT_TRUE(store->entries().empty());
    EXPECT_EQ(store->lastCertificate(), nullptr);
    size_t certificateFiles = 0;
    for (const auto& f : fs::directory_iterator(data())) certificateFiles += f.path().extension() == ".swc";
    EXPECT_EQ(certificateFiles, 0u);

    // a new key file that only held the trailer is removed again
    EXPECT_FALSE(create(stick() / "fresh.swk", dir / "a.img", "n", imageKey(1), std::nullopt, 0, dir / "taken.swc", "p"));
    EXPECT_FALSE(fs::exists(stick() / "fresh.swk"));

    // a trailer that cannot be written is reported
    prompter.messages.clear();
    // The key file's folder does not exist, so the trailer cannot be written. The message names
    // the path, and no copy is written, because the trailer comes before the copy.
    EXPECT_FALSE(create(dir / "no such folder" / "k.swk", dir / "a.img", "n", imageKey(1), std::nullopt, 0,
                        dir / "c.swc", "p"));
    EXPECT_EQ(messageIds(), std::vector<int>{txt::keys::KeyFileNotWritten});
    ASSERT_FALSE(prompter.messages.empty());
    EXPECT_TRUE(prompter.messages.back().text.contains(q(dir / "no such folder" / "k.swk")));
    EXPECT_FALSE(fs::exists(dir / "c.swc"));
}

// A creation killed at any step is taken back at the next load of the index: the key file
// as it was (a key file made for it removed), no certificate file that the index does not
// name, no copy, and nothing hidden left (its record, temporaries). One killed once its copy
// stood had finished: the index names it, and everything stays and opens its image.
TEST_F(CertificateFormat, AKilledCreationIsTakenBackAtTheNextLoadUnlessItHadFinished) {
    // Each case kills the creation at a named stop point, optionally limited to files whose names
    // start with the given text. finished marks the case where the copy was already in place
    // before the kill.
    const struct {
        const char* point;
        const char* file;  // the start of the stop point's file name
        bool keyFileExisted;
        bool finished;
    } cases[] = {
        {kStopKeyTrailerAppended, "", true, false},
        {kStopKeyTrailerAppended, "", false, false},
        {"new-file-committed", "", true, false},  // the certificate file, the first file made
        {"new-file-complete", ".Index.lst.", true, false},
        {"new-file-committed", "Index.lst", true, false},  // indexed, but the copy not there yet
        {"new-file-committed", "a.swc", true, true},
    };
    const fs::path keyFile = stick() / "k.swk", copy = dir / "a.swc";
    prompter.messageResult = MessageResult::Yes;  // appending to a file that is not empty
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.point) + " " + c.file + (c.keyFileExisted ? "" : ", new key file"));
        // Before each case the key file holds "start"; when keyFileExisted is false it does not
        // exist.
        if (c.keyFileExisted) writeFile(keyFile, bytesOf("start"));
        // runStoppedAt runs the creation in a child that is killed at the stop point; a return of
        // 0 means the point was reached.
        ASSERT_EQ(runStoppedAt(
                      c.point,
                      [&] { create(keyFile, dir / "a.img", "A", imageKey(1), std::nullopt, 0, copy, "p"); }, c.file),
                  0);
        makeStore();
        // Recovery happens inside LoadIndex; a load after a kill must never report Failed.
        EXPECT_NE(store->LoadIndex(), ListLoad::Failed);
        if (c.finished) {
            ASSERT_EQ(store->entries().size(), 1u);
            // A finished creation keeps its trailer: five bytes of "start" plus kKeyTrailerSize.
            // CheckKeyTrailer then mounts the image the certificate names.
            EXPECT_EQ(readFile(keyFile).size(), 5 + kKeyTrailerSize);
            EXPECT_TRUE(fs::exists(copy));
            mounts.clear();
            EXPECT_TRUE(store->CheckKeyTrailer(q(keyFile)));
            ASSERT_EQ(mounts.size(), 1u);
            EXPECT_EQ(mounts[0].path, q(dir / "a.img"));
        } else {
            EXPECT_TRUE(store->entries().empty());
            if (c.keyFileExisted) EXPECT_EQ(readFile(keyFile), bytesOf("start"));
            else EXPECT_FALSE(fs::exists(keyFile));
            EXPECT_FALSE(fs::exists(copy));
        }
        size_t certificateFiles = 0;
        for (const auto& f : fs::directory_iterator(data())) {
            // Nothing with a leading dot (a record or temporary) may remain in Data, and the
            // number of .swc files there must equal the index entries.
            EXPECT_NE(f.path().filename().string()[0], '.') << f.path();
            certificateFiles += f.path().extension() == ".swc";
        }
        EXPECT_EQ(certificateFiles, store->entries().size());
        // Temporaries of the copy start with ".a.swc." beside the copy; none may remain.
        for (const auto& f : fs::directory_iterator(dir.path()))
            EXPECT_NE(f.path().filename().string().rfind(".a.swc.", 0), 0u) << f.path();

        // Clears the finished certificate, the copy and the key file so the next case starts from
        // nothing.
        if (c.finished) store->DeleteCertificate(0);
        fs::remove(copy);
        fs::remove(keyFile);
    }
}

// A creation whose process still runs is left alone by another's load of the index.
TEST_F(CertificateFormat, ACreationStillGoingOnIsLeftToIt) {
    const fs::path keyFile = stick() / "k.swk";
    writeFile(keyFile, bytesOf("start"));
    prompter.messageResult = MessageResult::Yes;
    // The child pauses after committing Index.lst, so the entry is indexed but the copy is not
    // written yet.
    PausedChild child("new-file-committed", [&] {
        return create(keyFile, dir / "a.img", "A", imageKey(1), std::nullopt, 0, dir / "a.swc", "p") ? 0 : 5;
    }, "Index.lst");
    ASSERT_TRUE(child.reached());
    makeStore();
    // A second store that loads while the child lives keeps the entry and the trailer instead of
    // undoing them.
    EXPECT_EQ(store->LoadIndex(), ListLoad::Loaded);
    EXPECT_EQ(store->entries().size(), 1u);
    EXPECT_EQ(readFile(keyFile).size(), 5 + kKeyTrailerSize);
    // Once resumed the child completes; a later load still finds one entry, the copy exists and
    // the trailer opens the image.
    EXPECT_EQ(child.finish(), 0);
    makeStore();
    EXPECT_EQ(store->LoadIndex(), ListLoad::Loaded);
    ASSERT_EQ(store->entries().size(), 1u);
    EXPECT_TRUE(fs::exists(dir / "a.swc"));
    EXPECT_TRUE(store->CheckKeyTrailer(q(keyFile)));
}

// ---- kind word and keys ----

TEST(CertificateKind, TheExtraPasswordBoxAlwaysLeavesExactlyOneOfTheTwoBits) {
    struct Case {
        uint16_t flags;
        const char* password;
        bool checked;
        uint16_t expected;
        bool passwordKept;
    };
    // An unchecked box gives cfKey and clears the password, and so does a checked box with an
    // empty password. A checked box with a non-empty password gives cfKeyPassword and keeps it.
    // Other bits such as cfCdRom pass through, and a word with both bits set is reduced to one.
    for (const Case k : {Case{cfKeyPassword, "pw", false, cfKey, false}, Case{cfKeyPassword, "pw", true, cfKeyPassword, true},
                         Case{cfKey, "", true, cfKey, false}, Case{cfKey, "new", true, cfKeyPassword, true},
                         Case{0, "pw", false, cfKey, false}, Case{cfKey | cfKeyPassword, "", false, cfKey, false},
                         Case{uint16_t(cfCdRom | cfKey), "x", true, uint16_t(cfCdRom | cfKeyPassword), true}}) {
        TMainCertificate c;
        c.flags = k.flags;
        c.password = Secret(k.password);
        ApplyExtraPasswordChoice(c, k.checked);
        EXPECT_EQ(c.flags, k.expected) << k.flags << " " << k.checked;
        EXPECT_EQ(!c.password.empty(), k.passwordKept);
    }
    // CertificateKind sets cfKeyPassword when the flag is true and cfKey otherwise. A non-zero
    // drive value adds cfPortable, as 3 does here and 2 does in the portable test; 0 and cfCdRom
    // do not.
    EXPECT_EQ(CertificateKind(0, false), cfKey);
    EXPECT_EQ(CertificateKind(cfCdRom, true), cfCdRom | cfKeyPassword);
    EXPECT_EQ(CertificateKind(3, false), 3 | cfPortable | cfKey);
}

namespace {
// A library whose random source gives many zero bytes.
class ZeroHeavyLibrary : public sablewarden::testing::FakeDiskLibrary {
public:
    // Counts calls so the test can prove MakeKey asked for random bytes more than once.
    int calls = 0;
    bool GetRandomPswd(std::span<unsigned char> b) override {
        ++calls;
        // With calls = 1, bytes 0 and 1 are 0 and byte 2 is 3, and so on: two of every three bytes
        // are zero. The pattern shifts with each call.
        for (size_t i = 0; i < b.size(); ++i) b[i] = (i + size_t(calls)) % 3 ? 0 : uint8_t(i + 1);
        return true;
    }
};
}  // namespace

TEST(CertificateKeys, NewKeysHoldNoZeroByte) {
    ZeroHeavyLibrary lib;
    KeyBytes key;
    // MakeKey keeps drawing until it has 60 bytes without a zero, which takes more than one call
    // with this source.
    ASSERT_TRUE(MakeKey(lib, key));
    EXPECT_EQ(key.size(), 60u);
    EXPECT_EQ(std::count(key.begin(), key.end(), 0), 0);
    EXPECT_GT(lib.calls, 1);
    const Bytes k{'a', 'b', 0, 'c'};
    // KeyAsTextPassword stops at the first zero byte, so {'a','b',0,'c'} gives "ab".
    EXPECT_EQ(KeyAsTextPassword(k), "ab");
}

// ---- deleting ----

TEST_F(CertificateFormat, DeletingWipesTheFileRemovesItsAutoMountEntryAndSavesTheIndex) {
    ASSERT_TRUE(create(stick() / "k.swk", dir / "a.img", "A", imageKey(1), std::nullopt, 0, dir / "a.swc", "p"));
    ASSERT_TRUE(create(stick() / "l.swk", dir / "b.img", "B", imageKey(2), std::nullopt, 0, dir / "b.swc", "p"));
    ASSERT_EQ(store->entries().size(), 2u);
    const std::string name = store->entries()[0].fileName;
    // The list holds an entry for another image, one with an [Explorer] prefix plus the deleted
    // file's name, and one with a [] prefix plus that name. After the delete only the [Explorer]
    // entry is gone, and the auto-mount list is saved exactly once.
    autoMount = {{QStringLiteral("[]/other.img"), 0}, {QStringLiteral("[Explorer]") + QString::fromStdString(name), amKeyProtected},
                 {QStringLiteral("[]") + QString::fromStdString(name), amKeyProtected}};
    const fs::path file = data() / name;
    const auto size = fs::file_size(file);
    // Opening the file before the delete keeps its inode reachable, so its size can be checked
    // after the name is gone.
    const int fd = ::open(file.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    store->DeleteCertificate(0);
    // a plain unlink would leave the contents readable through the open descriptor
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    // A size of 0 through the still-open descriptor shows the contents were truncated before the
    // name was removed.
    EXPECT_EQ(st.st_size, 0) << "was " << size;
    ::close(fd);
    EXPECT_FALSE(fs::exists(file));
    ASSERT_EQ(autoMount.size(), 2u);
    EXPECT_EQ(autoMount[0].text, QStringLiteral("[]/other.img"));
    EXPECT_EQ(autoMount[1].text, QStringLiteral("[]") + QString::fromStdString(name));
    EXPECT_EQ(autoMountSaves, 1);
    ASSERT_EQ(store->entries().size(), 1u);
    // After reloading from disk only "B" remains, so the delete also saved the index.
    makeStore();
    EXPECT_EQ(store->LoadIndex(), ListLoad::Loaded);
    ASSERT_EQ(store->entries().size(), 1u);
    EXPECT_EQ(store->entries()[0].name, "B");
}

TEST_F(CertificateFormat, TheIndexIsWrittenCompletelyBeforeItTakesTheOldOnesName) {
    ASSERT_TRUE(create(stick() / "a.swk", dir / "a.img", "A", imageKey(1), std::nullopt, 0, dir / "a.swc", "p"));
    const Bytes before = readFile(data() / "Index.lst");
    int seen = 0;
    // The hook runs when the temporary ".Index.lst..." is complete but not yet renamed. At that
    // moment the old index must be unchanged and the temporary must already decrypt to two
    // entries.
    core::setStopPointHook([&](std::string_view point, const fs::path& file) {
        if (point != "new-file-complete" || file.filename().string().rfind(".Index.lst", 0) != 0) return;
        ++seen;
        // the old index is untouched while the new one is complete under its temporary name
        EXPECT_EQ(readFile(data() / "Index.lst"), before);
        const Opened o = oracleOpen(readFile(file), kInternal);
        ASSERT_TRUE(o.ok);
        EXPECT_EQ(le32(o.data.data()), 2u);
    });
    const bool ok = create(stick() / "b.swk", dir / "b.img", "B", imageKey(2), std::nullopt, 0, dir / "b.swc", "p");
    core::setStopPointHook({});
    ASSERT_TRUE(ok);
    // A creation saves the index exactly once, so the hook fires once.
    EXPECT_EQ(seen, 1);
    const Opened o = oracleOpen(readFile(data() / "Index.lst"), kInternal);
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(le32(o.data.data()), 2u);
    // After the rename no hidden temporary is left in Data.
    for (const auto& f : fs::directory_iterator(data())) EXPECT_NE(f.path().filename().string()[0], '.') << f.path();
}

// A save of the index killed before its rename leaves its temporary (the index's
// ciphertext) beside the index; the next save of the index removes it, so killed saves
// never pile up.
TEST_F(CertificateFormat, TemporariesOfKilledIndexSavesGoWithTheNextSave) {
    ASSERT_TRUE(create(stick() / "a.swk", dir / "a.img", "A", imageKey(1), std::nullopt, 0, dir / "a.swc", "p"));
    // Counts names in Data that start with a dot, which is how index temporaries are named.
    auto hidden = [&] {
        int n = 0;
        for (const auto& f : fs::directory_iterator(data())) n += f.path().filename().string()[0] == '.';
        return n;
    };
    for (int i = 0; i < 3; ++i) {
        // Each child stops the save with _exit(0) once its temporary is complete, so the rename
        // never happens. Exit code 3 means the stop point was not reached, and the parent rejects
        // it.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            core::setStopPointHook([](std::string_view point, const fs::path& file) {
                if (point == "new-file-complete" && file.filename().string().rfind(".Index.lst.", 0) == 0) ::_exit(0);
            });
            store->SaveIndex();
            ::_exit(3);  // the stop point was not reached
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        // After each killed save exactly one temporary remains, so each save removes the one left
        // by the previous kill.
        EXPECT_EQ(hidden(), 1) << "save " << i << ": only the last killed save's temporary is left";
    }
    // A save that completes leaves no temporary, and the index still loads with its single entry.
    ASSERT_TRUE(store->SaveIndex());
    EXPECT_EQ(hidden(), 0);
    makeStore();
    EXPECT_EQ(store->LoadIndex(), ListLoad::Loaded);
    ASSERT_EQ(store->entries().size(), 1u);
    EXPECT_EQ(store->entries()[0].name, "A");
}
