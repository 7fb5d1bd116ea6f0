// The password lists without a window: the file format (checked against OpenSSL's AES and
// a field-by-field reading written here), opening, saving, creating and closing through
// the real disk library, the automatic closing on an injected clock, and the clipboard.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QDate>
#include <QDateTime>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <variant>

#include "app/password_list.h"
#include "app/password_list_file.h"
#include "app/texts/passwords.h"
#include "app/texts/shared.h"
#include "core/bytes.h"
#include "core/stream.h"
#include "disk_oracle.h"
#include "fsize_limit.h"
#include "small_file_system.h"
#include "temp_dir.h"
#include "testing/fake_prompter.h"

namespace fs = std::filesystem;
using namespace sablewarden;
using namespace sablewarden::app;
using sablewarden::testing::FakePrompter;

namespace {

using Bytes = std::vector<uint8_t>;

// Reads the whole file into a byte vector. A file that cannot be opened leaves the stream failed,
// so the iterator starts at its end and the result is empty rather than an error.
Bytes readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
// Truncates first, so the file holds exactly the given bytes and nothing left from earlier
// contents. The tests use this to plant lists and histories built by hand next to the ones the
// model writes.
void writeBytes(const fs::path& p, const Bytes& b) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// ---- the disk library's stream format, written out with OpenSSL ----

constexpr char kMarker[] = "Tessarin-v1";

// Encrypts data the way the library's streams are made: zero padding to 16, the trailer
// (random byte, tag, marker, zero, pad total), AES-256 in 512-byte pieces.
Bytes oracleEncrypt(const Bytes& data, uint16_t tag, const std::string& password) {
    // Works on a copy so the caller's bytes are not changed; the zero padding and the 16-byte
    // trailer are added to the copy only.
    Bytes plain = data;
    // z is the count of zero bytes that brings the data to a multiple of 16, from 0 to 15. For
    // example, 37 bytes leave 5 over, so z is 11 and the padded data is 48 bytes; the trailer then
    // makes 64.
    const size_t z = data.size() % 16 ? 16 - data.size() % 16 : 0;
    plain.resize(data.size() + z, 0);
    // oracleDecrypt never looks at this first trailer byte, so its value does not affect whether a
    // stream is accepted.
    plain.push_back(0x5A);
    // The tag goes in low byte first, matching core::getLE16 in oracleDecrypt; 0x80 marks a list
    // and 0x40 a history in these tests.
    plain.push_back(uint8_t(tag));
    plain.push_back(uint8_t(tag >> 8));
    // Only the 11 visible characters are copied; the string's terminating NUL (sizeof kMarker is
    // 12) is not part of the trailer.
    plain.insert(plain.end(), kMarker, kMarker + 11);
    // This zero byte comes right after the marker; oracleDecrypt refuses the stream unless it is
    // zero.
    plain.push_back(0);
    // The last byte counts the zero padding plus the 16 trailer bytes, so it lies in 16..31. In
    // the 37-byte example it is 11 + 16 = 27, and oracleDecrypt removes 27 bytes to get the 37
    // back.
    plain.push_back(uint8_t(z + 16));
    // The final argument true asks for encryption; oracleDecrypt makes the same call with false,
    // using the same key derivation from the password.
    return oracle::stream(2, oracle::key(2, password), plain, true);
}

// The result of oracleDecrypt. tag and data mean something only when ok is true; every refusal
// returns it with ok false and both empty.
struct OracleStream {
    bool ok = false;
    uint16_t tag = 0;
    Bytes data;
};
// Reads a file as the library's stream and checks the trailer. A wrong password deciphers to bytes
// whose marker does not match, so ok stays false. The tests rely on this to tell a file written
// with one password from another.
OracleStream oracleDecrypt(const Bytes& file, const std::string& password) {
    OracleStream s;
    // A stream is whole 16-byte blocks and holds at least the trailer. This check comes before
    // deciphering, so the trailer pointer below always has 16 bytes to read.
    if (file.size() < 16 || file.size() % 16) return s;
    const Bytes plain = oracle::stream(2, oracle::key(2, password), file, false);
    // t points at the trailer. Its layout: t[0] a byte that is not checked, t[1..2] the tag,
    // t[3..13] the marker, t[14] a zero, t[15] the pad total.
    const uint8_t* t = plain.data() + plain.size() - 16;
    if (std::memcmp(t + 3, kMarker, 11) != 0 || t[14] != 0) return s;
    const size_t padTotal = t[15];
    // The zero padding is 0..15 bytes, so any pad total outside 16..31 cannot come from a valid
    // trailer and is refused.
    if (padTotal < 16 || padTotal > 31) return s;
    s.ok = true;
    s.tag = core::getLE16(t + 1);
    // Cuts the zero padding and the trailer off together, leaving the data exactly as it was
    // passed to oracleEncrypt.
    s.data.assign(plain.begin(), plain.end() - long(padTotal));
    return s;
}

// Plaintext of a list, built field by field.
struct PlainWriter {
    // Bytes appended in call order. The tests build list plaintexts with it by hand, so the
    // model's reader is checked against an independent writer.
    Bytes b;
    // Appends a 32-bit value low byte first, the way lengths and entry counts are stored.
    void u32(uint32_t v) {
        uint8_t x[4];
        core::putLE32(x, v);
        b.insert(b.end(), x, x + 4);
    }
    // A text is its byte length as u32 followed by the bytes, with no terminator. The length
    // counts bytes, not characters: "Liste" takes 4 + 5 = 9 bytes, which is why the count that
    // follows it sits at offset 9.
    void text(const std::string& s) {
        u32(uint32_t(s.size()));
        b.insert(b.end(), s.begin(), s.end());
    }
    // Stores a double as its raw IEEE-754 bits, low byte first. memcpy moves the bits without
    // converting the value.
    void f64(double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        uint8_t x[8];
        core::putLE64(x, bits);
        b.insert(b.end(), x, x + 8);
    }
};
// Reads fields in the order PlainWriter writes them, from a cursor at pos over bytes it does not
// own; the vector must outlive the reader. pos ends at the data's size only when every byte was
// consumed.
struct PlainReader {
    const Bytes& b;
    size_t pos = 0;
    uint32_t u32() {
        // A read past the end fails the test but does not stop it. It returns 0 and leaves pos
        // where it was, so later reads continue from the same place.
        EXPECT_LE(pos + 4, b.size());
        if (pos + 4 > b.size()) return 0;
        const uint32_t v = core::getLE32(b.data() + pos);
        pos += 4;
        return v;
    }
    std::string text() {
        const uint32_t n = u32();
        // n comes from the file, so the check is against what remains after the length itself. A
        // length reaching past the end yields an empty string and no advance.
        EXPECT_LE(pos + n, b.size());
        if (pos + n > b.size()) return {};
        std::string s(reinterpret_cast<const char*>(b.data() + pos), n);
        pos += n;
        return s;
    }
    // The counterpart of PlainWriter::f64. It rebuilds the double from its stored bits, so values
    // such as 46000.5 come back exactly.
    double f64() {
        EXPECT_LE(pos + 8, b.size());
        if (pos + 8 > b.size()) return 0;
        const uint64_t bits = core::getLE64(b.data() + pos);
        pos += 8;
        double v;
        std::memcpy(&v, &bits, 8);
        return v;
    }
};

// ---- seams ----

struct FakeDialogs : PasswordListDialogs {
    // Scripts for the model's dialogs, queued by a test before the action that opens them. Each
    // call takes the front script, so scripts run in the order they were queued. A dialog with no
    // script queued fails the test and answers as a cancel would, with false or nullopt.
    std::deque<std::function<bool(bool, EntryForm&, QStringList&)>> entryScripts;
    std::deque<std::function<std::optional<NewListAnswer>()>> createScripts;
    std::vector<QStringList> categoriesSeen;
    bool editEntry(bool edit, EntryForm& form, QStringList& categories) override {
        // Records the category list each time the entry dialog opens, before the script may append
        // a new category to it.
        categoriesSeen.push_back(categories);
        if (entryScripts.empty()) {
            ADD_FAILURE() << "unexpected entry dialog";
            return false;
        }
        // The script is moved out and popped before it runs, so a script that itself causes
        // another dialog finds the next one at the front.
        auto f = std::move(entryScripts.front());
        entryScripts.pop_front();
        return f(edit, form, categories);
    }
    std::optional<NewListAnswer> createList() override {
        if (createScripts.empty()) {
            ADD_FAILURE() << "unexpected creation dialog";
            return std::nullopt;
        }
        auto f = std::move(createScripts.front());
        createScripts.pop_front();
        return f();
    }
};

// Keeps what the model put on the clipboard and whether it came from putSecret. holds is true only
// while both the text and that flag still match, so text the user copies afterwards is never taken
// for the model's value.
struct FakeClipboard : SecretClipboard {
    QString content;
    bool secretHint = false;
    // clears counts calls to clear, so a test can check that the clipboard was emptied exactly
    // once, or not at all.
    int clears = 0;
    void putSecret(const QString& t) override {
        content = t;
        secretHint = true;
    }
    bool holds(const QString& t) const override { return secretHint && content == t; }
    void clear() override {
        content.clear();
        secretHint = false;
        ++clears;
    }
    // Stands in for the user copying other text. It clears secretHint, so holds answers false and
    // the model has no reason to empty the clipboard.
    void userCopies(const QString& t) {
        content = t;
        secretHint = false;
    }
};

// Takes CAP_DAC_OVERRIDE and friends out of this thread's effective set while it lives,
// so a folder without write permission refuses root too (capabilities are per thread).
class WithoutFileOverride {
public:
    // Does nothing unless the effective user is root, because other users are refused by the
    // folder's permissions anyway. capget fills saved_ with this thread's current sets for
    // restoring later; if capget fails, nothing is changed.
    WithoutFileOverride() {
        if (::geteuid() != 0) return;
        hdr_.version = _LINUX_CAPABILITY_VERSION_3;
        if (::syscall(SYS_capget, &hdr_, saved_) != 0) return;
        __user_cap_data_struct reduced[2];
        std::memcpy(reduced, saved_, sizeof reduced);
        // Capability sets are two 32-bit words. cap / 32 picks the word and cap % 32 the bit; a
        // capability numbered 33, for example, would clear bit 1 of reduced[1]. Only the effective
        // set is reduced, and saved_ stays whole.
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            reduced[cap / 32].effective &= ~(1u << (cap % 32));
        // active_ is set only when capset succeeded, so the destructor restores only what was
        // actually changed.
        active_ = ::syscall(SYS_capset, &hdr_, reduced) == 0;
    }
    ~WithoutFileOverride() {
        // Puts the thread's sets back as capget read them, so tests that follow run with the
        // rights they started with.
        if (active_) ::syscall(SYS_capset, &hdr_, saved_);
    }

private:
    __user_cap_header_struct hdr_{};
    __user_cap_data_struct saved_[2]{};
    bool active_ = false;
};

// The default category's text; a test switches it as a change of language would.
QString gDefaultName = QStringLiteral("General");

// Supplies the model's texts. The ids a test compares against get fixed strings; every other id
// becomes "T" plus its number, so an expected message such as "T190\r\nT3525" names the texts the
// model joined. The %s and %d placeholders are filled in by the model.
QString textOf(int id) {
    switch (id) {
        // One line per standard type in the list's order. The value label "Geschützte Notiz :" in
        // MaskedFieldNeverHoldsTheValue is taken from these lines.
        case txt::passwords::StandardTypes: return QStringLiteral("<Neu>\nPasswort\nImage-Passwort\nPIN\nGeschützte Notiz");
        // Read through the global, so a test that changes gDefaultName changes the default
        // category's text shown from then on without rebuilding the model.
        case txt::passwords::DefaultCategory: return gDefaultName;
        case txt::passwords::NewCategory: return QStringLiteral("<New category>");
        case txt::passwords::ClosesIn: return QStringLiteral("closes in %d s");
        case txt::shared::FileNotFound: return QStringLiteral("missing %s");
        case txt::passwords::RemoveMissing: return QStringLiteral("gone %s, remove?");
        case txt::passwords::SaveChanges: return QStringLiteral("save %s?");
        case txt::passwords::DeleteEntry: return QStringLiteral("delete %s?");
        case txt::passwords::ListDamaged: return QStringLiteral("damaged %s");
        default: return QStringLiteral("T%1").arg(id);
    }
}

// Converts a path to the QString form the model takes in its combo text and history and returns in
// messages.
QString q(const fs::path& p) { return QString::fromStdString(p.string()); }

class PasswordListTest : public ::testing::Test {
protected:
    // The library comes from the build's binary folder; ASSERT stops the test if it did not load.
    // The clock is fixed, so timestamps written to files can be recomputed exactly with
    // dateTimeOf. The folders must exist before makeModel, which reads the history from the data
    // folder.
    void SetUp() override {
        library = LoadDiskLibrary(QStringLiteral(WARDEN_BIN_DIR));
        ASSERT_EQ(library->state(), LibraryState::Loaded);
        fs::create_directories(dataFolder);
        fs::create_directories(lists);
        clock = QDateTime(QDate(2026, 12, 13), QTime(10, 0, 0));
        makeModel();
    }
    // Builds a new model on the fixture's fakes. The callbacks capture this, so a later change to
    // clock, options or showHint is seen at once: tests move time by assigning clock, and set
    // options before calling makeModel again. Because the context holds pointers, assigning a
    // fresh FakePrompter or FakeClipboard to the member resets it in place for the same model.
    void makeModel() {
        PasswordListContext c;
        c.library = library.get();
        c.prompter = &prompter;
        c.dialogs = &dialogs;
        c.clipboard = &clipboard;
        c.dataFolder = dataFolder;
        // The history file is encrypted with this key. HistoryIsKeptDeletedOrLeftAlone decrypts it
        // independently using the same 41 'K' characters.
        c.internalKey = [] { return core::SecureString(41, 'K'); };
        c.text = textOf;
        c.now = [this] { return clock; };
        c.options = [this] { return options; };
        c.showClipboardHint = [this] { return showHint; };
        c.setShowClipboardHint = [this](bool on) { showHint = on; };
        model = std::make_unique<PasswordListModel>(c);
        // Reads the history saved by an earlier model, so a model rebuilt in the same test sees
        // the lists opened before.
        model->LoadListHistory();
    }
    // A new list through the creation dialog; the model opens it.
    bool create(const fs::path& path, const QString& name, const std::string& password, bool confirmed = false) {
        // The script captures by value because it runs later, inside CreatePasswordList, after
        // this function's arguments are gone. replaceConfirmed stands for agreeing in the dialog
        // to replace an existing file.
        dialogs.createScripts.push_back([=] {
            NewListAnswer a;
            a.name = name;
            a.path = q(path);
            a.password = Secret(password);
            a.replaceConfirmed = confirmed;
            return std::optional<NewListAnswer>(std::move(a));
        });
        return model->CreatePasswordList();
    }
    // An entry through the entry dialog. category: an existing box index (as int), or a
    // new category's text.
    void add(std::variant<int, QString> category, const QString& name, int typeIndex, const std::string& value,
             const QString& comment = {}) {
        // An int category is an index into the dialog's category box, where 0 is the "<New
        // category>" item and 1 the default category (see categoryChoices in
        // ListMadeWithOpenSslOpens). A QString is appended to the box and chosen, as if the user
        // had typed a new category.
        dialogs.entryScripts.push_back([=](bool, EntryForm& f, QStringList& cats) {
            f.name = name;
            f.typeIndex = typeIndex;
            f.value = Secret(value);
            f.comment = comment;
            if (std::holds_alternative<int>(category)) {
                f.categoryIndex = std::get<int>(category);
            } else {
                cats << std::get<QString>(category);
                f.categoryIndex = int(cats.size()) - 1;
            }
            return true;
        });
        model->aAddPasswordExecute();
    }
    // Returns the first entry with that name in any category, or nullptr. The pointer points into
    // the model and may not survive a later change to the list.
    const PasswordEntry* find(const QString& name) const {
        for (const auto& c : model->categories())
            for (const auto& e : c.entries)
                if (e.name == name) return &e;
        return nullptr;
    }
    QStringList messageTexts() const {
        QStringList out;
        for (const auto& m : prompter.messages) out << m.text;
        return out;
    }
    // Any file whose name starts with a dot counts as a leftover temporary; rfind('.', 0) == 0 is
    // a starts-with test.
    bool noTemporaries(const fs::path& folder) const {
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().filename().string().rfind('.', 0) == 0) return false;
        return true;
    }

    // dir is declared before dataFolder and lists because both are initialised from it, and
    // members are initialised in declaration order.
    testing_support::TempDir dir;
    fs::path dataFolder = dir / "Data";
    fs::path lists = dir / "lists";
    std::unique_ptr<DiskLibrary> library;
    FakePrompter prompter;
    FakeDialogs dialogs;
    FakeClipboard clipboard;
    QDateTime clock;
    PasswordListOptions options;
    bool showHint = false;
    // The model is held by pointer so that makeModel can replace it with a fresh one in the middle
    // of a test.
    std::unique_ptr<PasswordListModel> model;
};

// TDateTime of a local wall-clock time, counted here from its definition.
double dateTimeOf(const QDateTime& t) {
    // Whole days since 30 December 1899 plus the fraction of the day. For 10:00:00,
    // msecsSinceStartOfDay is 36,000,000, which adds 36,000,000 / 86,400,000 ≈ 0.41667 to the day
    // count.
    return double(QDate(1899, 12, 30).daysTo(t.date())) + t.time().msecsSinceStartOfDay() / 86400000.0;
}

// ---------------------------------------------------------------- format

TEST(PasswordListFormat, StoredNamesSplitAsWritten) {
    // bare asks JoinStoredName for the name alone, without the category marker; marked is what
    // SplitStoredName reports for the result.
    struct Row {
        bool bare;
        std::string category, name;
        bool marked;  // what the reader sees
    } rows[] = {
        {true, "", "Bank", false},
        {false, "", "Bank", true},                       // default category read from a file
        {false, "Arbeit", "Mail", true},
        {false, "K\xC3\xBC" "che", "Rezept \xE2\x9C\x93", true},
        {false, "Arbeit", "Sub\\Name", true},            // a backslash in the name stays in it
        {true, "", "\\\\$CAT:Fake\\Name", true},         // a name that looks marked is marked
        {false, "Leer", "", true},
    };
    // Each row is joined and split again. A bare name must come back with an empty category
    // whatever the row's category, and the name must come back whole, including the backslashes of
    // names that merely look marked.
    for (const auto& r : rows) {
        const core::SecureString stored = pwfile::JoinStoredName(r.bare, r.category, r.name);
        const pwfile::SplitName s = pwfile::SplitStoredName({stored.data(), stored.size()});
        EXPECT_EQ(s.marked, r.marked) << r.name;
        EXPECT_EQ(std::string(s.category.data(), s.category.size()), r.bare ? "" : r.category) << r.name;
        EXPECT_EQ(std::string(s.name.data(), s.name.size()), r.name);
    }
    // The backslash is refused in category names because it ends the category in the stored form;
    // a slash and non-ASCII letters are accepted.
    EXPECT_FALSE(pwfile::ValidCategoryName("a\\b"));
    EXPECT_TRUE(pwfile::ValidCategoryName("a/b \xC3\xA4"));
}

TEST(PasswordListFormat, EveryLengthIsCheckedAgainstTheBytesThatRemain) {
    // A list of two entries, each with six fields: stored name, type, value, created, changed,
    // comment. The first stored name carries the category marker.
    PlainWriter w;
    w.text("Liste");
    w.u32(2);
    for (const char* n : {"\\\\$CAT:A\\eins", "zwei"}) {
        w.text(n);
        w.text("PIN");
        w.text("1234");
        w.f64(46000.5);
        w.f64(46001.25);
        w.text("c");
    }
    const Bytes good = w.b;
    ASSERT_TRUE(pwfile::ReadList(good));
    // Every cut short of the whole is refused.
    for (size_t n = 0; n < good.size(); ++n) {
        pwfile::ReadError why = pwfile::ReadError::None;
        EXPECT_FALSE(pwfile::ReadList(std::span(good.data(), n), &why)) << n;
        EXPECT_EQ(why, pwfile::ReadError::Truncated) << n;
    }
    // Bytes after the last entry are left alone.
    Bytes longer = good;
    longer.push_back(7);
    EXPECT_TRUE(pwfile::ReadList(longer));

    // Copies the good bytes and overwrites one 32-bit field at the given offset, so each case
    // below changes exactly one length or count.
    auto patched = [&](size_t at, uint32_t v) {
        Bytes b = good;
        core::putLE32(b.data() + at, v);
        return b;
    };
    // The entry count follows the list name's 4-byte length and the 5 bytes of "Liste".
    const size_t countAt = 4 + 5;
    pwfile::ReadError why = pwfile::ReadError::None;
    EXPECT_FALSE(pwfile::ReadList(patched(countAt, 0xFFFFFFFFu), &why));
    EXPECT_EQ(why, pwfile::ReadError::BadCount);
    EXPECT_FALSE(pwfile::ReadList(patched(countAt, 3)));          // one more than there is
    EXPECT_FALSE(pwfile::ReadList(patched(countAt, 0x7FFFFFFF)));  // refused before any reserve
    // Offset 0 is the list name's length. 0xFFFFFFFF there cannot fit the remaining bytes.
    EXPECT_FALSE(pwfile::ReadList(patched(0, 0xFFFFFFFFu)));       // name length
    // countAt + 4 is the length of the first entry's stored name, set far beyond the bytes that
    // follow it.
    EXPECT_FALSE(pwfile::ReadList(patched(countAt + 4, 0x7FFFFFF0u)));  // first stored name
}

// The start of a list, cut anywhere after its first twelve bytes, reads as a list's start;
// the bytes a wrong password deciphers (random bytes) do not, nor do starts whose name is
// no text or whose counts are beyond any list.
TEST(PasswordListFormat, AListsStartIsToldFromRandomBytes) {
    PlainWriter w;
    w.text("Privat und geschäftlich");
    w.u32(2);
    for (const char* n : {"\\\\$CAT:Bank\\Konto", "Mail"}) {
        w.text(n);
        w.text("Passwort");
        w.text("geheim");
        w.f64(46000.5);
        w.f64(46001.25);
        w.text("");
    }
    const Bytes good = w.b;
    // Every prefix of at least 12 bytes is accepted, up to the whole list, and every shorter one
    // is refused.
    for (size_t n = 12; n <= good.size(); ++n) EXPECT_TRUE(pwfile::LooksLikeListStart(std::span(good.data(), n))) << n;
    for (size_t n = 0; n < 12; ++n) EXPECT_FALSE(pwfile::LooksLikeListStart(std::span(good.data(), n))) << n;
    auto patched = [&](size_t at, uint32_t v) {
        Bytes b = good;
        core::putLE32(b.data() + at, v);
        return b;
    };
    // "Privat und geschäftlich" is 23 characters but 24 bytes, so the count follows 4 + 24 bytes.
    const size_t countAt = 4 + 24;  // "geschäftlich" has one two-byte letter
    EXPECT_FALSE(pwfile::LooksLikeListStart(patched(0, pwfile::kLongestText + 1)));
    EXPECT_FALSE(pwfile::LooksLikeListStart(patched(countAt, pwfile::kMostEntries + 1)));
    EXPECT_FALSE(pwfile::LooksLikeListStart(patched(countAt + 4, pwfile::kLongestText + 1)));
    Bytes control = good;
    // Byte 6 lies inside the list name, which starts at offset 4. A tab there makes the name
    // contain a control character.
    control[6] = '\t';
    EXPECT_FALSE(pwfile::LooksLikeListStart(control));
    Bytes broken = good;
    broken[4 + 17] = 0xFF;  // inside the name: no UTF-8
    EXPECT_FALSE(pwfile::LooksLikeListStart(broken));
    // Random starts of every length from 12 to 600 bytes, 200 each (a fixed seed): none.
    std::mt19937 rng(20240607);
    int taken = 0;
    for (size_t n = 12; n <= 600; ++n)
        for (int i = 0; i < 200; ++i) {
            Bytes r(n);
            for (auto& b : r) b = uint8_t(rng());
            // The bool result is added as 0 or 1, so taken counts the random starts that were
            // accepted.
            taken += pwfile::LooksLikeListStart(r);
        }
    EXPECT_EQ(taken, 0);
}

TEST(PasswordListFormat, HistoryStopsAtTheFirstItemThatDoesNotFit) {
    // The middle item has an empty path, checking that an empty text survives the round trip.
    std::vector<pwfile::HistoryItem> items = {{"Eins", "/a/eins.swl"}, {"Zwei", ""}, {"Drei", "/c.swl"}};
    Bytes b = pwfile::WriteHistory(items);
    auto back = pwfile::ReadHistory(b);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[1].name, "Zwei");
    EXPECT_EQ(back[1].path, "");
    // The third item's path length reaches past the end: the first two stay.
    b.resize(b.size() - 2);
    back = pwfile::ReadHistory(b);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].path, "/a/eins.swl");
    // A count larger than the items is read as far as there are items.
    core::putLE32(b.data(), 1000);
    EXPECT_EQ(pwfile::ReadHistory(b).size(), 2u);
}

// ---------------------------------------------------------------- the file, independently

TEST_F(PasswordListTest, WrittenListDecryptsWithOpenSslFieldByField) {
    const fs::path file = lists / "meine.swl";
    ASSERT_TRUE(create(file, QStringLiteral("Meine Liste"), "Geheim1"));
    add(1, QStringLiteral("Bank"), EntryTypeList::kPassword, "pin123", QStringLiteral("Kommentar"));
    add(QStringLiteral("K\u00fcche \u2713"), QStringLiteral("Rezept"), EntryTypeList::kNote, "Zeile1\nZeile2");
    ASSERT_TRUE(model->SavePasswordList());
    // The saved list may be read and written only by its owner; no group or other bits are set.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    const OracleStream s = oracleDecrypt(readBytes(file), "Geheim1");
    ASSERT_TRUE(s.ok);
    // 0x80 is the tag the model writes on lists. The history file carries 0x40 instead.
    EXPECT_EQ(s.tag, 0x80);
    EXPECT_FALSE(oracleDecrypt(readBytes(file), "Geheim2").ok);
    PlainReader r{s.data};
    EXPECT_EQ(r.text(), "Meine Liste");
    EXPECT_EQ(r.u32(), 2u);
    // Both entries were made at the fixed clock and never changed, so their created and changed
    // stamps both equal this value.
    const double when = dateTimeOf(clock);
    // "General" sorts before "Küche"; a default category made now is stored without marker.
    EXPECT_EQ(r.text(), "Bank");
    EXPECT_EQ(r.text(), "Passwort");
    EXPECT_EQ(r.text(), "pin123");
    EXPECT_DOUBLE_EQ(r.f64(), when);
    EXPECT_DOUBLE_EQ(r.f64(), when);
    EXPECT_EQ(r.text(), "Kommentar");
    // A category other than the default is stored as the marker, the category, a backslash and
    // then the name.
    EXPECT_EQ(r.text(), "\\\\$CAT:K\xC3\xBC" "che \xE2\x9C\x93\\Rezept");
    // The note's type is stored by its German name even though the entry was chosen by index.
    EXPECT_EQ(r.text(), "Gesch\xC3\xBCtzte Notiz");
    EXPECT_EQ(r.text(), "Zeile1\nZeile2");
    EXPECT_DOUBLE_EQ(r.f64(), when);
    EXPECT_DOUBLE_EQ(r.f64(), when);
    EXPECT_EQ(r.text(), "");
    // The cursor stopping exactly at the end shows that nothing follows the last entry's comment.
    EXPECT_EQ(r.pos, s.data.size());
}

TEST_F(PasswordListTest, ListMadeWithOpenSslOpens) {
    // Written entirely by hand and encrypted with the oracle, so opening it checks the model's
    // reader without the model's own writer.
    PlainWriter w;
    w.text("Von au\xC3\x9F" "en");
    w.u32(3);
    const struct {
        const char* stored;
        const char* type;
        const char* value;
        double created, changed;
    } entries[] = {
        {"Alpha", "PIN", "1234", 45000.25, 45001.5},
        {"\\\\$CAT:\\Beta", "Passwort", "b", 45002.0, 45003.0},
        {"\\\\$CAT:Arbeit\\Gamma\\Delta", "Eigener Typ", "g\nh", 45004.0, 45005.75},
    };
    for (const auto& e : entries) {
        w.text(e.stored);
        w.text(e.type);
        w.text(e.value);
        w.f64(e.created);
        w.f64(e.changed);
        w.text("k");
    }
    const fs::path file = lists / "aussen.swl";
    // Tag 0x80 marks the file as a list; OpenFlow shows that 0x40 is refused as not a list.
    writeBytes(file, oracleEncrypt(w.b, 0x80, "Schl\xC3\xBCssel"));

    model->setComboText(q(file));
    prompter.queuePassword(std::string("Schl\xC3\xBCssel"));
    // With nullptr the model asks for the password and takes the one queued on the line before.
    ASSERT_TRUE(model->OpenPasswordList(nullptr));
    ASSERT_EQ(model->categories().size(), 2u);
    // Both the bare name and the marker with an empty category are the default category.
    const PasswordCategory& general = model->categories()[0];
    EXPECT_EQ(general.name, QString());
    ASSERT_EQ(general.entries.size(), 2u);
    EXPECT_EQ(general.entries[0].name, QStringLiteral("Alpha"));
    EXPECT_EQ(general.entries[1].name, QStringLiteral("Beta"));
    EXPECT_EQ(general.entries[0].value.view(), "1234");
    EXPECT_DOUBLE_EQ(general.entries[0].created, 45000.25);
    EXPECT_DOUBLE_EQ(general.entries[0].changed, 45001.5);
    const PasswordCategory& work = model->categories()[1];
    EXPECT_EQ(work.name, QStringLiteral("Arbeit"));
    ASSERT_EQ(work.entries.size(), 1u);
    // Only the first backslash after the category separates it, so "Gamma\Delta" keeps its
    // backslash as part of the name.
    EXPECT_EQ(work.entries[0].name, QStringLiteral("Gamma\\Delta"));
    EXPECT_EQ(work.entries[0].type, QStringLiteral("Eigener Typ"));
    // The type text is kept in the entry, but column 1 is empty because the type is not in the
    // list of known types.
    EXPECT_EQ(model->entryText(work.entries[0], 1), QString()) << "a type the list does not know shows nothing";
    ASSERT_EQ(model->history().size(), 1u);
    EXPECT_EQ(model->history()[0].name, QStringLiteral("Von au\u00dfen"));
    EXPECT_EQ(model->history()[0].path, q(file));
    EXPECT_EQ(model->statusText(), QStringLiteral("Von au\u00dfen : ") + q(file));
    // The box lists the "<New category>" item first, then the default category by its current
    // text, then the list's own categories.
    EXPECT_EQ(model->categoryChoices(),
              QStringList({QStringLiteral("<New category>"), QStringLiteral("General"), QStringLiteral("Arbeit")}));
}

// ---------------------------------------------------------------- categories

TEST_F(PasswordListTest, CategoriesRoundTrip) {
    struct Row {
        std::variant<int, QString> category;  // 1: the default one
        QString name;
        QString shownCategory;                // the category's text in the tree after reading
    };
    // 1 picks the default category; a QString makes a new category of that name. The fifth row's
    // name imitates a marked stored name, and the last row has an empty name.
    const std::vector<Row> rows = {
        {1, QStringLiteral("Plain"), QStringLiteral("General")},
        {QStringLiteral("K\u00fcche \u2713"), QStringLiteral("Rezept \u00fc"), QStringLiteral("K\u00fcche \u2713")},
        {QStringLiteral("Arbeit"), QStringLiteral("Sub\\Name"), QStringLiteral("Arbeit")},
        {QStringLiteral("Ebene 1/Ebene 2"), QStringLiteral("tief"), QStringLiteral("Ebene 1/Ebene 2")},
        {1, QStringLiteral("\\\\$CAT:Fake\\Name"), QStringLiteral("General")},
        {QStringLiteral("\u65e5\u672c"), QString(), QStringLiteral("\u65e5\u672c")},
    };
    const fs::path file = lists / "kat.swl";
    ASSERT_TRUE(create(file, QStringLiteral("Kategorien"), "pw"));
    for (const auto& r : rows) add(r.category, r.name, EntryTypeList::kPin, "v");
    // Answers the save question that ClosePasswordList asks because the list has unsaved entries.
    prompter.queueMessage(MessageResult::Yes);  // save the changes
    ASSERT_TRUE(model->ClosePasswordList());
    // An empty list opened again holds the entries under the same categories, twice over
    // (the second time from a file this program wrote after reading it).
    for (int round = 0; round < 2; ++round) {
        // Opens by the list's name from the history, not by its path.
        model->setComboText(QStringLiteral("Kategorien"));
        prompter.queuePassword(std::string("pw"));
        ASSERT_TRUE(model->OpenPasswordList(nullptr)) << round;
        size_t total = 0;
        for (const auto& c : model->categories()) total += c.entries.size();
        EXPECT_EQ(total, rows.size());
        for (const auto& r : rows) {
            const PasswordEntry* e = find(r.name);
            ASSERT_NE(e, nullptr) << r.name.toStdString();
            EXPECT_EQ(model->categoryText(*model->categoryOf(e->id)), r.shownCategory) << r.name.toStdString();
        }
        // Touch the list so that it is written again.
        dialogs.entryScripts.push_back([](bool, EntryForm&, QStringList&) { return true; });
        model->FocusChanged(find(QStringLiteral("tief"))->id);
        model->aEditPasswordExecute();
        ASSERT_TRUE(model->hasChanges());
        ASSERT_TRUE(model->SavePasswordList());
        ASSERT_TRUE(model->ClosePasswordList());
    }
    // No prompt was raised that the test had not queued an answer for.
    EXPECT_EQ(prompter.unexpected, 0);
}

TEST_F(PasswordListTest, DefaultCategoryIsStoredBareOnlyUntilItIsReadBack) {
    const fs::path file = lists / "default.swl";
    ASSERT_TRUE(create(file, QStringLiteral("D"), "pw"));
    add(1, QStringLiteral("Eins"), EntryTypeList::kPassword, "1");
    ASSERT_TRUE(model->SavePasswordList());
    // Skips the list name and the entry count, then returns the first entry's stored name.
    auto firstStoredName = [&] {
        const OracleStream s = oracleDecrypt(readBytes(file), "pw");
        EXPECT_TRUE(s.ok);
        PlainReader r{s.data};
        r.text();
        r.u32();
        return r.text();
    };
    EXPECT_EQ(firstStoredName(), "Eins");
    ASSERT_TRUE(model->ClosePasswordList());
    model->setComboText(QStringLiteral("D"));
    prompter.queuePassword(std::string("pw"));
    ASSERT_TRUE(model->OpenPasswordList(nullptr));
    ASSERT_TRUE(model->SavePasswordList());
    // After reading the file back and saving, the same entry is written with the marker and an
    // empty category instead of bare.
    EXPECT_EQ(firstStoredName(), "\\\\$CAT:\\Eins");
    ASSERT_TRUE(model->ClosePasswordList());
    model->setComboText(QStringLiteral("D"));
    prompter.queuePassword(std::string("pw"));
    ASSERT_TRUE(model->OpenPasswordList(nullptr));
    // Read a third time, the marked form with an empty category still shows as the default
    // category.
    EXPECT_EQ(model->categoryText(*model->categoryOf(find(QStringLiteral("Eins"))->id)), QStringLiteral("General"));
}

TEST_F(PasswordListTest, CategoryNameWithTheSeparatorIsRefused) {
    ASSERT_TRUE(create(lists / "sep.swl", QStringLiteral("S"), "pw"));
    add(QStringLiteral("a\\b"), QStringLiteral("x"), EntryTypeList::kPassword, "1");
    // Nothing is added and nothing is marked changed; the only effect is one message naming text
    // 2920.
    EXPECT_TRUE(model->categories().empty());
    EXPECT_FALSE(model->hasChanges());
    EXPECT_EQ(messageTexts(), QStringList{QStringLiteral("T2920")});
}

TEST_F(PasswordListTest, DeletingAndMovingTheLastEntryRemovesItsCategory) {
    ASSERT_TRUE(create(lists / "move.swl", QStringLiteral("M"), "pw"));
    add(QStringLiteral("Alt"), QStringLiteral("x"), EntryTypeList::kPassword, "1");
    add(QStringLiteral("Zweite"), QStringLiteral("y"), EntryTypeList::kPassword, "2");
    ASSERT_EQ(model->categories().size(), 2u);
    // x moves into the default category: "Alt" is left empty and goes.
    model->FocusChanged(find(QStringLiteral("x"))->id);
    // Checks that the edit dialog opens on the entry's current category, then moves it to index 1,
    // the default category.
    dialogs.entryScripts.push_back([](bool edit, EntryForm& f, QStringList& cats) {
        EXPECT_TRUE(edit);
        EXPECT_EQ(cats.at(f.categoryIndex), QStringLiteral("Alt"));
        f.categoryIndex = 1;
        return true;
    });
    model->aEditPasswordExecute();
    // Moving the only entry out of "Alt" leaves it empty, so it disappears from the category box.
    EXPECT_FALSE(model->categoryChoices().contains(QStringLiteral("Alt")));
    EXPECT_EQ(model->categoryText(*model->categoryOf(find(QStringLiteral("x"))->id)), QStringLiteral("General"));
    model->FocusChanged(find(QStringLiteral("y"))->id);
    prompter.queueMessage(MessageResult::Yes);
    model->aDelPasswordExecute();
    EXPECT_EQ(prompter.messages.back().text, QStringLiteral("delete y?"));
    EXPECT_EQ(model->categories().size(), 1u);
    // One category remains, so the box holds it and the "<New category>" item.
    EXPECT_EQ(model->categoryChoices().size(), 2);
    // After the deletion the model's focused entry is 0.
    EXPECT_EQ(model->focusedEntry(), 0u);
}

// ---------------------------------------------------------------- opening

// Damaged: the list's own bytes end short (its stream is sound); CutOff: the file ends
// 20 bytes short; EndChanged: a byte of the stream's end changed.
enum class ListKind { List, Damaged, OtherTag, CutOff, EndChanged };

TEST_F(PasswordListTest, OpenFlow) {
    struct Row {
        const char* name;
        ListKind kind;
        std::vector<std::optional<std::string>> answers;
        bool opens;
        QStringList messages;
        std::vector<int> retries;
    };
    // answers are consumed one per password prompt, with nullopt for cancel. retries are the retry
    // values the prompts must show in order. In messages, "%f" stands for the file's path.
    const std::vector<Row> rows = {
        {"right password", ListKind::List, {"pw"}, true, {}, {0}},
        {"wrong then right", ListKind::List, {"falsch", "pw"}, true, {}, {0, 1}},
        {"three wrong", ListKind::List, {"a", "b", "c"}, false, {QStringLiteral("T171")}, {0, 1, 2}},
        {"cancel", ListKind::List, {std::nullopt}, false, {}, {0}},
        {"wrong then cancel", ListKind::List, {"a", std::nullopt}, false, {}, {0, 1}},
        {"damaged list", ListKind::Damaged, {"pw"}, false, {QStringLiteral("damaged %f")}, {0}},
        {"not a list", ListKind::OtherTag, {"pw"}, false, {QStringLiteral("T192")}, {0}},
        // the right password is known by the list's start: damaged, said at once
        {"cut off", ListKind::CutOff, {"pw"}, false, {QStringLiteral("damaged %f")}, {0}},
        {"end changed", ListKind::EndChanged, {"pw"}, false, {QStringLiteral("damaged %f")}, {0}},
        {"cut off, wrong then right", ListKind::CutOff, {"falsch", "pw"}, false, {QStringLiteral("damaged %f")}, {0, 1}},
        {"cut off, three wrong", ListKind::CutOff, {"a", "b", "c"}, false, {QStringLiteral("T171")}, {0, 1, 2}},
    };
    PlainWriter w;
    w.text("Tabelle");
    w.u32(1);
    w.text("eins");
    w.text("PIN");
    w.text("1");
    w.f64(1);
    w.f64(2);
    w.text("");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path file = lists / (std::string(row.name) + ".swl");
        Bytes plain = w.b;
        // The list itself ends 3 bytes short, but it is encrypted after the cut, so the stream
        // around it is sound.
        if (row.kind == ListKind::Damaged) plain.resize(plain.size() - 3);
        Bytes stream = oracleEncrypt(plain, row.kind == ListKind::OtherTag ? 0x40 : 0x80, "pw");
        // Here the cut is made to the encrypted file, so the stream itself is incomplete.
        if (row.kind == ListKind::CutOff) stream.resize(stream.size() - 20);
        // Flips one bit in the third byte from the end of the encrypted file.
        if (row.kind == ListKind::EndChanged) stream[stream.size() - 3] ^= 0x40;
        writeBytes(file, stream);
        // A new model per row keeps the history and open state of one row from affecting the next.
        // The prompter is reset in place, so the new model's pointer to it stays valid.
        makeModel();
        prompter = FakePrompter();
        for (const auto& a : row.answers) prompter.queuePassword(a);
        model->setComboText(q(file));
        EXPECT_EQ(model->OpenPasswordList(nullptr), row.opens);
        EXPECT_EQ(model->isOpen(), row.opens);
        QStringList expected = row.messages;
        // Replaces the "%f" placeholder with the row's file path, as the model fills "damaged %s"
        // with the path.
        expected.replaceInStrings(QStringLiteral("%f"), q(file));
        EXPECT_EQ(messageTexts(), expected);
        // Only rows that end with text 171 check the message header as well.
        if (!row.messages.isEmpty() && row.messages[0] == QStringLiteral("T171")) {
            EXPECT_EQ(prompter.messages[0].header, QStringLiteral("T2921"));
        }
        std::vector<int> retries;
        for (const auto& a : prompter.passwordAsks) {
            retries.push_back(a.retry);
            EXPECT_EQ(a.prompt, QStringLiteral("T156"));
        }
        EXPECT_EQ(retries, row.retries);
        // Every queued password must have been asked for; a row with answers left over would fail
        // here.
        EXPECT_TRUE(prompter.allAnswered());
        // Only a successful open adds a history item.
        EXPECT_EQ(model->history().size(), row.opens ? 1u : 0u);
        if (row.opens) {
            EXPECT_NE(find(QStringLiteral("eins")), nullptr);
        } else {
            EXPECT_TRUE(model->categories().empty());
        }
    }
}

TEST_F(PasswordListTest, GivenPasswordThatFailsLeavesTwoPrompts) {
    ASSERT_TRUE(create(lists / "given.swl", QStringLiteral("G"), "pw"));
    ASSERT_TRUE(model->ClosePasswordList());
    model->setComboText(QStringLiteral("G"));
    // The given password counts as the first try, so only two prompts follow, with retry values 1
    // and 2.
    prompter.queuePassword(std::string("x"));
    prompter.queuePassword(std::string("pw"));
    const Secret wrong("falsch");
    ASSERT_TRUE(model->OpenPasswordList(&wrong));
    ASSERT_EQ(prompter.passwordAsks.size(), 2u);
    EXPECT_EQ(prompter.passwordAsks[0].retry, 1);
    EXPECT_EQ(prompter.passwordAsks[1].retry, 2);
    // The password that worked is the list's from now on.
    add(1, QStringLiteral("n"), EntryTypeList::kPassword, "v");
    ASSERT_TRUE(model->SavePasswordList());
    // After saving, the file opens with the password that was typed at the prompt.
    EXPECT_TRUE(oracleDecrypt(readBytes(lists / "given.swl"), "pw").ok);
}

TEST_F(PasswordListTest, TypedPathThatDoesNotExistEmptiesTheCombo) {
    model->setComboText(q(lists / "nirgends.swl"));
    EXPECT_FALSE(model->OpenPasswordList(nullptr));
    EXPECT_EQ(messageTexts(), QStringList{QStringLiteral("missing ") + q(lists / "nirgends.swl")});
    // The combo text is cleared, and no password is asked for a file that is missing.
    EXPECT_TRUE(model->comboText().isEmpty());
    EXPECT_TRUE(prompter.passwordAsks.empty());
}

TEST_F(PasswordListTest, HistoryItemOfAMissingFileIsRemovedOnYes) {
    ASSERT_TRUE(create(lists / "weg.swl", QStringLiteral("Weg"), "pw"));
    ASSERT_TRUE(model->ClosePasswordList());
    fs::remove(lists / "weg.swl");
    model->setComboText(QStringLiteral("Weg"));
    // No keeps the history item; the Yes queued next removes it.
    prompter.queueMessage(MessageResult::No);
    EXPECT_FALSE(model->OpenPasswordList(nullptr));
    EXPECT_EQ(model->history().size(), 1u);
    prompter.queueMessage(MessageResult::Yes);
    EXPECT_FALSE(model->OpenPasswordList(nullptr));
    EXPECT_TRUE(model->history().empty());
    EXPECT_EQ(prompter.messages.back().header, QStringLiteral("T155"));
    // the question names the file that is gone
    EXPECT_EQ(prompter.messages.back().text, QStringLiteral("gone ") + q(lists / "weg.swl") + QStringLiteral(", remove?"));
}

TEST_F(PasswordListTest, OpeningByPathUnderAnotherPathAddsASecondItem) {
    ASSERT_TRUE(create(lists / "a.swl", QStringLiteral("Gleich"), "pw"));
    ASSERT_TRUE(model->ClosePasswordList());
    // Both files are the same list under the same name, but each path gets its own history item,
    // most recently opened first.
    fs::copy_file(lists / "a.swl", lists / "b.swl");
    for (const char* n : {"a.swl", "b.swl"}) {
        model->setComboText(q(lists / n));
        prompter.queuePassword(std::string("pw"));
        ASSERT_TRUE(model->OpenPasswordList(nullptr));
        ASSERT_TRUE(model->ClosePasswordList());
    }
    ASSERT_EQ(model->history().size(), 2u);
    EXPECT_EQ(model->history()[0].path, q(lists / "b.swl"));
    EXPECT_EQ(model->history()[1].path, q(lists / "a.swl"));
}

// ---------------------------------------------------------------- saving

TEST_F(PasswordListTest, FailedSaveKeepsTheOldFileAndTheListOpenAndChanged) {
    const fs::path file = lists / "fest.swl";
    ASSERT_TRUE(create(file, QStringLiteral("Fest"), "pw"));
    add(1, QStringLiteral("erste"), EntryTypeList::kPassword, "1");
    ASSERT_TRUE(model->SavePasswordList());
    const Bytes before = readBytes(file);
    add(1, QStringLiteral("zweite"), EntryTypeList::kPassword, "2");

    // fail changes the environment so that saving fails and returns a function that undoes the
    // change. said is the expected message, which joins text 190 with the system's reason.
    struct Case {
        const char* name;
        std::function<std::function<void()>()> fail;  // makes saving fail; returns the undo
        const char* said;                              // the message, with the system's reason
    } cases[] = {
        {"read-only folder",
         [&] {
             // Read and search rights only, so no new file can be created in the folder.
             // WithoutFileOverride makes root obey this as well.
             fs::permissions(lists, fs::perms::owner_read | fs::perms::owner_exec);
             // Shared ownership lets the guard live inside a copyable std::function until the undo
             // resets it.
             auto guard = std::make_shared<WithoutFileOverride>();
             return std::function<void()>([this, guard]() mutable {
                 guard.reset();
                 fs::permissions(lists, fs::perms::owner_all);
             });
         },
         "T190\r\nT3525"},
        {"full disk (file size limit)",
         [&] {
             // The limit is half the old file's size, so writing the new file fails before it is
             // complete.
             auto limit = std::make_shared<FileSizeLimit>(before.size() / 2);
             return std::function<void()>([limit]() mutable { limit.reset(); });
         },
         "T190\r\nT3536"},  // the file is too large for the limit
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        prompter.messages.clear();
        std::function<void()> undo = c.fail();
        EXPECT_FALSE(model->SavePasswordList());
        // A close that asks to save, and the automatic closing with saving: neither
        // drops the changes when the save fails.
        prompter.queueMessage(MessageResult::Yes);
        EXPECT_FALSE(model->ClosePasswordList());
        clock = clock.addSecs(6 * 60);
        // Activity six minutes in restarts the count-down; six more minutes pass the five-minute
        // limit, so CloseTimerTimer tries to close, and saving fails again.
        model->FocusChanged(0);  // activity starts the timer again
        clock = clock.addSecs(6 * 60);
        ASSERT_TRUE(model->timerRunning());
        model->CloseTimerTimer();
        undo();
        const QString said = QString::fromLatin1(c.said);
        // In order: the explicit save, the close's save question, the save after Yes, and the
        // automatic close's save.
        EXPECT_EQ(messageTexts(), QStringList({said, QStringLiteral("save Fest?"), said, said}));
        EXPECT_EQ(readBytes(file), before);
        EXPECT_TRUE(model->isOpen());
        EXPECT_TRUE(model->hasChanges());
        EXPECT_NE(find(QStringLiteral("zweite")), nullptr);
        // A failed save leaves no dot-named temporary file behind.
        EXPECT_TRUE(noTemporaries(lists));
    }
    // Once the folder takes files again, the changes are saved.
    EXPECT_TRUE(model->SavePasswordList());
    EXPECT_NE(readBytes(file), before);
    EXPECT_FALSE(model->hasChanges());
}

// The same on a small file system that is really full: the new file cannot be completed,
// so the old one stays as it was and nothing is left behind.
TEST_F(PasswordListTest, SaveOnAFullFileSystemKeepsTheOldFileAndTheChanges) {
    // A 64 KiB file system of its own, so that it can really be filled up; the test is skipped
    // where none can be made.
    testing_support::SmallFileSystem small(lists / "small", "64k");
    if (!small.ok()) GTEST_SKIP() << small.kSkipReason;
    const fs::path file = small / "voll.swl";
    ASSERT_TRUE(create(file, QStringLiteral("Voll"), "pw"));
    add(1, QStringLiteral("erste"), EntryTypeList::kPassword, "1");
    ASSERT_TRUE(model->SavePasswordList());
    const Bytes before = readBytes(file);

    // Fill every page that is left.
    {
        // Writes whole 4 KiB blocks until a write fails, then single bytes to take the last
        // partial space, so not even a small file fits.
        const int fd = ::open((small / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        std::vector<char> block(4096, 'x');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        while (::write(fd, block.data(), 1) > 0) {
        }
        ::close(fd);
    }
    add(1, QStringLiteral("zweite"), EntryTypeList::kPassword, "2");
    prompter.messages.clear();
    EXPECT_FALSE(model->SavePasswordList());
    EXPECT_EQ(messageTexts(), QStringList({QStringLiteral("T190\r\nT3537")})) << "with the reason: no space left";
    EXPECT_EQ(readBytes(file), before);
    EXPECT_TRUE(model->isOpen());
    EXPECT_TRUE(model->hasChanges());
    // The filler is removed before checking for temporaries, so any dot-named file left would come
    // from the failed save.
    fs::remove(small / "filler");
    EXPECT_TRUE(noTemporaries(small.path()));
    // With room again the changes are saved.
    EXPECT_TRUE(model->SavePasswordList());
    EXPECT_NE(readBytes(file), before);
    EXPECT_FALSE(model->hasChanges());
    ASSERT_TRUE(model->ClosePasswordList());
}

TEST_F(PasswordListTest, NewListNeverReplacesAnExistingFileWithoutAsking) {
    const fs::path file = lists / "da.swl";
    const Bytes original = {'m', 'i', 'n', 'e'};
    writeBytes(file, original);
    // Refuses the replacement: the file keeps its four bytes, no history item is added and no list
    // is opened.
    prompter.queueMessage(MessageResult::No);
    EXPECT_FALSE(create(file, QStringLiteral("Neu"), "pw"));
    EXPECT_EQ(prompter.messages.back().text, QStringLiteral("T165\r\nT166"));
    EXPECT_EQ(readBytes(file), original);
    EXPECT_TRUE(model->history().empty());
    EXPECT_FALSE(model->isOpen());

    // With Yes the existing file is replaced by the new, empty list.
    prompter.queueMessage(MessageResult::Yes);
    ASSERT_TRUE(create(file, QStringLiteral("Neu"), "pw"));
    EXPECT_TRUE(model->isOpen());
    EXPECT_TRUE(oracleDecrypt(readBytes(file), "pw").ok);
    ASSERT_TRUE(model->ClosePasswordList());

    // Agreed to in the dialog: not asked again.
    prompter.messages.clear();
    // The replacement was confirmed in the creation dialog, so no question is asked, and the file
    // takes the new password.
    ASSERT_TRUE(create(file, QStringLiteral("Neu"), "pw2", true));
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_TRUE(oracleDecrypt(readBytes(file), "pw2").ok);
}

TEST_F(PasswordListTest, ChangedPasswordIsTheFilesAfterSaving) {
    const fs::path file = lists / "wechsel.swl";
    ASSERT_TRUE(create(file, QStringLiteral("W"), "alt"));
    // Answers the change-password dialog with the new password "neu".
    prompter.queueChangePassword({true, "", "neu", {}});
    model->aChangeListPswdExecute();
    EXPECT_FALSE(prompter.changeAsks.at(0).askOldPassword);
    EXPECT_FALSE(prompter.changeAsks.at(0).askImageFile);
    EXPECT_TRUE(oracleDecrypt(readBytes(file), "neu").ok);
    // The change is written at once, so the file opens with the new password and nothing is left
    // unsaved.
    EXPECT_FALSE(model->hasChanges());
}

// ---------------------------------------------------------------- automatic closing

TEST_F(PasswordListTest, CountDownAndAutomaticClosing) {
    const fs::path file = lists / "uhr.swl";
    ASSERT_TRUE(create(file, QStringLiteral("Uhr"), "pw"));
    ASSERT_TRUE(model->timerRunning());
    const QString openText = QStringLiteral("Uhr : ") + q(file);
    struct Step {
        int seconds;
        QString status;
        bool open;
    };
    // The count-down shows from 290 seconds on as the seconds left until 300; at 299 it reads
    // "closes in 1 s". At 300 the list closes and the status is empty.
    const std::vector<Step> steps = {
        {0, openText, true},
        {289, openText, true},
        {290, QStringLiteral("closes in 10 s"), true},
        {299, QStringLiteral("closes in 1 s"), true},
        {300, QString(), false},
    };
    const QDateTime start = clock;
    for (const auto& s : steps) {
        clock = start.addSecs(s.seconds);
        model->CloseTimerTimer();
        EXPECT_EQ(model->statusText(), s.status) << s.seconds;
        EXPECT_EQ(model->isOpen(), s.open) << s.seconds;
    }
    EXPECT_FALSE(model->timerRunning());
    // The list had no changes, so closing asked nothing.
    EXPECT_TRUE(prompter.messages.empty());
}

TEST_F(PasswordListTest, ActivityStartsTheCountDownAgain) {
    ASSERT_TRUE(create(lists / "aktiv.swl", QStringLiteral("A"), "pw"));
    clock = clock.addSecs(200);
    // A click at 200 seconds restarts the count-down. At 400 it is 200 seconds since the click,
    // still open; at 500 it is 300, and the list closes.
    model->HeaderClick(1);
    clock = clock.addSecs(200);
    model->CloseTimerTimer();
    EXPECT_TRUE(model->isOpen());
    clock = clock.addSecs(100);
    model->CloseTimerTimer();
    EXPECT_FALSE(model->isOpen());
}

TEST_F(PasswordListTest, AutomaticClosingSavesOrAsks) {
    // answer is queued only when the model is expected to ask; an empty answer means saving
    // happens without a question.
    struct Row {
        const char* name;
        bool autoSave;
        std::optional<MessageResult> answer;  // the save question, when asked
        bool open;
        bool saved;
    } rows[] = {
        {"auto-save", true, std::nullopt, false, true},
        {"asked, yes", false, MessageResult::Yes, false, true},
        {"asked, no", false, MessageResult::No, false, false},
        {"asked, cancel", false, MessageResult::Cancel, true, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const fs::path file = lists / (std::string(r.name) + ".swl");
        options.autoSave = r.autoSave;
        // The options are set before makeModel, as the test expects the new model to use them for
        // its closing.
        makeModel();
        prompter = FakePrompter();
        ASSERT_TRUE(create(file, QStringLiteral("L"), "pw"));
        add(1, QStringLiteral("neu"), EntryTypeList::kPassword, "1");
        if (r.answer) prompter.queueMessage(*r.answer);
        clock = clock.addSecs(5 * 60);
        model->CloseTimerTimer();
        EXPECT_EQ(model->isOpen(), r.open);
        EXPECT_FALSE(model->timerRunning()) << "stops also when the close was cancelled";
        EXPECT_TRUE(prompter.allAnswered());
        const OracleStream s = oracleDecrypt(readBytes(file), "pw");
        ASSERT_TRUE(s.ok);
        PlainReader rd{s.data};
        rd.text();
        // The list was created empty, so one entry in the file means the automatic close saved it
        // and zero means it did not.
        EXPECT_EQ(rd.u32(), r.saved ? 1u : 0u);
    }
}

TEST_F(PasswordListTest, NoCountDownWhenAutomaticClosingIsOff) {
    options.closeAutomatically = false;
    ASSERT_TRUE(create(lists / "aus.swl", QStringLiteral("Aus"), "pw"));
    EXPECT_FALSE(model->timerRunning());
    clock = clock.addSecs(3600);
    model->CloseTimerTimer();
    EXPECT_TRUE(model->isOpen());
}

// ---------------------------------------------------------------- clipboard

TEST_F(PasswordListTest, ClipboardIsEmptiedOnlyWhileItHoldsTheCopiedValue) {
    struct Row {
        const char* name;
        bool userCopiesAfter;
        std::function<void(PasswordListModel&)> end;
    };
    // Each row copies the value, then ends the list in a different way: closing it, ending the
    // program, or letting the timer close it.
    const std::vector<Row> rows = {
        {"closed", false, [](PasswordListModel& m) { EXPECT_TRUE(m.ClosePasswordList()); }},
        {"closed after the user copied", true, [](PasswordListModel& m) { EXPECT_TRUE(m.ClosePasswordList()); }},
        {"program end", false, [](PasswordListModel& m) { m.Release(); }},
        {"program end after the user copied", true, [](PasswordListModel& m) { m.Release(); }},
        {"automatic closing", false,
         [this](PasswordListModel& m) {
             clock = clock.addSecs(3600);
             m.CloseTimerTimer();
             EXPECT_FALSE(m.isOpen());
         }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        makeModel();
        // A fresh fake each row, so contents and the clear count start empty for every case.
        clipboard = FakeClipboard();
        ASSERT_TRUE(create(lists / (std::string(r.name) + ".swl"), QStringLiteral("C"), "pw"));
        add(1, QStringLiteral("k"), EntryTypeList::kPassword, "geheim \xC3\xA4");
        ASSERT_TRUE(model->SavePasswordList());
        model->FocusChanged(find(QStringLiteral("k"))->id);
        model->aCopyPswdExecute();
        EXPECT_EQ(clipboard.content, QStringLiteral("geheim \u00e4"));
        EXPECT_TRUE(clipboard.secretHint);
        if (r.userCopiesAfter) clipboard.userCopies(QStringLiteral("mein Text"));
        r.end(*model);
        EXPECT_EQ(clipboard.content, r.userCopiesAfter ? QStringLiteral("mein Text") : QString());
        // The clipboard is emptied once when it still holds the copied value, and never when the
        // user copied something else afterwards.
        EXPECT_EQ(clipboard.clears, r.userCopiesAfter ? 0 : 1);
    }
}

TEST_F(PasswordListTest, ClipboardHintIsShownUntilTheUserTicksItsBox) {
    showHint = true;
    ASSERT_TRUE(create(lists / "hint.swl", QStringLiteral("H"), "pw"));
    add(1, QStringLiteral("k"), EntryTypeList::kPassword, "v");
    model->FocusChanged(find(QStringLiteral("k"))->id);
    // Ok without the box ticked leaves the hint on; the second answer ticks it, and from then on
    // the copy shows no message.
    prompter.queueMessage(MessageResult::Ok, false);
    model->aCopyPswdExecute();
    EXPECT_TRUE(showHint);
    prompter.queueMessage(MessageResult::Ok, true);
    model->aCopyPswdExecute();
    EXPECT_FALSE(showHint);
    model->aCopyPswdExecute();  // no message now
    // Only the first two copies showed the hint, each with a check box, so the third added none.
    ASSERT_EQ(prompter.messages.size(), 2u);
    EXPECT_TRUE(prompter.messages[0].withCheckBox);
    EXPECT_EQ(prompter.messages[0].text, QStringLiteral("T297"));
    EXPECT_EQ(prompter.unexpected, 0);
}

// ---------------------------------------------------------------- the value shown

TEST_F(PasswordListTest, MaskedFieldNeverHoldsTheValue) {
    ASSERT_TRUE(create(lists / "mask.swl", QStringLiteral("V"), "pw"));
    add(1, QStringLiteral("kurz"), EntryTypeList::kPassword, "a");
    add(1, QStringLiteral("leer"), EntryTypeList::kPassword, "");
    add(1, QStringLiteral("notiz"), EntryTypeList::kNote, "erste\nzweite");
    model->FocusChanged(find(QStringLiteral("kurz"))->id);
    ValueView v = model->valueView();
    // For a one-character value the mask is this fixed text of 29 characters, and value stays
    // empty while masked.
    EXPECT_EQ(v.masked, QStringLiteral("Oops! This is not a Passwort!"));
    EXPECT_EQ(v.masked.size(), 29);
    EXPECT_TRUE(v.value.isEmpty());
    model->FocusChanged(find(QStringLiteral("leer"))->id);
    EXPECT_TRUE(model->valueView().masked.isEmpty());
    model->FocusChanged(find(QStringLiteral("notiz"))->id);
    // Showing the note puts the real text in value and its first line in firstLine, with an empty
    // mask.
    model->aHidePasswordExecute();
    v = model->valueView();
    EXPECT_TRUE(v.note);
    EXPECT_TRUE(v.masked.isEmpty());
    EXPECT_EQ(v.value, QStringLiteral("erste\nzweite"));
    EXPECT_EQ(v.firstLine, QStringLiteral("erste"));
    EXPECT_EQ(v.label, QStringLiteral("Gesch\u00fctzte Notiz :"));
}

// ---------------------------------------------------------------- history

TEST_F(PasswordListTest, HistoryIsKeptDeletedOrLeftAlone) {
    ASSERT_TRUE(create(lists / "h1.swl", QStringLiteral("Eins"), "pw"));
    ASSERT_TRUE(model->ClosePasswordList());
    ASSERT_TRUE(create(lists / "h2.swl", QStringLiteral("Zwei"), "pw"));
    ASSERT_TRUE(model->ClosePasswordList());
    model->SaveListHistory();
    // The history is saved in the data folder under this file name.
    const fs::path history = dataFolder / "PasswordList.lst";
    ASSERT_TRUE(fs::exists(history));
    // Independently: the internal key's stream with tag 0x40.
    const OracleStream s = oracleDecrypt(readBytes(history), std::string(41, 'K'));
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.tag, 0x40);

    // A new model reads the saved history back with both items in order.
    makeModel();
    ASSERT_EQ(model->history().size(), 2u);
    EXPECT_EQ(model->history()[1].name, QStringLiteral("Zwei"));
    EXPECT_EQ(model->history()[1].path, q(lists / "h2.swl"));

    options.saveHistory = false;
    model->SaveListHistory();
    // With saving off, SaveListHistory removes the history file.
    EXPECT_FALSE(fs::exists(history));

    // A history this program cannot read is kept as it is.
    options.saveHistory = true;
    // Encrypted with another key, so the model cannot read it and starts with an empty history;
    // saving leaves the file byte for byte as it was.
    const Bytes foreign = oracleEncrypt({1, 2, 3}, 0x40, "other key");
    writeBytes(history, foreign);
    makeModel();
    EXPECT_TRUE(model->history().empty());
    model->SaveListHistory();
    EXPECT_EQ(readBytes(history), foreign);
}

TEST_F(PasswordListTest, ClearingTheHistoryKeepsTheOpenListsItem) {
    ASSERT_TRUE(create(lists / "c1.swl", QStringLiteral("Eins"), "pw"));
    ASSERT_TRUE(model->ClosePasswordList());
    ASSERT_TRUE(create(lists / "c2.swl", QStringLiteral("Zwei"), "pw"));
    add(1, QStringLiteral("x"), EntryTypeList::kPassword, "1");
    options.saveHistory = false;
    // The history is cleared except for the open list's item, and the open list can still be
    // saved.
    model->ClearListHistory();
    ASSERT_EQ(model->history().size(), 1u);
    EXPECT_EQ(model->history()[0].name, QStringLiteral("Zwei"));
    EXPECT_TRUE(model->SavePasswordList()) << "the open list can still be saved";
}

TEST_F(PasswordListTest, ClosedListHoldsNothing) {
    ASSERT_TRUE(create(lists / "leer.swl", QStringLiteral("L"), "pw"));
    add(1, QStringLiteral("x"), EntryTypeList::kPassword, "1");
    // No at the save question: the entry is dropped and the list closes anyway.
    prompter.queueMessage(MessageResult::No);
    ASSERT_TRUE(model->ClosePasswordList());
    EXPECT_TRUE(model->categories().empty());
    // Once closed there is no list, so SavePasswordList returns false and the status is empty.
    EXPECT_FALSE(model->SavePasswordList()) << "nothing to save once closed";
    EXPECT_TRUE(model->statusText().isEmpty());
    // The file kept what was saved last: the empty list.
    const OracleStream s = oracleDecrypt(readBytes(lists / "leer.swl"), "pw");
    ASSERT_TRUE(s.ok);
    PlainReader r{s.data};
    r.text();
    EXPECT_EQ(r.u32(), 0u);
}

// ---------------------------------------------------------------- types and renaming

TEST(EntryTypes, TypesFileAndTheStandardLines) {
    testing_support::TempDir dir;
    const QString english = QStringLiteral("<New type>\nPassword\nImage password\nPIN\nProtected note");
    struct Row {
        const char* name;
        // file is the content of "Types.lst", or nullopt when it does not exist.
        std::optional<std::string> file;  // "Types.lst", none when missing
        QStringList items;
    } rows[] = {
        {"missing", std::nullopt, english.split(QLatin1Char('\n'))},
        {"shorter", std::string("a\r\nb\r\n"), english.split(QLatin1Char('\n'))},
        {"longer keeps the user's types after the standard ones",
         std::string("<Neu>\r\nPasswort\r\nImage-Passwort\r\nPIN\r\nNotiz\r\nServer\r\nWLAN\r\n"),
         english.split(QLatin1Char('\n')) << QStringLiteral("Server") << QStringLiteral("WLAN")},
    };
    // Each row removes any earlier "Types.lst" first, so the missing case really finds no file.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        fs::remove(dir / "Types.lst");
        if (r.file) writeBytes(dir / "Types.lst", Bytes(r.file->begin(), r.file->end()));
        EntryTypeList types;
        types.Load(dir.path(), english);
        // A missing or shorter file gives the standard lines in the given language. A longer one
        // keeps its lines after the fifth, the user's own types, behind the standard lines, which
        // replace the file's first five.
        EXPECT_EQ(types.items(), r.items);
    }
    EntryTypeList types;
    types.Load(dir.path(), english);
    // The built-in types are stored by their German names whatever the language.
    EXPECT_EQ(types.StoredType(EntryTypeList::kPassword), QStringLiteral("Passwort"));
    EXPECT_EQ(types.StoredType(EntryTypeList::kNote), QStringLiteral("Gesch\u00fctzte Notiz"));
    // Index 5 is the first of the user's types and is stored by its own text.
    EXPECT_EQ(types.StoredType(5), QStringLiteral("Server"));
    EXPECT_EQ(types.TypeIndex(QStringLiteral("Image-Passwort")), EntryTypeList::kImagePassword);
    EXPECT_EQ(types.TypeIndex(QStringLiteral("WLAN")), 6);
    // A type that is in no line gives -1.
    EXPECT_EQ(types.TypeIndex(QStringLiteral("Verloren")), -1);
}

TEST_F(PasswordListTest, TypeTheListLostIsKeptWhenTheEntryIsEdited) {
    ASSERT_TRUE(create(lists / "typ.swl", QStringLiteral("T"), "pw"));
    // Index 5 points at the type appended to the model's types just below, before the dialog runs.
    dialogs.entryScripts.push_back([](bool, EntryForm& f, QStringList&) {
        f.name = QStringLiteral("n");
        f.typeIndex = 5;  // a type the user typed in the dialog
        return true;
    });
    model->types().append(QStringLiteral("Eigener"));
    model->aAddPasswordExecute();
    const uint64_t id = model->focusedEntry();
    EXPECT_EQ(model->entry(id)->type, QStringLiteral("Eigener"));
    // Reloading rebuilds the types from "Types.lst", which never had "Eigener", so the entry's
    // type is no longer known and its column 1 shows nothing.
    model->ReloadTypes();  // "Types.lst" never had it
    EXPECT_EQ(model->entryText(*model->entry(id), 1), QString());
    dialogs.entryScripts.push_back([](bool, EntryForm& f, QStringList&) {
        // The dialog is given an index past the standard types for the lost type, and confirming
        // keeps the entry's stored type text.
        EXPECT_GT(f.typeIndex, EntryTypeList::kNote);
        return true;
    });
    model->aEditPasswordExecute();
    EXPECT_EQ(model->entry(id)->type, QStringLiteral("Eigener"));
}

TEST_F(PasswordListTest, RenamingTheOpenListIsSavedAndEscapeUndoesIt) {
    const fs::path file = lists / "name.swl";
    ASSERT_TRUE(create(file, QStringLiteral("Alt"), "pw"));
    model->cbPasswordListChange(QStringLiteral("Ne"));
    // Escape restores the combo text and leaves the history name as it was.
    model->cbPasswordListEscape();
    EXPECT_EQ(model->comboText(), QStringLiteral("Alt"));
    EXPECT_EQ(model->history()[0].name, QStringLiteral("Alt"));
    model->cbPasswordListChange(QStringLiteral("Neu"));
    EXPECT_TRUE(model->hasChanges());
    ASSERT_TRUE(model->SavePasswordList());
    const OracleStream s = oracleDecrypt(readBytes(file), "pw");
    ASSERT_TRUE(s.ok);
    PlainReader r{s.data};
    // The new name is the first text in the saved file and also becomes the history item's name.
    EXPECT_EQ(r.text(), "Neu");
    EXPECT_EQ(model->history()[0].name, QStringLiteral("Neu"));
}

TEST_F(PasswordListTest, ChoosingAHistoryNameMovesItToTheTop) {
    for (const char* n : {"Eins", "Zwei", "Drei"}) {
        ASSERT_TRUE(create(lists / (std::string(n) + ".swl"), QString::fromLatin1(n), "pw"));
        ASSERT_TRUE(model->ClosePasswordList());
    }
    // A partial name does not match any item, so the history order stays, yet the open action is
    // enabled.
    model->cbPasswordListChange(QStringLiteral("Zwe"));
    EXPECT_EQ(model->history()[0].name, QStringLiteral("Eins"));
    EXPECT_TRUE(model->state().aOpenPswdList);
    // The full name picks that history item, moves it to the top, and shows its path as the hint.
    model->cbPasswordListChange(QStringLiteral("Zwei"));
    EXPECT_EQ(model->history()[0].name, QStringLiteral("Zwei"));
    EXPECT_EQ(model->currentIndex(), 0);
    EXPECT_EQ(model->comboHint(), q(lists / "Zwei.swl"));
    // An empty combo text disables opening.
    model->cbPasswordListChange(QString());
    EXPECT_FALSE(model->state().aOpenPswdList);
}

TEST_F(PasswordListTest, ProgramEndKeepsChangesOnlyWithAutomaticSaving) {
    for (const bool autoSave : {true, false}) {
        SCOPED_TRACE(autoSave);
        options.autoSave = autoSave;
        makeModel();
        const fs::path file = lists / (autoSave ? "ende1.swl" : "ende2.swl");
        ASSERT_TRUE(create(file, QStringLiteral("Ende"), "pw"));
        add(1, QStringLiteral("neu"), EntryTypeList::kPassword, "1");
        // Ending the program closes the list without a question. With automatic saving the entry
        // is written; without it the entry is dropped.
        model->Release();
        EXPECT_FALSE(model->isOpen());
        EXPECT_TRUE(model->categories().empty());
        const OracleStream s = oracleDecrypt(readBytes(file), "pw");
        ASSERT_TRUE(s.ok);
        PlainReader r{s.data};
        r.text();
        EXPECT_EQ(r.u32(), autoSave ? 1u : 0u);
    }
    EXPECT_TRUE(prompter.messages.empty());
}

TEST_F(PasswordListTest, DefaultCategoryStaysTheDefaultAcrossALanguageChange) {
    const fs::path file = lists / "sprache.swl";
    ASSERT_TRUE(create(file, QStringLiteral("S"), "pw"));
    add(1, QStringLiteral("eins"), EntryTypeList::kPassword, "1");
    // Changes the default category's text, as a change of language would, while the entry is in
    // the default category.
    gDefaultName = QStringLiteral("Allgemein");
    EXPECT_EQ(model->categoryText(model->categories()[0]), QStringLiteral("Allgemein"));
    ASSERT_TRUE(model->SavePasswordList());
    const OracleStream s = oracleDecrypt(readBytes(file), "pw");
    // The text is restored before the ASSERT below, which returns early on failure and would
    // otherwise leave "Allgemein" for the tests that follow.
    gDefaultName = QStringLiteral("General");
    ASSERT_TRUE(s.ok);
    PlainReader r{s.data};
    r.text();
    r.u32();
    EXPECT_EQ(r.text(), "eins") << "still the default category, not one named after the old text";
}

TEST_F(PasswordListTest, CategoryNamedLikeThePseudoItemIsItsOwnCategory) {
    PlainWriter w;
    w.text("P");
    w.u32(1);
    // A category whose name equals the text of the "<New category>" item.
    w.text("\\\\$CAT:<New category>\\x");
    w.text("PIN");
    w.text("1");
    w.f64(1);
    w.f64(1);
    w.text("");
    const fs::path file = lists / "pseudo.swl";
    writeBytes(file, oracleEncrypt(w.b, 0x80, "pw"));
    model->setComboText(q(file));
    prompter.queuePassword(std::string("pw"));
    ASSERT_TRUE(model->OpenPasswordList(nullptr));
    model->FocusChanged(find(QStringLiteral("x"))->id);
    dialogs.entryScripts.push_back([](bool, EntryForm& f, QStringList& cats) {
        // The dialog places this category at index 2, after the item at 0 and the default category
        // at 1, so it is not taken for the item.
        EXPECT_EQ(f.categoryIndex, 2);
        EXPECT_EQ(cats.value(f.categoryIndex), QStringLiteral("<New category>"));
        return true;
    });
    model->aEditPasswordExecute();
    ASSERT_EQ(model->categories().size(), 1u);
    // Confirming the edit keeps the entry in that category instead of making a new one.
    EXPECT_EQ(model->categories()[0].name, QStringLiteral("<New category>"));
}

}  // namespace
