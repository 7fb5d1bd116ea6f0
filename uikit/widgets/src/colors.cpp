#include "uikit/colors.h"

#include <QApplication>
#include <QPalette>

namespace uikit {

namespace {

QColor systemColor(unsigned index) {
    const QPalette pal = QApplication::palette();
    switch (index) {
        case 5: return pal.color(QPalette::Base);             // window background
        case 8: return pal.color(QPalette::WindowText);       // window text
        case 13: return pal.color(QPalette::Highlight);       // highlight
        case 14: return pal.color(QPalette::HighlightedText);
        case 15: return pal.color(QPalette::Button);          // button face
        case 16: return pal.color(QPalette::Dark);            // button shadow
        case 18: return pal.color(QPalette::ButtonText);
        case 20: return pal.color(QPalette::Light);           // button highlight
        case 21: return pal.color(QPalette::Shadow);          // 3D dark shadow
        default: return pal.color(QPalette::Window);
    }
}

}  // namespace

QColor colorFromBgr(quint32 value) {
    if (value & 0x80000000u) return systemColor(value & 0xFFu);
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

FontStyles fontStyles(const QFont& font) {
    FontStyles s = 0;
    if (font.bold()) s |= fsBold;
    if (font.italic()) s |= fsItalic;
    if (font.underline()) s |= fsUnderline;
    if (font.strikeOut()) s |= fsStrikeOut;
    return s;
}

void applyFontStyles(QFont& font, FontStyles styles) {
    font.setBold(styles & fsBold);
    font.setItalic(styles & fsItalic);
    font.setUnderline(styles & fsUnderline);
    font.setStrikeOut(styles & fsStrikeOut);
}

THotTrackStyle THotTrackStyle::forFont(const QFont& font) {
    return THotTrackStyle{fontStyles(font) | fsUnderline, QColor(0, 0, 255)};
}

}  // namespace uikit
