// The main window's usual test set-up: a program folder in a temporary folder with the
// built resources and a Data folder, made the program's own, and the window's context
// pointed at it in one language.
#pragma once

#include <QString>
#include <filesystem>

#include "program_folder.h"
#include "rsrc/resource.h"
#include "ui/app_context.h"

namespace testprog {

// language: 1031 (German) or 1033 (English), the only language the list then offers.
inline void useProgramFolder(const testing_support::TempDir& dir, sablewarden::ui::AppContext& ctx, int language) {
    copyBuilt(dir, {"Sablewarden.rsrc", "Lang_DE.rsrc", "Lang_EN.rsrc"});
    std::filesystem::create_directories(dir / "Data");
    ctx.programFolder = QString::fromStdString(dir.path().string()) + QLatin1Char('/');
    ctx.userLanguage = language;
    ctx.languageList = {language == 1031 ? QStringLiteral("1031\\Lang_DE.rsrc\\Deutsch")
                                         : QStringLiteral("1033\\Lang_EN.rsrc\\English")};
}

// Text id of a built language file, as the window should show it.
inline QString langText(const std::filesystem::path& file, int id) {
    rsrc::TResource res;
    res.Open(file);
    const QString t = QString::fromStdString(rsrc::ResStr(res, uint32_t(id), 0));
    res.Close();
    return t;
}

}  // namespace testprog
