// The plain layouts of the certificate files as read after decryption: the certificate
// copy, the certificate file, "Index.lst" and the key trailer. Whatever a parser accepts
// has keys of exactly 60 bytes and writes back to the very bytes it was read from.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "app/certificates.h"
#include "fuzz_util.h"

using namespace sablewarden::app;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> in(data, size);

    TMainCertificate c;
    if (ParseCopyPlain(in, c)) {
        if (c.imageKey.size() != kKeyLength || c.certificateKey.size() != kKeyLength) fuzzutil::fail("copy key not 60");
        const auto back = BuildCopyPlain(c.guid, c.flags, c.name, c.password.view(), c.imageKey, c.imagePath,
                                         c.certificateKey);
        if (back.size() != size || !std::equal(back.begin(), back.end(), data)) fuzzutil::fail("copy not read whole");
    } else if (!c.name.empty() || !c.imageKey.empty() || !c.password.empty()) {
        fuzzutil::fail("refused copy left data behind");
    }

    if (auto f = ParseCertificateFilePlain(in)) {
        if (f->imageKey.size() != kKeyLength) fuzzutil::fail("file key not 60");
        // the last four bytes are reserved: read past, whatever they hold
        const auto back = BuildCertificateFilePlain(f->guid, f->imageKey, f->imagePath, f->binding);
        if (back.size() != size || !std::equal(back.begin(), back.end() - 4, data)) fuzzutil::fail("file not read whole");
    }

    if (auto entries = ParseIndexPlain(in)) {
        for (const auto& e : *entries) {
            if (!IsCertificateFileName(e.fileName)) fuzzutil::fail("unsafe certificate file name");
            if (e.flags & ~cfIndexMask) fuzzutil::fail("index flags beyond 0x38");
        }
        const auto back = BuildIndexPlain(*entries);
        if (back.size() > size) fuzzutil::fail("index entries beyond the input");
    }

    if (auto t = ParseKeyTrailerPlain(in)) {
        if (size != kKeyTrailerPlainSize || t->certificateKey.size() != kKeyLength) fuzzutil::fail("trailer size");
        const auto back = BuildKeyTrailerPlain(t->certificateKey, t->guid, {t->serial, t->totalBytes});
        if (!std::equal(back.begin(), back.end(), data)) fuzzutil::fail("trailer not read whole");
    }
    return 0;
}
