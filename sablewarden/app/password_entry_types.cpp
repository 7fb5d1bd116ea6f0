/*
 * Keeps the list of entry types: fixed stored texts for the four built-in types, the translated
 * standard lines in place of the first lines of the types file, and the user's own types after
 * them. Load must run before the index lookups. TypeIndex and StoredType map between stored texts
 * and list indexes, so a list file keeps built-in types the same in every language while the list
 * shows them translated.
 */
#include "app/password_entry_types.h"

#include <QByteArray>
#include <QFile>

#include "app/password_list_file.h"
#include "core/file_io.h"
#include "platform/qt_path.h"

namespace sablewarden::app {

namespace {

// Indexed by type index minus one, so kPassword (1) maps to the first text; the order must match
// the kPassword to kNote constants.
const char* const kFixedTypes[] = {"Passwort", "Image-Passwort", "PIN", "Geschützte Notiz"};

// Accepts CR LF and LF alike; e.g. "a\r\nb\r\n" gives {a, b}, and an empty text gives an empty
// list.
QStringList linesOf(const QString& text) {
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = t.split(QLatin1Char('\n'));
    // A text that ends with its line break has no empty last line.
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.pop_back();
    return lines;
}

}  // namespace

QString EntryTypeList::FixedType(int index) {
    // Index 0 (the pseudo-type) and user-type indexes get an empty string instead of reading
    // outside the array.
    if (index < kPassword || index > kNote) return {};
    return QString::fromUtf8(kFixedTypes[index - 1]);
}

void EntryTypeList::Load(const std::filesystem::path& dataFolder, const QString& standard) {
    const QStringList standardLines = linesOf(standard);
    QStringList lines;
    QFile file(platform::toQString(dataFolder / pwfile::kTypesFileName));
    // A missing or unreadable file leaves lines empty, which falls into the shorter case below.
    if (file.open(QIODevice::ReadOnly)) lines = linesOf(QString::fromUtf8(file.readAll()));
    if (lines.size() < standardLines.size()) {
        items_ = standardLines;
        return;
    }
    // E.g. 5 standard lines and a file of 7: the first 5 are replaced and the user's 2 types stay
    // at indexes 5 and 6.
    for (int i = 0; i < standardLines.size(); ++i) lines[i] = standardLines[i];
    items_ = lines;
}

bool EntryTypeList::Save(const std::filesystem::path& dataFolder) const {
    QByteArray bytes;
    // Every line ends with CR LF, the last one too; linesOf drops the empty line this leaves on
    // the next load.
    for (const QString& line : items_) bytes += line.toUtf8() + "\r\n";
    try {
        core::replaceFileContents(dataFolder / pwfile::kTypesFileName, bytes.constData(), size_t(bytes.size()), 0644);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

int EntryTypeList::append(const QString& text) {
    items_.append(text);
    return count() - 1;
}

int EntryTypeList::TypeIndex(const QString& stored) const {
    // The fixed texts are checked first, so a user type equal to one of them still maps to 1 to 4.
    for (int i = kPassword; i <= kNote; ++i)
        if (stored == FixedType(i)) return i;
    return indexOf(stored);
}

QString EntryTypeList::StoredType(int index) const {
    // Any other index, 0 included, gives the list item, or empty when out of range.
    if (index >= kPassword && index <= kNote) return FixedType(index);
    return at(index);
}

int EntryTypeList::ImageIndex(const QString& stored) {
    if (stored.isEmpty()) return kCategoryImage;
    if (stored == FixedType(kPassword) || stored == FixedType(kImagePassword)) return kPasswordImage;
    if (stored == FixedType(kPin)) return kPinImage;
    if (stored == FixedType(kNote)) return kNoteImage;
    return kOtherImage;
}

}  // namespace sablewarden::app
