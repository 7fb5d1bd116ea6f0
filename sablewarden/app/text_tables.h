// The texts the main window keeps program-wide after each load of its language: the UI
// string table (ids 127 to 335), the wizard table (642 to 665) and the named texts that
// single pages use. Filled from the language file by TMainForm::LoadLanguage.
#pragma once

#include <QHash>
#include <QString>
#include <array>
#include <functional>

namespace sablewarden::app {

class TextTables {
public:
    static constexpr int kUiFirst = 127, kUiLast = 335;
    static constexpr int kWizardFirst = 642, kWizardLast = 665;
    // The texts kept by id for the pages that use them.
    static constexpr std::array<int, 22> kNamedIds = {572, 578, 582, 583, 596, 629, 630, 631, 671, 673, 305,
                                                      2910, 2911, 2912, 2913, 2914, 2915, 2916,
                                                      3300, 3301, 3302, 3303};

    // Reads every text of both tables and the named texts through `text` (the 'STR ' text
    // of an id in the current language; empty when missing).
    void load(const std::function<QString(int)>& text);
    void clear();

    // UI string table; empty for an id outside 127 to 335 and before the first load.
    QString LangString(int id) const;
    // Wizard table; empty outside 642 to 665.
    QString WizardString(int id) const;
    // A named text; empty for other ids.
    QString Named(int id) const;

private:
    std::array<QString, kUiLast - kUiFirst + 1> ui_;
    std::array<QString, kWizardLast - kWizardFirst + 1> wizard_;
    QHash<int, QString> named_;
};

}  // namespace sablewarden::app
