// The recording fake: what pages' tests rely on.
#include <gtest/gtest.h>

#include "core/stream.h"
#include "testing/fake_disk_library.h"

using sablewarden::app::CryptMode;
using sablewarden::app::LibraryState;
using sablewarden::testing::FakeDiskLibrary;

namespace {

// Image "/i/a.img" opens only with algorithm 2 and "pw"; a letter of 0 asks the fake to choose
// one, and the first mount gets D while the second gets E.
TEST(FakeDiskLibrary, RecordsCallsAndSimulatesMounts) {
    FakeDiskLibrary lib;
    lib.addImage("/i/a.img", 2, "pw");
    char d = 0;
    EXPECT_FALSE(lib.MountCryptDrive("/i/a.img", d, false, false, 2, "wrong"));
    EXPECT_TRUE(lib.MountCryptDrive("/i/a.img", d, false, false, 2, "pw"));
    EXPECT_EQ(d, 'D');
    // D is still held by a.img here, so asking for it by name must fail.
    char e = 'D';
    EXPECT_FALSE(lib.MountDrive("/i/b.img", e, false, false));  // letter taken
    e = 0;
    EXPECT_TRUE(lib.MountDrive("/i/b.img", e, true, true));
    EXPECT_EQ(e, 'E');
    EXPECT_TRUE(lib.UnmountDrive('D'));
    // A second unmount of D fails because it is already gone, leaving only E mounted.
    EXPECT_FALSE(lib.UnmountDrive('D'));
    EXPECT_EQ(lib.mounts().size(), 1u);
    // Failed calls are recorded too: six calls, two of which answered false.
    EXPECT_EQ(lib.callNames(), (std::vector<std::string>{"MountCryptDrive", "MountCryptDrive", "MountDrive",
                                                         "MountDrive", "UnmountDrive", "UnmountDrive"}));
    // The password is the last recorded argument of the second, successful call.
    EXPECT_EQ(lib.calls()[1].args.last(), "pw");
}

// failNext makes just the next call of that name fail; the following call succeeds again.
TEST(FakeDiskLibrary, NotLoadedAndFailNextAnswerFailure) {
    FakeDiskLibrary lib(LibraryState::NotLoaded);
    EXPECT_FALSE(lib.TessarinService());
    lib.setState(LibraryState::Loaded);
    lib.failNext("TessarinService");
    EXPECT_FALSE(lib.TessarinService());
    EXPECT_TRUE(lib.TessarinService());
    lib.setServiceRunning(false);
    EXPECT_FALSE(lib.TessarinService());
    // All four calls count, whether they failed because the library was not loaded, because of
    // failNext or because the service was stopped.
    EXPECT_EQ(lib.count("TessarinService"), 4);
}

TEST(FakeDiskLibrary, StreamsDecryptOnlyWithTheirPassword) {
    FakeDiskLibrary lib;
    const std::string pw = "key", bad = "kez";
    auto span = [](const std::string& s) {
        return std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(s.data()), s.size());
    };
    core::MemoryStream plain(std::vector<uint8_t>{1, 2, 3, 4, 5}), enc;
    ASSERT_TRUE(lib.EncryptStream(plain, enc, 0x1234, 1, span(pw)));
    core::MemoryStream out;
    uint16_t tag = 0;
    // "kez" differs from "key" by one byte, which is enough for decryption to be refused.
    EXPECT_FALSE(lib.DecryptStream(enc, out, tag, 1, span(bad)));
    EXPECT_TRUE(lib.DecryptStream(enc, out, tag, 1, span(pw)));
    EXPECT_EQ(tag, 0x1234);
    EXPECT_EQ(out.data(), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
}

TEST(FakeDiskLibrary, CallbacksRunInLibraryOrder) {
    FakeDiskLibrary lib;
    std::vector<std::string> ev;
    sablewarden::app::CryptCallbacks cb;
    cb.onStart = [&](CryptMode m, int64_t t) {
        std::string e = "s";
        e += std::to_string(int(m));
        e += ':';
        e += std::to_string(t);
        ev.push_back(e);
    };
    cb.onProgress = [&](int32_t p) {
        std::string e = "p";
        e += std::to_string(p);
        ev.push_back(e);
    };
    cb.onFinish = [&](bool f) { ev.push_back(f ? "f1" : "f0"); };
    lib.SetCryptCallback(cb);
    // Decrypt is written as 1 with total 10, then each progress value, then f0 for false.
    lib.runCallbacks(CryptMode::Decrypt, 10, {50, 100}, false);
    EXPECT_EQ(ev, (std::vector<std::string>{"s1:10", "p50", "p100", "f0"}));
}

}  // namespace
