/*
 * Keeps the drive list as rows: mounted letters that still serve the image recorded for them, plus
 * a free row for each unused letter from D to Z. LoadMountList builds the rows from the enciphered
 * mount list, checked against the live letter table; SaveMountList writes the mounted rows back
 * after each change. MountImageFile runs the mount road: checks, finishing an interrupted
 * conversion, askPassword to settle the password and algorithm, the library's mount call, and
 * fillRow to attach a folder view and read sizes. Unmounting releases the folder view before the
 * library call and then reloads the list. The image history is separate: text lines enciphered
 * with the internal key through the library's stream calls.
 */
#include "app/drives_model.h"

#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>

#include "app/image_operations.h"
#include "app/start_program.h"
#include "app/texts/create.h"
#include "app/texts/drives.h"
#include "app/texts/shared.h"
#include "common/crypt_cipher.h"
#include "core/file_io.h"
#include "core/stream.h"
#include "platform/drives.h"
#include "platform/process_launcher.h"
#include "platform/qt_path.h"
#include "platform/shell_opener.h"

namespace sablewarden::app {

namespace fs = std::filesystem;

// Ids 1..4 map to fixed names. Any other id gives the not-encrypted text only for a mounted drive
// when a lookup is supplied; otherwise it gives an empty string, so free rows show nothing.
QString AlgorithmText(uint8_t algorithm, bool mounted, const std::function<QString(int)>& text) {
    switch (algorithm) {
        case 1: return QStringLiteral("TwoFish");
        case 2: return QStringLiteral("AES 256Bit");
        case 3: return QStringLiteral("AES 128Bit");
        case 4: return QStringLiteral("AES 192Bit");
        default: return mounted && text ? text(txt::drives::NotEncrypted) : QString();
    }
}

// Each "%s" is replaced in order by the next value. The search resumes after the inserted text, so
// a value that itself contains "%s" is not replaced again. "%s on %s" with {"E", "x.img"} gives "E
// on x.img". Extra values are ignored, and extra placeholders stay.
QString FormatText(QString pattern, const QStringList& values) {
    int from = 0;
    for (const QString& v : values) {
        const int at = pattern.indexOf(QLatin1String("%s"), from);
        if (at < 0) break;
        pattern.replace(at, 2, v);
        from = at + int(v.size());
    }
    return pattern;
}

PropertiesNumbers ComputeProperties(const std::optional<platform::volume::Space>& space) {
    PropertiesNumbers n;
    // Unknown or inconsistent sizes (negative, or free above total) leave known false with every
    // number at its default.
    if (!space || space->totalBytes < 0 || space->freeBytes < 0 || space->freeBytes > space->totalBytes) return n;
    n.known = true;
    n.total = space->totalBytes;
    n.free = space->freeBytes;
    n.used = n.total - n.free;
    // The percentage rounds down: total 1000 with free 333 gives 33. A zero-size volume gives 0
    // instead of dividing by zero.
    n.freePercent = n.total == 0 ? 0 : int((n.free * 100) / n.total);
    return n;
}

namespace {

std::vector<uint8_t> readFile(const fs::path& p, bool& ok) {
    std::ifstream in(p, std::ios::binary);
    // ok becomes false only when the file cannot be opened or a read error occurs. An empty file
    // gives ok with no data.
    ok = bool(in);
    if (!ok) return {};
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reaching the end of the file is expected here, so only bad() counts as a read error.
    ok = !in.bad();
    return data;
}

bool sameImage(const QString& a, const QString& b) {
    // An empty path never matches anything, not even another empty path.
    if (a.isEmpty() || b.isEmpty()) return false;
    return core::sameFile(platform::toPath(a), platform::toPath(b));
}

// Clears the shared busy flag however the mount ends.
struct BusyGuard {
    const DrivesContext& ctx;
    // The flag is set on construction, and the destructor clears it on every return path of the
    // enclosing call.
    explicit BusyGuard(const DrivesContext& c) : ctx(c) {
        if (ctx.setBusy) ctx.setBusy(true);
    }
    ~BusyGuard() {
        if (ctx.setBusy) ctx.setBusy(false);
    }
};

}  // namespace

DrivesModel::DrivesModel(DrivesContext context) : ctx_(std::move(context)) {
    // Defaults fill in any probe the context leaves empty, so later code calls ctx_.space,
    // ctx_.probe and ctx_.findTool without checking them.
    if (!ctx_.space) ctx_.space = [](const fs::path& p) { return platform::volume::space(p); };
    if (!ctx_.probe) ctx_.probe = [](const fs::path& d) { return platform::volume::probeDevice(d); };
    if (!ctx_.findTool)
        ctx_.findTool = [](const std::string& name) {
            // The search path is tried first; /usr/sbin and then /sbin are tried only if it finds
            // nothing. An empty result means the tool was not found.
            fs::path p = platform::findExecutable(name);
            for (const char* folder : {"/usr/sbin", "/sbin"}) {
                if (!p.empty()) break;
                std::error_code ec;
                if (fs::is_regular_file(fs::path(folder) / name, ec)) p = fs::path(folder) / name;
            }
            return p;
        };
}

// A linear search by letter; it returns null when no row holds that letter. find below is the same
// search with mutable access.
const DriveRow* DrivesModel::row(char letter) const {
    for (const auto& r : rows_)
        if (r.record.Letter == letter) return &r;
    return nullptr;
}

DriveRow* DrivesModel::find(char letter) {
    for (auto& r : rows_)
        if (r.record.Letter == letter) return &r;
    return nullptr;
}

// Without a prompter, errors are dropped. A caption id of 0 keeps the prompter's default caption.
void DrivesModel::error(const QString& message, int captionId) {
    if (!ctx_.prompter) return;
    MessageRequest r;
    r.text = message;
    r.kind = MessageKind::Error;
    r.buttons = mbOK;
    if (captionId) r.caption = text(captionId);
    ctx_.prompter->message(r);
}

void DrivesModel::information(const QString& message) {
    if (ctx_.prompter) ctx_.prompter->messageBox(message, MessageKind::Information, mbOK);
}

// Maps a folder problem to its text and fills that text's %s with the trimmed detail. For None, or
// a text that comes back empty, the raw error string is returned instead.
QString DrivesModel::folderProblemText(platform::FolderProblem problem, const std::string& detail,
                                       const std::string& error) const {
    using P = platform::FolderProblem;
    int id = 0;
    switch (problem) {
        case P::None: break;
        case P::NotALetter: id = txt::drives::NotALetter; break;
        case P::NotMounted: id = txt::drives::DriveNotMounted; break;
        case P::WrongDevice: id = txt::drives::WrongDevice; break;
        case P::NoFileSystem: id = txt::drives::NoFileSystem; break;
        case P::CannotMakeFolder: id = txt::drives::CannotMakeFolder; break;
        case P::NoDriver: id = txt::drives::NoDriver; break;
        case P::DriverFailed: id = txt::drives::DriverFailed; break;
        case P::InUse: id = txt::drives::FolderInUse; break;
        case P::CannotRelease: id = txt::drives::CannotRelease; break;
        case P::DriverDidNotEnd: id = txt::drives::DriverDidNotEnd; break;
        case P::LoopNotFreed: id = txt::drives::DeviceNotFreed; break;
    }
    const QString said = id ? text(id) : QString();
    if (said.isEmpty()) return QString::fromStdString(error);
    return FormatText(said, {QString::fromStdString(detail).trimmed()});
}

// An entry ticks the row only when it is neither marked not-at-start nor key-protected, and names
// the same file.
bool DrivesModel::autoMountTicked(const QString& imagePath) const {
    if (!ctx_.autoMount) return false;
    for (const auto& e : *ctx_.autoMount) {
        if (e.flags & (amNotAtStart | amKeyProtected)) continue;
        if (sameImage(e.imagePath(), imagePath)) return true;
    }
    return false;
}

// ---------------------------------------------------------------- the list

ListLoad DrivesModel::LoadMountList() {
    // The rows are rebuilt from scratch. The result is Missing when there is no file, Failed when
    // the file exists but cannot be read, deciphered or parsed, and Loaded otherwise.
    rows_.clear();
    std::vector<TDriveRecord> records;
    ListLoad state = ListLoad::Missing;
    std::error_code ec;
    if (fs::exists(mountListPath(), ec)) {
        state = ListLoad::Failed;
        bool ok = false;
        std::vector<uint8_t> data = readFile(mountListPath(), ok);
        if (ok && ctx_.listCipher) {
            try {
                core::MemoryStream src(std::move(data)), plain;
                ctx_.listCipher->decipherStream(src, plain, -1);
                // A valid parse is the only sign that the file deciphered with this key.
                MountListData parsed = ParseMountList(plain.data());
                if (parsed.valid) {
                    records = std::move(parsed.records);
                    state = ListLoad::Loaded;
                }
            } catch (const std::exception&) {
                state = ListLoad::Failed;
            }
        }
    }
    // a file that could not be read stays until the user changes the list (a mount)
    mountListState_ = state;

    // Bit n marks letter 'A' + n as in use. Without a drive map the mask is 0: no record survives,
    // and every letter from D to Z becomes free.
    const uint32_t mask = ctx_.driveMap ? ctx_.driveMap->letterMask() : 0;
    for (const TDriveRecord& rec : records) {
        const char l = rec.Letter;
        // A record is skipped when its letter is outside A..Z or not in use now, when it holds no
        // image, or when a row for that letter was already placed. A passing letter implies a
        // nonzero mask, so driveMap is set below.
        if (l < 'A' || l > 'Z' || !(mask & (1u << (l - 'A'))) || !rec.mounted() || find(l)) continue;
        const auto drive = ctx_.driveMap->letter(l);
        // kept only while that letter still serves that same image
        if (!drive || drive->fixed || !drive->mounted || drive->image.empty() ||
            !core::sameFile(drive->image, platform::toPath(rec.imagePath())))
            continue;
        DriveRow row;
        row.record = rec;
        // The folder manager's folder is preferred; otherwise the letter table's folder is used.
        row.folder = ctx_.driveFolders ? ctx_.driveFolders->folder(l) : drive->folder;
        if (!row.folder.empty() && !rec.CdRom)
            if (auto s = ctx_.space(row.folder)) row.folderReadOnly = s->readOnly;
        row.checked = autoMountTicked(rec.imagePath());
        rows_.push_back(std::move(row));
    }
    // Free rows start at D. A mounted A..C letter from the list keeps its row, but a free A..C
    // letter never gets one.
    for (char l = 'D'; l <= 'Z'; ++l)
        if (!(mask & (1u << (l - 'A'))) && !find(l)) rows_.push_back(DriveRow{TDriveRecord::freeLetter(l), false, {}});
    // Mounted rows were appended before free ones, so sorting restores letter order.
    std::sort(rows_.begin(), rows_.end(),
              [](const DriveRow& a, const DriveRow& b) { return a.record.Letter < b.record.Letter; });
    // A list that failed to load is not overwritten here. Otherwise the file is rewritten to hold
    // only the records that were kept.
    if (mountListState_ != ListLoad::Failed) SaveMountList();
    notify();
    return state;
}

bool DrivesModel::SaveMountList() {
    // Only rows with an image are written, so free rows never reach the file.
    if (!ctx_.listCipher) return false;
    std::vector<TDriveRecord> mounted;
    for (const auto& r : rows_)
        if (r.record.mounted()) mounted.push_back(r.record);
    try {
        core::MemoryStream plain(SerializeMountList(mounted));
        // The new file is created with mode 0600 and replaces the old one only at commitReplace.
        // An exception while enciphering skips the replacement, and the function returns false.
        core::NewFile out(mountListPath(), 0600);
        ctx_.listCipher->encipherStream(plain, out.stream(), -1);
        out.commitReplace();
    } catch (const std::exception&) {
        return false;
    }
    // A successful save marks the list Loaded, which lifts the protection that LoadMountList gives
    // an unreadable file.
    mountListState_ = ListLoad::Loaded;
    return true;
}

bool DrivesModel::IsImageMounted(const QString& path) const {
    // The model's own rows are checked first; after them, every letter in the live table is
    // checked.
    for (const auto& r : rows_)
        if (r.record.mounted() && sameImage(r.record.imagePath(), path)) return true;
    // also an image that another program mounted (the letter table knows what each serves)
    if (ctx_.driveMap && !path.isEmpty())
        for (const auto& d : ctx_.driveMap->letters())
            if (d.mounted && !d.image.empty() && core::sameFile(d.image, platform::toPath(path))) return true;
    return false;
}

std::vector<QString> DrivesModel::mountedImagePaths() const {
    std::vector<QString> out;
    for (const auto& r : rows_)
        if (r.record.mounted()) out.push_back(r.record.imagePath());
    return out;
}

bool DrivesModel::mayCheck(char letter) const {
    const DriveRow* r = row(letter);
    // Only mounted rows not marked NoAutoMount may be ticked.
    return r && r->record.mounted() && r->record.NoAutoMount == 0;
}

bool DrivesModel::setChecked(char letter, bool checked) {
    DriveRow* r = find(letter);
    if (!r || !mayCheck(letter)) return false;
    // An unchanged state returns true without a signal or a notify.
    if (r->checked == checked) return true;
    r->checked = checked;
    // rowTicked fires only on a real change, before the view is notified.
    emit rowTicked(r->record, checked);
    notify();
    return true;
}

void DrivesModel::setPageChoice(char focusedLetter, bool cdRom) {
    focusedLetter_ = focusedLetter;
    cdRomChoice_ = cdRom;
}

// Every mounted row of the same file follows the tick, and no rowTicked signal is sent.
void DrivesModel::setRowChecked(const QString& imagePath, bool checked) {
    for (auto& r : rows_)
        if (r.record.mounted() && sameImage(r.record.imagePath(), imagePath)) r.checked = checked;
    notify();
}

// ---------------------------------------------------------------- the history

void DrivesModel::AddToHistory(const QString& entry) {
    // An existing entry that differs only in case is removed, and the new text goes first; the
    // list is then cut to kHistoryLength. With {"b.img", "A.IMG"}, adding "a.img" gives {"a.img",
    // "b.img"}.
    const QString t = entry.trimmed();
    if (t.isEmpty()) return;
    for (int i = 0; i < history_.size(); ++i) {
        if (history_[i].compare(t, Qt::CaseInsensitive) == 0) {
            history_.removeAt(i);
            break;
        }
    }
    history_.prepend(t);
    while (history_.size() > kHistoryLength) history_.removeLast();
    historyChanged_ = true;
    notify();
}

void DrivesModel::clearHistory() {
    history_.clear();
    historyChanged_ = true;
    notify();
}

void DrivesModel::dropHistory() {
    // Saving after clearing still obeys the saveHistory setting; when that setting says no, the
    // file is deleted instead.
    clearHistory();
    SaveImageHistory();
}

ListLoad DrivesModel::LoadImageHistory() {
    history_.clear();
    historyChanged_ = false;
    std::error_code ec;
    // The state is Missing when the file is absent. From the next line on it is Failed until a
    // decipher succeeds.
    if (!fs::exists(imageListPath(), ec)) return historyState_ = ListLoad::Missing;
    historyState_ = ListLoad::Failed;
    bool ok = false;
    std::vector<uint8_t> data = readFile(imageListPath(), ok);
    if (!ok || !ctx_.library || !ctx_.internalKey) return historyState_;
    core::SecureString key = ctx_.internalKey();
    core::MemoryStream src(std::move(data)), plain;
    uint16_t tag = 0;
    const bool decrypted =
        !key.empty() && ctx_.library->DecryptStream(
                            src, plain, tag, 2,
                            std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(key.data()), key.size()));
    // The key is wiped right after use, whether or not deciphering worked.
    core::secureWipe(key.data(), key.size());
    if (!decrypted) {
        plain.clear();
        return historyState_;
    }
    const QString textForm = QString::fromUtf8(reinterpret_cast<const char*>(plain.data().data()),
                                               qsizetype(plain.data().size()));
    // Lines are split on \n and a trailing \r is dropped, so the \r\n form that SaveImageHistory
    // writes loads back line by line. Empty lines are skipped.
    for (QString line : textForm.split(u'\n')) {
        if (line.endsWith(u'\r')) line.chop(1);
        if (!line.isEmpty()) history_.append(line);
    }
    plain.clear();
    notify();
    return historyState_ = ListLoad::Loaded;
}

bool DrivesModel::SaveImageHistory() {
    std::error_code ec;
    // When the setting says not to keep a history, the file is removed. The result reports only
    // whether removal raised an error; a missing file raises none.
    if (ctx_.saveHistory && !ctx_.saveHistory()) {
        fs::remove(imageListPath(), ec);
        return !ec;
    }
    // a history file that could not be read stays until the user changed the history
    if (historyState_ == ListLoad::Failed && !historyChanged_) return false;
    if (!ctx_.library || !ctx_.internalKey) return false;
    QByteArray textForm;
    // Each entry is ended by \r\n, which matches the split in LoadImageHistory.
    for (const QString& line : history_) textForm += line.toUtf8() + "\r\n";
    core::MemoryStream plain(std::vector<uint8_t>(textForm.begin(), textForm.end()));
    // The text form is wiped once plain holds its own copy.
    core::secureWipe(textForm.data(), size_t(textForm.size()));
    core::MemoryStream enc;
    core::SecureString key = ctx_.internalKey();
    const bool ok =
        !key.empty() && ctx_.library->EncryptStream(
                            plain, enc, 0, 2,
                            std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(key.data()), key.size()));
    core::secureWipe(key.data(), key.size());
    if (!ok) return false;
    try {
        // The enciphered bytes replace the file's contents with mode 0600. The state becomes
        // Loaded and unchanged only after this succeeds.
        core::replaceFileContents(imageListPath(), enc.data().data(), enc.data().size(), 0600);
    } catch (const std::exception&) {
        return false;
    }
    historyState_ = ListLoad::Loaded;
    historyChanged_ = false;
    return true;
}

// ---------------------------------------------------------------- mounting

AutoMountMatch DrivesModel::FindAutoMountEntry(const QString& imagePath) const {
    // The first entry for the same file wins, whatever its flags, unlike autoMountTicked. Without
    // a match the defaults of AutoMountMatch come back.
    AutoMountMatch m;
    if (!ctx_.autoMount) return m;
    for (const auto& e : *ctx_.autoMount) {
        if (!sameImage(e.imagePath(), imagePath)) continue;
        m.letterIndex = e.letterIndex();
        m.startProgram = e.startProgram();
        return m;
    }
    return m;
}

// There are three roads: a password handed in with the request, the auto-mount prompt, and the
// interactive prompt. On success it returns the password and sets algorithm, where 0 means
// mounting plain, and cd. nullopt means cancelled or refused, after any error has been shown.
std::optional<Secret> DrivesModel::askPassword(const MountRequest& r, uint16_t& algorithm, bool& cd) {
    const fs::path image = r.path.toStdString();
    auto detect = [&](const Secret& pw) -> uint16_t {
        // The library is asked with the candidate password; any answer outside 1..4 counts as 0.
        const AlgorithmId a = ctx_.library->GetFileEncryption(r.path, pw.view());
        return a >= 1 && a <= 4 ? a : 0;
    };
    if (r.password) {
        // the portable road's key text, up to its first zero byte
        Secret pw(r.password->substr(0, std::min(r.password->find('\0'), r.password->size())));
        cd = r.flags & mfCdRom;
        if (algorithm == 0) {
            algorithm = detect(pw);
            // When the handed password opens nothing and the image has no plain file system, the
            // mount is refused instead of mounting ciphertext plain.
            if (algorithm == 0 && !LooksLikePlainFileSystem(image)) {
                error(text(txt::drives::PasswordDoesNotFit), txt::drives::Mount);
                return std::nullopt;
            }
        }
        return pw;
    }
    if (!ctx_.prompter) return std::nullopt;
    // After a refused password the prompt says so, before its own words if it has any.
    auto promptFor = [&](int retry, const QString& prompt) {
        if (retry == 0) return prompt;
        const QString wrong = text(txt::shared::WrongPassword);
        return prompt.isEmpty() ? wrong : prompt + QStringLiteral(": ") + wrong;
    };
    if (r.flags & mfAutoMount) {
        cd = r.flags & mfCdRom;
        // With no known algorithm, auto-mount mounts plain with an empty password and never
        // prompts.
        if (algorithm == 0) return Secret();
        const QString prompt = QFileInfo(r.path).fileName();
        // retry counts refused answers for promptFor. The loop ends only on an accepted password
        // or a cancelled prompt; without a trailer, the first answer is taken unchecked.
        for (int retry = 0;; ++retry) {
            PasswordAnswer a = ctx_.prompter->askPassword(retry, promptFor(retry, prompt));
            if (!a.ok) return std::nullopt;
            // with an information trailer the password is checked before mounting
            if (!HasInfoTrailer(image)) return std::move(a.password);
            const uint16_t found = detect(a.password);
            if (found != 0) {
                algorithm = found;
                return std::move(a.password);
            }
        }
    }
    // The interactive road takes the CD choice from the page, not from the flags.
    cd = r.cdRomChoice;
    // A file with neither a file system nor an image's information trailer opens with no
    // password: the user learns that at once instead of being asked again and again.
    if (algorithm == 0 && !HasInfoTrailer(image) && !LooksLikePlainFileSystem(image)) {
        error(FormatText(text(txt::drives::NotAnImage), {r.path}), txt::drives::Mount);
        return std::nullopt;
    }
    // With a known algorithm, the first answer is used unchecked. Otherwise the prompt repeats
    // until detect finds an algorithm or the image looks like a plain file system.
    for (int retry = 0;; ++retry) {
        PasswordAnswer a = ctx_.prompter->askPassword(retry, promptFor(retry, QString()));
        if (!a.ok) return std::nullopt;
        if (algorithm != 0) return std::move(a.password);
        const uint16_t found = detect(a.password);
        if (found != 0) {
            algorithm = found;
            return std::move(a.password);
        }
        // not opened by this password: plain only when it looks like a file system
        if (LooksLikePlainFileSystem(image)) return std::move(a.password);
    }
}

void DrivesModel::fillRow(DriveRow& row, const MountRequest& r, uint16_t algorithm, bool cd) {
    TDriveRecord& rec = row.record;
    // The result is not checked: MountImageFile has already refused paths over 260 bytes.
    rec.setImagePath(r.path);
    rec.Algorithm = uint8_t(algorithm);
    rec.CdRom = cd ? 1 : 0;
    // A CD drive is always marked read-only as well.
    rec.ReadOnly = cd ? 1 : 0;
    rec.NoAutoMount = r.noAutoMount ? 1 : 0;
    // The icon's precedence is CD, then a path starting with "//" (network), then portable, then a
    // plain image.
    rec.Icon = cd                                        ? kIconCdRom
               : r.path.startsWith(QLatin1String("//")) ? kIconNetwork
               : r.portable                              ? kIconPortable
                                                         : kIconFree;
    // the folder view of the new drive
    row.folder.clear();
    row.folderReadOnly = false;
    if (ctx_.driveFolders) {
        fs::path device;
        if (ctx_.driveMap)
            if (auto d = ctx_.driveMap->letter(rec.Letter)) device = d->device;
        // The folder view is attached with the device from the letter table, or with an empty one
        // when the letter is unknown. A failed attach only informs the user; the mount stays.
        const platform::FolderAttach a = ctx_.driveFolders->attach(rec.Letter, device, cd);
        if (a.ok) {
            row.folder = a.folder;
            // A CD's folder never counts as read-only in the row.
            row.folderReadOnly = a.readOnly && !cd;
        } else {
            information(FormatText(text(txt::drives::NoFolder),
                                   {QString(QChar(rec.Letter)), folderProblemText(a.problem, a.detail, a.error)}));
        }
    }
    // a failed size query keeps the algorithm: only the sizes are unknown
    rec.TotalBytes = rec.FreeBytes = -1;
    if (!row.folder.empty())
        if (auto s = ctx_.space(row.folder)) {
            rec.TotalBytes = s->totalBytes;
            rec.FreeBytes = s->freeBytes;
        }
    // An auto-mount that prompted for its own password ticks the row.
    if ((r.flags & mfAutoMount) && !r.password) row.checked = true;
}

char DrivesModel::MountImageFile(const MountRequest& r) {
    // The call gives 0, meaning nothing was mounted, without any message when there is no library,
    // the service is not running or another operation is busy.
    if (!ctx_.library || !running() || (ctx_.busy && ctx_.busy())) return 0;
    BusyGuard guard(ctx_);

    if (IsImageMounted(r.path)) {
        // The road with a handed password stays silent about an image that is already mounted.
        if (!r.password) error(text(txt::drives::AlreadyMounted), txt::drives::Mount);
        return 0;
    }
    // This is checked here so that setImagePath in fillRow cannot refuse the path after the drive
    // is mounted.
    if (size_t(r.path.toUtf8().size()) > kMaxImagePath) {
        error(text(txt::drives::PathTooLong), txt::drives::Mount);
        return 0;
    }
    if (!QFileInfo(r.path).isFile()) {
        error(FormatText(text(txt::shared::FileNotFound), {r.path}));
        return 0;
    }
    // An encryption or re-key of this image that was killed while its new contents were
    // written over it is finished first, so that a half-converted image is never mounted.
    // A marked copy made from another file than the one under the name now is kept, and so
    // is the image; the user learns where the copy lies.
    const Interrupted left =
        ImageOperations(*ctx_.library, [this](const QString& p) { return IsImageMounted(p); }).finishInterrupted(r.path);
    if (!left.kept.isEmpty())
        information(FormatText(text(txt::create::CopyOfAnotherFile), {r.path, left.kept.join(QStringLiteral(", "))}));
    const char preferred = mountLetter(r.flags);
    // askPassword may still replace this algorithm with the one it detects.
    uint16_t algorithm = mountAlgorithm(r.flags);
    bool cd = false;
    std::optional<Secret> password = askPassword(r, algorithm, cd);
    if (!password) return 0;
    if (ctx_.processEvents) ctx_.processEvents();

    // the target row: the focused one, unless a letter was asked for
    char target = 0;
    // An auto-mount that prompts for its own password and asks for no letter leaves target at 0
    // for the library to choose. Every other road falls back to the focused row's letter.
    if (!((r.flags & mfAutoMount) && !r.password) && preferred == 0) target = r.focusedLetter;
    char letter = preferred ? preferred : target;
    // cd is passed both as the CD flag and as the read-only flag. letter is in/out and holds the
    // letter actually used afterwards.
    const bool mounted = algorithm != 0
                             ? ctx_.library->MountCryptDrive(r.path, letter, cd, cd, algorithm, password->view())
                             : ctx_.library->MountDrive(r.path, letter, cd, cd);
    // The password is wiped and dropped straight after the mount call, before any error box
    // appears.
    password->wipe();
    password.reset();
    if (!mounted) {
        ctx_.library->ShowLastError();
        return 0;
    }
    DriveRow* row = find(letter);
    if (!row) {
        // a letter the list did not offer: the drive still gets its row
        rows_.push_back(DriveRow{TDriveRecord::freeLetter(letter), false, {}});
        std::sort(rows_.begin(), rows_.end(),
                  [](const DriveRow& a, const DriveRow& b) { return a.record.Letter < b.record.Letter; });
        // Looked up again because the push and the sort moved the rows, so any earlier pointer is
        // stale.
        row = find(letter);
    }
    fillRow(*row, r, algorithm, cd);
    const fs::path folder = row->folder;
    SaveMountList();
    notify();

    // A start program takes precedence and does its own wait for the folder.
    if (!r.startProgram.isEmpty())
        runStartProgram(r.startProgram, folder);
    else if (r.waitForDrive)
        waitForFolder(folder);
    // Tells the user when the library used another letter than the one asked for.
    if (preferred && preferred != letter)
        information(FormatText(text(txt::drives::OtherLetter), {QString(QChar(preferred)), QString(QChar(letter))}));
    return letter;
}

bool DrivesModel::waitForFolder(const fs::path& folder) {
    if (folder.empty()) return false;  // no folder view: nothing to wait for
    std::error_code ec;
    // It checks up to five times with 250 ms sleeps between, about 1.25 s at most. Without a sleep
    // function the checks run back to back.
    for (int i = 0; i < 5 && !fs::is_directory(folder, ec); ++i)
        if (ctx_.sleep) ctx_.sleep(250);
    return fs::is_directory(folder, ec);
}

void DrivesModel::runStartProgram(const QString& startProgram, const fs::path& folder) {
    if (!waitForFolder(folder)) return;  // no folder: nothing to open or run in
    const StartPlan plan = PlanStartProgram(startProgram, folder, ctx_.appsFolder);
    if (plan.kind == StartPlan::Kind::None) return;
    // After the plan is made there is a further 250 ms pause, then the path is opened through the
    // shell or the program is started detached.
    if (ctx_.sleep) ctx_.sleep(250);
    switch (plan.kind) {
        case StartPlan::Kind::OpenFolder:
        case StartPlan::Kind::OpenDocument:
            if (ctx_.shell) ctx_.shell->openPath(plan.path);
            break;
        case StartPlan::Kind::Run:
            if (ctx_.launcher) ctx_.launcher->startDetached(plan.request);
            break;
        case StartPlan::Kind::None:
            break;
    }
}

// The folder view is released before the library's unmount. On failure the user may retry, and a
// retry repeats the release as well.
bool DrivesModel::UnmountDriveNode(char letter) {
    if (!ctx_.library || !running()) return false;
    DriveRow* row = find(letter);
    if (!row || !row->record.mounted()) return false;
    const bool cd = row->record.CdRom;
    // Builds the cannot-unmount text, plus the names of the holders if any are known. It returns
    // true only when the user chose Retry; without a prompter it returns false.
    auto askRetry = [&](const std::vector<std::string>& holders) {
        QString message = text(txt::drives::CannotUnmount);
        if (!holders.empty()) {
            QStringList names;
            for (const auto& h : holders) names << QString::fromStdString(h);
            message += QStringLiteral("\n\n") + FormatText(text(txt::drives::HeldBy), {names.join(QStringLiteral(", "))});
        }
        if (!ctx_.prompter) return false;
        MessageRequest m;
        m.text = message;
        m.kind = MessageKind::Error;
        m.buttons = mbOK | mbRetry;
        m.caption = text(txt::drives::Unmount);
        return ctx_.prompter->message(m).result == MessageResult::Retry;
    };
    for (;;) {
        if (ctx_.driveFolders) {
            const platform::FolderRelease rel = ctx_.driveFolders->release(letter);
            if (!rel.ok) {
                if (askRetry(rel.holders)) continue;
                return false;
            }
        }
        if (ctx_.library->UnmountDrive(letter)) {
            // Reloading rebuilds the rows from the live table, so the letter becomes free and the
            // list is saved.
            LoadMountList();
            return true;
        }
        if (askRetry({})) continue;
        // the drive stays: its folder comes back
        if (ctx_.driveFolders && ctx_.driveMap)
            if (auto d = ctx_.driveMap->letter(letter)) {
                // The folder view is attached again with the letter's device and the row's CD
                // flag; a failure leaves the row without a folder.
                const platform::FolderAttach a = ctx_.driveFolders->attach(letter, d->device, cd);
                if (DriveRow* again = find(letter)) {
                    again->folder = a.ok ? a.folder : fs::path{};
                    again->folderReadOnly = a.ok && a.readOnly && !cd;
                }
            }
        return false;
    }
}

void DrivesModel::UnmountAll() {
    if (!ctx_.library) return;
    if (!running()) {
        error(text(txt::shared::ServiceNotRunning));
        return;
    }
    // Release results are ignored here; the library is asked to unmount everything regardless.
    if (ctx_.driveFolders)
        for (const auto& r : rows_)
            if (r.record.mounted()) ctx_.driveFolders->release(r.record.Letter);
    ctx_.library->UnmountAllDrives();
    LoadMountList();
}

DriveFacts DrivesModel::QueryDrive(char letter) const {
    DriveFacts f;
    const DriveRow* r = row(letter);
    // An unmounted or unknown letter gives empty facts.
    if (!r || !r->record.mounted()) return f;
    if (!r->folder.empty()) f.space = ctx_.space(r->folder);
    f.folderReadOnly = r->folderReadOnly;
    if (ctx_.driveMap)
        if (auto d = ctx_.driveMap->letter(letter); d && !d->device.empty())
            if (auto info = ctx_.probe(d->device)) {
                f.label = QString::fromStdString(info->label);
                f.fileSystem = QString::fromStdString(info->fileSystem);
            }
    return f;
}

bool DrivesModel::SetVolumeLabel(char letter, const QString& label) {
    const DriveRow* r = row(letter);
    // Read-only rows are refused at once, and that includes every CD row made by fillRow.
    if (!r || !r->record.mounted() || r->record.ReadOnly) return false;
    auto failed = [this](const QString& why) {
        error(FormatText(text(txt::drives::LabelFailed), {why}));
        return false;
    };
    fs::path device;
    if (ctx_.driveMap)
        if (auto d = ctx_.driveMap->letter(letter)) device = d->device;
    const DriveFacts facts = QueryDrive(letter);
    // The tool is chosen by file system. An unknown device or file system fails with the
    // file-system name, or with the unknown-reason text when even that is empty.
    const auto command = platform::volume::relabelCommand(facts.fileSystem.toStdString(), device, label.toStdString());
    if (device.empty() || !command) return failed(facts.fileSystem.isEmpty() ? text(txt::drives::UnknownReason) : facts.fileSystem);
    if (!ctx_.launcher) return failed(platform::toQString(command->program));
    platform::ProcessRequest req;
    // The bare tool name is resolved to a path; an empty path means the tool is not installed.
    req.program = ctx_.findTool(command->program.string());
    req.arguments = command->arguments;
    if (req.program.empty()) return failed(platform::toQString(command->program));

    // The tool writes the device itself: the driver of the folder view must not hold it
    // (ntfslabel refuses a mounted device, and a FAT driver would write its cached
    // directory back over the new label).
    const bool hadFolder = ctx_.driveFolders && !r->folder.empty();
    if (hadFolder) {
        const platform::FolderRelease rel = ctx_.driveFolders->release(letter);
        if (!rel.ok) {
            QString why = rel.busy ? text(txt::drives::FolderInUse) : folderProblemText(rel.problem, rel.detail, rel.error);
            if (!rel.holders.empty()) {
                QStringList names;
                for (const auto& h : rel.holders) names << QString::fromStdString(h);
                why += QStringLiteral("\n\n") + FormatText(text(txt::drives::HeldBy), {names.join(QStringLiteral(", "))});
            }
            return failed(why);
        }
        // The row loses its folder while the tool runs, matching the release.
        if (DriveRow* w = find(letter)) w->folder.clear();
    }

    // The tool gets at most 30 seconds. Only a started run that did not time out and exited with 0
    // counts as renamed.
    const platform::ProcessResult res = ctx_.launcher->run(req, std::chrono::seconds(30));
    const bool renamed = res.started && !res.timedOut && res.exitCode == 0;
    QString why;
    if (!renamed) {
        // The tool's error output is the reason; when it has none, the tool's name stands in.
        why = QString::fromStdString(res.errors).trimmed();
        if (why.isEmpty()) why = platform::toQString(command->program);
    }

    if (hadFolder) {
        // The folder is attached again whether or not renaming worked. It uses cd false because
        // read-only rows were refused at the start.
        const platform::FolderAttach a = ctx_.driveFolders->attach(letter, device, false);
        if (DriveRow* w = find(letter)) {
            w->folder = a.ok ? a.folder : fs::path{};
            w->folderReadOnly = a.ok && a.readOnly;
        }
        notify();
        if (!a.ok)
            information(FormatText(text(txt::drives::NoFolder),
                                   {QString(QChar(letter)), folderProblemText(a.problem, a.detail, a.error)}));
    }
    if (!renamed) return failed(why);
    return true;
}

bool DrivesModel::RefreshSpace() {
    bool moved = false;
    for (DriveRow& r : rows_) {
        if (!r.record.mounted() || r.folder.empty()) continue;
        // A failed query sets both sizes to -1. The result is true, with a notify, only when some
        // row changed.
        const auto s = ctx_.space(r.folder);
        const int64_t total = s ? s->totalBytes : -1;
        const int64_t free = s ? s->freeBytes : -1;
        if (total == r.record.TotalBytes && free == r.record.FreeBytes) continue;
        r.record.TotalBytes = total;
        r.record.FreeBytes = free;
        moved = true;
    }
    if (moved) notify();
    return moved;
}

std::vector<fs::path> DrivesModel::VolumeRootFiles(char letter) const {
    std::vector<fs::path> files;
    fs::path folder;
    // The folder comes from the row first, then from the folder manager, then from the letter
    // table; the first non-empty one wins.
    if (const DriveRow* r = row(letter)) folder = r->folder;
    if (folder.empty() && ctx_.driveFolders) folder = ctx_.driveFolders->folder(letter);
    if (folder.empty() && ctx_.driveMap)
        if (auto d = ctx_.driveMap->letter(letter)) folder = d->folder;
    if (folder.empty()) return files;
    return FolderFiles(folder);
}

std::vector<fs::path> DrivesModel::FolderFiles(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    // Only the top level is listed. directory_entry::is_regular_file follows symlinks, so links to
    // files count too. An error ends the loop and keeps what was gathered, and the result is
    // sorted by path.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e2;
        if (it->is_regular_file(e2)) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace sablewarden::app
