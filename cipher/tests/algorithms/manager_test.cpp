// The further ciphers and hashes through the managers, selected by their registered names.
#include <gtest/gtest.h>

#include <memory>

#include "cipher/managers.h"
#include "core/stream.h"
#include "helpers.h"

using namespace cipher;
using namespace algorithms_test;

TEST(OtherManagers, EveryCipherAndHashByNameEncryptsAndDecryptsStreams) {
    std::mt19937 rng(41);
    // Several 4096-byte chunks with a tail for the chaining modes; for cmECB, which takes
    // whole blocks only, 3840 bytes: whole blocks of every size (8, 12, 16, 128) in one
    // chunk of the stream driver.
    const Bytes longPlain = randomBytes(rng, 9987), ecbPlain = randomBytes(rng, 3840);
    const auto hashes = HashRegistry();
    size_t hashIndex = 0;
    for (const auto& line : CipherRegistry()) {
        for (int m = cmCTS; m <= cmECB; ++m) {
            // a different key hash for each combination, so every hash keys some cipher
            const auto& hashLine = hashes[hashIndex++ % hashes.size()];
            auto hm = std::make_shared<THashManager>();
            hm->SetAlgorithm(hashLine.name);
            ASSERT_EQ(hm->HashClassOf(), hashLine.cls) << hashLine.name;
            TCipherManager cm;
            cm.AssignHashManager(hm);
            cm.SetAlgorithm(line.name);
            ASSERT_EQ(cm.CipherClassOf(), line.cls) << line.name;
            EXPECT_EQ(cm.Algorithm(), line.name);
            cm.AssignMode(TCipherMode(m));
            cm.InitKey("manager key text");

            const std::string what = line.name + " / " + hashLine.name + " mode " + std::to_string(m);
            const Bytes& plain = m == cmECB ? ecbPlain : longPlain;
            core::MemoryStream src(plain), enc, dec;
            cm.EncipherStream(&src, &enc, -1);
            ASSERT_EQ(enc.size(), int64_t(plain.size())) << what;
            EXPECT_NE(hex(enc.data()), hex(plain)) << what;
            cm.DecipherStream(&enc, &dec, -1);
            ASSERT_EQ(hex(dec.data()), hex(plain)) << what;
        }
    }
}
