// The ".sxx" format: a file's trailer and its classification, the marker, and the naming
// rules applied to a name from outside.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/crypt_cipher.h"
#include "common/crypt_file.h"
#include "common/crypt_format.h"
#include "core/stream.h"
#include "fuzz_util.h"

namespace {

common::CryptCipher& markerCipher() {
    static const std::unique_ptr<common::CryptCipher> c = [] {
        auto cipher = common::makeCryptCipher();
        cipher->initKey("fuzz internal key");  // the seeds are made with the same key
        return cipher;
    }();
    return *c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto path = fuzzutil::scratchFolder() / "input.sxx";
    fuzzutil::writeFile(path, data, size);
    (void)common::ClassifyFile(markerCipher(), path.string());
    if (size >= common::TCryptTrailer::kSize)
        (void)common::DecodeMarker(markerCipher(), data + size - common::TCryptTrailer::kSize);
    // The input's first 16 bytes as the deciphered marker: enciphered here, so the fuzzer
    // steers what DecodeMarker finds.
    if (size >= 16) {
        core::MemoryStream plain(std::vector<uint8_t>(data, data + 16)), coded;
        markerCipher().encipherStream(plain, coded, -1);
        if (coded.size() == 16) (void)common::DecodeMarker(markerCipher(), coded.bytes());
    }

    const std::string name(reinterpret_cast<const char*>(data), size);
    (void)common::FileExt(name);
    (void)common::HasEncryptedExt(name);
    (void)common::EncryptedName(name);
    (void)common::DecryptedName(name);
    (void)common::FolderPart(name);
    (void)common::FileNamePart(name);
    return 0;
}
