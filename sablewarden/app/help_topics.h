// The help files and their topics: one HTML file per language in the program folder and
// one anchor per topic of the main window's pages.
#pragma once

#include <QString>
#include <optional>

namespace sablewarden::app {

// "Sablewarden" + "_" + code + ".html"; the code "DE" or an empty one gives "Sablewarden.html".
QString HelpFileName(const QString& languageCode);

// The context-help pages of the main window's pages and tabs.
namespace help_page {
inline constexpr int Drives = 1, CreateDrive = 2, EncryptFiles = 3, DecryptFiles = 4, Passwords = 5, Keys = 6,
                     Settings = 7, Start = 9, SecureDelete = 10, Pictures = 11;
}  // namespace help_page

// The topic character of a context-help page (1 to 11), nullopt outside: 1 and 2 '2',
// 3 and 4 '3', 5 '4', 6 '5', 7 '8', 8 and 9 '1', 10 '6', 11 '7'.
std::optional<char> HelpTopicForPage(int page);

}  // namespace sablewarden::app
