/*
 * Converts filter strings of "description|pattern|description|pattern" pairs into one Qt dialog
 * filter per pair, rebuilding each description's parenthesised pattern list from the patterns
 * actually given.
 */
#include "app/file_filter.h"

#include <QRegularExpression>

namespace sablewarden::app {

QStringList ToQtFilters(const QString& filter) {
    QStringList out;
    const QStringList parts = filter.split(QLatin1Char('|'));
    if (filter.isEmpty()) return {QStringLiteral("*")};
    for (qsizetype i = 0; i < parts.size(); i += 2) {
        QString description = parts[i].trimmed();
        const QString patternText = i + 1 < parts.size() ? parts[i + 1] : QStringLiteral("*");
        QStringList patterns;
        for (QString p : patternText.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            p = p.trimmed();
            if (p == QLatin1String("*.*")) p = QStringLiteral("*");
            if (!p.isEmpty()) patterns << p;
        }
        if (patterns.isEmpty()) patterns << QStringLiteral("*");
        // Removes only a final "(...)" without nested parentheses, so "Images (*.img)" becomes
        // "Images" and comes back as "Images (*.img)", while "All (*.*)" with pattern "*.*" comes
        // out as "All (*)".
        static const QRegularExpression trailing(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
        description.remove(trailing);
        const QString joined = patterns.join(QLatin1Char(' '));
        out << (description.isEmpty() ? joined : description + QStringLiteral(" (") + joined + QLatin1Char(')'));
    }
    return out;
}

}  // namespace sablewarden::app
