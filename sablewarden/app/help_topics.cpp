/*
 * Maps a language code to its help file name, and a context-help page number to its topic
 * character.
 */
#include "app/help_topics.h"

namespace sablewarden::app {

QString HelpFileName(const QString& languageCode) {
    // The comparison ignores case, so "de" also gives the default file.
    if (languageCode.isEmpty() || languageCode.compare(QLatin1String("DE"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Sablewarden.html");
    return QStringLiteral("Sablewarden_") + languageCode + QStringLiteral(".html");
}

std::optional<char> HelpTopicForPage(int page) {
    static const char topics[] = {'2', '2', '3', '3', '4', '5', '8', '1', '1', '6', '7'};
    // Pages outside 1 to 11 get no topic; page 5, for example, reads topics[4], which is '4'.
    if (page < 1 || page > 11) return std::nullopt;
    return topics[page - 1];
}

}  // namespace sablewarden::app
