// Cipher and hash managers: the suite's combination against an independent construction,
// defaults, names, progress and threads.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <crypto++/md5.h>
#include <crypto++/modes.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "cipher/blowfish.h"
#include "cipher/managers.h"
#include "oracle_suite.h"
#include "temp_dir.h"
#include "test_util.h"

using namespace cipher;
using namespace cipher_test;

namespace {

// A cipher class used to switch a manager away from Blowfish.
class TCipher_TestXor : public TCipher {
public:
    WARDEN_CIPHER_CLASS()
    explicit TCipher_TestXor(std::string_view key = {}, std::shared_ptr<TProtection> p = nullptr)
        : TCipher(&ClassInfo, std::move(p)) {
        if (!key.empty()) InitKey(key);
    }
    void Init(const void* key, int size, const void* iv) override {
        ClipKeySize(size);
        std::memcpy(Context(), key, size_t(size));
        SetInitVector(iv);
    }
    void EncryptBlock(void* b) override { XORBuffers(b, Context(), 8, b); }
    void DecryptBlock(void* b) override { XORBuffers(b, Context(), 8, b); }
};
const TCipherClassInfo TCipher_TestXor::ClassInfo = makeCipherClassInfo<TCipher_TestXor>("TCipher_TestXor", 8, 8, 8, nullptr);

}  // namespace

// The suite's combination for the sizes around block and chunk boundaries: the stream and
// file calls of a new manager must give exactly the independently built bytes and decrypt back.
TEST(CipherManager, SuiteCombinationMatchesIndependentConstruction) {
    testing_support::TempDir dir;
    const std::string data = patternBytes(100000, 77);
    for (const std::string& key : {std::string("correct horse"), std::string(), std::string("p\xc3\xa4ss w\xc3\xb6rd")}) {
        TCipherManager m;
        m.InitKey(key);
        for (size_t size : {0, 1, 7, 8, 9, 4096, 4097, 100000}) {
            SCOPED_TRACE("key '" + key + "' size " + std::to_string(size));
            const std::string plain = data.substr(0, size);
            const std::string expected = suiteEncrypt(key, plain);
            ASSERT_EQ(expected.size(), size);

            auto src = memoryOf(plain);
            core::MemoryStream dst;
            m.EncipherStream(&src, &dst, -1);
            EXPECT_EQ(hexOf(streamBytes(dst)), hexOf(expected));
            core::MemoryStream back;
            dst.seek(0);
            m.DecipherStream(&dst, &back, -1);
            EXPECT_TRUE(streamBytes(back) == plain);

            const auto plainPath = dir.path() / "plain.bin";
            const auto encPath = dir.path() / "plain_bin.sxx";
            const auto decPath = dir.path() / "plain.out";
            writeFile(plainPath, plain);
            m.EncipherFile(plainPath, encPath);
            EXPECT_TRUE(readFile(encPath) == expected);
            m.DecipherFile(encPath, decPath);
            EXPECT_TRUE(readFile(decPath) == plain);
        }
    }
}

TEST(CipherManager, DefaultsAndNames) {
    TCipherManager m;
    EXPECT_EQ(m.Algorithm(), "Blowfish");
    EXPECT_EQ(m.Description(), "448bit Key");
    EXPECT_EQ(m.Mode(), cmCTS);
    EXPECT_EQ(m.StoreCipherProperty(), "TCipher_Blowfish");  // selected on first use
    THashManager h;
    EXPECT_EQ(h.StoreHashProperty(), "");
    EXPECT_EQ(h.Algorithm(), "Ripe Message Digest 256");
    EXPECT_EQ(h.Description(), "Hash, 256bit Digestsize");
    EXPECT_EQ(h.DigestSize(), 32);

    h.SetAlgorithm("md5");
    EXPECT_EQ(h.Algorithm(), "Message Digest 5");
    h.SetAlgorithm("no such hash");
    EXPECT_EQ(h.HashClassOf(), StandardHashClass());
    m.SetAlgorithm("no such cipher");
    EXPECT_EQ(m.CipherClassOf(), StandardCipherClass());

    h.LoadHashProperty("THash_SHA1");
    EXPECT_EQ(h.StoreHashProperty(), "THash_SHA1");
    h.LoadHashProperty("thash_md5");  // exact comparison: no change
    EXPECT_EQ(h.StoreHashProperty(), "THash_SHA1");
    m.LoadCipherProperty("TCipher_Blowfish");
    EXPECT_EQ(m.StoreCipherProperty(), "TCipher_Blowfish");
}

TEST(CipherManager, HashManagerChoosesTheKeyHashAndIsReleasedWhenDestroyed) {
    const std::string data = patternBytes(50, 5);
    TCipherManager m;
    {
        auto hm = std::make_shared<THashManager>();
        hm->SetAlgorithm("THash_MD5");
        m.AssignHashManager(hm);
        m.InitKey("secret");
        auto src = memoryOf(data);
        core::MemoryStream dst;
        m.EncipherStream(&src, &dst, -1);
        CryptoPP::Weak::MD5 md5;
        std::string key(16, '\0');
        md5.CalculateDigest(reinterpret_cast<uint8_t*>(key.data()), reinterpret_cast<const uint8_t*>("secret"), 6);
        OracleBlowfish bf(key);
        EXPECT_TRUE(streamBytes(dst) == ctsRule(bf, bf.iv(), data, false));
    }
    EXPECT_EQ(m.HashManager(), nullptr);
    // The instance keeps the key-hash class it has.
    m.InitKey("secret");
    EXPECT_EQ(m.CipherInstance()->KeyHashClass()->className, std::string("THash_MD5"));
}

TEST(CipherManager, ModeChangeAppliesWithoutRekeying) {
    const std::string data = patternBytes(64, 9);
    TCipherManager m;
    m.InitKey("k");
    m.AssignMode(cmCBC);
    auto src = memoryOf(data);
    core::MemoryStream dst;
    m.EncipherStream(&src, &dst, -1);
    const std::string key = ripemd256("k");
    OracleBlowfish bf(key);
    const std::string iv = bf.iv();
    CryptoPP::CBC_Mode<CryptoPP::Blowfish>::Encryption cbc(reinterpret_cast<const uint8_t*>(key.data()), key.size(),
                                                           reinterpret_cast<const uint8_t*>(iv.data()));
    std::string expected(data.size(), '\0');
    cbc.ProcessData(reinterpret_cast<uint8_t*>(expected.data()), reinterpret_cast<const uint8_t*>(data.data()),
                    data.size());
    EXPECT_TRUE(streamBytes(dst) == expected);
}

TEST(CipherManager, ClassChangeNeedsNewKey) {
    TCipherManager m;
    m.InitKey("k");
    m.AssignCipherClass(&TCipher_TestXor::ClassInfo);
    auto src = memoryOf("abcdefgh");
    core::MemoryStream dst;
    try {
        m.EncipherStream(&src, &dst, -1);
        FAIL() << "no exception";
    } catch (const ECipherException& e) {
        EXPECT_EQ(e.Reason, ECipherException::kNotInitialized);
        EXPECT_EQ(std::string(e.what()), "TCipher_TestXor is not initialized call Init() or InitKey() before.");
    }
    EXPECT_FALSE(ProgressHook());
    EXPECT_EQ(dst.size(), 0);
    m.InitKey("k");
    EXPECT_NO_THROW(m.EncipherStream(&src, &dst, -1));
    EXPECT_EQ(m.Algorithm(), "TestXor");  // not registered: the short class name
}

// An unknown name reads back as Blowfish, but it is a change of class all the same: the key
// goes with the old instance and nothing is selected to be stored.
TEST(CipherManager, UnknownNameDropsTheKeyAndTheStoredSelection) {
    TCipherManager m;
    m.InitKey("k");
    m.SetAlgorithm("no such cipher");
    EXPECT_EQ(m.StoreCipherProperty(), "");
    EXPECT_EQ(m.Algorithm(), "Blowfish");
    auto src = memoryOf("abcdefgh");
    core::MemoryStream dst;
    try {
        m.EncipherStream(&src, &dst, -1);
        FAIL() << "the old key was kept";
    } catch (const ECipherException& e) {
        EXPECT_EQ(e.Reason, ECipherException::kNotInitialized);
    }
    m.InitKey("k");
    m.EncipherStream(&src, &dst, -1);
    EXPECT_TRUE(streamBytes(dst) == suiteEncrypt("k", "abcdefgh"));
}

// A hash manager with nothing selected stays so when given an unknown name: nothing is
// stored, and it reads as the standard class.
TEST(CipherManager, HashManagerKeepsNoSelectionForAnUnknownName) {
    THashManager h;
    h.SetAlgorithm("no such hash");
    EXPECT_EQ(h.StoreHashProperty(), "");
    EXPECT_EQ(h.Algorithm(), "Ripe Message Digest 256");
}

TEST(CipherManager, WholeSourceFromStartWhenSizeIsNegative) {
    const std::string data = patternBytes(1000, 3);
    TCipherManager m;
    m.InitKey("k");
    auto src = memoryOf(data);
    src.seek(500);
    core::MemoryStream dst;
    m.EncipherStream(&src, &dst, -1);
    EXPECT_TRUE(streamBytes(dst) == suiteEncrypt("k", data));
}

TEST(CipherManager, ProgressReportsTheCipherAndChunksAndEnd) {
    TCipherManager m;
    m.InitKey("k");
    std::vector<std::tuple<TProtection*, int64_t, int64_t>> calls;
    m.OnProgress = [&](TProtection* s, int64_t c, int64_t t) { calls.emplace_back(s, c, t); };
    auto src = memoryOf(patternBytes(10000));
    core::MemoryStream dst;
    m.EncipherStream(&src, &dst, -1);
    TProtection* c = m.CipherInstance().get();
    const std::vector<std::tuple<TProtection*, int64_t, int64_t>> expected = {
        {c, 0, 10000}, {c, 4096, 10000}, {c, 8192, 10000}, {c, 10000, 10000}, {c, 0, 0}};
    EXPECT_EQ(calls, expected);
    EXPECT_FALSE(ProgressHook());
}

TEST(CipherManager, ProgressAndFailureEndTheHookAlsoOnFileErrors) {
    TCipherManager m;
    m.InitKey("k");
    int calls = 0;
    m.OnProgress = [&](TProtection*, int64_t, int64_t) { ++calls; };
    testing_support::TempDir dir;
    EXPECT_THROW(m.EncipherFile(dir.path() / "missing", dir.path() / "out"), core::StreamError);
    EXPECT_FALSE(ProgressHook());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "out"));
    EXPECT_EQ(calls, 0);
}

// Managers in two threads at once: each call's progress reaches only its own manager.
TEST(CipherManager, ManagersInSeveralThreadsKeepTheirOwnProgress) {
    constexpr int kThreads = 4;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    std::vector<std::string> results(kThreads);
    const std::string data = patternBytes(200000, 1);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            TCipherManager m;
            m.InitKey("key " + std::to_string(t));
            TProtection* mine = m.CipherInstance().get();
            m.OnProgress = [&, mine](TProtection* s, int64_t, int64_t) {
                if (s != mine) ++wrong;
            };
            for (int round = 0; round < 5; ++round) {
                auto src = memoryOf(data);
                core::MemoryStream dst;
                m.EncipherStream(&src, &dst, -1);
                results[size_t(t)] = streamBytes(dst);
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(results[size_t(t)] == suiteEncrypt("key " + std::to_string(t), data));
}

TEST(CipherManager, EveryCallRestartsFromTheInitialVector) {
    TCipherManager m;
    m.InitKey("k");
    const std::string data = patternBytes(333, 2);
    std::string first, second;
    for (std::string* out : {&first, &second}) {
        auto src = memoryOf(data);
        core::MemoryStream dst;
        m.EncipherStream(&src, &dst, -1);
        *out = streamBytes(dst);
    }
    EXPECT_TRUE(first == second);
    // A stream call covering part of the data starts its own chain.
    auto src = memoryOf(data);
    src.seek(100);
    core::MemoryStream dst;
    m.EncipherStream(&src, &dst, 50);
    EXPECT_TRUE(streamBytes(dst) == suiteEncrypt("k", data.substr(100, 50)));
}

TEST(CipherManager, DescriptionCarriesTheRegistryRemark) {
    TCipherManager m;
    m.SetAlgorithm("IDEA");
    ASSERT_EQ(m.Algorithm(), "IDEA");
    EXPECT_EQ(m.Description(), "free for non-commercial, 128bit Key");
    EXPECT_EQ(m.StoreCipherProperty(), "TCipher_IDEA");
    THashManager h;
    h.SetAlgorithm("CRC-32");
    EXPECT_EQ(h.Description(), "Checksum, 32bit Digestsize");
}
