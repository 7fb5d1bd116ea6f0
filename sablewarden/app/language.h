// The language files of the program folder as the main window uses them: the entries the
// splash window found, the choice of the language at start, the language code of a file
// and the help file of a language.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

namespace sablewarden::app {

struct LanguageEntry {
    uint16_t id = 0;   // language id (1031 German, 1033 English)
    QString fileName;  // bare name, "Lang_DE.rsrc"
    QString name;      // language name, shown in the language menu
};

// One entry of the splash window's list: "<id>\<file name>\<language name>". nullopt when
// the id text is not a decimal number of 16 bits or a part is missing; such an entry is
// left out of the language menu, it never stops the window's creation.
std::optional<LanguageEntry> ParseLanguageEntry(const QString& text);

// The language to use for the system's user language: a file of exactly that language
// wherever it stands in the list; else the first file of the same language family (the
// same low byte); else the last English file (1033); else the first file. -1 for an empty
// list.
int ChooseLanguage(const std::vector<uint16_t>& ids, uint16_t userLanguage);

// The code of a language file's name ("Lang_EN.rsrc" gives "EN", see common/warden_ini.h).
QString LanguageCodeOf(const QString& fileName);

}  // namespace sablewarden::app
