// The auto-mount list's entries and the flags words of the mount road, shared by the
// drives page, the auto-mount list and its dialogs, the certificates and the creation
// road.
//
// An entry's text is the start program in square brackets followed by the image path
// ("[Explorer]/home/u/a.img"; "[]" when there is none); a text without a closing bracket
// is all image path. For key-protected entries the path part is a certificate's file name.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

namespace sablewarden::app {

// Flags word of an auto-mount entry.
inline constexpr uint32_t amCdRom = 0x01;
inline constexpr uint32_t amKeyProtected = 0x08;
inline constexpr uint32_t amNotAtStart = 0x80;
inline constexpr uint8_t amAnyLetter = 0xFF;  // letter byte (bits 24-31) without preference

// Flags word of the mount road: bits 0-7 algorithm (0 = ask the image), bits 8-12 the
// preferred letter's index from 'A' (31 = none), and these two.
inline constexpr uint16_t mfCdRom = 0x4000;
inline constexpr uint16_t mfAutoMount = 0x8000;
inline constexpr int kNoLetterIndex = 31;

inline uint16_t mountFlags(uint8_t algorithm, int letterIndex, bool cdRom, bool autoMount) {
    return uint16_t(algorithm | ((letterIndex & 31) << 8) | (cdRom ? mfCdRom : 0) | (autoMount ? mfAutoMount : 0));
}
inline uint8_t mountAlgorithm(uint16_t flags) { return uint8_t(flags & 0xFF); }
inline int mountLetterIndex(uint16_t flags) { return (flags >> 8) & 31; }
// The preferred letter of a mount flags word; 0 without preference (indexes past 'Z' too).
inline char mountLetter(uint16_t flags) {
    const int i = mountLetterIndex(flags);
    return i < 26 ? char('A' + i) : 0;
}

struct AutoMountEntry {
    QString text;
    uint32_t flags = 0;

    // The text between the leading "[" and the first "]"; empty without brackets.
    QString startProgram() const {
        const int close = text.indexOf(u']');
        if (close < 0) return {};
        const int open = text.startsWith(u'[') ? 1 : 0;
        return text.mid(open, close - open);
    }
    // The text after the first "]" (all of it without one): image path or certificate name.
    QString imagePath() const {
        const int close = text.indexOf(u']');
        return close < 0 ? text : text.mid(close + 1);
    }
    uint8_t letterByte() const { return uint8_t(flags >> 24); }
    uint8_t algorithm() const { return uint8_t(flags >> 16); }
    // Letter index for the mount flags: 0xFF (and anything below 'A') gives 31.
    int letterIndex() const {
        const uint8_t l = letterByte();
        return (l == amAnyLetter || l < 'A' || l > 'Z') ? kNoLetterIndex : l - 'A';
    }
    bool keyProtected() const { return flags & amKeyProtected; }

    static QString makeText(const QString& startProgram, const QString& path) {
        return u'[' + startProgram + u']' + path;
    }
};

using AutoMountList = std::vector<AutoMountEntry>;

class DiskLibrary;

// ---- "Automount.lst" ----
//
// Plaintext: the entries one after another, each an i32 flags word, an i32 byte count L and
// L bytes of the text in UTF-8 (little-endian, no count, no header). The file is the
// disk library's encrypted stream of it: tag 0, algorithm 2 (AES-256), InternalKey as
// password.
inline constexpr char kAutoMountFileName[] = "Automount.lst";
inline constexpr uint16_t kAutoMountTag = 0;
inline constexpr uint16_t kAutoMountAlgorithm = 2;

std::vector<uint8_t> SerializeAutoMountList(const AutoMountList& list);

// Reads entries while bytes remain. A length that is negative or larger than the bytes
// that follow, or a header cut short, ends reading: the entries before it stay in `out`
// and the result is false (damaged). True when the whole plaintext was entries.
bool ParseAutoMountList(std::span<const uint8_t> plain, AutoMountList& out);

enum class AutoMountFileState {
    Missing,     // no file: an empty list
    Loaded,      // read completely
    Damaged,     // decrypted, but an entry was damaged: the good ones before it are kept
    Unreadable,  // does not decrypt with the key, or carries another tag: an empty list
};

struct AutoMountFileResult {
    AutoMountFileState state = AutoMountFileState::Missing;
    AutoMountList list;
};

// Reads and decrypts the file. Never raises; a file that cannot be read is Unreadable.
AutoMountFileResult ReadAutoMountFile(DiskLibrary& library, const std::filesystem::path& file,
                                      std::span<const unsigned char> key);

// Encrypts the list, checks that it decrypts back to the same plaintext and only then puts
// the new file (mode 0600) in place of the old one. False when anything failed; the old
// file is then unchanged.
bool WriteAutoMountFile(DiskLibrary& library, const std::filesystem::path& file, std::span<const unsigned char> key,
                        const AutoMountList& list);

// ---- the list's rules ----

// Whether two image paths name the same image: by the file's identity, not its spelling.
bool SameImage(const QString& a, const QString& b);

// The first entry for an image (never a key-protected one: those name certificates);
// -1 when there is none.
int FindImageEntry(const AutoMountList& list, const QString& imagePath);

// Whether the image has an entry that is mounted at start (neither amNotAtStart nor
// amKeyProtected): the drive list ticks such an image's row.
bool ImageMarkedForStart(const AutoMountList& list, const QString& imagePath);

// Flags word of an entry enabled from a drive row: bits 8-15 of `old` kept, the low byte
// (with amNotAtStart) cleared, letter, algorithm and the CD flag from the row.
uint32_t EnabledEntryFlags(uint32_t old, char letter, uint8_t algorithm, bool cdRom);

// A drive row was ticked: the image's entry is enabled (see EnabledEntryFlags), or a new
// entry "[]" + path is appended.
void AddImageEntry(AutoMountList& list, const QString& imagePath, char letter, uint8_t algorithm, bool cdRom);
// A drive row was cleared: amNotAtStart on the image's entry. False when there is none.
bool DisableImageEntry(AutoMountList& list, const QString& imagePath);

// What the mount at start does.
struct AutoMountStartMount {
    QString path;
    uint16_t flags = 0;  // mount flags (algorithm, letter index, mfCdRom, mfAutoMount)
};
struct AutoMountStartPlan {
    std::vector<QString> alreadyMounted;  // images mounted before: their rows get ticked
    std::vector<AutoMountStartMount> mounts;       // in list order
    std::vector<QString> missing;         // images not there now: skipped, entries kept
};
// Entries without amNotAtStart and amKeyProtected, each image once; `mounted` are the
// images of the drive list, `exists` tells whether an image is there now.
AutoMountStartPlan PlanMountAtStart(const AutoMountList& list, const std::vector<QString>& mounted,
                           const std::function<bool(const QString&)>& exists);

// The choices of a start-program combo: the lines of text 629, then the name without its
// extension of every file in the "Apps" folder (not folders), sorted.
QStringList StartProgramChoices(const QString& text629, const QString& appsFolder);
// The index a refilled combo selects: -1 for no items, 0 when nothing was selected, else
// the remembered index (0 when it is past the end).
int StartProgramSelection(int remembered, int count);

// ---- the auto-mount dialog's row ----

// One row of the auto-mount dialog: an entry taken apart. `Kept` holds the bits of the
// flags word that the dialog does not show; they go back into the entry unchanged.
struct TAutoDrive {
    uint8_t Letter = amAnyLetter;
    QString ImagePath;
    uint32_t Flags = 0;  // amCdRom and amKeyProtected (flags word and 0x0F)
    bool NotAtStart = false;
    QString StartProgram;
    uint8_t Algorithm = 0;
    uint32_t Kept = 0;

    bool keyProtected() const { return Flags & amKeyProtected; }
    // The letter index for the mount flags (31: any letter).
    int letterIndex() const {
        return (Letter == amAnyLetter || Letter < 'A' || Letter > 'Z') ? kNoLetterIndex : Letter - 'A';
    }
};

// A row of the drive list as the auto-mount dialogs see it.
struct AutoMountDriveRow {
    QString imagePath;  // empty for a free letter
    char letter = 0;
    bool checked = false;
    uint8_t algorithm = 0;
};
// A certificate of the certificate index as the dialogs list it.
struct AutoMountCertificate {
    QString name;
    QString fileName;
};

TAutoDrive AutoDriveFromEntry(const AutoMountEntry& entry);
AutoMountEntry EntryFromAutoDrive(const TAutoDrive& drive);

}  // namespace sablewarden::app
