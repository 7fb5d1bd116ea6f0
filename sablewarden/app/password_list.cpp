/*
 * Runs the password-list page: opens an encrypted list file with a given or typed password, keeps
 * its entries under categories in memory, tracks changes and writes them back, and keeps an
 * encrypted history of known lists. Most user actions call touch, which restarts the
 * automatic-close count-down that CloseTimerTimer checks on each tick, while busy_ counts open
 * dialogs so a tick never closes a list under one. choices_ mirrors the category box: item 0 makes
 * a new category, item 1 is the default one, and later items tie a category name to a tree node id
 * (0 until a node exists).
 */
#include "app/password_list.h"

#include <QFileInfo>
#include <QLocale>
#include <QTimeZone>
#include <algorithm>
#include <cstring>

#include "app/password_list_file.h"
#include "common/system_error_text.h"
#include "app/texts/passwords.h"
#include "app/texts/shared.h"
#include "core/file_io.h"
#include "core/stream.h"
#include "platform/qt_path.h"

namespace sablewarden::app {

namespace fs = std::filesystem;

namespace {

// A list file larger than this is no list (lists hold texts only).
constexpr int64_t kMaxListFileSize = int64_t(256) << 20;
// The number of tries before opening gives up with the wrong-password message.
constexpr int kAttempts = 3;


// A view of the secure string's bytes, not a copy; it is valid only while s lives.
std::string_view viewOf(const core::SecureString& s) { return {s.data(), s.size()}; }

core::SecureString utf8(const QString& s) {
    const QByteArray b = s.toUtf8();
    core::SecureString out(b.constData(), size_t(b.size()));
    return out;
}

QString fromUtf8(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// Overwrites the characters a QString holds (its own buffer) and empties it.
void wipeText(QString& s) {
    // The characters are overwritten before clear drops them.
    if (!s.isEmpty()) s.fill(QChar(0));
    s.clear();
}

// The bytes of a password as the stream calls take it: up to its first zero.
std::span<const unsigned char> passwordBytes(const Secret& s) {
    const std::string_view v = s.view();
    // find returns npos when there is no zero, so min keeps the whole size; e.g. "ab\0c" gives 2
    // bytes.
    const size_t n = std::min(v.size(), v.find('\0'));
    return {reinterpret_cast<const unsigned char*>(v.data()), n};
}

// Only the first occurrence of the placeholder is replaced; a text without it comes back
// unchanged.
QString formatted(QString text, const QString& placeholder, const QString& value) {
    const qsizetype at = text.indexOf(placeholder);
    if (at >= 0) text.replace(at, placeholder.size(), value);
    return text;
}

}  // namespace

PasswordListModel::PasswordListModel(PasswordListContext context) : ctx_(std::move(context)) {
    // The two fixed choices start with no tree node (category 0); each gets one when the first
    // entry lands in it.
    choices_ = {{text(txt::passwords::NewCategory), 0}, {text(txt::passwords::DefaultCategory), 0}};
    ReloadTypes();
}

PasswordListModel::~PasswordListModel() {
    // Entry texts, values, the list password and the last copied value are wiped before the model
    // goes away.
    clearTree();
    wipeListPassword();
    wipeText(copiedValue_);
}

// Without a text source every message and label is empty.
QString PasswordListModel::text(int id) const { return ctx_.text ? ctx_.text(id) : QString(); }

QString PasswordListModel::cannotSaveText(int error) const {
    QString t = text(txt::passwords::ListNotSaved);
    // A zero error code adds no system text, e.g. when the write failed before any file call.
    if (error != 0)
        t += QStringLiteral("\r\n") +
             QString::fromStdString(common::SystemErrorText([this](int id) { return text(id).toStdString(); }, error));
    return t;
}

QDateTime PasswordListModel::now() const { return ctx_.now ? ctx_.now() : QDateTime::currentDateTime(); }

// The UTC offset is added to the epoch milliseconds before conversion, so at UTC+2 a moment of
// 10:00 UTC is stored as 12:00.
double PasswordListModel::nowDateTime() const {
    const QDateTime n = now();
    // TDateTime is the local wall-clock time.
    return pwfile::DateTimeFromUnixMs(n.toMSecsSinceEpoch() + int64_t(n.offsetFromUtc()) * 1000);
}

// Without an options source the defaults apply.
PasswordListOptions PasswordListModel::options() const { return ctx_.options ? ctx_.options() : PasswordListOptions{}; }

void PasswordListModel::notify() { emit changed(); }

void PasswordListModel::setStatus(const QString& s) {
    // An equal text emits nothing, so repeated ticks with the same status cause no redraw.
    if (s == status_) return;
    status_ = s;
    emit statusChanged();
}

MessageResult PasswordListModel::ask(const QString& message, MessageKind kind, MessageButtons buttons,
                                     const QString& header) {
    // Without a prompter every question counts as cancelled, which the callers treat as the cancel
    // answer.
    if (!ctx_.prompter) return MessageResult::Cancel;
    MessageRequest r;
    r.text = message;
    r.kind = kind;
    r.buttons = buttons;
    r.header = header;
    // busy_ is raised around the modal message so CloseTimerTimer skips its ticks while the user
    // answers.
    ++busy_;
    const MessageResult result = ctx_.prompter->message(r).result;
    --busy_;
    return result;
}

// Called from the constructor and on a language change, since the first lines come from the
// translated standard list.
void PasswordListModel::ReloadTypes() { types_.Load(ctx_.dataFolder, text(txt::passwords::StandardTypes)); }

void PasswordListModel::LanguageChanged() {
    ReloadTypes();
    // Only the two fixed choices are translated; user category names stay as typed.
    choices_[0].text = text(txt::passwords::NewCategory);
    choices_[1].text = text(txt::passwords::DefaultCategory);
    notify();
}

bool PasswordListModel::SaveTypes() const { return types_.Save(ctx_.dataFolder); }

// ---------------------------------------------------------------- timer

void PasswordListModel::startTimer() {
    // Starts only while a list is open and automatic closing is on; a second start emits nothing.
    if (!open_ || !options().closeAutomatically) return;
    if (timerRunning_) return;
    timerRunning_ = true;
    emit timerChanged(true);
}

void PasswordListModel::stopTimer() {
    if (!timerRunning_) return;
    timerRunning_ = false;
    emit timerChanged(false);
}

void PasswordListModel::touch() {
    lastActivity_ = now();
    // Any use of the open list starts the count-down again, also after a close that
    // was cancelled or a save that failed had stopped it.
    startTimer();
}

// Turning automatic closing on counts from now, not from the last use, so the list is not closed
// at once.
void PasswordListModel::OptionsChanged() {
    if (!open_) return;
    if (options().closeAutomatically) {
        lastActivity_ = now();
        startTimer();
    } else {
        stopTimer();
        setStatus(showOpenState());
    }
}

QString PasswordListModel::showOpenState() { return openListName_ + QStringLiteral(" : ") + openListPath_; }

void PasswordListModel::CloseTimerTimer() {
    // A tick while a dialog is open does nothing, but the elapsed time keeps growing, so the list
    // may close on the first tick after the dialog.
    if (!timerRunning_ || busy_ > 0) return;
    if (!open_) {
        stopTimer();
        return;
    }
    const PasswordListOptions o = options();
    if (!o.closeAutomatically) {
        stopTimer();
        setStatus(showOpenState());
        return;
    }
    // Whole seconds since the last touch; e.g. closeMinutes 5 and 295 s elapsed leave 5, which
    // shows the count-down text.
    const int64_t elapsed = lastActivity_.secsTo(now());
    const int64_t remaining = int64_t(o.closeMinutes) * 60 - elapsed;
    if (remaining <= 0) {
        stopTimer();
        // A list whose save failed stays open with its changes; the count-down waits for
        // the next use of the list.
        if (o.autoSave && dirty_ && !SavePasswordList()) {
            setStatus(showOpenState());
            return;
        }
        // With automatic saving off, unsaved changes make the close ask first, and that question
        // can be cancelled.
        ClosePasswordList();
        stopTimer();  // also when the close was cancelled
        // Only a cancelled close leaves open_ set; the status goes back from the count-down to the
        // list's name and path.
        if (open_) setStatus(showOpenState());
        return;
    }
    // The last ten seconds show the count-down text with the remaining seconds in its %d.
    if (remaining <= 10) {
        setStatus(formatted(text(txt::passwords::ClosesIn), QStringLiteral("%d"), QString::number(remaining)));
    } else {
        setStatus(showOpenState());
    }
}

// ---------------------------------------------------------------- history

ListLoad PasswordListModel::LoadListHistory() {
    const fs::path file = ctx_.dataFolder / pwfile::kHistoryFileName;
    std::error_code ec;
    // Missing and Loaded let SaveListHistory write; Failed keeps an unreadable history file as it
    // is.
    if (!fs::exists(file, ec)) return historyLoad_ = ListLoad::Missing;
    historyLoad_ = ListLoad::Failed;  // until it was read
    // Without the crypto library or the internal key the history stays Failed.
    if (!ctx_.library || !ctx_.internalKey) return historyLoad_;
    std::vector<uint8_t> raw;
    try {
        raw = core::readWholeFile(file);
    } catch (const std::exception&) {
        return historyLoad_;
    }
    core::SecureString key = ctx_.internalKey();
    if (key.empty()) return historyLoad_;
    core::MemoryStream source(std::move(raw)), plain;
    uint16_t tag = 0;
    const bool ok = ctx_.library->DecryptStream(
        source, plain, tag, pwfile::kAlgorithm,
        std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(key.data()), key.size()));
    // The key copy is wiped right after use, whether the decryption worked or not.
    core::secureWipe(key.data(), key.size());
    // A stream with another tag is not taken as history.
    if (!ok || tag != pwfile::kHistoryTag) return historyLoad_;
    history_.clear();
    for (const auto& item : pwfile::ReadHistory(plain.data()))
        history_.push_back({fromUtf8(item.name), fromUtf8(item.path)});
    // No item is selected after loading; selectFirst can pick the first one.
    current_ = -1;
    historyLoad_ = ListLoad::Loaded;
    notify();
    return historyLoad_;
}

void PasswordListModel::SaveListHistory() {
    // A history file that is there but could not be read is kept as it is.
    if (historyLoad_ != ListLoad::Missing && historyLoad_ != ListLoad::Loaded) return;
    const fs::path file = ctx_.dataFolder / pwfile::kHistoryFileName;
    // With history saving off the file is removed, and errors from the removal are ignored.
    if (!options().saveHistory) {
        std::error_code ec;
        fs::remove(file, ec);
        return;
    }
    if (!ctx_.library || !ctx_.internalKey) return;
    std::vector<pwfile::HistoryItem> items;
    // toStdString gives UTF-8, matching fromUtf8 on load.
    for (const auto& h : history_) items.push_back({h.name.toStdString(), h.path.toStdString()});
    const std::vector<uint8_t> bytes = pwfile::WriteHistory(items);
    core::MemoryStream plain, encrypted;
    plain.write(bytes.data(), bytes.size());
    core::SecureString key = ctx_.internalKey();
    if (key.empty()) return;
    const bool ok = ctx_.library->EncryptStream(
        plain, encrypted, pwfile::kHistoryTag, pwfile::kAlgorithm,
        std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(key.data()), key.size()));
    core::secureWipe(key.data(), key.size());
    if (!ok) return;
    try {
        core::replaceFileContents(file, encrypted.data().data(), encrypted.data().size(), 0600);
        // A write that succeeded moves a Missing state to Loaded, so later saves keep writing.
        historyLoad_ = ListLoad::Loaded;
    } catch (const std::exception&) {
        // not reported: the old history stays
    }
}

void PasswordListModel::ClearListHistory() {
    // While a list is open its own item survives the clearing, now at index 0, and comboText_
    // keeps naming it.
    if (open_ && current_ >= 0 && current_ < int(history_.size())) {
        ListHistoryItem keep = history_[size_t(current_)];
        history_ = {keep};
        current_ = 0;
    } else {
        history_.clear();
        current_ = -1;
        comboText_.clear();
    }
    SaveListHistory();
    notify();
}

void PasswordListModel::setCurrentIndex(int index) {
    // Out-of-range indexes select nothing; comboText_ follows only a valid selection.
    current_ = (index >= 0 && index < int(history_.size())) ? index : -1;
    if (current_ >= 0) comboText_ = history_[size_t(current_)].name;
}

QString PasswordListModel::comboHint() const {
    // The path for the typed name: the selected item first, then any item with that name, else the
    // typed text itself, which may be a path.
    if (current_ >= 0 && history_[size_t(current_)].name == comboText_) return history_[size_t(current_)].path;
    const int i = findHistoryByText(comboText_);
    return i >= 0 ? history_[size_t(i)].path : comboText_;
}

void PasswordListModel::selectFirst() {
    if (history_.empty()) return;
    setCurrentIndex(0);
    notify();
}

int PasswordListModel::findHistoryByText(const QString& t) const {
    for (size_t i = 0; i < history_.size(); ++i)
        if (history_[i].name == t) return int(i);
    return -1;
}

// ---------------------------------------------------------------- tree

const PasswordEntry* PasswordListModel::entry(uint64_t id) const {
    // A linear search over all categories; entry and category ids come from the same counter, so
    // an id names at most one of them.
    for (const auto& c : categories_)
        for (const auto& e : c.entries)
            if (e.id == id) return &e;
    return nullptr;
}

const PasswordCategory* PasswordListModel::categoryOf(uint64_t entryId) const {
    for (const auto& c : categories_)
        for (const auto& e : c.entries)
            if (e.id == entryId) return &c;
    return nullptr;
}

// parent, when given, receives the containing category; the returned pointers go stale after any
// insert or erase on categories_ or on that category's entries.
PasswordEntry* PasswordListModel::mutableEntry(uint64_t id, PasswordCategory** parent) {
    for (auto& c : categories_)
        for (auto& e : c.entries)
            if (e.id == id) {
                if (parent) *parent = &c;
                return &e;
            }
    return nullptr;
}

PasswordCategory* PasswordListModel::category(uint64_t id) {
    for (auto& c : categories_)
        if (c.id == id) return &c;
    return nullptr;
}

// push_back may reallocate categories_, so earlier category or entry pointers become invalid;
// callers keep only the returned id.
uint64_t PasswordListModel::makeCategory(const QString& name, bool freshDefault) {
    PasswordCategory c;
    c.id = nextId_++;
    c.name = name;
    c.freshDefault = freshDefault;
    categories_.push_back(std::move(c));
    return categories_.back().id;
}

int PasswordListModel::choiceIndexOf(uint64_t categoryId) const {
    for (size_t i = 0; i < choices_.size(); ++i)
        if (choices_[i].category == categoryId) return int(i);
    return -1;
}

// Choices 0 and 1 always show, later ones only when tied to a node, so a box index can differ from
// the choices_ index while unbound choices exist.
QStringList PasswordListModel::categoryChoices() const {
    QStringList out;
    for (size_t i = 0; i < choices_.size(); ++i)
        if (i < 2 || choices_[i].category != 0) out << choices_[i].text;
    return out;
}

void PasswordListModel::removeCategoryIfEmpty(uint64_t categoryId) {
    PasswordCategory* c = category(categoryId);
    if (!c || !c->entries.empty()) return;
    const int k = choiceIndexOf(categoryId);
    // The two fixed choices stay in the box and only lose their node; any later choice goes with
    // its category.
    if (k >= 0 && k <= 1) choices_[size_t(k)].category = 0;
    else if (k > 1) choices_.erase(choices_.begin() + k);
    categories_.erase(std::remove_if(categories_.begin(), categories_.end(),
                                     [categoryId](const PasswordCategory& x) { return x.id == categoryId; }),
                      categories_.end());
}

// Texts and values are overwritten before the vectors free them; focus drops since no entry is
// left.
void PasswordListModel::clearTree() {
    for (auto& c : categories_) {
        wipeText(c.name);
        for (auto& e : c.entries) {
            wipeText(e.name);
            wipeText(e.type);
            e.value.wipe();
            wipeText(e.comment);
            e.created = e.changed = 0;
        }
    }
    categories_.clear();
    focused_ = 0;
}

void PasswordListModel::wipeListPassword() { listPassword_.wipe(); }

void PasswordListModel::setSort(int column, int direction) {
    // The column is clamped to name, type, created and changed (0 to 3); any direction other than
    // 1 is ascending.
    sortColumn_ = std::clamp(column, 0, 3);
    sortDirection_ = direction == 1 ? 1 : 0;
    sortTree();
}

void PasswordListModel::sortTree() {
    const int column = sortColumn_;
    const bool descending = sortDirection_ == 1;
    // order turns a compare result into a less-than test; equal items give false either way, so
    // stable_sort keeps their order.
    auto order = [descending](int c) { return descending ? c > 0 : c < 0; };
    std::stable_sort(categories_.begin(), categories_.end(),
                     [&](const PasswordCategory& a, const PasswordCategory& b) {
                         // False for every pair keeps the categories in their current order when
                         // sorting by the other columns.
                         if (column != 0) return false;  // categories have no type and no dates
                         return order(QString::compare(a.name, b.name, Qt::CaseInsensitive));
                     });
    for (auto& c : categories_) {
        std::stable_sort(c.entries.begin(), c.entries.end(), [&](const PasswordEntry& a, const PasswordEntry& b) {
            int r = 0;
            switch (column) {
                case 0: r = QString::compare(a.name, b.name, Qt::CaseInsensitive); break;
                // Types compare by their stored text, case-sensitive, not by the translated text
                // shown.
                case 1: r = QString::compare(a.type, b.type, Qt::CaseSensitive); break;
                case 2: r = a.created < b.created ? -1 : a.created > b.created ? 1 : 0; break;
                default: r = a.changed < b.changed ? -1 : a.changed > b.changed ? 1 : 0; break;
            }
            return order(r);
        });
    }
}

QString PasswordListModel::categoryText(const PasswordCategory& c) const {
    // An empty name is the default category, shown in the current language.
    return c.name.isEmpty() ? text(txt::passwords::DefaultCategory) : c.name;
}

QString PasswordListModel::dateText(double dateTime) const {
    // A number that does not convert shows as empty.
    const auto ms = pwfile::UnixMsFromDateTime(dateTime);
    if (!ms) return {};
    // The stored number already is wall-clock time, so it is read as UTC to avoid adding the
    // offset a second time.
    const QDateTime wall = QDateTime::fromMSecsSinceEpoch(*ms, QTimeZone::utc());
    const QString time = wall.time().toString(QStringLiteral("h:mm"));
    // Compared with today's date from now(), which is local time.
    if (wall.date() == now().date()) return text(txt::shared::Today) + QStringLiteral(", ") + time;
    return QLocale().toString(wall.date(), QLocale::ShortFormat) + QStringLiteral(", ") + time;
}

QString PasswordListModel::entryText(const PasswordEntry& e, int column) const {
    switch (column) {
        case 0: return e.name;
        // TypeIndex gives -1 for an unknown type and at(-1) is empty, so such a type shows blank
        // in the tree.
        case 1: return types_.at(types_.TypeIndex(e.type));
        case 2: return dateText(e.created);
        case 3: return dateText(e.changed);
        default: return {};
    }
}

PasswordPageState PasswordListModel::state() const {
    PasswordPageState s;
    s.open = open_;
    // Entry actions need an open list and a focused id that still names an entry.
    const bool focusedEntry = open_ && entry(focused_) != nullptr;
    if (open_) {
        s.openCaption = txt::passwords::CloseList;
        s.saveCaption = txt::passwords::SaveList;
        s.aOpenPswdList = true;
        s.aSavePswdList = dirty_;
        s.aSavePasswords = dirty_;
        s.aClosePasswords = true;
        s.aAddPassword = true;
        s.aChangeListPswd = true;
        s.btnSelectPasswords = s.aOpenPasswords = s.aOpenLast = s.aNewPasswords = false;
    } else {
        // With no list open, opening needs a name or a path in the box.
        s.aOpenPswdList = !comboText_.isEmpty();
        s.aOpenLast = !comboText_.isEmpty();
    }
    s.aHidePassword = s.aEditPassword = s.aDelPassword = s.aCopyPswd = focusedEntry;
    return s;
}

ValueView PasswordListModel::valueView() const {
    ValueView v;
    v.shown = valueShown_;
    const PasswordEntry* e = open_ ? entry(focused_) : nullptr;
    if (!e) return v;
    v.entry = true;
    const int typeIndex = types_.TypeIndex(e->type);
    // Notes also get firstLine so a single-line field can show them.
    v.note = typeIndex == EntryTypeList::kNote;
    // A type missing from the list shows its stored text instead.
    const QString typeText = typeIndex >= 0 ? types_.at(typeIndex) : e->type;
    v.label = typeText + QStringLiteral(" :");
    v.comment = e->comment;
    // The fixed decoy text hides the value and its length; an empty value shows nothing.
    if (!e->value.empty() && !valueShown_) v.masked = QString::fromLatin1(kDecoyText);
    if (valueShown_) {
        v.value = fromUtf8(e->value.view());
        // Everything up to the first LF, with CR removed, so a CR LF note shows its first line
        // without a trailing CR.
        if (v.note) v.firstLine = v.value.section(QLatin1Char('\n'), 0, 0).remove(QLatin1Char('\r'));
    }
    return v;
}

// Opening or closing hides the value again; closing also drops the changes flag and the focus.
void PasswordListModel::SetListClosedState(bool closed) {
    open_ = !closed;
    valueShown_ = false;
    if (closed) {
        dirty_ = false;
        focused_ = 0;
    }
}

// ---------------------------------------------------------------- files

bool PasswordListModel::writeListFile(const QString& path, const QString& listName,
                                      const std::vector<PasswordCategory>& categories, bool replace, int* error) {
    // error stays 0 unless a stream error gives a code, so the message then has no system text.
    if (error) *error = 0;
    if (!ctx_.library || path.isEmpty()) return false;
    pwfile::ListContents contents;
    contents.listName = utf8(listName);
    for (const auto& c : categories) {
        // A default category made in this session is written without the marker; one
        // read from a file with the marker and an empty category.
        const bool bare = c.freshDefault;
        // Converted once per category, then joined into each entry's stored name.
        const core::SecureString category = utf8(c.name);
        for (const auto& e : c.entries) {
            pwfile::StoredEntry s;
            const core::SecureString name = utf8(e.name);
            s.storedName = pwfile::JoinStoredName(bare, viewOf(category), viewOf(name));
            s.type = utf8(e.type);
            // The value is copied as raw bytes; entries are written in the tree's current sort
            // order.
            s.value.assign(e.value.view().data(), e.value.size());
            s.created = e.created;
            s.changed = e.changed;
            s.comment = utf8(e.comment);
            contents.entries.push_back(std::move(s));
        }
    }
    const core::SecureBytes bytes = pwfile::WriteList(contents);
    core::MemoryStream plain, encrypted, check;
    plain.write(bytes.data(), bytes.size());
    // The password is cut at its first zero byte, the same way OpenPasswordList cuts it, so
    // writing and reading use the same bytes.
    const auto password = passwordBytes(listPassword_);
    if (!ctx_.library->EncryptStream(plain, encrypted, pwfile::kListTag, pwfile::kAlgorithm, password)) return false;
    // The new file must read back as the list before it may take the old one's place.
    uint16_t tag = 0;
    core::MemoryStream again(encrypted.data());
    // A mismatch in tag, length or bytes refuses the write before any file is touched.
    if (!ctx_.library->DecryptStream(again, check, tag, pwfile::kAlgorithm, password) || tag != pwfile::kListTag ||
        check.data().size() != bytes.size() || !std::equal(bytes.begin(), bytes.end(), check.data().begin()))
        return false;
    try {
        // 0600 gives owner-only permissions; replace picks between the two commits and is true
        // only for saves or after the user agreed to replace.
        core::NewFile file(platform::toPath(path), 0600);
        file.stream().writeBuffer(encrypted.data().data(), encrypted.data().size());
        if (replace) file.commitReplace();
        else file.commitNoReplace();
    } catch (const core::StreamError& e) {
        if (error) *error = e.errorCode();
        return false;  // the temporary is removed; the old file is untouched
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool PasswordListModel::SavePasswordList() {
    if (!open_) return false;
    // Saving needs a valid history item, which gives both the path and the name to write.
    if (current_ < 0 || current_ >= int(history_.size())) return false;
    const ListHistoryItem& item = history_[size_t(current_)];
    int error = 0;
    if (!writeListFile(item.path, item.name, categories_, true, &error)) {
        // The failure is reported; dirty_ stays set, so the changes remain and a later save can
        // retry.
        ask(cannotSaveText(error), MessageKind::Error, mbOK);
        notify();
        return false;
    }
    dirty_ = false;
    notify();
    return true;
}

bool PasswordListModel::OpenPasswordList(const Secret* given) {
    // Another list still open is closed first (it may ask to save).
    if (open_ && !ClosePasswordList()) return false;
    const QString typed = comboText_;
    if (typed.isEmpty()) return false;
    // Busy keeps busy_ raised through the whole open, its prompts included, and lowers it on every
    // return.
    struct Busy {
        int& n;
        explicit Busy(int& b) : n(b) { ++n; }
        ~Busy() { --n; }
    } busy(busy_);

    // What the box holds: the name of a history item, else the path of a list file.
    int item = (current_ >= 0 && history_[size_t(current_)].name == typed) ? current_ : findHistoryByText(typed);
    const bool byPath = item < 0;
    QString path;
    if (byPath) {
        const QFileInfo info(typed);
        if (!info.exists()) {
            ask(formatted(text(txt::shared::FileNotFound), QStringLiteral("%s"), typed), MessageKind::Error, mbOK);
            comboText_.clear();
            notify();
            return false;
        }
        // A directly opened file is made absolute so its history item keeps a full path.
        path = info.absoluteFilePath();
    } else {
        current_ = item;
        path = history_[size_t(item)].path;
        // The item's file is gone (or the item names none): the user may drop the item.
        if (path.isEmpty() || !QFileInfo::exists(path)) {
            // the question names the file it could not find (the list's name when it has none)
            const QString missing = path.isEmpty() ? history_[size_t(item)].name : path;
            // Only Yes removes the item; either way nothing opens.
            if (ask(formatted(text(txt::passwords::RemoveMissing), QStringLiteral("%s"), missing), MessageKind::Confirmation,
                    mbYes | mbNo,
                    text(txt::passwords::FileNotFoundHeader)) == MessageResult::Yes) {
                history_.erase(history_.begin() + item);
                current_ = -1;
                comboText_.clear();
            }
            notify();
            return false;
        }
    }

    // The category box starts afresh, whatever happens below.
    choices_ = {{text(txt::passwords::NewCategory), 0}, {text(txt::passwords::DefaultCategory), 0}};

    // The list file, read whole (a file larger than any list is refused).
    std::vector<uint8_t> raw;
    try {
        core::FileStream f(platform::toPath(path), core::FileStream::Mode::Read);
        // The size is checked before the buffer is allocated, so an oversized file costs no
        // memory.
        if (f.size() > kMaxListFileSize) throw core::StreamError("too large");
        raw.resize(size_t(f.size()));
        f.readBuffer(raw.data(), raw.size());
    } catch (const std::exception&) {
        ask(text(txt::passwords::CannotOpen), MessageKind::Error, mbOK);
        notify();
        return false;
    }
    // A list is an encrypted stream, which holds at least one 16-byte block: a shorter file
    // (an empty one among them) is no list, whatever the password.
    if (raw.size() < 16) {
        ask(text(txt::passwords::NotAList), MessageKind::Error, mbOK);
        notify();
        return false;
    }
    if (!ctx_.library) return false;

    // Decrypting: with the password given, else with up to three the user types.
    Secret password;
    bool havePassword = false;
    if (given) {
        // The given password is copied, so the caller keeps its own.
        password = given->copy();
        havePassword = true;
    }
    core::MemoryStream plain;
    uint16_t tag = 0;
    bool decrypted = false;
    bool damaged = false;  // the password was right, but the stream's end is damaged
    // Ends on success, on a damaged stream or after kAttempts tries; a given password uses the
    // first try, so after a wrong one the user is asked at most twice.
    for (int attempt = 0; attempt < kAttempts && !decrypted && !damaged; ++attempt) {
        if (!havePassword) {
            if (!ctx_.prompter) return false;
            // attempt tells the prompt which try this is.
            PasswordAnswer a = ctx_.prompter->askPassword(attempt, text(txt::passwords::ListPasswordPrompt));
            if (!a.ok) {
                notify();
                return false;  // cancelled: nothing opened, no message
            }
            password = std::move(a.password);
            havePassword = true;
        }
        // A fresh stream over raw each time, so every try reads the file from its start.
        core::MemoryStream source(raw);
        plain.clear();
        decrypted = ctx_.library->DecryptStream(source, plain, tag, pwfile::kAlgorithm, passwordBytes(password));
        if (!decrypted) {
            // A stream whose check fails leaves what it deciphered (whole 16-byte blocks):
            // when its start reads as a list, the password was right and the file's end is
            // cut off or damaged. Asking again would only end in "Wrong password".
            const std::span<const uint8_t> deciphered(plain.data());
            // E.g. 40 deciphered bytes give a 32-byte start to test.
            damaged = pwfile::LooksLikeListStart(deciphered.first(deciphered.size() / 16 * 16));
            plain.clear();
            // The wrong password is wiped before the next one is asked for.
            password.wipe();
            havePassword = false;  // the next attempt asks
        }
    }
    if (damaged) {
        ask(formatted(text(txt::passwords::ListDamaged), QStringLiteral("%s"), path), MessageKind::Error, mbOK);
        notify();
        return false;
    }
    if (!decrypted) {
        ask(text(txt::shared::WrongPassword), MessageKind::Error, mbOK, text(txt::shared::WrongPasswordHeader));
        notify();
        return false;
    }
    // Another stream of the program (another tag) is no list.
    if (tag != pwfile::kListTag) {
        ask(text(txt::passwords::NotAList), MessageKind::Error, mbOK);
        notify();
        return false;
    }
    pwfile::ReadError why = pwfile::ReadError::None;
    std::optional<pwfile::ListContents> contents = pwfile::ReadList(plain.data(), &why);
    if (!contents) {
        // damaged: refused as a whole, nothing half read is shown (the password was right:
        // the stream's check passed)
        ask(formatted(text(txt::passwords::ListDamaged), QStringLiteral("%s"), path), MessageKind::Error, mbOK);
        notify();
        return false;
    }

    // The list's name, and its history item (a new one for a list opened by path).
    clearTree();
    const QString listName = fromUtf8(viewOf(contents->listName));
    if (byPath) {
        int found = -1;
        // An item with both the same name and path is reused (the last such match); else a new
        // item goes to the front.
        for (size_t i = 0; i < history_.size(); ++i)
            if (history_[i].name == listName && history_[i].path == path) found = int(i);
        if (found < 0) {
            history_.insert(history_.begin(), ListHistoryItem{listName, path});
            found = 0;
        }
        current_ = found;
    }
    // The box shows the history item's name, which for an item chosen by name may differ from the
    // name stored in the file.
    comboText_ = history_[size_t(current_)].name;

    // The entries, each under its category.
    for (auto& stored : contents->entries) {
        const pwfile::SplitName split = pwfile::SplitStoredName(viewOf(stored.storedName));
        const QString categoryName = fromUtf8(viewOf(split.category));
        // An empty category name means the default choice at index 1; a named one is searched from
        // index 1 on, so a category named like the default text joins the default category.
        int index = 1;
        if (!categoryName.isEmpty()) {
            index = -1;
            for (size_t i = 1; i < choices_.size(); ++i)
                if (choices_[i].text == categoryName) {
                    index = int(i);
                    break;
                }
        }
        // Node 0 means the choice has no category yet; it is made for the first entry.
        uint64_t node = index >= 0 ? choices_[size_t(index)].category : 0;
        if (node == 0) {
            // The default category has no name of its own: it shows text 301 in
            // whatever language is current.
            node = makeCategory(index == 1 ? QString() : categoryName);
            // A name not yet in the box becomes a new choice bound to its node.
            if (index < 0) choices_.push_back({categoryName, node});
            else choices_[size_t(index)].category = node;
        }
        PasswordEntry e;
        e.id = nextId_++;
        e.name = fromUtf8(viewOf(split.name));
        e.type = fromUtf8(viewOf(stored.type));
        e.value = Secret(viewOf(stored.value));
        e.created = stored.created;
        e.changed = stored.changed;
        e.comment = fromUtf8(viewOf(stored.comment));
        // The category is looked up by id after makeCategory, since push_back may have moved the
        // categories.
        category(node)->entries.push_back(std::move(e));
    }

    // The list is open: its password kept for saving, the tree sorted, the status shown.
    listPassword_ = std::move(password);
    SetListClosedState(false);
    dirty_ = false;
    sortTree();
    focused_ = 0;
    openListPath_ = path;
    openListName_ = comboText_;
    setStatus(showOpenState());
    // touch starts the count-down when automatic closing is on.
    touch();
    notify();
    return true;
}

bool PasswordListModel::ClosePasswordList() {
    // Stopped first; a cancelled or failed close restarts it through touch.
    stopTimer();
    if (open_ && dirty_) {
        const MessageResult r =
            ask(formatted(text(txt::passwords::SaveChanges), QStringLiteral("%s"), comboText_), MessageKind::Confirmation,
                mbYes | mbNo | mbCancel);
        // Any answer but Yes or No, such as Cancel or no prompter at all, keeps the list open.
        if (r != MessageResult::Yes && r != MessageResult::No) {
            touch();
            notify();
            return false;
        }
        // A save that fails keeps the list open with its changes.
        if (r == MessageResult::Yes && !SavePasswordList()) {
            touch();
            return false;
        }
    }
    // The copied value leaves the clipboard before the tree is wiped.
    emptyClipboardIfOurs();
    clearTree();
    SetListClosedState(true);
    wipeListPassword();
    wipeText(openListName_);
    openListPath_.clear();
    // An empty status shows that no list is open.
    setStatus(QString());
    notify();
    return true;
}

bool PasswordListModel::ConfirmWindowClose() {
    // Only asks about unsaved changes; unlike ClosePasswordList it never closes the list.
    if (!open_) return true;
    stopTimer();
    if (dirty_) {
        const MessageResult r =
            ask(formatted(text(txt::passwords::SaveChanges), QStringLiteral("%s"), comboText_), MessageKind::Confirmation,
                mbYes | mbNo | mbCancel);
        if (r != MessageResult::Yes && r != MessageResult::No) {
            touch();
            return false;
        }
        if (r == MessageResult::Yes && !SavePasswordList()) {
            touch();
            return false;
        }
    }
    // The list stays open while the window is hidden; its count-down goes on.
    touch();
    return true;
}

void PasswordListModel::Release() {
    stopTimer();
    // The program ends without the quit action's question (the session ends, say): changes
    // are kept the way the automatic closing keeps them. No message at this point.
    if (open_ && dirty_ && options().autoSave && current_ >= 0 && current_ < int(history_.size())) {
        const ListHistoryItem& item = history_[size_t(current_)];
        // writeListFile is called directly rather than SavePasswordList, so a failure shows no
        // dialog.
        if (writeListFile(item.path, item.name, categories_, true)) dirty_ = false;
    }
    emptyClipboardIfOurs();
    clearTree();
    open_ = false;
    dirty_ = false;
    wipeListPassword();
}

void PasswordListModel::emptyClipboardIfOurs() {
    // Only the value copied here is taken away; whatever the user copied since stays.
    if (clipboardHoldsValue_ && ctx_.clipboard && ctx_.clipboard->holds(copiedValue_)) ctx_.clipboard->clear();
    clipboardHoldsValue_ = false;
    // The kept copy is wiped in every case.
    wipeText(copiedValue_);
}

bool PasswordListModel::CreatePasswordList() {
    if (!ctx_.dialogs) return false;
    ++busy_;
    // busy_ covers the dialog so the timer does not act while it is open.
    std::optional<NewListAnswer> answer = ctx_.dialogs->createList();
    --busy_;
    if (!answer) return false;
    const QString path = answer->path;
    // An empty name or path ends the creation without a message.
    if (answer->name.isEmpty() || path.isEmpty()) return false;
    // Never replace an existing file unless the user agreed to it for this very path.
    bool replace = answer->replaceConfirmed;
    if (!replace && QFileInfo::exists(path)) {
        if (ask(text(txt::shared::FileExists) + QStringLiteral("\r\n") + text(txt::shared::ReplaceIt),
                MessageKind::Confirmation, mbYes | mbNo) != MessageResult::Yes) {
            // The dialog's password is wiped on refusal; it never became the list password.
            answer->password.wipe();
            return false;
        }
        replace = true;
    }
    listPassword_ = std::move(answer->password);
    int error = 0;
    // An empty categories vector writes a list that holds only its name.
    if (!writeListFile(path, answer->name, {}, replace, &error)) {
        // On failure the password is wiped, so no list password stays without an open list.
        wipeListPassword();
        ask(cannotSaveText(error), MessageKind::Error, mbOK);
        notify();
        return false;
    }
    // An existing item of the same name is pointed at the new path rather than added twice.
    int item = findHistoryByText(answer->name);
    if (item < 0) {
        history_.push_back({answer->name, path});
        item = int(history_.size()) - 1;
    } else {
        history_[size_t(item)].path = path;
    }
    current_ = item;
    comboText_ = answer->name;
    // A copy is passed since OpenPasswordList moves its own copy into listPassword_ at the end;
    // the new file is then opened like any other.
    const Secret password = listPassword_.copy();
    return OpenPasswordList(&password);
}

// ---------------------------------------------------------------- actions

void PasswordListModel::aOpenPswdListExecute() {
    // The same action closes an open list, or opens one when none is open.
    if (open_) {
        ClosePasswordList();
        return;
    }
    OpenPasswordList(nullptr);
    // The history is saved after every open attempt, since the attempt may have added or removed
    // an item.
    SaveListHistory();
}

void PasswordListModel::aOpenLastExecute() {
    if (!open_) OpenPasswordList(nullptr);
}

void PasswordListModel::aSavePswdListExecute() {
    touch();
    // With no list open, saving means creating a new list.
    if (open_) SavePasswordList();
    else CreatePasswordList();
}

void PasswordListModel::aSavePasswordsExecute() {
    if (open_) SavePasswordList();
}

void PasswordListModel::aClosePasswordsExecute() { ClosePasswordList(); }

void PasswordListModel::aNewPasswordsExecute() {
    // A new list is created only once the current one closed; a cancelled close stops here.
    if (ClosePasswordList()) CreatePasswordList();
}

void PasswordListModel::aChangeListPswdExecute() {
    if (!open_ || !ctx_.prompter) return;
    ChangePasswordRequest request;
    ++busy_;
    ChangePasswordAnswer a = ctx_.prompter->changePassword(request);
    --busy_;
    // A cancelled dialog or an empty new password leaves the list password as it was.
    if (a.ok && !a.newPassword.empty()) {
        listPassword_ = std::move(a.newPassword);
        // Until the file has it, the list counts as changed.
        dirty_ = true;
        // A failed save reports itself and keeps dirty_ set, so a later save writes the new
        // password.
        SavePasswordList();
    }
    a.newPassword.wipe();
    a.oldPassword.wipe();
    touch();
    notify();
}

bool PasswordListModel::takeCategories(const QStringList& texts, int& index) {
    // Categories typed in the dialog come after the ones it was given.
    const QStringList given = categoryChoices();
    std::vector<Choice> kept;
    // Unbound later choices are dropped first, so the kept choices match the given texts one to
    // one and typed ones are appended after them.
    for (size_t i = 0; i < choices_.size(); ++i)
        if (i < 2 || choices_[i].category != 0) kept.push_back(choices_[i]);
    choices_ = kept;
    for (qsizetype i = given.size(); i < texts.size(); ++i) choices_.push_back({texts[i], 0});
    // Index 0 (the new-category item) or an out-of-range index falls back to the default category.
    if (index <= 0 || index >= int(choices_.size())) index = 1;
    // The chosen name must pass the file format's check; new choices added above stay in the box
    // even on refusal.
    if (!pwfile::ValidCategoryName(utf8(choices_[size_t(index)].text).c_str())) {
        ask(text(txt::passwords::BadCategoryName), MessageKind::Error, mbOK);
        return false;
    }
    return true;
}

void PasswordListModel::aAddPasswordExecute() {
    if (!open_ || !ctx_.dialogs) return;
    EntryForm form;
    // The dialog starts on the default category.
    form.categoryIndex = 1;
    QStringList cats = categoryChoices();
    ++busy_;
    const bool ok = ctx_.dialogs->editEntry(false, form, cats);
    --busy_;
    int index = form.categoryIndex;
    // taken is false when the dialog was cancelled or the category name was refused; nothing is
    // added then.
    const bool taken = ok && takeCategories(cats, index);
    uint64_t id = 0;
    if (taken) {
        uint64_t node = choices_[size_t(index)].category;
        if (node == 0) {
            // A default category made here is marked fresh, which changes how its entries' stored
            // names are written.
            node = index == 1 ? makeCategory(QString(), true) : makeCategory(choices_[size_t(index)].text);
            choices_[size_t(index)].category = node;
        }
        PasswordEntry e;
        e.id = nextId_++;
        takeForm(e, form);
        e.created = e.changed = nowDateTime();
        id = e.id;
        // The category is looked up again by id, since makeCategory may have moved the categories.
        category(node)->entries.push_back(std::move(e));
    }
    endEntryEdit(form, taken, id);
}

void PasswordListModel::takeForm(PasswordEntry& e, EntryForm& form) const {
    e.name = form.name;
    // Type 0 and out-of-range indexes fall back to a password (1).
    const int typeIndex = form.typeIndex > 0 && form.typeIndex < types_.count() ? form.typeIndex : 1;
    e.type = types_.StoredType(typeIndex);
    e.value = std::move(form.value);
    e.comment = form.comment;
}

void PasswordListModel::endEntryEdit(EntryForm& form, bool taken, uint64_t id) {
    if (taken) {
        dirty_ = true;
        sortTree();
        focused_ = id;
    }
    // The form's value and comment are wiped whether the edit was taken or not.
    form.value.wipe();
    wipeText(form.comment);
    touch();
    notify();
}

void PasswordListModel::aEditPasswordExecute() {
    PasswordCategory* parent = nullptr;
    PasswordEntry* e = open_ ? mutableEntry(focused_, &parent) : nullptr;
    if (!e || !ctx_.dialogs) return;
    const uint64_t id = e->id;
    const uint64_t oldCategory = parent->id;
    EntryForm form;
    form.name = e->name;
    form.typeIndex = types_.TypeIndex(e->type);
    // A type that the type list lost is kept: it comes back into the list.
    if (form.typeIndex < 0 && !e->type.isEmpty()) form.typeIndex = types_.append(e->type);
    form.value = e->value.copy();
    form.comment = e->comment;
    QStringList cats = categoryChoices();
    // The entry's category in the box: its place among the items the box shows.
    const int k = choiceIndexOf(oldCategory);
    form.categoryIndex = 1;
    // k is the choices_ index; counting only the shown choices before it gives the box index, e.g.
    // choices new, default, unbound A, bound B put B (k 3) at box item 2.
    if (k > 1) {
        form.categoryIndex = 0;
        for (int i = 0; i < k; ++i)
            if (i < 2 || choices_[size_t(i)].category != 0) ++form.categoryIndex;
    }
    ++busy_;
    const bool ok = ctx_.dialogs->editEntry(true, form, cats);
    --busy_;
    int index = form.categoryIndex;
    const bool taken = ok && takeCategories(cats, index);
    if (taken) {
        uint64_t target = choices_[size_t(index)].category;
        if (target == 0) {
            target = makeCategory(index == 1 ? QString() : choices_[size_t(index)].text);
            choices_[size_t(index)].category = target;
        }
        e = mutableEntry(id, &parent);  // makeCategory may have moved the categories
        if (target != parent->id) {
            PasswordEntry moved = std::move(*e);
            // The entry's place in its vector comes from pointer arithmetic; erase and push_back
            // shift entries, so e is looked up again afterwards.
            parent->entries.erase(parent->entries.begin() + (e - parent->entries.data()));
            category(target)->entries.push_back(std::move(moved));
            // The old category disappears when the move emptied it.
            removeCategoryIfEmpty(oldCategory);
            e = mutableEntry(id, &parent);
        }
        takeForm(*e, form);
        // Only the changed date is renewed; created stays.
        e->changed = nowDateTime();
    }
    endEntryEdit(form, taken, id);
}

void PasswordListModel::aDelPasswordExecute() {
    PasswordCategory* parent = nullptr;
    PasswordEntry* e = open_ ? mutableEntry(focused_, &parent) : nullptr;
    if (!e) return;
    if (ask(formatted(text(txt::passwords::DeleteEntry), QStringLiteral("%s"), e->name), MessageKind::Confirmation,
            mbYes | mbNo) == MessageResult::Yes) {
        // Looked up again after the question, as the pointer was taken before the modal dialog.
        e = mutableEntry(focused_, &parent);
        const uint64_t categoryId = parent->id;
        wipeText(e->name);
        e->value.wipe();
        wipeText(e->comment);
        parent->entries.erase(parent->entries.begin() + (e - parent->entries.data()));
        removeCategoryIfEmpty(categoryId);
        // Focus drops since the entry is gone.
        focused_ = 0;
        dirty_ = true;
    }
    touch();
    notify();
}

void PasswordListModel::aCopyPswdExecute() {
    touch();
    const PasswordEntry* e = open_ ? entry(focused_) : nullptr;
    if (!e || !ctx_.clipboard) return;
    // The previous copy is wiped before the new value is kept for emptyClipboardIfOurs to compare
    // with.
    wipeText(copiedValue_);
    copiedValue_ = fromUtf8(e->value.view());
    ctx_.clipboard->putSecret(copiedValue_);
    clipboardHoldsValue_ = true;
    // The hint shows only when its setting is on and a prompter exists; its check box can turn the
    // setting off.
    if (ctx_.showClipboardHint && ctx_.showClipboardHint() && ctx_.prompter) {
        MessageRequest r;
        r.text = text(txt::passwords::Copied);
        r.kind = MessageKind::Information;
        r.buttons = mbOK;
        r.withCheckBox = true;
        ++busy_;
        const MessageAnswer a = ctx_.prompter->message(r);
        --busy_;
        if (a.dontShowAgain && ctx_.setShowClipboardHint) ctx_.setShowClipboardHint(false);
    }
    notify();
}

void PasswordListModel::aHidePasswordExecute() {
    touch();
    valueShown_ = !valueShown_;
    notify();
}

void PasswordListModel::FocusChanged(uint64_t entryId) {
    touch();
    focused_ = (open_ && entry(entryId)) ? entryId : 0;
    notify();
}

void PasswordListModel::HeaderClick(int column) {
    touch();
    // Clicking the sorted column flips the direction; another column starts ascending.
    if (column == sortColumn_) sortDirection_ = sortDirection_ == 0 ? 1 : 0;
    else {
        sortColumn_ = std::clamp(column, 0, 3);
        sortDirection_ = 0;
    }
    sortTree();
    notify();
}

void PasswordListModel::cbPasswordListChange(const QString& t) {
    comboText_ = t;
    // With a list open, typing in the box renames the list's history item and marks the list
    // changed.
    if (open_) {
        touch();
        if (current_ >= 0) {
            // The open list is renamed; the name is written with the next save.
            const QString name = t.isEmpty() ? openListName_ : t;
            if (history_[size_t(current_)].name != name) {
                history_[size_t(current_)].name = name;
                dirty_ = true;
            }
        }
        notify();
        return;
    }
    // With no list open, a typed name matching an item moves that item to the front of the history
    // and selects it.
    const int i = t.isEmpty() ? -1 : findHistoryByText(t);
    if (i >= 0) {
        ListHistoryItem item = history_[size_t(i)];
        history_.erase(history_.begin() + i);
        history_.insert(history_.begin(), std::move(item));
        current_ = 0;
    }
    notify();
}

void PasswordListModel::cbPasswordListEscape() {
    if (!open_) return;
    comboText_ = openListName_;
    // Escape restores the name the list opened with, undoing a rename typed in the box; dirty_
    // stays as it is.
    if (current_ >= 0) history_[size_t(current_)].name = openListName_;
    notify();
}

void PasswordListModel::setComboText(const QString& t) {
    comboText_ = t;
    if (!open_) {
        const int i = findHistoryByText(t);
        // The selection follows the text only while no list is open; an unmatched text gives -1.
        current_ = i;
    }
    notify();
}

}  // namespace sablewarden::app
