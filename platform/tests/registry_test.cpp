// The registry stand-in: Windows key rules, value types, sharing through the file, and a
// damaged store that is never overwritten.
#include <gtest/gtest.h>

#include <fstream>

#include "core/places.h"
#include "platform/registry_store.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using platform::FileRegistryStore;
using platform::MemoryRegistryStore;
using platform::RegistryRoot;
using platform::RegistryStore;

namespace {

template <class Store>
void keyAndValueRules(Store& s) {
    const auto LM = RegistryRoot::LocalMachine, CU = RegistryRoot::CurrentUser;
    EXPECT_FALSE(s.keyExists(LM, "Software\\QVN\\Refreshon"));
    EXPECT_FALSE(s.readText(LM, "Software\\QVN\\Refreshon", "AppPath"));
    ASSERT_TRUE(s.writeText(LM, "Software\\QVN\\Refreshon", "AppPath", "C:\\Programme\\Refreshon\\"));
    // Case, doubled and trailing backslashes name the same key and value.
    EXPECT_EQ(s.readText(LM, "software\\\\qvn\\REFRESHON\\", "apppath"), "C:\\Programme\\Refreshon\\");
    EXPECT_TRUE(s.keyExists(LM, "Software\\QVN"));  // parents exist too
    EXPECT_FALSE(s.keyExists(CU, "Software\\QVN"));  // roots are apart
    EXPECT_FALSE(s.keyExists(LM, "Software\\QV"));   // no prefix match

    // Default value (empty name), integers and binaries; a type mismatch reads nothing.
    ASSERT_TRUE(s.writeText(CU, "Shell Folders", "", "default"));
    ASSERT_TRUE(s.writeInt(CU, "Shell Folders", "Count", -7));
    ASSERT_TRUE(s.writeBinary(CU, "Shell Folders", "Blob", {0, 1, 0xFF, '\n', '%', '='}));
    EXPECT_EQ(s.readText(CU, "Shell Folders", ""), "default");
    EXPECT_EQ(s.readInt(CU, "Shell Folders", "Count"), -7);
    EXPECT_EQ(s.readBinary(CU, "Shell Folders", "Blob"), (std::vector<uint8_t>{0, 1, 0xFF, '\n', '%', '='}));
    EXPECT_FALSE(s.readText(CU, "Shell Folders", "Count"));
    EXPECT_FALSE(s.readInt(CU, "Shell Folders", "Blob"));

    // Text with every awkward byte survives.
    const std::string awkward = "a=b [c] 100% \t\r\n\xC3\xA4 end";
    ASSERT_TRUE(s.writeText(CU, "K[1]=x", "n=m", awkward));
    EXPECT_EQ(s.readText(CU, "k[1]=X", "N=M"), awkward);

    EXPECT_TRUE(s.deleteValue(CU, "Shell Folders", "Count"));
    EXPECT_FALSE(s.deleteValue(CU, "Shell Folders", "Count"));
    EXPECT_FALSE(s.readInt(CU, "Shell Folders", "Count"));
    EXPECT_TRUE(s.deleteKey(LM, "Software\\QVN"));  // with its subkeys
    EXPECT_FALSE(s.keyExists(LM, "Software\\QVN\\Refreshon"));
    EXPECT_FALSE(s.deleteKey(LM, "Software\\QVN"));
    EXPECT_FALSE(s.writeText(LM, "", "x", "y"));  // no key, no value
}

TEST(RegistryStore, MemoryStoreFollowsTheKeyRules) {
    MemoryRegistryStore s;
    keyAndValueRules(s);
}

TEST(RegistryStore, FileStoreFollowsTheKeyRulesAndIsShared) {
    testing_support::TempDir dir;
    FileRegistryStore s(dir / "reg");
    keyAndValueRules(s);
    // A second store on the same folder (another program) sees the values.
    FileRegistryStore other(dir / "reg");
    EXPECT_EQ(other.readText(RegistryRoot::CurrentUser, "Shell Folders", ""), "default");
    EXPECT_EQ(other.readBinary(RegistryRoot::CurrentUser, "Shell Folders", "Blob")->size(), 6u);
}

TEST(RegistryStore, DamagedFileIsNeitherReadNorReplaced) {
    testing_support::TempDir dir;
    fs::create_directories(dir / "reg");
    const std::string junk = "[unterminated\nname-without-type\n";
    std::ofstream(dir / "reg" / "HKCU.reg") << junk;
    FileRegistryStore s(dir / "reg");
    EXPECT_FALSE(s.keyExists(RegistryRoot::CurrentUser, "unterminated"));
    EXPECT_FALSE(s.writeText(RegistryRoot::CurrentUser, "k", "n", "v"));
    std::ifstream in(dir / "reg" / "HKCU.reg");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), junk);
    // The other root is a separate file and still works.
    EXPECT_TRUE(s.writeText(RegistryRoot::LocalMachine, "k", "n", "v"));
}

TEST(RegistryStore, RealStoreLivesUnderThePerUserRoot) {
    FileRegistryStore s(core::places::registryStore());
    ASSERT_TRUE(s.writeInt(RegistryRoot::CurrentUser, "Software\\Test", "V", 1));
    EXPECT_TRUE(fs::exists(fs::path(std::getenv(core::places::kHomeVariable)) / "registry" / "HKCU.reg"));
}

}  // namespace
