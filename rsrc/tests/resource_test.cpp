#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>

#include "fixture.h"
#include "rsrc/resource.h"
#include "temp_dir.h"

using namespace restest;
using rsrc::TResource;

namespace {

class LocaleGuard {
public:
    explicit LocaleGuard(const char* value) {
        for (const char* v : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* old = std::getenv(v);
            saved_.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
            unsetenv(v);
        }
        if (value) setenv("LC_ALL", value, 1);
    }
    ~LocaleGuard() {
        for (auto& [k, v] : saved_) {
            if (v) setenv(k.c_str(), v->c_str(), 1);
            else unsetenv(k.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

std::string textOf(const rsrc::ResourceHandle& h) { return h && h->text() ? h->text() : "<nil>"; }

}  // namespace

TEST(ResResource, LookupRulesOnHandBuiltFixture) {
    testing_support::TempDir dir;
    const auto path = dir / "Lang_XX.rsrc";
    auto bytes = lookupFixture(rsrc::rfCrc);
    appendZlibTrailer(bytes);
    writeFile(path, bytes);

    LocaleGuard locale("en_US.UTF-8");
    TResource res;
    res.Open(path);
    ASSERT_TRUE(res.IsOpen());
    EXPECT_EQ(res.LastError(), rsrc::reNoError);

    struct Row {
        const char* type;
        uint32_t id;
        uint16_t lang;
        const char* expected;  // "<nil>" = no text
        int error;
        bool cell;  // a cell is returned
    };
    const Row rows[] = {
        {"STR ", 10, 1033, "Hello", 0, true},     // exact language
        {"STR ", 10, 1031, "Hallo", 0, true},     // exact language, first entry
        {"STR ", 10, 2057, "Hallo", 0, true},     // no such language: the first entry of the id
        {"STR ", 10, 1036, "Hallo", 0, true},     // 1036 lies behind id 11: the lookup stopped
        {"STR ", 10, 0, "Hello", 0, true},        // 0 = the system language (en_US)
        {"STR ", 11, 1031, "<nil>", 0, true},     // empty block: found, text nil
        {"STR ", 11, 1033, "<nil>", 0, true},
        {"STR ", 12, 1031, "<nil>", 0, false},    // no data: nil, no error
        {"STR ", 13, 1031, "<nil>", rsrc::reNotFound, false},
        {"TEXT", 127, 1033, "abc", 0, true},      // fallback in another type
        {"TEXT", 10, 1031, "<nil>", rsrc::reNotFound, false},  // wrong type
        {"XXXX", 1, 1031, "<nil>", 0, false},     // unknown type: found, never loaded
        {"str ", 10, 1031, "<nil>", rsrc::reNotFound, false},  // case matters
        {"STR", 10, 1031, "<nil>", rsrc::reNotFound, false},   // the blank matters
        {"STRX", 10, 1031, "<nil>", rsrc::reNotFound, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.type) + " " + std::to_string(r.id) + "/" + std::to_string(r.lang));
        auto h = res.Find(r.type, r.id, r.lang);
        EXPECT_EQ(textOf(h), r.expected);
        EXPECT_EQ(res.LastError(), r.error);
        EXPECT_EQ(h != nullptr, r.cell);
    }
    {
        LocaleGuard german("de_DE.UTF-8");
        EXPECT_EQ(textOf(res.Find("STR ", 10, 0)), "Hallo");
    }
    {
        LocaleGuard french("fr_FR");
        EXPECT_EQ(textOf(res.Find("STR ", 10, 0)), "Hallo");  // 1036 is not reachable (adjacency)
    }
    // The convenience calls.
    EXPECT_EQ(res.GetString(10, 1033), "Hello");
    EXPECT_EQ(res.GetString(11, 1033), "");
    EXPECT_EQ(res.GetString(99, 1033), "");
    std::string text = "unchanged";
    EXPECT_EQ(res.GetText(text, 128, 1031), nullptr);
    EXPECT_EQ(text, "unchanged");
    EXPECT_NE(res.GetText(text, 127, 1031), nullptr);
    EXPECT_EQ(text, "abc");
}

TEST(ResResource, NoFileAndMissingFile) {
    testing_support::TempDir dir;
    TResource res;
    EXPECT_EQ(res.Find("STR ", 1, 1031), nullptr);
    EXPECT_EQ(res.LastError(), rsrc::reNoFile);
    EXPECT_EQ(res.FileRef(), -1);
    EXPECT_NO_THROW(res.Open(dir / "Lang_ZZ.rsrc"));
    EXPECT_EQ(res.LastError(), rsrc::reOpenFailed);
    EXPECT_FALSE(res.IsOpen());
    EXPECT_EQ(res.Find("STR ", 1, 1031), nullptr);
    EXPECT_EQ(res.LastError(), rsrc::reNoFile);
}

TEST(ResResource, FolderWithAContainersNameCannotBeOpened) {
    // Not a file: like a missing one, no exception and the container stays closed.
    testing_support::TempDir dir;
    std::filesystem::create_directory(dir / "Lang_DI.rsrc");
    TResource res;
    EXPECT_NO_THROW(res.Open(dir / "Lang_DI.rsrc"));
    EXPECT_EQ(res.LastError(), rsrc::reOpenFailed);
    EXPECT_FALSE(res.IsOpen());
    EXPECT_EQ(res.FileRef(), -1);
}

TEST(ResResource, AppendsExtensionWhenMissing) {
    testing_support::TempDir dir;
    writeFile(dir / "Lang_XX.rsrc", lookupFixture(0));
    TResource res;
    res.Open(dir / "Lang_XX");
    ASSERT_TRUE(res.IsOpen());
    EXPECT_EQ(res.FileName(), dir / "Lang_XX.rsrc");
}

TEST(ResResource, CrcRegisterMatchesZlib) {
    // Published check value of CRC-32 over "123456789" is 0xCBF43926 (inverted register).
    const std::string check = "123456789";
    EXPECT_EQ(~rsrc::resourceCrc(check.data(), check.size()), 0xCBF43926u);
    std::vector<uint8_t> data(10007);
    uint32_t x = 12345;
    for (auto& b : data) b = uint8_t((x = x * 1103515245u + 12345u) >> 16);
    for (size_t n : {size_t(0), size_t(1), size_t(3), size_t(4096), data.size()}) {
        EXPECT_EQ(rsrc::resourceCrc(data.data(), n), ~uint32_t(crc32(0L, data.data(), uInt(n)))) << n;
    }
    // Chained registers equal one run.
    const uint32_t part = rsrc::resourceCrc(data.data(), 5000);
    EXPECT_EQ(rsrc::resourceCrc(data.data() + 5000, data.size() - 5000, part), rsrc::resourceCrc(data.data(), data.size()));
}

TEST(ResResource, CrcTrailerIsChecked) {
    testing_support::TempDir dir;
    const auto path = dir / "c.rsrc";
    auto good = lookupFixture(rsrc::rfCrc);
    appendZlibTrailer(good);
    writeFile(path, good);
    {
        TResource res;
        res.Open(path);
        EXPECT_TRUE(res.IsOpen());
    }
    // One flipped bit in a text: the structure is intact, only the CRC finds it.
    auto bad = good;
    bad[256 + 4] ^= 0x01;
    writeFile(path, bad);
    {
        TResource res;
        try {
            res.Open(path);
            FAIL() << "no exception";
        } catch (const rsrc::EFileDamage& e) {
            EXPECT_STREQ(e.what(), "Resource file is damaged!");
        }
        EXPECT_EQ(res.LastError(), rsrc::reDamaged);
        EXPECT_FALSE(res.IsOpen());
        EXPECT_EQ(res.Find("STR ", 10, 1031), nullptr);
        EXPECT_EQ(res.LastError(), rsrc::reNoFile);
        // Without the CRC test the same file opens and shows the changed byte.
        res.OpenFile(path, false);
        ASSERT_TRUE(res.IsOpen());
        EXPECT_EQ(res.GetString(10, 1031), "Iallo");
    }
    // A wrong trailer value.
    auto wrongTrailer = good;
    wrongTrailer.back() ^= 0x80;
    writeFile(path, wrongTrailer);
    {
        TResource res;
        EXPECT_THROW(res.Open(path), rsrc::EFileDamage);
    }
    // rfCrc set but the length is not a multiple of 4 (one byte more before the trailer).
    // The register is appended without padding: the CRC test passes, the length does not.
    auto odd = lookupFixture(rsrc::rfCrc);
    ASSERT_NE(odd.size() % 4, 0u);
    const uint32_t reg = ~uint32_t(crc32(0L, odd.data(), uInt(odd.size())));
    for (int i = 0; i < 4; ++i) odd.push_back(uint8_t(reg >> (8 * i)));
    ASSERT_EQ(crc32(0L, odd.data(), uInt(odd.size())), 0xFFFFFFFFu);  // register ends at 0
    writeFile(path, odd);
    {
        TResource res;
        EXPECT_THROW(res.Open(path), rsrc::EFileDamage);
        EXPECT_EQ(res.LastError(), rsrc::reDamaged);
    }
    // rfCrc clear: no CRC test at all, also by Open.
    auto plain = lookupFixture(0);
    writeFile(path, plain);
    {
        TResource res;
        res.Open(path);
        EXPECT_TRUE(res.IsOpen());
        EXPECT_EQ(res.Flags() & rsrc::rfCrc, 0u);
    }
}

namespace {

struct DamageRow {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
};

void setHeaderAndCopy(std::vector<uint8_t>& f, size_t field, uint32_t v) {
    setLe32(f, field, v);
    setLe32(f, kMapStart + field, v);
}

}  // namespace

TEST(ResResource, StructuralDamageIsRefusedWithoutReadingOutOfBounds) {
    const DamageRow rows[] = {
        {"empty file", [](auto& f) { f.clear(); }},
        {"header cut short", [](auto& f) { f.resize(20); }},
        {"data and map not adjacent", [](auto& f) { setHeaderAndCopy(f, 16, kDataLength - 1); }},
        {"file longer than the map", [](auto& f) { f.insert(f.end(), 4, 0); }},
        {"file shorter than the map", [](auto& f) { f.erase(f.end() - 4, f.end()); }},
        {"offsets wrap around 32 bits",
         [](auto& f) {
             setHeaderAndCopy(f, 8, 0xFFFFFF00u);
             setHeaderAndCopy(f, 16, uint32_t(kMapStart) + 0x100);
         }},
        {"data area inside the header",
         [](auto& f) {
             setHeaderAndCopy(f, 8, 4);
             setHeaderAndCopy(f, 16, uint32_t(kMapStart) - 4);
         }},
        {"map shorter than its fixed part",
         [](auto& f) {
             setHeaderAndCopy(f, 20, 20);
             f.resize(kMapStart + 20);
         }},
        {"header copy differs", [](auto& f) { setLe32(f, kMapStart + 16, kDataLength + 1); }},
        {"type list beyond the map", [](auto& f) { setLe32(f, kMapStart + 24, 0xFFFFFFF0u); }},
        {"type list inside the fixed part", [](auto& f) { setLe32(f, kMapStart + 24, 8); }},
        {"huge type count", [](auto& f) { setLe32(f, kMapStart + 32, 0xFFFFFFFFu); }},
        {"entries end beyond the map", [](auto& f) { setLe32(f, kMapStart + 28, kMapLength + 24); }},
        {"entries not whole", [](auto& f) { setLe32(f, kMapStart + 28, kMapLength - 1); }},
        {"type count too large", [](auto& f) { setLe32(f, kTypeList + 4, 8); }},
        {"type count overflow", [](auto& f) { setLe32(f, kTypeList + 4, 0x80000000u); }},
        {"type entries misaligned", [](auto& f) { setLe32(f, kTypeList + 8, 37); }},
        {"type entries inside the type list", [](auto& f) { setLe32(f, kTypeList + 8, 12); }},
        {"type entries far beyond", [](auto& f) { setLe32(f, kTypeList + 8, 0xFFFFFFF0u); }},
        {"two types claim the same entries", [](auto& f) { setLe32(f, kTypeList + 12 + 8, 36); }},
        {"data offset beyond the data area", [](auto& f) { setLe32(f, kRefs + 12, kDataLength); }},
        {"data offset at the last byte", [](auto& f) { setLe32(f, kRefs + 12, kDataLength - 2); }},
        {"block length beyond the data area", [](auto& f) { setLe32(f, kDataStart + 0, 50); }},
        {"block length 2^31-1", [](auto& f) { setLe32(f, kDataStart + 0, 0x7FFFFFFFu); }},
        {"blocks overlap", [](auto& f) { setLe32(f, kDataStart, 9); }},
    };
    testing_support::TempDir dir;
    for (const DamageRow& row : rows) {
        for (bool withCrc : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (withCrc ? " (valid CRC trailer)" : ""));
            auto f = lookupFixture(withCrc ? rsrc::rfCrc : 0);
            row.damage(f);
            if (withCrc) appendZlibTrailer(f);
            const auto path = dir / "damaged.rsrc";
            writeFile(path, f);
            TResource res;
            EXPECT_THROW(res.Open(path), rsrc::EFileDamage);
            EXPECT_EQ(res.LastError(), rsrc::reDamaged);
            EXPECT_FALSE(res.IsOpen());
            EXPECT_EQ(res.FileRef(), -1);
            EXPECT_EQ(res.Find("STR ", 10, 1031), nullptr);
        }
    }
}

TEST(ResResource, SharedBlockIsAccepted) {
    // Two entries pointing at the same block are not an overlap.
    testing_support::TempDir dir;
    auto f = lookupFixture(0);
    setLe32(f, kRefs + 24 + 12, 0);  // 10/1033 shares "Hallo"
    writeFile(dir / "s.rsrc", f);
    TResource res;
    res.Open(dir / "s.rsrc");
    ASSERT_TRUE(res.IsOpen());
    EXPECT_EQ(res.GetString(10, 1033), "Hallo");
}

// Changing one entry of a shared block, to data no longer than before, leaves every other
// entry of that block as it was: the changed entry gets a block of its own.
TEST(ResResource, ChangingOneEntryOfASharedBlockLeavesTheOthers) {
    testing_support::TempDir dir;
    const struct {
        const char* name;
        std::vector<uint8_t> data;
    } rows[] = {{"shorter", {'H', 'i'}}, {"same length", {'H', 'o', 'w', 'd', 'y'}}, {"empty", {}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto path = dir / "shared.rsrc";
        auto f = lookupFixture(0);
        setLe32(f, kRefs + 24 + 12, 0);  // 10/1033 shares the block of 10/1031 ("Hallo")
        writeFile(path, f);
        {
            TResource res;
            res.Open(path);
            ASSERT_TRUE(res.Change("STR ", 10, 1033, row.data));
            ASSERT_TRUE(res.Close());
        }
        TResource res;
        res.Open(path);
        ASSERT_TRUE(res.IsOpen());
        EXPECT_EQ(res.GetString(10, 1031), "Hallo");
        EXPECT_EQ(res.GetString(10, 1033), std::string(row.data.begin(), row.data.end()));
        // Changing the other one as well now rewrites its own, no longer shared block.
        ASSERT_TRUE(res.Change("STR ", 10, 1031, {'X'}));
        ASSERT_TRUE(res.Close());
        TResource again;
        again.Open(path);
        EXPECT_EQ(again.GetString(10, 1031), "X");
        EXPECT_EQ(again.GetString(10, 1033), std::string(row.data.begin(), row.data.end()));
    }
}

namespace {
// The access mode of the descriptor through which this process has path open.
int openAccessMode(const std::filesystem::path& path) {
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const auto target = std::filesystem::read_symlink(e.path(), ec);
        if (ec || target != path) continue;
        std::ifstream info("/proc/self/fdinfo/" + e.path().filename().string());
        std::string key;
        while (info >> key) {
            if (key == "flags:") {
                std::string octal;
                info >> octal;
                return int(std::stoul(octal, nullptr, 8) & O_ACCMODE);
            }
        }
    }
    return -1;
}
}  // namespace

TEST(ResResource, OpensReadOnlyAndWritesNothingOnClose) {
    testing_support::TempDir dir;
    const auto path = std::filesystem::canonical(dir.path()) / "Lang_RO.rsrc";
    auto bytes = lookupFixture(rsrc::rfCrc);
    appendZlibTrailer(bytes);
    writeFile(path, bytes);
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    {
        TResource res;
        res.Open(path);
        ASSERT_TRUE(res.IsOpen());
        EXPECT_EQ(openAccessMode(path), O_RDONLY);
        EXPECT_EQ(res.GetString(10, 1033), "Hello");
        EXPECT_TRUE(res.Close());
        EXPECT_EQ(openAccessMode(path), -1);  // closed
    }
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_EQ(readFile(path), bytes);
}

TEST(ResResource, CellsOutliveTheContainerAndRefsCount) {
    testing_support::TempDir dir;
    writeFile(dir / "a.rsrc", lookupFixture(0));
    rsrc::ResourceHandle kept;
    int first = 0;
    {
        TResource res;
        res.Open(dir / "a.rsrc");
        first = res.FileRef();
        EXPECT_GE(first, 1024);
        kept = res.Find("STR ", 10, 1033);
        res.Close();
        EXPECT_EQ(res.FileRef(), -1);
        res.Open(dir / "a.rsrc");  // one object, several files one after the other
        EXPECT_EQ(res.FileRef(), first + 1);
    }
    ASSERT_NE(kept, nullptr);
    EXPECT_STREQ(kept->text(), "Hello");
    EXPECT_EQ(kept->id(), 10u);
    EXPECT_EQ(kept->language(), 1033);
}

TEST(ResResource, PreloadAndLockedAttributes) {
    testing_support::TempDir dir;
    auto f = lookupFixture(0);
    // 10/1031 preloaded, 10/1033 locked.
    f[kRefs + 16] = rsrc::raPreload;
    f[kRefs + 24 + 16] = rsrc::raLocked;
    const auto path = dir / "p.rsrc";
    writeFile(path, f);
    TResource res;
    res.Open(path);
    ASSERT_TRUE(res.IsOpen());
    // Change the bytes on disk behind the container's back: the preloaded text was read at
    // open, the other one is read now.
    {
        std::fstream io(path, std::ios::in | std::ios::out | std::ios::binary);
        io.seekp(kDataStart + 4);
        io.write("XXXXX", 5);
        io.seekp(kDataStart + 9 + 4);
        io.write("YYYYY", 5);
    }
    EXPECT_EQ(res.GetString(10, 1031), "Hallo");
    EXPECT_EQ(res.GetString(10, 1033), "YYYYY");
    const auto entries = res.Entries();
    ASSERT_EQ(entries.size(), 7u);
    EXPECT_EQ(entries[1].attributes, rsrc::raLocked | rsrc::raProtected);
    EXPECT_FALSE(res.Change("STR ", 10, 1033, {'a'}));  // protected
}

TEST(ResResource, WriteBackCompactsAndKeepsLayout) {
    testing_support::TempDir dir;
    const auto path = dir / "w.rsrc";
    auto bytes = lookupFixture(rsrc::rfCrc);
    appendZlibTrailer(bytes);
    writeFile(path, bytes);
    {
        TResource res;
        res.Open(path);
        ASSERT_TRUE(res.Change("STR ", 10, 1031, {'H', 'i'}));                 // shorter: in place, gap
        ASSERT_TRUE(res.Change("TEXT", 127, 1031, {'l', 'o', 'n', 'g', 'e', 'r'}));  // longer: appended
        ASSERT_TRUE(res.Change("STR ", 12, 1031, {'n', 'e', 'w'}));             // first block of 12
        EXPECT_FALSE(res.Change("STR ", 12, 1033, {'x'}));                     // no such entry
        EXPECT_EQ(res.GetString(10, 1031), "Hi");
        EXPECT_TRUE(res.Close());
    }
    const auto out = readFile(path);
    // Independent checks of the written file: CRC by zlib, then the layout field by field.
    ASSERT_EQ(out.size() % 4, 0u);
    EXPECT_EQ(crc32(0L, out.data(), uInt(out.size())), 0xFFFFFFFFu);  // register over all ends at 0
    EXPECT_EQ(~uint32_t(crc32(0L, out.data(), uInt(out.size() - 4))), le32(out, out.size() - 4));
    EXPECT_EQ(le32(out, 0), rsrc::rfCrc);
    EXPECT_EQ(le32(out, 4), 0x5A5A5A5Au);  // reserved field kept
    for (size_t i = 24; i < 256; ++i) ASSERT_EQ(out[i], 0) << i;
    // Write-back order: "Hi" in place at 0 (gap), "new" appended at 45, "longer" appended at
    // 52 (its old block at 22 becomes a gap). Compaction by old offset: Hi, Hello, empty, zz,
    // Bonjour, new, longer.
    const uint32_t dataLen = le32(out, 16);
    EXPECT_EQ(dataLen, 6u + 9 + 4 + 6 + 11 + 10 + 7);
    EXPECT_EQ(le32(out, 8), 256u);
    EXPECT_EQ(le32(out, 12), 256u + dataLen);
    EXPECT_EQ(le32(out, 20), kMapLength);
    const size_t map = 256 + dataLen;
    // Header copy at the start of the map.
    for (size_t i = 8; i < 24; ++i) EXPECT_EQ(out[map + i], out[i]) << i;
    auto blockText = [&](size_t refIndex) {
        const size_t ref = map + 72 + refIndex * 24;
        const int32_t off = int32_t(le32(out, ref + 12));
        if (off < 0) return std::string("<none>");
        const uint32_t len = le32(out, 256 + size_t(off));
        return std::string(out.begin() + 256 + off + 4, out.begin() + 256 + off + 4 + len);
    };
    EXPECT_EQ(blockText(0), "Hi");
    EXPECT_EQ(blockText(1), "Hello");
    EXPECT_EQ(blockText(2), "");
    EXPECT_EQ(blockText(3), "Bonjour");
    EXPECT_EQ(blockText(4), "new");
    EXPECT_EQ(blockText(5), "longer");
    EXPECT_EQ(blockText(6), "zz");
    // Offsets are consecutive from 0 in the order of the old offsets.
    EXPECT_EQ(le32(out, map + 72 + 0 * 24 + 12), 0u);
    EXPECT_EQ(le32(out, map + 72 + 1 * 24 + 12), 6u);
    EXPECT_EQ(le32(out, map + 72 + 2 * 24 + 12), 15u);
    EXPECT_EQ(le32(out, map + 72 + 6 * 24 + 12), 19u);
    EXPECT_EQ(le32(out, map + 72 + 3 * 24 + 12), 25u);
    EXPECT_EQ(le32(out, map + 72 + 4 * 24 + 12), 36u);
    EXPECT_EQ(le32(out, map + 72 + 5 * 24 + 12), 43u);
    // raChanged is cleared on write-back; the handle field holds no pointer.
    for (size_t r = 0; r < 7; ++r) {
        EXPECT_EQ(out[map + 72 + r * 24 + 16] & rsrc::raChanged, 0) << r;
        EXPECT_EQ(le32(out, map + 72 + r * 24 + 20), 0u) << r;
    }
    // And the file reads back.
    TResource res;
    res.Open(path);
    ASSERT_TRUE(res.IsOpen());
    EXPECT_EQ(res.GetString(10, 1031), "Hi");
    EXPECT_EQ(res.GetString(10, 1033), "Hello");
    EXPECT_EQ(res.GetString(12, 1031), "new");
    std::string text;
    res.GetText(text, 127, 1031);
    EXPECT_EQ(text, "longer");
}

namespace {

// An 'ICON' 1 whose block holds bytes after its two bitmaps, and a 'TEXT' 2 "hello", both
// in English; iconAttributes as the file stores them for the icon.
std::vector<uint8_t> iconAndTextFixture(uint16_t iconAttributes) {
    Bytes icon;
    icon.u32(1).u32(3).u32(4).u32(4).u32(4).str("MASK").str("COLR").str("EXTRA!");
    Bytes data;
    data.u32(uint32_t(icon.v.size())).str(std::string(icon.v.begin(), icon.v.end())).u32(5).str("hello");
    const uint32_t dataLen = uint32_t(data.v.size()), mapLen = 36 + 2 * 12 + 2 * 24;
    Bytes header;
    header.u32(0).u32(0).u32(24).u32(24 + dataLen).u32(dataLen).u32(mapLen);
    Bytes f = header;
    f.str(std::string(data.v.begin(), data.v.end()));
    f.str(std::string(header.v.begin(), header.v.end())).u32(36).u32(mapLen).u32(2);
    f.code("ICON").u32(1).u32(24).code("TEXT").u32(1).u32(48);
    f.u32(1).zeros(8).u32(0).u16(iconAttributes).u16(1033).u32(0);
    f.u32(2).zeros(8).u32(4 + uint32_t(icon.v.size())).u16(0).u16(1033).u32(0);
    return f.v;
}

}  // namespace

// The "changed" mark of an entry means a change made since the file was opened. A file that
// stores it (a writer killed after setting it, or hostile input) must not have that entry
// written back: an icon written back loses the bytes after its bitmaps. Every other entry
// keeps its data byte for byte; the changed one holds its new data (an icon: its head and
// its two bitmaps, without what followed them).
TEST(ResResource, WriteBackChangesOnlyWhatWasChangedSinceTheOpen) {
    testing_support::TempDir dir;
    const auto path = dir / "marked.rsrc";
    const struct {
        const char* name;
        uint16_t attributes;
        bool changeIcon;
    } rows[] = {{"stored changed mark, the text changed", rsrc::raChanged, false},
                {"stored changed and preload marks, the text changed", rsrc::raChanged | rsrc::raPreload, false},
                {"the icon changed", 0, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        writeFile(path, iconAndTextFixture(row.attributes));
        std::vector<uint8_t> iconBefore;
        std::vector<uint8_t> newIcon;
        {
            TResource res;
            res.Open(path);
            ASSERT_TRUE(res.IsOpen());
            const auto icon = res.GetIcon(1, 1033);
            ASSERT_TRUE(icon);
            iconBefore = icon->bytes();
            ASSERT_EQ(textOf(res.Find("TEXT", 2, 1033)), "hello");
            if (row.changeIcon) {
                newIcon = iconBefore;
                newIcon[20] = 'm';
                newIcon.push_back('+');
                ASSERT_TRUE(res.Change("ICON", 1, 1033, newIcon));
                newIcon.resize(20 + 4 + 4);
            } else {
                ASSERT_TRUE(res.Change("TEXT", 2, 1033, {'w', 'o', 'r', 'l', 'd'}));
            }
            ASSERT_TRUE(res.Close());
        }
        TResource res;
        res.Open(path);
        ASSERT_TRUE(res.IsOpen());
        const auto icon = res.GetIcon(1, 1033);
        ASSERT_TRUE(icon);
        EXPECT_EQ(icon->bytes(), row.changeIcon ? newIcon : iconBefore);
        EXPECT_EQ(textOf(res.Find("TEXT", 2, 1033)), row.changeIcon ? "hello" : "world");
        for (const auto& e : res.Entries()) EXPECT_EQ(e.attributes & rsrc::raChanged, 0) << e.id;
    }
}

TEST(ResResource, CrcFlagChangesOnlyThroughCloseFile) {
    testing_support::TempDir dir;
    const auto path = dir / "f.rsrc";
    const auto plain = lookupFixture(0);
    writeFile(path, plain);
    {
        TResource res;
        res.Open(path);
        EXPECT_TRUE(res.CloseFile(true));  // header changes: trailer added
    }
    auto withCrc = readFile(path);
    auto expected = plain;
    setLe32(expected, 0, rsrc::rfCrc);
    appendZlibTrailer(expected);
    EXPECT_EQ(withCrc, expected);
    {
        TResource res;
        res.Open(path);
        ASSERT_TRUE(res.IsOpen());
        EXPECT_TRUE(res.CloseFile(false));  // trailer removed again
    }
    auto back = plain;
    EXPECT_EQ(readFile(path), back);
}

TEST(ResResource, ReadOnlyFlagBlocksWriteBack) {
    testing_support::TempDir dir;
    const auto path = dir / "r.rsrc";
    const auto bytes = lookupFixture(rsrc::rfReadOnly);
    writeFile(path, bytes);
    TResource res;
    res.Open(path);
    ASSERT_TRUE(res.IsOpen());
    EXPECT_FALSE(res.Change("STR ", 10, 1031, {'x'}));
    EXPECT_TRUE(res.CloseFile(true));
    EXPECT_EQ(readFile(path), bytes);
}

TEST(ResResource, LocaleNamesToLanguageIds) {
    const std::pair<const char*, uint16_t> rows[] = {
        {"de_DE.UTF-8", 1031}, {"de", 1031},     {"de_AT", 0x0C07}, {"en_US.UTF-8", 1033},
        {"en_GB", 2057},      {"en", 1033},     {"fr_FR@euro", 1036}, {"C", 0},
        {"POSIX", 0},         {"", 0},          {"xx_YY", 0},
    };
    for (auto [name, id] : rows) EXPECT_EQ(rsrc::languageIdFromLocale(name), id) << name;
    {
        LocaleGuard g("C.UTF-8");
        EXPECT_EQ(rsrc::systemLanguageId(), 1033);
    }
    {
        LocaleGuard g(nullptr);
        setenv("LANG", "de_CH.UTF-8", 1);
        EXPECT_EQ(rsrc::systemLanguageId(), 0x0807);
        setenv("LC_MESSAGES", "en_GB.UTF-8", 1);
        EXPECT_EQ(rsrc::systemLanguageId(), 2057);
    }
}

TEST(ResResource, DamagedLanguageFileDoesNotHideTheOthers) {
    testing_support::TempDir dir;
    // A language file: 'STR ' 1 name, 'STR ' 2 id, built by hand.
    auto langFile = [](const std::string& name, const std::string& id) {
        Bytes f;
        const uint32_t dataLen = 4 + uint32_t(name.size()) + 4 + uint32_t(id.size());
        const uint32_t mapLen = 36 + 12 + 2 * 24;
        f.u32(0).u32(0).u32(256).u32(256 + dataLen).u32(dataLen).u32(mapLen).zeros(232);
        f.u32(uint32_t(name.size())).str(name).u32(uint32_t(id.size())).str(id);
        f.u32(0).u32(0).u32(256).u32(256 + dataLen).u32(dataLen).u32(mapLen);
        f.u32(36).u32(mapLen).u32(1);
        f.code("STR ").u32(2).u32(12);
        f.u32(1).u32(0).u32(0).u32(0).u16(0).u16(1031).u32(0);
        f.u32(2).u32(0).u32(0).u32(4 + uint32_t(name.size())).u16(0).u16(1031).u32(0);
        return f.v;
    };
    writeFile(dir / "Lang_DE.rsrc", langFile("Deutsch", "1031"));
    auto damaged = langFile("Francais", "1036");
    damaged.pop_back();
    writeFile(dir / "Lang_AA.rsrc", damaged);  // sorts first
    writeFile(dir / "Lang_EN.rsrc", langFile("English", "1033"));
    writeFile(dir / "Lang_IT.rsrc", langFile("", "1040"));  // no name: not usable
    writeFile(dir / "Lang_XYZ.rsrc", langFile("Other", "1"));  // not a language file name
    // An id text that is no decimal 16-bit number skips the file; the search goes on.
    writeFile(dir / "Lang_FR.rsrc", langFile("Francais", "abc"));
    writeFile(dir / "Lang_NL.rsrc", langFile("Nederlands", "1043x"));
    writeFile(dir / "Lang_PL.rsrc", langFile("Polski", "99999"));
    std::vector<std::string> skipped;
    const auto found = rsrc::findLanguageFiles(dir.path(), &skipped);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].fileName, "Lang_DE.rsrc");
    EXPECT_EQ(found[0].languageName, "Deutsch");
    EXPECT_EQ(found[0].languageId, 1031);
    EXPECT_EQ(found[1].fileName, "Lang_EN.rsrc");
    EXPECT_EQ(found[1].languageId, 1033);
    EXPECT_EQ(skipped, (std::vector<std::string>{"Lang_AA.rsrc", "Lang_FR.rsrc", "Lang_NL.rsrc", "Lang_PL.rsrc"}));
}

TEST(ResResource, FileCutAfterOpeningIsReportedNotReadBeyond) {
    testing_support::TempDir dir;
    const auto path = dir / "cut.rsrc";
    writeFile(path, lookupFixture(0));
    TResource res;
    res.Open(path);
    ASSERT_TRUE(res.IsOpen());
    std::filesystem::resize_file(path, kDataStart + 2);  // another program cut the file
    EXPECT_EQ(res.Find("STR ", 10, 1033), nullptr);
    EXPECT_EQ(res.LastError(), rsrc::reDamaged);
    EXPECT_EQ(res.GetString(10, 1031), "");
    EXPECT_TRUE(res.Close());  // nothing changed, nothing written
    EXPECT_EQ(std::filesystem::file_size(path), kDataStart + 2);
}

TEST(ResResource, FailedWriteBackLeavesTheFileAsItWas) {
    testing_support::TempDir dir;
    const auto path = dir / "keep.rsrc";
    auto bytes = lookupFixture(rsrc::rfCrc);
    appendZlibTrailer(bytes);
    writeFile(path, bytes);
    TResource res;
    res.Open(path);
    ASSERT_TRUE(res.Change("STR ", 10, 1033, std::vector<uint8_t>(100, 'x')));
    // Let every write beyond 300 bytes fail (also for root): the new file cannot be completed.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 300;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool ok = res.Close();
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(res.IsOpen());
    EXPECT_EQ(readFile(path), bytes);
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 1u);  // no temporary file left behind
}
