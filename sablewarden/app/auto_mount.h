// The auto-mount list's entries and the flags words of the mount road, shared by the
// drives page, the auto-mount list and its dialogs, the certificates and the creation
// road.
//
// An entry's text is the start program in square brackets followed by the image path
// ("[Explorer]/home/u/a.img"; "[]" when there is none); a text without a closing bracket
// is all image path. For key-protected entries the path part is a certificate's file name.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

namespace sablewarden::app {

// Flags word of an auto-mount entry.
inline constexpr uint32_t amCdRom = 0x01;
inline constexpr uint32_t amKeyProtected = 0x08;
inline constexpr uint32_t amNotAtStart = 0x80;
inline constexpr uint8_t amAnyLetter = 0xFF;  // letter byte (bits 24-31) without preference

// Flags word of the mount road: bits 0-7 algorithm (0 = ask the image), bits 8-12 the
// preferred letter's index from 'A' (31 = none), and these two.
inline constexpr uint16_t mfCdRom = 0x4000;
inline constexpr uint16_t mfAutoMount = 0x8000;
inline constexpr int kNoLetterIndex = 31;

inline uint16_t mountFlags(uint8_t algorithm, int letterIndex, bool cdRom, bool autoMount) {
    return uint16_t(algorithm | ((letterIndex & 31) << 8) | (cdRom ? mfCdRom : 0) | (autoMount ? mfAutoMount : 0));
}
inline uint8_t mountAlgorithm(uint16_t flags) { return uint8_t(flags & 0xFF); }
inline int mountLetterIndex(uint16_t flags) { return (flags >> 8) & 31; }
// The preferred letter of a mount flags word; 0 without preference (indexes past 'Z' too).
inline char mountLetter(uint16_t flags) {
    const int i = mountLetterIndex(flags);
    return i < 26 ? char('A' + i) : 0;
}

struct AutoMountEntry {
    QString text;
    uint32_t flags = 0;

    // The text between the leading "[" and the first "]"; empty without brackets.
    QString startProgram() const {
        const int close = text.indexOf(u']');
        if (close < 0) return {};
        const int open = text.startsWith(u'[') ? 1 : 0;
        return text.mid(open, close - open);
    }
    // The text after the first "]" (all of it without one): image path or certificate name.
    QString imagePath() const {
        const int close = text.indexOf(u']');
        return close < 0 ? text : text.mid(close + 1);
    }
    uint8_t letterByte() const { return uint8_t(flags >> 24); }
    uint8_t algorithm() const { return uint8_t(flags >> 16); }
    // Letter index for the mount flags: 0xFF (and anything below 'A') gives 31.
    int letterIndex() const {
        const uint8_t l = letterByte();
        return (l == amAnyLetter || l < 'A' || l > 'Z') ? kNoLetterIndex : l - 'A';
    }
    bool keyProtected() const { return flags & amKeyProtected; }

    static QString makeText(const QString& startProgram, const QString& path) {
        return u'[' + startProgram + u']' + path;
    }
};

using AutoMountList = std::vector<AutoMountEntry>;

}  // namespace sablewarden::app
