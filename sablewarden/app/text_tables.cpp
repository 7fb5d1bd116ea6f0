/*
 * Copies the UI table, the wizard table and the named texts out of a text function into fixed
 * storage, and answers lookups by id from there.
 */
#include "app/text_tables.h"

namespace sablewarden::app {

void TextTables::load(const std::function<QString(int)>& text) {
    // The index is id - kUiFirst, so id 127 lands at 0 and id 335 at 208.
    for (int id = kUiFirst; id <= kUiLast; ++id) ui_[static_cast<size_t>(id - kUiFirst)] = text(id);
    for (int id = kWizardFirst; id <= kWizardLast; ++id)
        wizard_[static_cast<size_t>(id - kWizardFirst)] = text(id);
    // The named texts are emptied first, so that none from an earlier load survives.
    named_.clear();
    for (int id : kNamedIds) named_.insert(id, text(id));
}

void TextTables::clear() {
    for (auto& s : ui_) s.clear();
    for (auto& s : wizard_) s.clear();
    named_.clear();
}

QString TextTables::LangString(int id) const {
    // Ids outside the table give an empty text rather than reading past the array.
    if (id < kUiFirst || id > kUiLast) return {};
    return ui_[static_cast<size_t>(id - kUiFirst)];
}

QString TextTables::WizardString(int id) const {
    if (id < kWizardFirst || id > kWizardLast) return {};
    return wizard_[static_cast<size_t>(id - kWizardFirst)];
}

QString TextTables::Named(int id) const { return named_.value(id); }

}  // namespace sablewarden::app
