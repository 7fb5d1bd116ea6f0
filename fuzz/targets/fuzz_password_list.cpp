// The plain bytes of a password list and of the list history: every count and length is
// checked against what remains, a list that is read writes back to the same bytes it
// consists of, and the history keeps the items that fit.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <span>
#include <string_view>

#include "app/password_list_file.h"
#include "fuzz_util.h"

using namespace sablewarden::app;

namespace {

std::string_view view(const core::SecureString& s) { return {s.data(), s.size()}; }

bool sameList(const pwfile::ListContents& a, const pwfile::ListContents& b) {
    if (a.listName != b.listName || a.entries.size() != b.entries.size()) return false;
    for (size_t i = 0; i < a.entries.size(); ++i) {
        const auto& x = a.entries[i];
        const auto& y = b.entries[i];
        if (x.storedName != y.storedName || x.type != y.type || x.value != y.value || x.comment != y.comment)
            return false;
        // dates compare by their bits (NaN included)
        if (std::memcmp(&x.created, &y.created, 8) != 0 || std::memcmp(&x.changed, &y.changed, 8) != 0) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);

    if (auto list = pwfile::ReadList(bytes)) {
        size_t used = 8 + list->listName.size();
        for (const auto& e : list->entries) {
            used += pwfile::kMinEntrySize + e.storedName.size() + e.type.size() + e.value.size() + e.comment.size();
            // Every stored name splits into a category without the separator, and joins
            // back to a name that splits the same way.
            const pwfile::SplitName s = pwfile::SplitStoredName(view(e.storedName));
            if (!pwfile::ValidCategoryName(view(s.category))) fuzzutil::fail("category with its separator");
            const core::SecureString joined = pwfile::JoinStoredName(false, view(s.category), view(s.name));
            const pwfile::SplitName again = pwfile::SplitStoredName(view(joined));
            if (again.category != s.category || again.name != s.name) fuzzutil::fail("stored name not kept");
        }
        if (used > size) fuzzutil::fail("list read past its end");
        const core::SecureBytes written = pwfile::WriteList(*list);
        if (written.size() != used || !std::equal(written.begin(), written.end(), data))
            fuzzutil::fail("list does not write back to its bytes");
        const auto back = pwfile::ReadList(std::span<const uint8_t>(written.data(), written.size()));
        if (!back || !sameList(*list, *back)) fuzzutil::fail("list does not read back");
    }

    const auto items = pwfile::ReadHistory(bytes);
    size_t used = 4;
    for (const auto& item : items) used += 8 + item.name.size() + item.path.size();
    if (!items.empty() && used > size) fuzzutil::fail("history read past its end");
    const auto written = pwfile::WriteHistory(items);
    const auto back = pwfile::ReadHistory(written);
    if (back.size() != items.size()) fuzzutil::fail("history does not read back");
    for (size_t i = 0; i < items.size(); ++i)
        if (back[i].name != items[i].name || back[i].path != items[i].path) fuzzutil::fail("history item changed");
    return 0;
}
