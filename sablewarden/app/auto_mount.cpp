/*
 * Keeps the auto-mount list in an encrypted file and holds the rules that use it. Each entry is a
 * record of a flags word, a text length and the UTF-8 text, little-endian; DiskLibrary encrypts
 * and decrypts the records under a fixed tag and algorithm. The flags word carries the drive
 * letter in its top byte and the algorithm in bits 16-23. Lookup, enabling, disabling and the plan
 * for mounting at start skip key-protected entries, and the dialog row conversions carry the bits
 * the dialog does not show unchanged.
 */
#include "app/auto_mount.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cstring>

#include "app/disk_library.h"
#include "core/file_io.h"
#include "core/stream.h"
#include "core/wipe.h"
#include "platform/qt_path.h"

namespace sablewarden::app {

namespace {

// Little-endian: 0x01020304 is written as 04 03 02 01.
void putI32(std::vector<uint8_t>& out, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

int32_t getI32(const uint8_t* p) {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= uint32_t(p[i]) << (8 * i);
    return static_cast<int32_t>(u);
}

// Bits of the flags word that the auto-mount dialog shows: amCdRom..bit 3, amNotAtStart,
// algorithm and letter.
constexpr uint32_t kShownBits = 0x0F | amNotAtStart | 0xFFFF0000u;

}  // namespace

// ---------------------------------------------------------------- the file

std::vector<uint8_t> SerializeAutoMountList(const AutoMountList& list) {
    // Each record is 8 bytes of head plus the text: flags 0, text "abc" gives 11 bytes.
    std::vector<uint8_t> out;
    for (const AutoMountEntry& e : list) {
        QByteArray text = e.text.toUtf8();
        putI32(out, static_cast<int32_t>(e.flags));
        putI32(out, static_cast<int32_t>(text.size()));
        out.insert(out.end(), text.begin(), text.end());
        // The UTF-8 copy of the text is wiped once it is in the output.
        core::secureWipe(text.data(), static_cast<size_t>(text.size()));
    }
    return out;
}

// Appends to out without clearing it; trailing bytes shorter than a head, or a negative or
// overlong length, give false, and the records read before that stay in out.
bool ParseAutoMountList(std::span<const uint8_t> plain, AutoMountList& out) {
    size_t pos = 0;
    while (pos < plain.size()) {
        if (plain.size() - pos < 8) return false;
        const int32_t flags = getI32(plain.data() + pos);
        const int32_t length = getI32(plain.data() + pos + 4);
        pos += 8;
        if (length < 0 || static_cast<size_t>(length) > plain.size() - pos) return false;
        AutoMountEntry e;
        e.flags = static_cast<uint32_t>(flags);
        e.text = QString::fromUtf8(reinterpret_cast<const char*>(plain.data() + pos), length);
        out.push_back(std::move(e));
        pos += static_cast<size_t>(length);
    }
    return true;
}

AutoMountFileResult ReadAutoMountFile(DiskLibrary& library, const std::filesystem::path& file,
                                      std::span<const unsigned char> key) {
    AutoMountFileResult r;
    std::error_code ec;
    // A missing file returns r with no state or list set here.
    if (!std::filesystem::exists(file, ec)) return r;
    // Unreadable is set first, so every early return below, a failed decryption or a foreign tag,
    // reports it.
    r.state = AutoMountFileState::Unreadable;
    try {
        core::MemoryStream source(core::readWholeFile(file));
        core::MemoryStream plain;
        uint16_t tag = 0xFFFF;
        if (!library.DecryptStream(source, plain, tag, kAutoMountAlgorithm, key)) return r;
        if (tag != kAutoMountTag) return r;
        // On Damaged, r.list keeps the records read before the fault.
        r.state = ParseAutoMountList(plain.data(), r.list) ? AutoMountFileState::Loaded : AutoMountFileState::Damaged;
    } catch (const std::exception&) {
        // A throw after a partial parse must not leave half a list behind.
        r.list.clear();
        r.state = AutoMountFileState::Unreadable;
    }
    return r;
}

bool WriteAutoMountFile(DiskLibrary& library, const std::filesystem::path& file, std::span<const unsigned char> key,
                        const AutoMountList& list) {
    try {
        std::vector<uint8_t> bytes = SerializeAutoMountList(list);
        core::MemoryStream plain(bytes);
        core::MemoryStream sealed;
        const bool encrypted = library.EncryptStream(plain, sealed, kAutoMountTag, kAutoMountAlgorithm, key);
        bool ok = encrypted;
        if (ok) {
            // the new file must read back as the list it stands for
            core::MemoryStream copy(sealed.data());
            core::MemoryStream back;
            uint16_t tag = 0xFFFF;
            ok = library.DecryptStream(copy, back, tag, kAutoMountAlgorithm, key) && tag == kAutoMountTag &&
                 back.data() == bytes;
        }
        core::secureWipe(bytes);
        if (!ok) return false;
        core::replaceFileContents(file, sealed.data().data(), sealed.data().size(), 0600);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// ---------------------------------------------------------------- the rules

bool SameImage(const QString& a, const QString& b) {
    // An empty path never matches, not even another empty one.
    if (a.isEmpty() || b.isEmpty()) return false;
    return core::sameFile(platform::toPath(a), platform::toPath(b));
}

int FindImageEntry(const AutoMountList& list, const QString& imagePath) {
    for (size_t i = 0; i < list.size(); ++i)
        if (!list[i].keyProtected() && SameImage(list[i].imagePath(), imagePath)) return static_cast<int>(i);
    return -1;
}

bool ImageMarkedForStart(const AutoMountList& list, const QString& imagePath) {
    return std::any_of(list.begin(), list.end(), [&](const AutoMountEntry& e) {
        return !(e.flags & (amNotAtStart | amKeyProtected)) && SameImage(e.imagePath(), imagePath);
    });
}

// Bits 8-15 of old survive; the letter goes to the top byte and the algorithm to bits 16-23: old
// 0x0000AB00, letter 'E', algorithm 2 and no CD-ROM give 0x4502AB00.
uint32_t EnabledEntryFlags(uint32_t old, char letter, uint8_t algorithm, bool cdRom) {
    return (old & 0xFF00u) | (uint32_t(uint8_t(letter)) << 24) | (uint32_t(algorithm) << 16) | (cdRom ? amCdRom : 0u);
}

void AddImageEntry(AutoMountList& list, const QString& imagePath, char letter, uint8_t algorithm, bool cdRom) {
    const int i = FindImageEntry(list, imagePath);
    if (i >= 0) {
        list[size_t(i)].flags = EnabledEntryFlags(list[size_t(i)].flags, letter, algorithm, cdRom);
        return;
    }
    // A new entry gets no start program, only the image path.
    list.push_back({AutoMountEntry::makeText(QString(), imagePath), EnabledEntryFlags(0, letter, algorithm, cdRom)});
}

bool DisableImageEntry(AutoMountList& list, const QString& imagePath) {
    const int i = FindImageEntry(list, imagePath);
    if (i < 0) return false;
    // Sets only amNotAtStart, so letter and algorithm are kept for a later enable.
    list[size_t(i)].flags |= amNotAtStart;
    return true;
}

// Works in three passes: drops disabled, key-protected and pathless entries, keeping the first
// entry of each image; splits off images already mounted; and sorts the rest into missing images
// and mounts.
AutoMountStartPlan PlanMountAtStart(const AutoMountList& list, const std::vector<QString>& mounted,
                           const std::function<bool(const QString&)>& exists) {
    AutoMountStartPlan plan;
    std::vector<const AutoMountEntry*> work;
    for (const AutoMountEntry& e : list) {
        if (e.flags & (amNotAtStart | amKeyProtected)) continue;
        const QString path = e.imagePath();
        if (path.isEmpty()) continue;
        // one mount per image, however often the list names it
        const bool seen = std::any_of(work.begin(), work.end(),
                                      [&](const AutoMountEntry* w) { return SameImage(w->imagePath(), path); });
        if (!seen) work.push_back(&e);
    }
    std::vector<const AutoMountEntry*> remaining;
    for (const AutoMountEntry* e : work) {
        const QString path = e->imagePath();
        const auto hit = std::find_if(mounted.begin(), mounted.end(), [&](const QString& m) { return SameImage(m, path); });
        // The path is recorded as it appears in mounted, not as the list spells it.
        if (hit != mounted.end()) plan.alreadyMounted.push_back(*hit);
        else remaining.push_back(e);
    }
    for (const AutoMountEntry* e : remaining) {
        const QString path = e->imagePath();
        if (!exists(path)) {
            plan.missing.push_back(path);
            continue;
        }
        plan.mounts.push_back({path, mountFlags(e->algorithm(), e->letterIndex(), e->flags & amCdRom, true)});
    }
    return plan;
}

QStringList StartProgramChoices(const QString& text629, const QString& appsFolder) {
    // Lines of the text come first, with CRLF made LF; an empty text would split into one empty
    // line, so it gives no choices.
    QString lines = text629;
    lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QStringList choices = lines.split(u'\n');
    if (lines.isEmpty()) choices.clear();
    QDir apps(appsFolder);
    // Then the base names of the files in appsFolder, in name order; completeBaseName drops only
    // the last suffix.
    const QFileInfoList files =
        apps.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& f : files)
        if (!f.isDir()) choices << f.completeBaseName();
    return choices;
}

// Falls back to the first choice when the remembered one is out of range: remembered 5 with 3
// choices gives 0; with no choices, -1.
int StartProgramSelection(int remembered, int count) {
    if (count <= 0) return -1;
    if (remembered < 0 || remembered >= count) return 0;
    return remembered;
}

// ---------------------------------------------------------------- dialog rows

TAutoDrive AutoDriveFromEntry(const AutoMountEntry& entry) {
    TAutoDrive d;
    d.Letter = entry.letterByte();
    // A text of the form "[prog]path" holds a start program: "[run]C:/a.img" gives "run" and
    // "C:/a.img", and "[]x.img" gives an empty program.
    const int close = entry.text.indexOf(u']');
    if (entry.text.startsWith(u'[') && close > 0) {
        d.StartProgram = entry.text.mid(1, close - 1);
        d.ImagePath = entry.text.mid(close + 1);
    } else {
        d.ImagePath = entry.text;
    }
    d.Flags = entry.flags & 0x0F;
    d.NotAtStart = entry.flags & amNotAtStart;
    d.Algorithm = entry.algorithm();
    // Kept holds every bit the dialog does not show, so that EntryFromAutoDrive can put it back
    // unchanged.
    d.Kept = entry.flags & ~kShownBits;
    return d;
}

// Rebuilds the flags word from the row's parts in the same layout that AutoDriveFromEntry takes
// apart.
AutoMountEntry EntryFromAutoDrive(const TAutoDrive& d) {
    AutoMountEntry e;
    e.text = AutoMountEntry::makeText(d.StartProgram, d.ImagePath);
    e.flags = (uint32_t(d.Letter) << 24) | (uint32_t(d.Algorithm) << 16) | (d.Flags & 0x0F) |
              (d.NotAtStart ? amNotAtStart : 0u) | (d.Kept & ~kShownBits);
    return e;
}

}  // namespace sablewarden::app
