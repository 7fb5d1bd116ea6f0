/*
 * Parses the splash window's language entries, picks the language a user should get from a list of
 * ids, and turns a language file's name into its code through the shared ini helper; the three
 * functions share no state.
 */
#include "app/language.h"

#include "common/warden_ini.h"

namespace sablewarden::app {

std::optional<LanguageEntry> ParseLanguageEntry(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('\\'));
    if (parts.size() != 3) return std::nullopt;
    const QString& idText = parts[0];
    // At most five digits keep the sum well inside uint32_t before the 16-bit test below: "99999"
    // gives 99999, which is then rejected.
    if (idText.isEmpty() || idText.size() > 5) return std::nullopt;
    uint32_t id = 0;
    for (QChar c : idText) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
        id = id * 10 + static_cast<uint32_t>(c.unicode() - '0');
    }
    if (id > 0xFFFF || parts[1].isEmpty()) return std::nullopt;
    return LanguageEntry{static_cast<uint16_t>(id), parts[1], parts[2]};
}

int ChooseLanguage(const std::vector<uint16_t>& ids, uint16_t userLanguage) {
    if (ids.empty()) return -1;
    if (ids.size() == 1) return 0;
    for (size_t i = 0; i < ids.size(); ++i)
        if (ids[i] == userLanguage) return static_cast<int>(i);
    for (size_t i = 0; i < ids.size(); ++i)
        if ((ids[i] & 0xFF) == (userLanguage & 0xFF)) return static_cast<int>(i);
    // Searched from the end, so the last 1033 in the list wins.
    for (size_t i = ids.size(); i-- > 0;)
        if (ids[i] == 1033) return static_cast<int>(i);
    return 0;
}

QString LanguageCodeOf(const QString& fileName) {
    return QString::fromStdString(common::LanguageCode(fileName.toStdString()));
}

}  // namespace sablewarden::app
