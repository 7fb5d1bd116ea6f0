#include "pack.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "core/bytes.h"
#include "core/file_io.h"
#include "core/stream.h"
#include "rsrc/resource.h"

namespace rsrcpack {

namespace {

void appendU16(std::vector<uint8_t>& v, uint16_t x) {
    uint8_t b[2];
    core::putLE16(b, x);
    v.insert(v.end(), b, b + 2);
}
void appendU32(std::vector<uint8_t>& v, uint32_t x) {
    uint8_t b[4];
    core::putLE32(b, x);
    v.insert(v.end(), b, b + 4);
}

bool validUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = uint8_t(s[i]);
        size_t n = 0;
        uint32_t cp = 0;
        if (c < 0x80) { ++i; continue; }
        if ((c & 0xE0) == 0xC0) { n = 1; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { n = 2; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { n = 3; cp = c & 0x07; }
        else return false;
        if (i + n >= s.size()) return false;
        for (size_t k = 1; k <= n; ++k) {
            const auto d = uint8_t(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

bool parseUnsigned(std::string_view s, uint64_t max, uint64_t& out) {
    if (s.empty() || s.size() > 10) return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + uint64_t(c - '0');
    }
    if (v > max) return false;
    out = v;
    return true;
}

std::string where(const std::string& file, size_t line) { return file + ":" + std::to_string(line) + ": "; }

}  // namespace

StringTable parseStringTable(std::string_view source, const std::string& fileName) {
    StringTable table;
    size_t lineNo = 0;
    size_t pos = 0;
    if (source.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;  // byte order mark
    while (pos < source.size()) {
        size_t end = source.find('\n', pos);
        if (end == std::string_view::npos) end = source.size();
        std::string_view line = source.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        const size_t tab = line.find('\t');
        if (tab == std::string_view::npos) throw PackError(where(fileName, lineNo) + "expected <id><TAB><text>");
        uint64_t id = 0;
        if (!parseUnsigned(line.substr(0, tab), 0xFFFFFFFFu, id))
            throw PackError(where(fileName, lineNo) + "bad id '" + std::string(line.substr(0, tab)) + "'");
        const std::string_view raw = line.substr(tab + 1);
        if (!validUtf8(raw)) throw PackError(where(fileName, lineNo) + "text is not UTF-8");
        std::string text;
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != '\\') {
                text += raw[i];
                continue;
            }
            if (i + 1 >= raw.size()) throw PackError(where(fileName, lineNo) + "backslash at the end of the text");
            switch (raw[++i]) {
                case 'n': text += '\n'; break;
                case 'r': text += '\r'; break;
                case 't': text += '\t'; break;
                case '\\': text += '\\'; break;
                default:
                    throw PackError(where(fileName, lineNo) + "unknown escape '\\" + std::string(1, raw[i]) +
                                    "' (write \\\\ for a backslash)");
            }
        }
        if (!table.emplace(uint32_t(id), std::move(text)).second)
            throw PackError(where(fileName, lineNo) + "id " + std::to_string(id) + " appears twice");
    }
    return table;
}

std::vector<uint8_t> readBinaryFile(const std::filesystem::path& path) {
    try {
        return core::readWholeFile(path);
    } catch (const core::StreamError& e) {
        throw PackError(path.string() + ": cannot read (" + e.what() + ")");
    }
}

StringTable readStringTable(const std::filesystem::path& path) {
    const auto bytes = readBinaryFile(path);
    return parseStringTable(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), path.string());
}

std::vector<std::string> placeholders(std::string_view s) {
    std::vector<std::string> formats, numbered;
    static const std::string_view kConversions = "diouxXeEfFgGaAcspnm";
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') continue;
        if (i + 1 < s.size() && s[i + 1] == '%') {
            ++i;
            continue;
        }
        size_t j = i + 1;
        // Numbered (%1 .. %99) unless the digits are an index ("%0:s") or a width ("%5d").
        size_t k = j;
        while (k < s.size() && k < j + 2 && std::isdigit(static_cast<unsigned char>(s[k]))) ++k;
        if (k > j && (k >= s.size() || (s[k] != ':' && s[k] != '.' && !std::isdigit(static_cast<unsigned char>(s[k])) &&
                                        kConversions.find(s[k]) == std::string_view::npos))) {
            if (s[j] != '0') {
                numbered.emplace_back(s.substr(i, k - i));
                i = k - 1;
            }
            continue;
        }
        // Format specifier: [index:] [-+ #0 flags] [width|*] [.prec|.*] [length] conversion.
        size_t p = j;
        size_t q = p;
        while (q < s.size() && std::isdigit(static_cast<unsigned char>(s[q]))) ++q;
        if (q < s.size() && s[q] == ':' && q > p) p = q + 1;
        while (p < s.size() && std::strchr("-+ #0", s[p])) ++p;
        if (p < s.size() && s[p] == '*') ++p;
        else while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) ++p;
        if (p < s.size() && s[p] == '.') {
            ++p;
            if (p < s.size() && s[p] == '*') ++p;
            else while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) ++p;
        }
        while (p < s.size() && std::strchr("hlLqjzt", s[p])) ++p;
        if (p < s.size() && kConversions.find(s[p]) != std::string_view::npos) {
            formats.emplace_back(s.substr(i, p - i + 1));
            i = p;
        }
    }
    std::sort(numbered.begin(), numbered.end());
    formats.insert(formats.end(), numbered.begin(), numbered.end());
    return formats;
}

std::vector<std::string> checkLanguages(const std::vector<std::pair<std::string, StringTable>>& tables) {
    std::vector<std::string> problems;
    if (tables.size() < 2) return problems;
    std::set<uint32_t> all;
    for (const auto& [name, table] : tables)
        for (const auto& [id, text] : table) all.insert(id);
    auto join = [](const std::vector<std::string>& v) {
        std::string out;
        for (const auto& s : v) out += (out.empty() ? "" : " ") + s;
        return out.empty() ? std::string("(none)") : out;
    };
    for (uint32_t id : all) {
        for (const auto& [name, table] : tables)
            if (!table.count(id)) problems.push_back(name + ": id " + std::to_string(id) + " is missing");
        const auto& [firstName, firstTable] = tables.front();
        auto first = firstTable.find(id);
        if (first == firstTable.end()) continue;
        const auto expected = placeholders(first->second);
        for (size_t t = 1; t < tables.size(); ++t) {
            auto it = tables[t].second.find(id);
            if (it == tables[t].second.end()) continue;
            const auto got = placeholders(it->second);
            if (got != expected)
                problems.push_back(tables[t].first + ": id " + std::to_string(id) + " has placeholders " + join(got) +
                                   ", " + firstName + " has " + join(expected));
        }
    }
    return problems;
}

std::vector<uint8_t> buildContainer(const std::vector<Entry>& entries) {
    // Types in order of first appearance; entries of a type by id, stable.
    std::vector<uint32_t> typeOrder;
    for (const auto& e : entries)
        if (std::find(typeOrder.begin(), typeOrder.end(), e.type) == typeOrder.end()) typeOrder.push_back(e.type);
    std::vector<const Entry*> ordered;
    std::vector<uint32_t> counts;
    std::set<std::tuple<uint32_t, uint32_t, uint16_t>> seen;
    for (uint32_t type : typeOrder) {
        std::vector<const Entry*> ofType;
        for (const auto& e : entries) {
            if (e.type != type) continue;
            if (!seen.emplace(e.type, e.id, e.language).second) {
                char code[5] = {char(e.type >> 24), char(e.type >> 16), char(e.type >> 8), char(e.type), 0};
                throw PackError("resource '" + std::string(code) + "' " + std::to_string(e.id) + " language " +
                                std::to_string(e.language) + " appears twice");
            }
            ofType.push_back(&e);
        }
        std::stable_sort(ofType.begin(), ofType.end(), [](const Entry* a, const Entry* b) { return a->id < b->id; });
        ordered.insert(ordered.end(), ofType.begin(), ofType.end());
        counts.push_back(uint32_t(ofType.size()));
    }

    std::vector<uint8_t> data;
    std::vector<uint32_t> offsets;
    for (const Entry* e : ordered) {
        if (e->data.size() > 0x7FFFFFF0u) throw PackError("resource too large");
        offsets.push_back(uint32_t(data.size()));
        appendU32(data, uint32_t(e->data.size()));
        data.insert(data.end(), e->data.begin(), e->data.end());
    }
    const uint64_t typeListOffset = rsrc::kMapFixedSize;
    const uint64_t mapLength = typeListOffset + rsrc::kTypeEntrySize * typeOrder.size() + rsrc::kRefEntrySize * ordered.size();
    const uint64_t dataOffset = rsrc::kResourceHeaderSize + rsrc::kResourceReservedSize;
    const uint64_t mapOffset = dataOffset + data.size();
    if (mapOffset + mapLength + 8 > 0xFFFFFFFFull) throw PackError("container larger than 4 GiB");

    std::vector<uint8_t> header;
    appendU32(header, rsrc::rfCrc);
    appendU32(header, 0);
    appendU32(header, uint32_t(dataOffset));
    appendU32(header, uint32_t(mapOffset));
    appendU32(header, uint32_t(data.size()));
    appendU32(header, uint32_t(mapLength));

    std::vector<uint8_t> file = header;
    file.resize(dataOffset, 0);
    file.insert(file.end(), data.begin(), data.end());
    file.insert(file.end(), header.begin(), header.end());
    appendU32(file, uint32_t(typeListOffset));
    appendU32(file, uint32_t(mapLength));  // the reference entries end the map
    appendU32(file, uint32_t(typeOrder.size()));
    uint32_t refListOffset = uint32_t(rsrc::kTypeEntrySize * typeOrder.size());
    for (size_t t = 0; t < typeOrder.size(); ++t) {
        appendU32(file, typeOrder[t]);
        appendU32(file, counts[t]);
        appendU32(file, refListOffset);
        refListOffset += uint32_t(rsrc::kRefEntrySize) * counts[t];
    }
    for (size_t i = 0; i < ordered.size(); ++i) {
        appendU32(file, ordered[i]->id);
        appendU32(file, 0);
        appendU32(file, 0);
        appendU32(file, offsets[i]);
        appendU16(file, 0);  // attributes
        appendU16(file, ordered[i]->language);
        appendU32(file, 0);  // handle: memory only
    }
    file.resize((file.size() + 3) & ~size_t(3), 0);
    appendU32(file, rsrc::resourceCrc(file.data(), file.size()));
    return file;
}

std::vector<uint8_t> encodeBmp24(int width, int height, const std::vector<uint32_t>& rgb) {
    const uint32_t stride = (uint32_t(width) * 3 + 3) & ~3u;
    const uint32_t imageSize = stride * uint32_t(height);
    std::vector<uint8_t> b;
    b.push_back('B');
    b.push_back('M');
    appendU32(b, 54 + imageSize);
    appendU32(b, 0);
    appendU32(b, 54);
    appendU32(b, 40);
    appendU32(b, uint32_t(width));
    appendU32(b, uint32_t(height));
    appendU16(b, 1);
    appendU16(b, 24);
    appendU32(b, 0);
    appendU32(b, imageSize);
    appendU32(b, 2835);
    appendU32(b, 2835);
    appendU32(b, 0);
    appendU32(b, 0);
    for (int y = height - 1; y >= 0; --y) {
        const size_t rowStart = b.size();
        for (int x = 0; x < width; ++x) {
            const uint32_t c = rgb[size_t(y) * size_t(width) + size_t(x)];
            b.push_back(uint8_t(c));
            b.push_back(uint8_t(c >> 8));
            b.push_back(uint8_t(c >> 16));
        }
        b.resize(rowStart + stride, 0);
    }
    return b;
}

std::vector<uint8_t> encodeBmp1(int width, int height, const std::vector<bool>& bits) {
    const uint32_t stride = ((uint32_t(width) + 31) / 32) * 4;
    const uint32_t imageSize = stride * uint32_t(height);
    std::vector<uint8_t> b;
    b.push_back('B');
    b.push_back('M');
    appendU32(b, 62 + imageSize);
    appendU32(b, 0);
    appendU32(b, 62);
    appendU32(b, 40);
    appendU32(b, uint32_t(width));
    appendU32(b, uint32_t(height));
    appendU16(b, 1);
    appendU16(b, 1);
    appendU32(b, 0);
    appendU32(b, imageSize);
    appendU32(b, 2835);
    appendU32(b, 2835);
    appendU32(b, 2);
    appendU32(b, 0);
    appendU32(b, 0x00000000);  // 0: black
    appendU32(b, 0x00FFFFFF);  // 1: white
    for (int y = height - 1; y >= 0; --y) {
        std::vector<uint8_t> row(stride, 0);
        for (int x = 0; x < width; ++x)
            if (bits[size_t(y) * size_t(width) + size_t(x)]) row[size_t(x) / 8] |= uint8_t(0x80u >> (x % 8));
        b.insert(b.end(), row.begin(), row.end());
    }
    return b;
}

void validateBmp(const std::vector<uint8_t>& f, const std::string& name) {
    if (f.size() < 26 || f[0] != 'B' || f[1] != 'M') throw PackError(name + ": not a bitmap file");
    const uint32_t pixelOffset = core::getLE32(f.data() + 10);
    const uint32_t infoSize = core::getLE32(f.data() + 14);
    if (infoSize < 12 || 14 + uint64_t(infoSize) > f.size() || pixelOffset > f.size() || pixelOffset < 14 + infoSize)
        throw PackError(name + ": damaged bitmap header");
}

Picture decodeBmp(const std::vector<uint8_t>& f, const std::string& name) {
    validateBmp(f, name);
    const uint32_t infoSize = core::getLE32(f.data() + 14);
    if (infoSize < 40) throw PackError(name + ": old-style bitmap header not supported");
    const int32_t w = int32_t(core::getLE32(f.data() + 18));
    const int32_t hRaw = int32_t(core::getLE32(f.data() + 22));
    const uint16_t bpp = core::getLE16(f.data() + 28);
    const uint32_t compression = core::getLE32(f.data() + 30);
    if (w <= 0 || hRaw == 0 || hRaw == INT32_MIN || w > 4096 || std::abs(hRaw) > 4096)
        throw PackError(name + ": unsupported size");
    const bool topDown = hRaw < 0;
    const int h = std::abs(hRaw);
    uint32_t alphaMask = 0;
    if (bpp == 32 && compression == 3) {
        // Bit fields: only the usual byte order is accepted.
        const size_t masks = 14 + 40;  // behind the 40-byte header, also inside a larger one
        if (masks + 16 > f.size()) throw PackError(name + ": damaged bitmap header");
        if (core::getLE32(f.data() + masks) != 0x00FF0000u || core::getLE32(f.data() + masks + 4) != 0x0000FF00u ||
            core::getLE32(f.data() + masks + 8) != 0x000000FFu)
            throw PackError(name + ": unsupported bit fields");
        alphaMask = infoSize >= 56 ? core::getLE32(f.data() + masks + 12) : 0;
        if (alphaMask != 0 && alphaMask != 0xFF000000u) throw PackError(name + ": unsupported alpha mask");
    } else if (compression != 0 || (bpp != 24 && bpp != 32)) {
        throw PackError(name + ": only uncompressed 24- or 32-bit bitmaps can be converted");
    } else if (bpp == 32) {
        alphaMask = 0xFF000000u;
    }
    const uint64_t stride = (uint64_t(w) * bpp / 8 + 3) & ~uint64_t(3);
    const uint32_t pixelOffset = core::getLE32(f.data() + 10);
    if (pixelOffset + stride * uint64_t(h) > f.size()) throw PackError(name + ": pixel data cut short");
    Picture p;
    p.width = w;
    p.height = h;
    p.argb.resize(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const int fileRow = topDown ? y : h - 1 - y;
        const uint8_t* row = f.data() + pixelOffset + stride * uint64_t(fileRow);
        for (int x = 0; x < w; ++x) {
            const uint8_t* px = row + size_t(x) * (bpp / 8);
            const uint32_t alpha = (bpp == 32 && alphaMask) ? px[3] : 0xFF;
            p.argb[size_t(y) * size_t(w) + size_t(x)] = (alpha << 24) | (uint32_t(px[2]) << 16) | (uint32_t(px[1]) << 8) | px[0];
        }
    }
    return p;
}

std::vector<uint8_t> makeIcon(const Picture& p) {
    std::vector<bool> mask(p.argb.size());
    std::vector<uint32_t> colour(p.argb.size());
    for (size_t i = 0; i < p.argb.size(); ++i) {
        mask[i] = (p.argb[i] >> 24) < 128;
        colour[i] = mask[i] ? 0 : (p.argb[i] & 0xFFFFFF);
    }
    const auto maskBmp = encodeBmp1(p.width, p.height, mask);
    const auto colourBmp = encodeBmp24(p.width, p.height, colour);
    std::vector<uint8_t> icon;
    appendU32(icon, 1);
    appendU32(icon, 0);
    appendU32(icon, 0);
    appendU32(icon, uint32_t(maskBmp.size()));
    appendU32(icon, uint32_t(colourBmp.size()));
    icon.insert(icon.end(), maskBmp.begin(), maskBmp.end());
    icon.insert(icon.end(), colourBmp.begin(), colourBmp.end());
    return icon;
}

Manifest readManifest(const std::filesystem::path& path) {
    Manifest m;
    m.inputs.push_back(path);
    const auto bytes = readBinaryFile(path);
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    const auto folder = path.parent_path();
    const std::string name = path.string();
    std::string line;
    size_t lineNo = 0;
    auto number = [&](const std::string& s, uint64_t max, const char* what) {
        uint64_t v = 0;
        if (!parseUnsigned(s, max, v)) throw PackError(where(name, lineNo) + "bad " + what + " '" + s + "'");
        return v;
    };
    while (std::getline(in, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Tokens: words separated by blanks or tabs; '...' keeps blanks (type codes).
        std::vector<std::string> tok;
        for (size_t i = 0; i < line.size();) {
            if (line[i] == ' ' || line[i] == '\t') { ++i; continue; }
            if (line[i] == '#' && tok.empty()) break;
            if (line[i] == '\'') {
                const size_t close = line.find('\'', i + 1);
                if (close == std::string::npos) throw PackError(where(name, lineNo) + "unclosed quote");
                tok.push_back(line.substr(i + 1, close - i - 1));
                i = close + 1;
                continue;
            }
            size_t e = i;
            while (e < line.size() && line[e] != ' ' && line[e] != '\t') ++e;
            tok.push_back(line.substr(i, e - i));
            i = e;
        }
        if (tok.empty()) continue;
        const std::string& kind = tok[0];
        auto file = [&](const std::string& rel) {
            const auto p = folder / rel;
            m.inputs.push_back(p);
            return p;
        };
        if (kind == "texts") {
            if (tok.size() != 3) throw PackError(where(name, lineNo) + "expected: texts <language> <file>");
            const auto lang = uint16_t(number(tok[1], 0xFFFF, "language"));
            for (const auto& [id, text] : readStringTable(file(tok[2])))
                m.entries.push_back(Entry{rsrc::resourceTypeCode("TEXT"), id, lang, std::vector<uint8_t>(text.begin(), text.end())});
            continue;
        }
        if (kind == "strings") {
            if (tok.size() != 3) throw PackError(where(name, lineNo) + "expected: strings <language> <file>");
            const auto lang = uint16_t(number(tok[1], 0xFFFF, "language"));
            const auto table = readStringTable(file(tok[2]));
            // 'STR ' 2 names the language of the file; it must agree with the manifest.
            auto idText = table.find(2);
            if (idText != table.end() && idText->second != std::to_string(lang))
                throw PackError(where(name, lineNo) + "'STR ' 2 is \"" + idText->second + "\", the language is " +
                                std::to_string(lang));
            for (const auto& [id, text] : table)
                m.entries.push_back(Entry{rsrc::resourceTypeCode("STR "), id, lang, std::vector<uint8_t>(text.begin(), text.end())});
            continue;
        }
        uint32_t type = 0;
        size_t at = 1;
        if (kind == "text") type = rsrc::resourceTypeCode("TEXT");
        else if (kind == "bitmap") type = rsrc::resourceTypeCode("BMAP");
        else if (kind == "icon") type = rsrc::resourceTypeCode("ICON");
        else if (kind == "raw") {
            if (tok.size() < 2 || tok[1].size() != 4) throw PackError(where(name, lineNo) + "raw needs a four-character type");
            type = rsrc::resourceTypeCode(tok[1]);
            at = 2;
        } else {
            throw PackError(where(name, lineNo) + "unknown kind '" + kind + "'");
        }
        if (tok.size() != at + 3) throw PackError(where(name, lineNo) + "expected: " + kind + (at == 2 ? " '<type>'" : "") + " <id> <language> <file>");
        Entry e;
        e.type = type;
        e.id = uint32_t(number(tok[at], 0xFFFFFFFFu, "id"));
        e.language = uint16_t(number(tok[at + 1], 0xFFFF, "language"));
        const auto p = file(tok[at + 2]);
        auto bytes = readBinaryFile(p);
        if (kind == "bitmap") {
            validateBmp(bytes, p.string());
            e.data = std::move(bytes);
        } else if (kind == "icon") {
            e.data = makeIcon(decodeBmp(bytes, p.string()));
        } else {
            e.data = std::move(bytes);
        }
        m.entries.push_back(std::move(e));
    }
    return m;
}

void writeFileSafely(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    try {
        core::replaceFileContents(path, bytes.data(), bytes.size(), 0644);
    } catch (const core::StreamError& e) {
        throw PackError(path.string() + ": cannot write (" + e.what() + ")");
    }
}

}  // namespace rsrcpack
