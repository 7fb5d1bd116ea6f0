// The captions of the main window: one table of text id -> component (object name) and
// the property the text goes to. LoadLanguage applies it whole; a test walks it.
#pragma once

#include <QString>
#include <vector>

class QObject;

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

const std::vector<CaptionEntry>& MainFormCaptions();

// Sets `text` on the entry's component below `root` (found by object name). False when
// the component is missing or cannot take that property.
bool ApplyCaption(QObject* root, const CaptionEntry& entry, const QString& text);
// The text the entry's component shows now (for tests); empty when missing.
QString CaptionText(QObject* root, const CaptionEntry& entry);

}  // namespace sablewarden::ui
