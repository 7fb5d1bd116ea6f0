// Password entries: taking their text as a Secret and overwriting what they hold.
//
// What Qt lets us reach: the entry's text buffer (QLineEdit::text() shares it, so it is
// overwritten in place before the entry is refilled and emptied) and every UTF-8 copy we
// make. What it does not: the entry's undo history (one record per typed character, freed
// without overwriting when the text is set), input-method buffers and the key events that
// carried the characters.
#pragma once

#include <QLabel>
#include <QString>

#include "app/secret.h"

class QLineEdit;

namespace sablewarden::ui {

enum class WipeFill { Blanks, Random };

// Overwrites the entry's text in place, sets a filler of the same length and empties it.
// Only for secrets: every string taken from the entry with text() shares the buffer and is
// overwritten too.
void WipeLineEdit(QLineEdit* edit, WipeFill fill);

// Empties an entry that holds no secret (a path) without overwriting its buffer, so that the
// texts taken from it stay as they were; like WipeLineEdit it emits no change signal.
void ClearField(QLineEdit* edit);

// The entry's text as UTF-8 in a Secret; the intermediate copy is wiped.
app::Secret TakeText(const QLineEdit* edit);
app::Secret SecretOf(const QString& text);

// Overwrites a QString's characters in place (every copy sharing its buffer sees it).
void WipeString(QString& text, WipeFill fill);

// A picture label that reports clicks (warning marks of the password windows).
class ClickLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
};

// 0x00BBGGRR as a colour.
QColor ColourOf(uint32_t bgr);

}  // namespace sablewarden::ui
