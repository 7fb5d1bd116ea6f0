// The resource container: opening (with and without the CRC check), the lookup of every
// entry, reading its data, and a write-back that changes one entry and must leave every
// other entry's data as it was.
//
// Input: the container file; the last byte picks the entry to change and how (see below).
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "fuzz_util.h"
#include "rsrc/resource.h"

namespace {

using Key = std::tuple<uint32_t, uint32_t, uint16_t>;  // type, id, language

std::string typeText(uint32_t code) {
    return {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
}

// Data of every entry that a lookup reaches unambiguously (its type, id and language
// occur once; language 0 would mean the system's language).
std::map<Key, std::vector<uint8_t>> readAll(rsrc::TResource& res) {
    std::map<Key, int> count;
    const auto entries = res.Entries();
    for (const auto& e : entries) ++count[Key{e.type, e.id, e.language}];
    std::map<Key, std::vector<uint8_t>> out;
    for (const auto& e : entries) {
        const Key k{e.type, e.id, e.language};
        if (count[k] != 1 || e.language == 0) continue;
        if (auto cell = res.Find(typeText(e.type), e.id, e.language)) {
            if (cell->id() == e.id && cell->language() == e.language) out[k] = cell->bytes();
            (void)cell->textCopy();
            (void)cell->iconMask();
            (void)cell->iconColour();
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 << 20) return 0;
    const uint8_t control = data[size - 1];
    const auto path = fuzzutil::scratchFolder() / "input.rsrc";
    fuzzutil::writeFile(path, data, size - 1);

    try {
        rsrc::TResource checked;
        checked.Open(path);  // with the CRC check, as the programs open containers
        (void)checked.GetString(1, 1033);
    } catch (const rsrc::EFileDamage&) {
    }

    std::map<Key, std::vector<uint8_t>> before;
    Key changed{};
    std::vector<uint8_t> newData;
    {
        rsrc::TResource res;
        try {
            res.OpenFile(path, false);
        } catch (const rsrc::EFileDamage&) {
            return 0;
        }
        if (!res.IsOpen()) return 0;
        before = readAll(res);
        if (before.empty()) return 0;
        // Change one entry: control bits 0-5 pick it, bits 6-7 the new length (empty,
        // one byte shorter, the same, longer).
        auto it = before.begin();
        std::advance(it, (control & 63) % before.size());
        changed = it->first;
        const size_t oldLen = it->second.size();
        const size_t lengths[] = {0, oldLen ? oldLen - 1 : 0, oldLen, oldLen + 7};
        newData.assign(lengths[control >> 6], 0x5A);
        const auto type = typeText(std::get<0>(changed));
        if (!res.Change(type, std::get<1>(changed), std::get<2>(changed), newData)) return 0;
        if (!res.CloseFile(false)) return 0;
    }
    rsrc::TResource after;
    try {
        after.OpenFile(path, false);
    } catch (const rsrc::EFileDamage&) {
        fuzzutil::fail("the written container does not open again");
    }
    const auto now = readAll(after);
    for (const auto& [key, bytes] : before) {
        const auto it = now.find(key);
        if (it == now.end()) fuzzutil::fail("an entry went missing in the write-back");
        if (key == changed) {
            // A changed icon keeps its head and its two bitmaps, not what followed them.
            if (it->second != newData && std::get<0>(key) != rsrc::resourceTypeCode("ICON"))
                fuzzutil::fail("the changed entry does not hold its new data");
        } else if (it->second != bytes) {
            fuzzutil::fail("the write-back changed another entry's data");
        }
    }
    return 0;
}
