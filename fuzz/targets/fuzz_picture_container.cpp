// The picture container as read from a picture: the bits of the pixels, the header and
// its size field, the deciphered archive and its entry names.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/attachment_archive.h"
#include "app/picture_container.h"
#include "fuzz_util.h"

using namespace sablewarden::app;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The input as hidden bytes: header checks, then the archive behind it.
    const core::SecureBytes hidden(data, data + size);
    try {
        auto opened = OpenContainer(hidden, "fuzz-key", [](int) {
            return std::optional<core::SecureString>(core::SecureString("fuzz"));
        });
        if (opened.status == OpenStatus::Opened) {
            if (opened.archive.size() != opened.header.ArchiveSize) fuzzutil::fail("archive of the wrong size");
            if (opened.archive.size() + kContainerHeaderSize > size) fuzzutil::fail("archive beyond the input");
        }
    } catch (const ContainerError&) {
    }
    // The input as an archive: every accepted entry has a safe name.
    try {
        const auto a = AttachmentArchive::fromBytes(data, size, 9);
        for (const auto& e : a.entries())
            if (SafeEntryName(e.name) != e.name) fuzzutil::fail("unsafe entry name accepted");
    } catch (const ArchiveError&) {
    }
    // The input carried by pixels comes back bit for bit, and never past the pixels.
    std::vector<uint32_t> pixels((size * 8 + 2) / 3 + 1, 0x00A5A5A5u);
    if (!EmbedStream(pixels.data(), pixels.size() - 1, data, size)) fuzzutil::fail("fitting data refused");
    if (pixels.back() != 0x00A5A5A5u) fuzzutil::fail("write past the pixels");
    const auto back = ExtractStream(pixels.data(), pixels.size() - 1);
    if (back.size() < size || !std::equal(data, data + size, back.begin())) fuzzutil::fail("bits lost");
    return 0;
}
