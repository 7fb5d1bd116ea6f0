#pragma once
// Colour values as the suite's forms store them (0x00BBGGRR, with 0x800000nn for system
// colours) and the font style set used by hot tracking.

#include <QColor>
#include <QFont>
#include <QtGlobal>

namespace uikit {

// Converts a stored 0x00BBGGRR value into a colour; values with the high bit set name a
// system colour and are taken from the application palette.
QColor colorFromBgr(quint32 value);

enum FontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using FontStyles = unsigned;

FontStyles fontStyles(const QFont& font);
void applyFontStyles(QFont& font, FontStyles styles);

// Style and colour a control's caption takes while the mouse is over it.
struct THotTrackStyle {
    FontStyles Style = fsUnderline;
    QColor Color = QColor(0, 0, 255);
    bool operator==(const THotTrackStyle&) const = default;

    // The default for a control whose font is `font`: its style plus underline, blue.
    static THotTrackStyle forFont(const QFont& font);
};

}  // namespace uikit
