#pragma once
// Turns the rich text bodies of the hint windows into HTML for a QTextEdit.
//
// Understood: groups, paragraphs and line breaks, tabs, bold, italic, underline, strike-out,
// font sizes, colours from the colour table, paragraph alignment, bullets and typographic
// quotes and dashes, \'hh escapes (Windows-1252), \uN escapes and literal UTF-8. Font
// tables, style sheets, pictures, document info and every \* destination are skipped; of a
// field only its shown result remains. Every piece of text is escaped, so nothing in the
// body can become markup. A body that is not RTF is shown as plain text.

#include <QByteArray>
#include <QString>

namespace uikit {

QString rtfToHtml(const QByteArray& rtf);

}  // namespace uikit
