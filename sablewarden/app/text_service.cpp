/*
 * Holds the texts of the current language, taken either from a resource file read once and cached
 * or from a lookup function, with all state behind one mutex. setLanguage, reload and setTexts
 * change the state under the lock and emit languageChanged after releasing it. text reads the
 * cache while holding the lock, but calls a lookup function only after the lock is released.
 * richText opens the file again on each call and keeps nothing.
 */
#include "app/text_service.h"

#include <set>

#include "rsrc/resource.h"

namespace sablewarden::app {

namespace {

constexpr uint32_t kStringType = rsrc::resourceTypeCode("STR ");

}  // namespace

TextService::TextService(QObject* parent) : QObject(parent) {}
TextService::~TextService() = default;

uint16_t TextService::language() const {
    std::lock_guard lock(mutex_);
    return language_;
}

QLocale TextService::locale() const {
    switch (language()) {
        // Only these two ids pick a fixed locale; any other id, 0 included, gives the system's.
        case 1031: return QLocale(QLocale::German, QLocale::Germany);
        case 1033: return QLocale(QLocale::English, QLocale::UnitedStates);
        default: return QLocale();
    }
}

QString TextService::languageFile() const {
    std::lock_guard lock(mutex_);
    return file_;
}

void TextService::setLanguage(const QString& file, uint16_t language) {
    {
        std::lock_guard lock(mutex_);
        // Nothing is done when nothing changes. A lookup function set earlier forces the switch
        // even for the same file and id, because the function has to be dropped.
        if (!lookup_ && file == file_ && language == language_) return;
        file_ = file;
        language_ = language;
        lookup_ = nullptr;
        strings_.reset();
    }
    // Emitted outside the lock, because slots call text(), which takes the same non-recursive
    // mutex.
    emit languageChanged();
}

void TextService::reload() {
    {
        std::lock_guard lock(mutex_);
        // The file and language stay as they are; the next text() reads the file again.
        strings_.reset();
    }
    emit languageChanged();
}

void TextService::setTexts(Lookup lookup, uint16_t language) {
    {
        std::lock_guard lock(mutex_);
        file_.clear();
        language_ = language;
        // An empty function is replaced by one that returns empty texts. lookup_ thus stays set
        // and text() keeps using it rather than file_, which is cleared anyway.
        lookup_ = lookup ? std::move(lookup) : Lookup([](int) { return QString(); });
        strings_.reset();
    }
    emit languageChanged();
}

// Reads and fills mutable members without locking: the caller holds mutex_, as text() does.
const QHash<int, QString>* TextService::strings() const {
    if (strings_) return &*strings_;
    if (file_.isEmpty()) return nullptr;
    try {
        rsrc::TResource res;
        res.Open(file_.toStdString());
        if (!res.IsOpen()) return nullptr;
        // The set orders the ids and drops duplicate entries, so each text is read once.
        std::set<uint32_t> ids;
        for (const auto& e : res.Entries())
            if (e.type == kStringType) ids.insert(e.id);
        QHash<int, QString> read;
        read.reserve(static_cast<qsizetype>(ids.size()));
        for (uint32_t id : ids)
            read.insert(static_cast<int>(id), QString::fromStdString(rsrc::ResStr(res, id, language_)));
        res.Close();
        strings_ = std::move(read);
        return &*strings_;
    } catch (const std::exception&) {
        // A damaged or vanishing file: nothing is kept, the next lookup reads it again.
        return nullptr;
    }
}

QString TextService::text(int id) const {
    Lookup lookup;
    {
        std::lock_guard lock(mutex_);
        if (!lookup_) {
            const QHash<int, QString>* all = strings();
            return all ? all->value(id) : QString();
        }
        lookup = lookup_;
    }
    return lookup(id);  // outside the lock: a lookup may ask this service again
}

QByteArray TextService::richText(int id, uint16_t language) const {
    // languageFile takes the lock itself and returns a copy, so the file is read without holding
    // mutex_.
    const QString file = languageFile();
    if (file.isEmpty()) return {};
    try {
        rsrc::TResource res;
        res.Open(file.toStdString());
        if (!res.IsOpen()) return {};
        std::string t;
        res.GetText(t, static_cast<uint32_t>(id), language);
        res.Close();
        return QByteArray::fromStdString(t);
    } catch (const std::exception&) {
        return {};
    }
}

TextService::Lookup TextService::lookup() const {
    // The function captures this: calling it after the service is destroyed is undefined.
    return [this](int id) { return text(id); };
}

}  // namespace sablewarden::app
