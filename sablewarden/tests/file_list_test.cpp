// The file page's lists: the folder walk of a drop, the stored list files, the comparers,
// the cell texts and type-ahead.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QTimeZone>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "app/file_list.h"
#include "common/crypt_cipher.h"
#include "common/crypt_run.h"
#include "core/stream.h"

using namespace sablewarden::app;
namespace fs = std::filesystem;

namespace {

// Makes a folder of its own in the system temp folder for each test and deletes it with everything
// inside when the Tree goes out of scope.
struct Tree {
    fs::path root;
    Tree() {
        // The process id and a counter together keep apart both test processes running at once and
        // several Trees in one test.
        root = fs::temp_directory_path() / ("flist-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
        // Anything left from an earlier run with the same name is cleared, so each test starts
        // from an empty folder.
        fs::remove_all(root);
        fs::create_directories(root);
    }
    ~Tree() { fs::remove_all(root); }
    // Creates the missing parent folders, then writes size bytes of 'x'; a size of 0 gives an
    // empty file.
    void file(const std::string& rel, size_t size) {
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel, std::ios::binary) << std::string(size, 'x');
    }
    // The counter is shared by every Tree in the process and grows by one for each Tree made.
    static inline int n = 0;
};

std::vector<std::string> rels(const std::vector<FileEntry>& l) {
    std::vector<std::string> v;
    for (const auto& e : l) v.push_back(e.relativePath);
    return v;
}

}  // namespace

TEST(FileListWalk, TreeWithLinksLoopAndFifo) {
    Tree outside;
    outside.file("secret/o.txt", 3);
    Tree t;
    t.file("drop/a.txt", 5);
    t.file("drop/.hidden", 1);
    t.file("drop/sub/b.txt", 7);
    const fs::path drop = t.root / "drop";
    // One link points out of the tree to a folder of its own, one points back to drop from inside
    // it and makes a loop, one points to a file, and one is a FIFO; none of them may come out as
    // an entry.
    fs::create_directory_symlink(outside.root / "secret", drop / "outlink");
    fs::create_directory_symlink(drop, drop / "sub" / "loop");
    fs::create_symlink(drop / "a.txt", drop / "filelink");
    ASSERT_EQ(::mkfifo((drop / "pipe").c_str(), 0600), 0);

    std::vector<FileEntry> list;
    DroppedFolders dropped;
    // A walk that blocked on the FIFO or looped would never end.
    auto done = std::async(std::launch::async, [&] { AddDroppedPaths({drop.string()}, list, dropped); });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    done.get();
    // Only the three regular files come out, the hidden one included, each with a relative path
    // that begins at the dropped folder's name.
    EXPECT_EQ(rels(list), (std::vector<std::string>{"drop/.hidden", "drop/a.txt", "drop/sub/b.txt"}));
    EXPECT_EQ(list[1].fullPath, (drop / "a.txt").string());
    EXPECT_EQ(list[1].name, "a.txt");
    EXPECT_EQ(list[1].size, 5);
    EXPECT_EQ(list[2].size, 7);
    // The sub-folder is listed before the folder that holds it, and each dropped folder appears
    // once.
    EXPECT_EQ(dropped.folders(), (std::vector<std::string>{(drop / "sub").string(), drop.string()}));
    // Every entry's full path starts with drop's path, so the link that leads outside was not
    // followed.
    for (const auto& e : list) EXPECT_EQ(e.fullPath.rfind(drop.string(), 0), 0u) << e.fullPath;

    // The same folder again: its files twice, the folder once; a single file as itself.
    AddDroppedPaths({drop.string() + "/", (outside.root / "secret/o.txt").string()}, list, dropped);
    EXPECT_EQ(list.size(), 7u);
    EXPECT_EQ(dropped.folders().size(), 2u);
    // A file dropped on its own has an empty relative path and a size of -1; its size is not read
    // during the drop.
    EXPECT_EQ(list.back().relativePath, "");
    EXPECT_EQ(list.back().size, -1);
    // take hands the folders over and leaves the list of folders empty.
    const auto handed = dropped.take();
    EXPECT_EQ(handed.size(), 2u);
    EXPECT_TRUE(dropped.empty());
}

namespace {

// Fixes the icon and both times, so comparisons and the serialized bytes do not depend on reading
// the disk.
FileEntry entry(const std::string& full, int64_t size, double created, double modified, const std::string& rel = "") {
    FileEntry e = MakeFileEntry(rel, full, size);
    e.iconIndex = 0;
    e.created = created;
    e.modified = modified;
    return e;
}

const std::string kKey = "internal-key-of-the-test-0123456789abcdef";

}  // namespace

TEST(FileListStore, RoundTripAndByteLayout) {
    Tree t;
    // Distinct bytes in both values make their layout in the output easy to check.
    const common::TDriveBinding binding{0xA1B2C3D4u, 0x123456789ALL};
    std::vector<FileEntry> list = {entry("/home/u/ä b.txt", 5LL << 30, 45000.25, 45001.5, "drop/ä b.txt"),
                                   entry("/x", -1, 0, 0)};
    // The second entry holds -1 for both icon and size, so negative values also have to read back
    // unchanged.
    list[1].iconIndex = -1;
    // The plain serialized bytes, before any enciphering, which the file written later is compared
    // against.
    const auto plain = SerializeFileList(binding, list);
    // Binding, then the node stream header, then the first entry's data.
    const std::vector<uint8_t> head = {0xD4, 0xC3, 0xB2, 0xA1, 0x9A, 0x78, 0x56, 0x34, 0x12, 0, 0, 0,
                                       'S', 'W', 'F', 'L', 1, 0, 0, 0, 2, 0, 0, 0};
    ASSERT_GT(plain.size(), head.size() + 4);
    EXPECT_EQ(std::vector<uint8_t>(plain.begin(), plain.begin() + 24), head);
    // Lengths are counted in bytes of the encoded text, so "ä" counts by its encoded length; in
    // UTF-8 the name is 8 bytes.
    const size_t nameLen = std::string("ä b.txt").size();
    const size_t relLen = std::string("drop/ä b.txt").size();
    const size_t fullLen = list[0].fullPath.size();
    // Three 4-byte length fields (12), the three texts, then a 4-byte icon and 8 bytes each for
    // size, created and modified; with UTF-8 texts this is 12 + 8 + 13 + 16 + 28 = 77.
    const size_t dataLen = 12 + nameLen + relLen + fullLen + 4 + 8 + 8 + 8;
    // Only the lowest byte of the length field is compared, which is enough while dataLen stays
    // below 256.
    EXPECT_EQ(plain[24], dataLen);
    // 24 bytes of header plus the 4-byte length of the entry give the offset where the name's
    // length field starts.
    size_t at = 28;
    EXPECT_EQ(plain[at], nameLen);
    EXPECT_EQ(std::string(plain.begin() + long(at) + 4, plain.begin() + long(at + 4 + nameLen)), "ä b.txt");
    // Steps over the name, the relative path and the full path, each with its 4-byte length, to
    // reach the icon field.
    at += 4 + nameLen + 4 + relLen + 4 + fullLen;
    EXPECT_EQ(std::vector<uint8_t>(plain.begin() + long(at), plain.begin() + long(at) + 12),
              (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0x40, 1, 0, 0, 0}));  // icon 0, size 5 GiB
    double created;
    // memcpy reads the 8 stored bytes as a double without an unaligned access; an exact match
    // shows the value is stored as its raw bits.
    std::memcpy(&created, &plain[at + 12], 8);
    EXPECT_EQ(created, 45000.25);

    // Through the file: enciphered with the key (not the plaintext), read back equal.
    const fs::path file = t.root / FileListName(FileMode::Encrypt);
    EXPECT_EQ(FileListName(FileMode::Encrypt), "Data11.bin");
    EXPECT_EQ(FileListName(FileMode::Decrypt), "Data12.bin");
    ASSERT_TRUE(SaveFileList(file, kKey, binding, list));
    // Only the owner may read or write the list file.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    const auto stored = core::readWholeFile(file);
    // The file has exactly as many bytes as the plaintext but different contents, so it is
    // enciphered and no length is added.
    EXPECT_EQ(stored.size(), plain.size());
    EXPECT_NE(stored, plain);
    core::MemoryStream in(stored), out;
    // A fresh cipher given the same key recovers the plaintext, so the file holds the whole
    // serialized list enciphered with that key.
    auto cipher = common::makeCryptCipher();
    cipher->initKey(kKey);
    cipher->decipherStream(in, out, -1);
    EXPECT_EQ(out.data(), plain);
    // The target starts with a stale entry, so the equality below shows that loading replaces the
    // list and does not append to it.
    std::vector<FileEntry> back = {entry("/old", 1, 1, 1)};
    EXPECT_EQ(LoadFileList(file, kKey, binding, back), FileListLoad::Loaded);
    EXPECT_EQ(back, list);
}

// Whatever the list holds is written so that it reads back: an entry whose texts are
// empty (a drop that named no path) is stored with length 0 and must not make the next
// load refuse the whole list.
TEST(FileListStore, EntriesWithEmptyTextsReadBack) {
    Tree t;
    t.file("kept.txt", 7);
    const common::TDriveBinding binding{0x0BADF00Du, 4096};
    std::vector<FileEntry> list;
    DroppedFolders dropped;
    // The empty path gives an entry whose full path and name are both empty.
    AddDroppedPaths({(t.root / "kept.txt").string(), ""}, list, dropped);
    ASSERT_EQ(list.size(), 2u);
    ASSERT_TRUE(list[1].fullPath.empty());
    ASSERT_TRUE(list[1].name.empty());
    list.push_back(entry("/only/a/path", 9, 3, 4));  // after the empty one: the reader keeps its place
    const fs::path file = t.root / FileListName(FileMode::Decrypt);
    ASSERT_TRUE(SaveFileList(file, kKey, binding, list));
    std::vector<FileEntry> back = {entry("/stale/entry", 1, 1, 1)};
    ASSERT_EQ(LoadFileList(file, kKey, binding, back), FileListLoad::Loaded);
    EXPECT_EQ(back, list);
    // Saved again from what was read, the file is the same list once more.
    ASSERT_TRUE(SaveFileList(file, kKey, binding, back));
    std::vector<FileEntry> again;
    ASSERT_EQ(LoadFileList(file, kKey, binding, again), FileListLoad::Loaded);
    EXPECT_EQ(again, list);
}

TEST(FileListStore, RejectedFilesGiveAnEmptyListAndStay) {
    Tree t;
    const common::TDriveBinding binding{7, 1000};
    const std::vector<FileEntry> list = {entry("/a/b", 3, 1, 2)};
    const fs::path good = t.root / "good.bin";
    ASSERT_TRUE(SaveFileList(good, kKey, binding, list));
    const auto bytes = core::readWholeFile(good);
    auto write = [&](const std::string& name, std::vector<uint8_t> data) {
        std::ofstream(t.root / name, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), long(data.size()));
        return t.root / name;
    };
    // cut loses its last 3 bytes; flipped changes one bit of byte 20.
    std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 3);
    std::vector<uint8_t> flipped = bytes;
    flipped[20] ^= 0x40;
    struct Case {
        const char* what;
        fs::path path;
        common::TDriveBinding current;
        std::string key;
        FileListLoad expected;
    } cases[] = {
        {"missing", t.root / "none.bin", binding, kKey, FileListLoad::Missing},
        {"other volume serial", good, {8, 1000}, kKey, FileListLoad::OtherVolume},
        {"other volume size", good, {7, 1001}, kKey, FileListLoad::OtherVolume},
        {"cut short", write("cut.bin", cut), binding, kKey, FileListLoad::Damaged},
        {"byte changed", write("flip.bin", flipped), binding, kKey, FileListLoad::Damaged},
        {"empty file", write("empty.bin", {}), binding, kKey, FileListLoad::Damaged},
        {"the right file", good, binding, kKey, FileListLoad::Loaded},
    };
    for (const auto& c : cases) {
        // Each case starts with a leftover entry, so a refused load must clear it and not leave it
        // there.
        std::vector<FileEntry> l = {entry("/other/mode/entry", 1, 1, 1)};
        const bool existed = fs::exists(c.path);
        // The file's bytes are kept before the load, so the test can show the load changed nothing
        // on disk.
        const auto before = existed ? core::readWholeFile(c.path) : std::vector<uint8_t>{};
        EXPECT_EQ(LoadFileList(c.path, c.key, c.current, l), c.expected) << c.what;
        if (c.expected == FileListLoad::Loaded)
            EXPECT_EQ(l, list);
        else
            EXPECT_TRUE(l.empty()) << c.what << ": another list's entries must not stay";
        if (existed) {
            EXPECT_EQ(core::readWholeFile(c.path), before) << c.what << ": the file is kept as it was";
        }
    }
    // A folder in the way of the list file: nothing written, false.
    fs::create_directories(t.root / "dir.bin" / "x");
    // A folder of that name blocks the file, and SaveFileList reports it by returning false.
    EXPECT_FALSE(SaveFileList(t.root / "dir.bin", kKey, binding, list));
}

TEST(FileListColumns, ComparersAscending) {
    struct Case {
        FileColumn column;
        FileEntry a, b;
        int sign;
    } cases[] = {
        {FileColumn::Name, entry("/x/apple", 1, 1, 1), entry("/x/Banana", 1, 1, 1), -1},
        {FileColumn::Name, entry("/x/ABC", 1, 1, 1), entry("/y/abc", 1, 1, 1), 0},
        {FileColumn::Path, entry("/B/z", 1, 1, 1), entry("/a/z", 1, 1, 1), 1},
        {FileColumn::Size, entry("/a", 5LL << 30, 1, 1), entry("/b", 4LL << 30, 1, 1), 1},
        {FileColumn::Size, entry("/a", (4LL << 30) + 1, 1, 1), entry("/b", 1LL << 31, 1, 1), 1},
        {FileColumn::Size, entry("/a", 0, 1, 1), entry("/b", 0, 1, 1), 0},
        {FileColumn::Created, entry("/a", 1, 100.5, 1), entry("/b", 1, 100.25, 1), 1},
        {FileColumn::Modified, entry("/a", 1, 1, 99.0), entry("/b", 1, 1, 100.0), -1},
    };
    // Names and paths compare without case, so "apple" < "Banana" and "/B/z" > "/a/z"; sizes
    // compare as full 64-bit values, so (4<<30)+1 = 4294967297 is larger than 1<<31 = 2147483648
    // even though its low 32 bits are only 1.
    for (auto& c : cases) {
        const int r = CompareEntries(c.a, c.b, c.column, nullptr);
        // (r > 0) - (r < 0) turns any comparer result into -1, 0 or 1, so only the sign is
        // checked.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a.fullPath << " " << c.b.fullPath << " col " << int(c.column);
    }
    // Unread entries are filled before they are compared.
    FileEntry unread = MakeFileEntry("", "/u", -1), known = entry("/k", 10, 1, 1);
    int fills = 0;
    // The filler is called only for the entry whose size is still -1, once, and what it writes is
    // used in the comparison.
    CompareEntries(unread, known, FileColumn::Size, [&](FileEntry& e) {
        ++fills;
        e.size = 20;
    });
    EXPECT_EQ(fills, 1);
    EXPECT_EQ(unread.size, 20);

    std::vector<FileEntry> l = {entry("/a", 5LL << 30, 1, 1), entry("/b", 100, 1, 1), entry("/c", 6LL << 30, 1, 1)};
    // Sizes 5 GiB, 100 bytes and 6 GiB sort ascending to /b, /a, /c, and descending to the
    // reverse.
    SortEntries(l, FileColumn::Size, true, nullptr);
    EXPECT_EQ(l[0].fullPath + l[1].fullPath + l[2].fullPath, "/b/a/c");
    SortEntries(l, FileColumn::Size, false, nullptr);
    EXPECT_EQ(l[0].fullPath + l[1].fullPath + l[2].fullPath, "/c/a/b");
    // After the descending sort, l[1] is /a, with 5 << 30 bytes, shown as "5.0 GB" with one
    // decimal.
    EXPECT_EQ(CellText(l[1], FileColumn::Size, 0, "x").toStdString(), "5.0 GB");
    // An entry whose size was never read (-1) shows an empty size cell.
    EXPECT_EQ(CellText(MakeFileEntry("", "/d/e/f.txt", -1), FileColumn::Size, 0, "x").toStdString(), "");
    // The Path cell of "/a" is its folder, "/", and FolderOf keeps the trailing slash.
    EXPECT_EQ(CellText(l[1], FileColumn::Path, 0, "x").toStdString(), "/");
    EXPECT_EQ(FolderOf("/d/e/f.txt"), "/d/e/");
}

TEST(FileListColumns, EndOfRunMessageRule) {
    auto texts = [](int id) -> std::string {
        if (id == 235) return "%d not encrypted.";
        if (id == 236) return "%d not decrypted.";
        if (id == 244) return "One not encrypted.";
        if (id == 246) return "One not decrypted.";
        if (id == 283) return "Log?";
        return "?";
    };
    using common::RunKind;
    struct Case {
        common::RunOutcome outcome;
        std::string text;
    } cases[] = {
        {{RunKind::Encrypt, 3, false}, "3 not encrypted.\n\rLog?"},
        {{RunKind::Decrypt, 1, false}, "One not decrypted.\n\rLog?"},  // one: in the singular
        {{RunKind::Encrypt, 1, false}, "One not encrypted.\n\rLog?"},
        {{RunKind::Decrypt, 2, false}, "2 not decrypted.\n\rLog?"},
        {{RunKind::Encrypt, 0, false}, ""},
        {{RunKind::Encrypt, 3, true}, ""},  // cancelled: nothing
        {{RunKind::Decrypt, 2, true}, ""},
    };
    // One file left takes the sentence for one file (244 or 246); more take 235 or 236 with %d
    // replaced by the count; the question 283 follows after "\n\r"; none left, or a cancelled run,
    // gives an empty text.
    for (const auto& c : cases)
        EXPECT_EQ(common::EndOfRunText(texts, c.outcome), c.text)
            << int(c.outcome.kind) << " " << c.outcome.filesLeft << " " << c.outcome.cancelled;
}

TEST(FileListColumns, TimeTextsAndZoneOfTheDate) {
    const double today = 45000.0;
    // Times are day numbers with the time of day as the fraction: 45000.5 is noon, and 5/1440 of a
    // day adds 5 minutes; since today + 0.9 falls on the same day, "Today, 12:05" is shown.
    EXPECT_EQ(TimeText(45000.5 + 5.0 / 1440, today + 0.9, "Today").toStdString(), "Today, 12:05");
    const QLocale c(QLocale::C);
    const QString other = TimeText(44999.25, today, "Today", c);
    // Day 44999 counted from 1899-12-30 is shown as a date in the locale's short form, and the
    // hour is not padded: ", 6:00".
    EXPECT_EQ(other, c.toString(QDate(1899, 12, 30).addDays(44999), QLocale::ShortFormat) + ", 6:00");

    // Winter and summer dates each use their own offset.
    qputenv("TZ", "Europe/Berlin");
    tzset();
    const int64_t winter = QDateTime(QDate(2024, 1, 15), QTime(12, 0), Qt::UTC).toSecsSinceEpoch();
    const int64_t summer = QDateTime(QDate(2024, 7, 15), QTime(12, 0), Qt::UTC).toSecsSinceEpoch();
    const double w = LocalDateTimeFromUnix(winter), s = LocalDateTimeFromUnix(summer);
    EXPECT_EQ(TimeText(w, 0, "T", c).right(5).toStdString(), "13:00");
    EXPECT_EQ(TimeText(s, 0, "T", c).right(5).toStdString(), "14:00");
    // The time zone of the environment is put back, so later tests run in the process's own zone.
    qunsetenv("TZ");
    tzset();
}

TEST(FileListColumns, FillReadsSizeAndTimes) {
    Tree t;
    t.file("f.bin", 1234);
    FileEntry e = MakeFileEntry("", (t.root / "f.bin").string(), -1);
    ASSERT_TRUE(FillFileEntry(e));
    EXPECT_EQ(e.size, 1234);
    EXPECT_EQ(e.iconIndex, kIconFile);
    const double now = LocalDateTimeFromUnix(::time(nullptr));
    // The modified time must be within 1/1440 of a day, one minute, of now.
    EXPECT_NEAR(e.modified, now, 1.0 / 1440);
    EXPECT_GT(e.created, 0);
    FileEntry gone = MakeFileEntry("", (t.root / "none").string(), -1);
    // A missing file makes FillFileEntry return false and leaves icon and size at -1.
    EXPECT_FALSE(FillFileEntry(gone));
    EXPECT_EQ(gone.iconIndex, -1);
    EXPECT_EQ(gone.size, -1);
}

TEST(FileListColumns, TypeAhead) {
    const std::vector<FileEntry> l = {entry("/q/alpha", 1, 1, 1), entry("/q/Report", 1, 1, 1), entry("/q/rest", 1, 1, 1)};
    TypeAhead ta;
    // false begins a new text and true adds to the current one, so "r" then "e" gives "RE", in
    // capitals.
    ta.key("r", false);
    ta.key("e", true);
    EXPECT_EQ(ta.text(), "RE");
    // Three ticks count down, the fourth searches.
    EXPECT_FALSE(ta.tick());
    EXPECT_FALSE(ta.tick());
    EXPECT_FALSE(ta.tick());
    EXPECT_TRUE(ta.tick());
    // Both "Report" and "rest" begin with "RE" when case is ignored; find returns the first in
    // list order, index 1.
    EXPECT_EQ(TypeAhead::find(l, ta.text()), 1);
    ta.key("a", false);  // after a pause: a new text
    EXPECT_EQ(ta.text(), "A");
    EXPECT_EQ(TypeAhead::find(l, "RES"), 2);
    // When no name begins with the text, find returns -1.
    EXPECT_EQ(TypeAhead::find(l, "Z"), -1);
}
