// Captions as tables of text id -> component (object name) and the property the text goes
// to. The main window's table holds the frame's own components (menus, task panes,
// actions); each page holds the table of its own components (its static captions()) and
// keeps them in the language in use (KeepCaptions). A test walks the tables.
#pragma once

#include <QString>
#include <vector>

class QObject;

namespace sablewarden::app {
class TextService;
}

namespace sablewarden::ui {

enum class CaptionProperty {
    Caption,  // the component's own text: action and button text, label text, menu title,
              // panel caption, task pane heading
    Item,     // text of entry `index` of a task pane
    Column,   // header text of column `index` of a tree
    Lines,    // the entries of a combo box, one per line (the selection is kept)
    Tabs,     // the tabs of a tab strip, one per line
};

struct CaptionEntry {
    int id;
    const char* objectName;
    CaptionProperty property = CaptionProperty::Caption;
    int index = 0;
};

// The frame's captions; LoadLanguage applies them.
const std::vector<CaptionEntry>& MainFormCaptions();

// Sets `text` on the entry's component below `root` (found by object name). False when
// the component is missing or cannot take that property.
bool ApplyCaption(QObject* root, const CaptionEntry& entry, const QString& text);
// A page's captions: every entry of `table` (which must outlive root) is set below root
// now and again at every change of language, before the handlers of that change that the
// page connects later.
void KeepCaptions(QObject* root, const std::vector<CaptionEntry>& table, const app::TextService& texts);
// The text the entry's component shows now (for tests); empty when missing.
QString CaptionText(QObject* root, const CaptionEntry& entry);

}  // namespace sablewarden::ui
