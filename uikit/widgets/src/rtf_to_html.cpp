#include "uikit/rtf_to_html.h"

#include <QList>
#include <QStringDecoder>
#include <optional>
#include <vector>

namespace uikit {

namespace {

// Windows-1252 characters 0x80..0x9F (0 where undefined).
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

QChar cp1252(int byte) {
    if (byte >= 0x80 && byte < 0xA0) {
        const char16_t c = kCp1252High[byte - 0x80];
        return c ? QChar(c) : QChar(0xFFFD);
    }
    return QChar(byte);
}

QString decodeInput(const QByteArray& bytes) {
    // Stateless: a sequence cut off at the end is an error, not a character still to come.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = utf8(bytes);
    if (!utf8.hasError()) return s;
    s.clear();
    for (char c : bytes) s += cp1252(static_cast<unsigned char>(c));
    return s;
}

struct Format {
    bool bold = false, italic = false, underline = false, strike = false;
    int halfPoints = 24;
    int color = 0;
    int align = 0;  // 0 left, 1 centre, 2 right, 3 justify
    bool skip = false;
    int ucSkip = 1;
    bool operator==(const Format& o) const {
        return bold == o.bold && italic == o.italic && underline == o.underline && strike == o.strike &&
               halfPoints == o.halfPoints && color == o.color;
    }
};

class Converter {
public:
    explicit Converter(const QString& in) : in_(in) {}

    QString run() {
        std::vector<Format> stack{Format{}};
        // The outermost group is the document.
        while (pos_ < in_.size()) {
            const QChar c = in_[pos_];
            if (c == '{') {
                stack.push_back(stack.back());
                depth_ = int(stack.size());
                ++pos_;
                checkDestination(stack.back());
            } else if (c == '}') {
                if (inColorTable_ && depth_ == colorTableDepth_) inColorTable_ = false;
                if (stack.size() > 1) stack.pop_back();
                depth_ = int(stack.size());
                ++pos_;
            } else if (c == '\\') {
                controlWord(stack.back());
            } else if (c == '\r' || c == '\n') {
                ++pos_;
            } else {
                ++pos_;
                if (inColorTable_) {
                    if (c == ';') finishColor();
                    continue;
                }
                emitChar(stack.back(), c);
            }
        }
        endParagraph(stack.back(), /*force=*/false);
        return QStringLiteral("<html><body>") + out_ + QStringLiteral("</body></html>");
    }

private:
    void checkDestination(Format& f) {
        // "{\*\dest" and known non-text destinations are skipped whole.
        if (in_.mid(pos_, 2) == QStringLiteral("\\*")) {
            f.skip = true;
            return;
        }
        static const char* const skipped[] = {"fonttbl", "stylesheet", "info", "pict", "header", "footer",
                                              "headerl", "headerr", "footerl", "footerr", "object", "themedata",
                                              "latentstyles", "datastore", "xmlnstbl", "listtable",
                                              "listoverridetable", "rsidtbl", "generator", "fldinst"};
        if (pos_ >= in_.size() || in_[pos_] != '\\') return;
        const QString word = peekWord(pos_ + 1);
        for (const char* s : skipped)
            if (word == QLatin1String(s)) f.skip = true;
    }

    // The value of the hexadecimal digit at p, -1 for anything else or the end of the text.
    int hexDigit(qsizetype p) const {
        if (p >= in_.size()) return -1;
        const char16_t c = in_[p].unicode();
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    QString peekWord(qsizetype p) const {
        QString w;
        while (p < in_.size() && in_[p].isLetter() && in_[p].unicode() < 128) w += in_[p++];
        return w;
    }

    void controlWord(Format& f) {
        ++pos_;  // backslash
        if (pos_ >= in_.size()) return;
        const QChar c = in_[pos_];
        if (!(c.isLetter() && c.unicode() < 128)) {
            ++pos_;
            switch (c.unicode()) {
                case '\\': case '{': case '}': emitChar(f, c); break;
                case '~': emitChar(f, QChar(0xA0)); break;
                case '_': emitChar(f, QChar(0x2011)); break;
                case '-': break;  // optional hyphen
                case '*': f.skip = true; break;
                case '\'': {
                    // Exactly two hexadecimal digits; otherwise the text is shown as it stands.
                    const int hi = hexDigit(pos_), lo = hexDigit(pos_ + 1);
                    if (hi < 0 || lo < 0) {
                        emitChar(f, QChar('\\'));
                        emitChar(f, QChar('\''));
                        break;
                    }
                    pos_ += 2;
                    if (pendingSkip_ > 0) --pendingSkip_;
                    else emitChar(f, cp1252(hi * 16 + lo));
                    break;
                }
                case '\r': case '\n': newParagraph(f); break;
                default: break;
            }
            return;
        }
        QString word;
        while (pos_ < in_.size() && in_[pos_].isLetter() && in_[pos_].unicode() < 128) word += in_[pos_++];
        std::optional<int> param;
        qsizetype start = pos_;
        if (pos_ < in_.size() && (in_[pos_] == '-' || in_[pos_].isDigit())) {
            ++pos_;
            while (pos_ < in_.size() && in_[pos_].isDigit()) ++pos_;
            bool ok = false;
            const int v = in_.mid(start, pos_ - start).toInt(&ok);
            if (ok) param = v;
        }
        if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;
        apply(f, word, param);
    }

    void apply(Format& f, const QString& w, std::optional<int> p) {
        const bool on = !p || *p != 0;
        if (w == QLatin1String("colortbl")) {
            colorTableDepth_ = depth_;
            colorTable_.clear();
            pendingColor_ = QColorParts{};
            inColorTable_ = true;
            return;
        }
        if (inColorTable_ && (w == QLatin1String("red") || w == QLatin1String("green") || w == QLatin1String("blue"))) {
            const int v = p.value_or(0);
            if (w == QLatin1String("red")) pendingColor_.r = v;
            else if (w == QLatin1String("green")) pendingColor_.g = v;
            else pendingColor_.b = v;
            pendingColor_.set = true;
            return;
        }
        if (w == QLatin1String("par")) newParagraph(f);
        else if (w == QLatin1String("line")) emitBreak(f);
        else if (w == QLatin1String("tab")) emitChar(f, QChar('\t'));
        else if (w == QLatin1String("b")) f.bold = on;
        else if (w == QLatin1String("i")) f.italic = on;
        else if (w == QLatin1String("ul")) f.underline = on;
        else if (w == QLatin1String("ulnone")) f.underline = false;
        else if (w == QLatin1String("strike")) f.strike = on;
        else if (w == QLatin1String("fs")) f.halfPoints = p.value_or(24);
        else if (w == QLatin1String("cf")) f.color = p.value_or(0);
        else if (w == QLatin1String("plain")) {
            const Format keep = f;
            f = Format{};
            f.skip = keep.skip;
            f.align = keep.align;
            f.ucSkip = keep.ucSkip;
        } else if (w == QLatin1String("pard")) f.align = 0;
        else if (w == QLatin1String("ql")) f.align = 0;
        else if (w == QLatin1String("qc")) f.align = 1;
        else if (w == QLatin1String("qr")) f.align = 2;
        else if (w == QLatin1String("qj")) f.align = 3;
        else if (w == QLatin1String("uc")) f.ucSkip = std::max(0, p.value_or(1));
        else if (w == QLatin1String("u") && p) {
            int v = *p;
            if (v < 0) v += 65536;
            emitChar(f, QChar(char16_t(v)));
            pendingSkip_ = f.ucSkip;
        } else if (w == QLatin1String("bullet")) emitChar(f, QChar(0x2022));
        else if (w == QLatin1String("emdash")) emitChar(f, QChar(0x2014));
        else if (w == QLatin1String("endash")) emitChar(f, QChar(0x2013));
        else if (w == QLatin1String("lquote")) emitChar(f, QChar(0x2018));
        else if (w == QLatin1String("rquote")) emitChar(f, QChar(0x2019));
        else if (w == QLatin1String("ldblquote")) emitChar(f, QChar(0x201C));
        else if (w == QLatin1String("rdblquote")) emitChar(f, QChar(0x201D));
        else if (w == QLatin1String("emspace") || w == QLatin1String("enspace")) emitChar(f, QChar(' '));
        else if (w == QLatin1String("fonttbl") || w == QLatin1String("stylesheet") || w == QLatin1String("info") ||
                 w == QLatin1String("pict") || w == QLatin1String("fldinst"))
            f.skip = true;
    }

    struct QColorParts {
        int r = 0, g = 0, b = 0;
        bool set = false;
    };

    void finishColor() {
        colorTable_.push_back(pendingColor_);
        pendingColor_ = QColorParts{};
    }

    void emitChar(const Format& f, QChar c) {
        if (pendingSkip_ > 0) {
            // Characters standing in for a \u escape.
            --pendingSkip_;
            return;
        }
        if (f.skip) return;
        if (inColorTable_) return;
        if (!(runFormat_ == f) || !runOpen_) flushRun();
        if (!runOpen_) {
            runFormat_ = f;
            runOpen_ = true;
        }
        if (!paragraphOpen_) {
            paragraphAlign_ = f.align;
            paragraphOpen_ = true;
        }
        run_ += c;
    }

    void emitBreak(const Format& f) {
        if (f.skip) return;
        flushRun();
        if (!paragraphOpen_) {
            paragraphAlign_ = f.align;
            paragraphOpen_ = true;
        }
        paragraph_ += QStringLiteral("<br/>");
    }

    void flushRun() {
        if (!runOpen_) return;
        runOpen_ = false;
        if (run_.isEmpty()) return;
        QString text = run_.toHtmlEscaped();
        text.replace(QChar('\t'), QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;"));
        QString style = QStringLiteral("font-size:%1pt;").arg(runFormat_.halfPoints / 2.0);
        if (runFormat_.bold) style += QStringLiteral("font-weight:bold;");
        if (runFormat_.italic) style += QStringLiteral("font-style:italic;");
        if (runFormat_.underline || runFormat_.strike)
            style += QStringLiteral("text-decoration:%1%2;")
                         .arg(runFormat_.underline ? QStringLiteral("underline") : QString(),
                              runFormat_.strike ? QStringLiteral(" line-through") : QString());
        if (runFormat_.color > 0 && runFormat_.color < colorTable_.size()) {
            const QColorParts& c = colorTable_[runFormat_.color];
            if (c.set) style += QStringLiteral("color:#%1%2%3;")
                                    .arg(c.r & 0xFF, 2, 16, QChar('0'))
                                    .arg(c.g & 0xFF, 2, 16, QChar('0'))
                                    .arg(c.b & 0xFF, 2, 16, QChar('0'));
        }
        paragraph_ += QStringLiteral("<span style=\"") + style + QStringLiteral("\">") + text + QStringLiteral("</span>");
        run_.clear();
    }

    void newParagraph(const Format& f) {
        if (f.skip) return;
        endParagraph(f, true);
    }

    void endParagraph(const Format& f, bool force) {
        flushRun();
        if (!paragraphOpen_ && !force) return;
        static const char* const aligns[] = {"left", "center", "right", "justify"};
        const int a = paragraphOpen_ ? paragraphAlign_ : f.align;
        out_ += QStringLiteral("<p style=\"margin:0;\" align=\"%1\">").arg(QLatin1String(aligns[a & 3]));
        out_ += paragraph_.isEmpty() ? QStringLiteral("&nbsp;") : paragraph_;
        out_ += QStringLiteral("</p>");
        paragraph_.clear();
        paragraphOpen_ = false;
    }

    const QString& in_;
    qsizetype pos_ = 0;
    QString out_, paragraph_, run_;
    Format runFormat_;
    bool runOpen_ = false;
    bool paragraphOpen_ = false;
    int paragraphAlign_ = 0;
    int pendingSkip_ = 0;
    int colorTableDepth_ = 0;
    int depth_ = 1;
    bool inColorTable_ = false;
    QList<QColorParts> colorTable_;
    QColorParts pendingColor_;
};

QString plainToHtml(const QString& text) {
    QString html = text.toHtmlEscaped();
    html.replace(QStringLiteral("\r\n"), QStringLiteral("<br/>"));
    html.replace(QChar('\n'), QStringLiteral("<br/>"));
    html.replace(QChar('\r'), QStringLiteral("<br/>"));
    return QStringLiteral("<html><body><p style=\"margin:0;\">") + html + QStringLiteral("</p></body></html>");
}

}  // namespace

QString rtfToHtml(const QByteArray& rtf) {
    const QString in = decodeInput(rtf);
    if (!in.trimmed().startsWith(QStringLiteral("{\\rtf"))) return plainToHtml(in);
    return Converter(in).run();
}

}  // namespace uikit
