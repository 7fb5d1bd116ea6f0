/*
 * Keeps a registry-like tree of keys and typed values for each root, either in one text file per
 * root or in memory. Each TreeRegistryStore operation loads the whole tree for its root through
 * load, changes it, and writes all of it back through save, so the file and memory stores differ
 * only in those two methods. Keys and value names are matched case-insensitively through
 * lowercased map keys, while the stored path and name keep the spelling first written. A file that
 * exists but cannot be opened or parsed makes load return nothing, and every reader and writer
 * then fails instead of overwriting it.
 */
#include "platform/registry_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/file_io.h"

namespace platform {

namespace {

// Only ASCII letters change. Bytes above 127 are left as they are.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Key path with single backslashes and none at either end, case kept.
std::string tidy(const std::string& key) {
    std::string out;
    for (char c : key) {
        if (c == '/') c = '\\';
        // Slashes become backslashes, and leading or repeated separators are dropped. For example
        // "/Software//App/" becomes "Software\App" once the trailing one is removed below.
        if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
        out += c;
    }
    while (!out.empty() && out.back() == '\\') out.pop_back();
    return out;
}

std::vector<uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// ---- file format: "[key]" lines, then "name=t:data" lines; %XX for unsafe bytes ----

std::string escape(const std::vector<uint8_t>& data) {
    std::string out;
    static const char hex[] = "0123456789ABCDEF";
    for (uint8_t b : data) {
        // Control bytes, non-ASCII bytes and the four characters the format uses are written as
        // %XX. This keeps a newline (0x0A → "%0A") from splitting a line and an '=' (0x3D → "%3D")
        // from splitting a name from its data.
        if (b < 0x20 || b >= 0x7F || b == '%' || b == '[' || b == ']' || b == '=') {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        } else {
            out += static_cast<char>(b);
        }
    }
    return out;
}

std::optional<std::vector<uint8_t>> unescape(const std::string& s) {
    std::vector<uint8_t> out;
    auto nib = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out.push_back(static_cast<uint8_t>(s[i]));
            continue;
        }
        // A '%' needs two hex digits after it. A truncated or non-hex escape makes the whole field
        // invalid. Both letter cases are accepted.
        if (i + 2 >= s.size()) return std::nullopt;
        const int h = nib(s[i + 1]), l = nib(s[i + 2]);
        if (h < 0 || l < 0) return std::nullopt;
        out.push_back(static_cast<uint8_t>(h << 4 | l));
        i += 2;
    }
    return out;
}

std::string text(const std::vector<uint8_t>& b) { return {b.begin(), b.end()}; }

std::optional<RegistryTree> parse(std::istream& in) {
    RegistryTree tree;
    RegistryKey* current = nullptr;
    std::string line;
    while (std::getline(in, line)) {
        // Blank lines and '#' lines are skipped, which is how the header written by serialise is
        // read back.
        if (line.empty() || line[0] == '#') continue;
        if (line.front() == '[') {
            if (line.back() != ']') return std::nullopt;
            auto path = unescape(line.substr(1, line.size() - 2));
            if (!path) return std::nullopt;
            const std::string p = text(*path);
            // A key header that appears twice merges into the same key, and the path takes the
            // last spelling.
            RegistryKey& k = tree[lower(p)];
            k.path = p;
            current = &k;
            continue;
        }
        const auto eq = line.find('=');
        // A value line must read "name=t:data", with the type letter right after '=' and ':' after
        // that. A value line before any key header fails the whole parse.
        if (current == nullptr || eq == std::string::npos || line.size() < eq + 3 || line[eq + 2] != ':')
            return std::nullopt;
        auto name = unescape(line.substr(0, eq));
        auto data = unescape(line.substr(eq + 3));
        const char t = line[eq + 1];
        if (!name || !data || (t != 's' && t != 'i' && t != 'b')) return std::nullopt;
        // Integers must be exactly four bytes, which readInt relies on when it indexes data[0] to
        // data[3].
        if (t == 'i' && data->size() != 4) return std::nullopt;
        RegistryValue v;
        v.type = static_cast<RegistryValue::Type>(t);
        v.name = text(*name);
        v.data = std::move(*data);
        // A repeated value name keeps the last line.
        current->values[lower(v.name)] = std::move(v);
    }
    return tree;
}

// Keys are written in the map's order of lowercased paths, each followed by its values in
// lowercased-name order.
std::string serialise(const RegistryTree& tree) {
    std::ostringstream out;
    out << "# Sablewarden registry store\n";
    for (const auto& [lk, k] : tree) {
        out << '[' << escape(bytesOf(k.path)) << "]\n";
        for (const auto& [ln, v] : k.values)
            out << escape(bytesOf(v.name)) << '=' << static_cast<char>(v.type) << ':' << escape(v.data) << '\n';
    }
    return out.str();
}

// Each root has its own file in the store folder.
const char* rootFile(RegistryRoot root) { return root == RegistryRoot::LocalMachine ? "HKLM.reg" : "HKCU.reg"; }

}  // namespace

// ---- TreeRegistryStore ----

std::string TreeRegistryStore::normalise(const std::string& key) { return lower(tidy(key)); }

// A key exists when it is stored itself or when any stored key lies below it. Children all start
// with k + '\', so lower_bound lands on the first of them if there is one. For example, "software"
// exists when only "software\app" is stored.
bool TreeRegistryStore::keyExists(RegistryRoot root, const std::string& key) const {
    const std::string k = normalise(key);
    if (k.empty()) return false;
    const auto tree = load(root);
    if (!tree) return false;
    if (tree->count(k)) return true;
    auto it = tree->lower_bound(k + '\\');
    return it != tree->end() && it->first.compare(0, k.size() + 1, k + '\\') == 0;
}

std::optional<RegistryValue> TreeRegistryStore::value(RegistryRoot root, const std::string& key,
                                                      const std::string& name, RegistryValue::Type type) const {
    const auto tree = load(root);
    if (!tree) return std::nullopt;
    auto k = tree->find(normalise(key));
    if (k == tree->end()) return std::nullopt;
    auto v = k->second.values.find(lower(name));
    if (v == k->second.values.end() || v->second.type != type) return std::nullopt;
    return v->second;
}

std::optional<std::string> TreeRegistryStore::readText(RegistryRoot root, const std::string& key,
                                                       const std::string& name) const {
    auto v = value(root, key, name, RegistryValue::Type::Text);
    if (!v) return std::nullopt;
    return text(v->data);
}

std::optional<int32_t> TreeRegistryStore::readInt(RegistryRoot root, const std::string& key,
                                                  const std::string& name) const {
    auto v = value(root, key, name, RegistryValue::Type::Int);
    if (!v) return std::nullopt;
    // The four bytes are little-endian. Bytes 01 00 00 00 give 1, and FF FF FF FF give -1 after
    // the cast.
    const uint32_t u = uint32_t(v->data[0]) | uint32_t(v->data[1]) << 8 | uint32_t(v->data[2]) << 16 |
                       uint32_t(v->data[3]) << 24;
    return static_cast<int32_t>(u);
}

std::optional<std::vector<uint8_t>> TreeRegistryStore::readBinary(RegistryRoot root, const std::string& key,
                                                                  const std::string& name) const {
    auto v = value(root, key, name, RegistryValue::Type::Binary);
    if (!v) return std::nullopt;
    return v->data;
}

bool TreeRegistryStore::write(RegistryRoot root, const std::string& key, const std::string& name,
                              RegistryValue::Type type, std::vector<uint8_t> data) {
    const std::string path = tidy(key);
    if (path.empty()) return false;
    auto tree = load(root);
    if (!tree) return false;  // a damaged store is not replaced
    // The key is created if it is missing. An existing key keeps the spelling of its path.
    RegistryKey& k = (*tree)[lower(path)];
    if (k.path.empty()) k.path = path;
    RegistryValue& v = k.values[lower(name)];
    // An existing value keeps the spelling of its name but takes the new type and data.
    if (v.name.empty()) v.name = name;
    v.type = type;
    v.data = std::move(data);
    return save(root, *tree);
}

bool TreeRegistryStore::writeText(RegistryRoot root, const std::string& key, const std::string& name,
                                  const std::string& value) {
    return write(root, key, name, RegistryValue::Type::Text, bytesOf(value));
}

bool TreeRegistryStore::writeInt(RegistryRoot root, const std::string& key, const std::string& name,
                                 int32_t value) {
    const uint32_t u = static_cast<uint32_t>(value);
    // The value is stored little-endian, the order readInt decodes. For example 258 gives 02 01 00
    // 00.
    return write(root, key, name, RegistryValue::Type::Int,
                 {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)});
}

bool TreeRegistryStore::writeBinary(RegistryRoot root, const std::string& key, const std::string& name,
                                    const std::vector<uint8_t>& value) {
    return write(root, key, name, RegistryValue::Type::Binary, value);
}

bool TreeRegistryStore::deleteValue(RegistryRoot root, const std::string& key, const std::string& name) {
    auto tree = load(root);
    if (!tree) return false;
    auto k = tree->find(normalise(key));
    // Removing a value that is not there returns false and leaves the store unwritten.
    if (k == tree->end() || k->second.values.erase(lower(name)) == 0) return false;
    return save(root, *tree);
}

bool TreeRegistryStore::deleteKey(RegistryRoot root, const std::string& key) {
    const std::string k = normalise(key);
    if (k.empty()) return false;
    auto tree = load(root);
    if (!tree) return false;
    // The key and every key below it are removed. When nothing matched, the store is not written
    // and the call returns false.
    bool any = tree->erase(k) != 0;
    for (auto it = tree->lower_bound(k + '\\');
         it != tree->end() && it->first.compare(0, k.size() + 1, k + '\\') == 0;) {
        it = tree->erase(it);
        any = true;
    }
    return any && save(root, *tree);
}

// ---- FileRegistryStore ----

FileRegistryStore::FileRegistryStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::filesystem::path FileRegistryStore::file(RegistryRoot root) const { return folder_ / rootFile(root); }

// A missing file is an empty tree, so the first write creates the store. A file that exists but
// cannot be opened gives nothing.
std::optional<RegistryTree> FileRegistryStore::load(RegistryRoot root) const {
    std::ifstream in(file(root), std::ios::binary);
    if (!in) {
        std::error_code ec;
        return std::filesystem::exists(file(root), ec) ? std::nullopt : std::optional<RegistryTree>(RegistryTree{});
    }
    return parse(in);
}

bool FileRegistryStore::save(RegistryRoot root, const RegistryTree& tree) {
    std::error_code ec;
    // The folder is created on first save.
    std::filesystem::create_directories(folder_, ec);
    const std::string body = serialise(tree);
    const std::filesystem::path target = file(root);
    try {
        // The file is written with mode 0600, so only the owner can read or write it.
        core::replaceFileContents(target, body.data(), body.size(), 0600);
    } catch (const std::exception&) {
        return false;  // the old file stays as it was
    }
    return true;
}

// ---- MemoryRegistryStore ----

std::optional<RegistryTree> MemoryRegistryStore::load(RegistryRoot root) const {
    auto it = trees_.find(root);
    // A root never saved reads as an empty tree. save below stores a copy of the whole tree.
    return it == trees_.end() ? RegistryTree{} : it->second;
}

bool MemoryRegistryStore::save(RegistryRoot root, const RegistryTree& tree) {
    trees_[root] = tree;
    return true;
}

}  // namespace platform
