// The key-trailer check as a decision table (exactly one mount with the expected
// arguments, or none), and the key tab's tasks against the real store: after deleting and
// making the certificate again the old key file mounts again; a second key file and the
// first both mount; a failed task leaves nothing behind.
#include "certificate_fixture.h"
#include "app/texts/keys.h"
#include "app/texts/shared.h"

using namespace certtest;

namespace {

// Fixture for the key-trailer tests. It adds a way to forge trailers the creation call would never
// write, and a lookup of index entries by display name.
class KeyTrailerCheck : public CertificateFixture {
protected:
    // A key trailer made by hand (to forge tags and unknown certificates).
    void forgeTrailer(const fs::path& file, uint16_t tag, const Guid& guid, const Bytes& certKey,
                      common::TDriveBinding volume) {
        // The plain trailer holds the certificate key, then the Guid, then the volume binding. The
        // test reads the key back as bytes 0 to 59 and the Guid from offset 60. Only this order is
        // shared with the store.
        std::vector<uint8_t> plain = BuildKeyTrailerPlain(certKey, guid, volume);
        core::MemoryStream src(plain), dst;
        // The same internal key and the same mode 2 that oracleOpen decrypts with. So the only
        // thing that differs from a real trailer is what the caller chose: the tag, the Guid or
        // the key.
        ASSERT_TRUE(library->EncryptStream(src, dst, tag, 2, bytesOf(kInternalKey)));
        // The encrypted block is appended after the file's existing bytes, because the trailer
        // check reads it from the end of the file. The file must already exist, or the trailer
        // becomes the whole file.
        Bytes content = readFile(file);
        content.insert(content.end(), dst.data().begin(), dst.data().end());
        writeFile(file, content);
    }
    const TCertificateEntry* entryNamed(const std::string& name) {
        for (const auto& e : store->entries())
            if (e.name == name) return &e;
        return nullptr;
    }
};

}  // namespace

TEST_F(KeyTrailerCheck, DecisionTable) {
    // The fixture's volumeOf matches these keys as path prefixes. Any path under stick() gets this
    // binding; unmatched paths fall back to the fixture's default binding.
    const common::TDriveBinding stickVolume{0x5555AAAA, 32000000000};
    volumes[stick().string()] = stickVolume;
    // The other stick differs only by one in the first field. The "other volume" row below shows
    // that this alone is enough to refuse a key file that is otherwise byte-identical.
    volumes[otherStick().string()] = {0x5555AAAB, 32000000000};
    const fs::path image = dir / "secret.img";
    const fs::path iso = dir / "disc.iso";
    const fs::path portable = stick() / "travel.img";
    writeFile(image, Bytes(4096, 1));
    writeFile(iso, Bytes(4096, 2));
    writeFile(portable, Bytes(4096, 3));
    // imageKey never yields a zero byte, because a wrapped zero is replaced by 1. Seed 8 gives 9,
    // 16, 23, ... So the zero at index 5 is the only one. The "key with a zero byte" row expects
    // the mount password cut to substr(0, 5).
    Bytes zeroKey = imageKey(8);
    zeroKey[5] = 0;  // an old image's key: only its first five bytes count

    ASSERT_TRUE(create(stick() / "plain.swk", image, "Plain", imageKey(1), std::nullopt, 0, dir / "1.swc", "c"));
    ASSERT_TRUE(create(stick() / "guarded.swk", image, "Guarded", imageKey(2), std::string("right"), 0, dir / "2.swc", "c"));
    ASSERT_TRUE(create(stick() / "cd.swk", iso, "CD", imageKey(3), std::nullopt, cfCdRom, dir / "3.swc", "c"));
    // Key file and image are the same file with kind 2. That 2 reappears in the expected mount
    // flags (noLetter | 2), and the mount is made with portable set to true.
    ASSERT_TRUE(create(portable, portable, "Travel", imageKey(4), std::nullopt, 2, dir / "4.swc", "c"));
    ASSERT_TRUE(create(stick() / "old.swk", image, "Old", zeroKey, std::nullopt, 0, dir / "5.swc", "c"));
    ASSERT_TRUE(create(stick() / "lettered.swk", image, "Lettered", imageKey(6), std::nullopt, 0, dir / "6.swc", "c"));
    ASSERT_TRUE(create(stick() / "a.swk", image, "LetterA", imageKey(7), std::nullopt, 0, dir / "7.swc", "c"));
    // Each value packs the drive letter in the top byte over amKeyProtected. 'E' must arrive as
    // letter index 4, so the row expects flags 4 << 8. Lettered's file name is lowered here, so
    // that row only passes if the lookup ignores case. 'A' is expected as noLetter.
    autoMount = {{QStringLiteral("[]") + QString::fromStdString(entryNamed("Lettered")->fileName).toLower(),
                  uint32_t('E') << 24 | amKeyProtected},
                 {QStringLiteral("[]") + QString::fromStdString(entryNamed("LetterA")->fileName),
                  uint32_t('A') << 24 | amKeyProtected}};

    // files for the refusals
    writeFile(stick() / "short.bin", Bytes(111, 9));
    // The same bytes as a working key file, but under a different volume binding, so the trailer's
    // volume no longer matches.
    fs::copy_file(stick() / "plain.swk", otherStick() / "plain.swk");
    writeFile(stick() / "wrongtag.bin", Bytes(10, 1));
    {
        // the real trailer's key and Guid, but a tag with neither key bit
        const Bytes t(readFile(stick() / "plain.swk"));
        // The real trailer is opened with the internal key so its key and Guid can be reused. Only
        // the tag then differs from a valid file.
        const Opened o = oracleOpen(t, bytesOf(kInternalKey));
        ASSERT_TRUE(o.ok);
        Guid g{};
        std::memcpy(g.data(), o.data.data() + 60, 16);
        forgeTrailer(stick() / "wrongtag.bin", cfPortable, g, Bytes(o.data.begin(), o.data.begin() + 60), stickVolume);
    }
    writeFile(stick() / "unknown.bin", Bytes(50, 1));
    // A freshly made Guid is in no index entry, so the trailer decrypts but names no known
    // certificate.
    forgeTrailer(stick() / "unknown.bin", cfKey, NewGuid(), imageKey(1), stickVolume);
    writeFile(stick() / "garbage.bin", Bytes(500, 7));

    // One row of the table. passwords are the prompter's scripted answers, where nullopt means
    // cancel. mount is the single expected mount call, or none. messages are the expected text ids
    // in order. prompts is how many password prompts must occur.
    struct Case {
        const char* what;
        fs::path file;
        std::vector<std::optional<std::string>> passwords;
        std::optional<MountCall> mount;
        std::vector<int> messages;
        size_t prompts;
    };
    // Turns key bytes into the std::string form the recording mount callback stores, so keys
    // compare directly with MountCall::password.
    auto key = [](const Bytes& k) { return std::string(k.begin(), k.end()); };
    // The letter index lives in the high byte of the flags, the same place as 4 << 8 for 'E'.
    const uint16_t noLetter = uint16_t(kNoLetterIndex << 8);
    const std::vector<Case> cases = {
        {"short file", stick() / "short.bin", {}, std::nullopt, {}, 0},
        {"no trailer", stick() / "garbage.bin", {}, std::nullopt, {}, 0},
        {"missing file", stick() / "nothing", {}, std::nullopt, {}, 0},
        {"a folder", stick(), {}, std::nullopt, {}, 0},
        {"other volume", otherStick() / "plain.swk", {}, std::nullopt, {}, 0},
        {"wrong tag", stick() / "wrongtag.bin", {}, std::nullopt, {}, 0},
        {"unknown certificate", stick() / "unknown.bin", {}, std::nullopt, {}, 0},
        {"key file", stick() / "plain.swk", {}, MountCall{q(image), key(imageKey(1)), noLetter, false}, {}, 0},
        {"extra password right on the second try", stick() / "guarded.swk", {std::string("wrong"), std::string("right")},
         MountCall{q(image), key(imageKey(2)), noLetter, false}, {}, 2},
        {"extra password cancelled", stick() / "guarded.swk", {std::nullopt}, std::nullopt, {}, 1},
        {"extra password wrong three times", stick() / "guarded.swk",
         {std::string("a"), std::string("b"), std::string("c")}, std::nullopt, {txt::shared::WrongPassword}, 3},
        {"CD image", stick() / "cd.swk", {}, MountCall{q(iso), key(imageKey(3)), uint16_t(noLetter | mfCdRom), false}, {}, 0},
        {"portable image", portable, {}, MountCall{q(portable), key(imageKey(4)), uint16_t(noLetter | 2), true}, {}, 0},
        {"key with a zero byte", stick() / "old.swk", {}, MountCall{q(image), key(zeroKey).substr(0, 5), noLetter, false}, {}, 0},
        {"preferred letter", stick() / "lettered.swk", {}, MountCall{q(image), key(imageKey(6)), uint16_t(4 << 8), false}, {}, 0},
        {"letter A counts as none", stick() / "a.swk", {}, MountCall{q(image), key(imageKey(7)), noLetter, false}, {}, 0},
    };
    // Every recorder is reset per row, so each row is judged only by its own calls and answers.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        mounts.clear();
        prompter.messages.clear();
        prompter.passwordPrompts.clear();
        prompter.passwords.assign(k.passwords.begin(), k.passwords.end());
        // The return value must be true exactly when a mount is expected. Refusals and cancels
        // both return false.
        const bool started = store->CheckKeyTrailer(q(k.file));
        EXPECT_EQ(started, k.mount.has_value());
        EXPECT_EQ(messageIds(), k.messages);
        ASSERT_EQ(prompter.passwordPrompts.size(), k.prompts);
        for (size_t i = 0; i < k.prompts; ++i) {
            // The retry counter runs 0, 1, 2 with the attempt number. Every prompt shows the
            // certificate's name.
            EXPECT_EQ(prompter.passwordPrompts[i].retry, int(i));
            EXPECT_EQ(prompter.passwordPrompts[i].prompt, QStringLiteral("Guarded"));
        }
        if (!k.messages.empty() && k.messages[0] == txt::shared::WrongPassword) {
            // The header comes straight from the fixture's texts callback, so it keeps the
            // unfilled "%s".
            EXPECT_EQ(prompter.messages[0].header, QStringLiteral("T2921 %s"));
        }
        // Exactly one mount per accepted row, none otherwise. A retry or refusal must not mount
        // twice.
        ASSERT_EQ(mounts.size(), k.mount ? 1u : 0u);
        if (k.mount) {
            EXPECT_EQ(mounts[0].path, k.mount->path);
            EXPECT_EQ(mounts[0].password, k.mount->password);
            EXPECT_EQ(mounts[0].flags, k.mount->flags);
            EXPECT_EQ(mounts[0].portable, k.mount->portable);
        }
    }

    // a certificate made on another program volume is refused with text 179
    programVolume.serial ^= 1;
    // Only mounts and messages are reset. plain.swk has no extra password, so no prompt is
    // expected and the empty password script is not touched.
    mounts.clear();
    prompter.messages.clear();
    EXPECT_FALSE(store->CheckKeyTrailer(q(stick() / "plain.swk")));
    EXPECT_EQ(messageIds(), std::vector<int>{txt::keys::NoValidKey});
    EXPECT_TRUE(mounts.empty());
}

TEST_F(KeyTrailerCheck, AfterDeleteAndRepairTheOldKeyFileMountsAgain) {
    const fs::path image = dir / "img.img";
    writeFile(image, Bytes(512, 1));
    ASSERT_TRUE(create(stick() / "k.swk", image, "Mine", imageKey(1), std::nullopt, 0, dir / "mine.swc", "copy"));
    // The Guid of the first creation, checked after the repair to prove the same identity was
    // restored.
    const Guid original = store->entries()[0].guid;
    ASSERT_TRUE(store->CheckKeyTrailer(q(stick() / "k.swk")));

    // still in the index: refused
    prompter.passwords = {std::string("copy")};
    // The entry is still in the index, so the repair stops before asking for anything else.
    store->RepairCertificate(q(dir / "mine.swc"));
    EXPECT_EQ(messageIds(), std::vector<int>{txt::keys::CertificateFileExists});
    // The "%s" of the texts callback is filled with the certificate's name in quotes.
    EXPECT_EQ(prompter.messages[0].text, QStringLiteral("T167 \"Mine\""));

    // Deleting entry 0 removes the certificate, so the old key file's trailer no longer finds it.
    store->DeleteCertificate(0);
    mounts.clear();
    EXPECT_FALSE(store->CheckKeyTrailer(q(stick() / "k.swk")));

    // made again from the copy (wrong copy password first)
    prompter.messages.clear();
    // A wrong copy password is expected to re-prompt silently: no message is allowed, and the
    // second answer opens the copy.
    prompter.passwords = {std::string("nope"), std::string("copy")};
    // A default Create keeps the dialog's choices: empty paths and no change to the extra
    // password.
    dialogs.creates = {ScriptedDialogs::Create{}};
    store->RepairCertificate(q(dir / "mine.swc"));
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_EQ(dialogs.createKinds, std::vector<KeyTask>{KeyTask::CertificateAgain});
    ASSERT_EQ(store->entries().size(), 1u);
    // The repair restores the original Guid, which is what lets the unchanged k.swk match again.
    EXPECT_EQ(store->entries()[0].guid, original);
    ASSERT_TRUE(store->CheckKeyTrailer(q(stick() / "k.swk")));
    ASSERT_EQ(mounts.size(), 1u);
    EXPECT_EQ(mounts[0].path, q(image));

    // and after a restart too (the index was saved by the task)
    makeStore();
    EXPECT_EQ(store->LoadIndex(), ListLoad::Loaded);
    mounts.clear();
    EXPECT_TRUE(store->CheckKeyTrailer(q(stick() / "k.swk")));
    EXPECT_EQ(mounts.size(), 1u);
}

TEST_F(KeyTrailerCheck, ALostKeyFileIsMadeAgainFromTheCopy) {
    const fs::path image = dir / "img.img";
    writeFile(image, Bytes(512, 1));
    ASSERT_TRUE(create(stick() / "k.swk", image, "Mine", imageKey(1), std::string("extra"), cfCdRom, dir / "m.swc", "copy"));
    fs::remove(stick() / "k.swk");
    prompter.passwords = {std::string("copy")};
    // Empty image path and nullopt extra-password choice. The new key file keeps the certificate's
    // image and its extra password.
    dialogs.creates = {ScriptedDialogs::Create{q(stick() / "again.swk"), {}, std::nullopt, {}}};
    store->RepairKey(q(dir / "m.swc"));
    EXPECT_TRUE(prompter.messages.empty());
    const Opened t = oracleOpen(readFile(stick() / "again.swk"), bytesOf(kInternalKey));
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.tag, cfCdRom | cfKeyPassword);  // the same kind word as the lost one
    prompter.passwords = {std::string("extra")};
    ASSERT_TRUE(store->CheckKeyTrailer(q(stick() / "again.swk")));
    ASSERT_EQ(mounts.size(), 1u);
    // The mask ignores the letter bits in the high byte and checks only that the CD kind came
    // through.
    EXPECT_EQ(mounts[0].flags & mfCdRom, mfCdRom);

    // a portable certificate has no separate key file
    const fs::path pai = stick() / "p.img";
    writeFile(pai, Bytes(512, 1));
    // Kind 3 with the image as its own key file. Repairing the key for it is refused with an
    // information message.
    ASSERT_TRUE(create(pai, pai, "P", imageKey(2), std::nullopt, 3, dir / "p.swc", "copy"));
    prompter.messages.clear();
    prompter.passwords = {std::string("copy")};
    store->RepairKey(q(dir / "p.swc"));
    EXPECT_EQ(messageIds(), std::vector<int>{txt::keys::PortableNotPossible});
    EXPECT_EQ(prompter.messages[0].kind, MessageKind::Information);
}

TEST_F(KeyTrailerCheck, AfterADuplicateBothKeyFilesMount) {
    const fs::path image = dir / "img.img";
    writeFile(image, Bytes(512, 1));
    ASSERT_TRUE(create(stick() / "first.swk", image, "Mine", imageKey(1), std::string("extra"), 0, dir / "m.swc", "copy"));
    prompter.passwords = {std::string("copy")};
    // The copy dialog gives the new copy's path, its password "copy2" and an empty key password.
    dialogs.copies = {ScriptedDialogs::Copy{q(dir / "second.swc"), "copy2", ""}};
    // the box is cleared: the new certificate has no extra password and the kind says so
    dialogs.creates = {ScriptedDialogs::Create{q(stick() / "second.swk"), q(image), false, {}}};
    // Duplicating opens m.swc with "copy", then takes the scripted copy and create answers,
    // writing second.swc and second.swk.
    store->DuplicateKey(q(dir / "m.swc"));
    // the one message says it is done, naming the new key file
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].kind, MessageKind::Information);
    EXPECT_TRUE(prompter.messages[0].text.contains(q(stick() / "second.swk"))) << prompter.messages[0].text.toStdString();
    // The hint is shown once and the preferences are saved once.
    EXPECT_EQ(dialogs.hints, 1);
    EXPECT_EQ(preferenceSaves, 1);
    ASSERT_EQ(store->entries().size(), 2u);
    EXPECT_NE(store->entries()[0].guid, store->entries()[1].guid);
    // cfKey alone, without the extra-password bit, because the create answer cleared the box.
    EXPECT_EQ(store->entries()[1].flags, cfKey);

    prompter.passwords = {std::string("extra")};
    ASSERT_TRUE(store->CheckKeyTrailer(q(stick() / "first.swk")));
    ASSERT_TRUE(store->CheckKeyTrailer(q(stick() / "second.swk")));  // no prompt: no extra password
    ASSERT_EQ(mounts.size(), 2u);
    // Both key files unlock the same image with the same image key.
    EXPECT_EQ(mounts[0].password, mounts[1].password);
    EXPECT_EQ(mounts[1].path, q(image));
    // Exactly one scripted password was used: the one for first.swk.
    EXPECT_TRUE(prompter.passwords.empty());

    // the second copy makes the second certificate again
    const Opened c = oracleOpen(readFile(dir / "second.swc"), bytesOf("copy2"));
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(std::memcmp(c.data.data(), store->entries()[1].guid.data(), 16), 0);
    EXPECT_EQ(le16(c.data.data() + 16), cfKey);

    // the hint is not shown again once declined
    dialogs.showHintAgain = false;
    prompter.passwords = {std::string("copy")};
    dialogs.copies = {std::nullopt};
    store->DuplicateKey(q(dir / "m.swc"));
    EXPECT_EQ(dialogs.hints, 2);
    EXPECT_FALSE(showDupMsg);
    prompter.passwords = {std::string("copy")};
    dialogs.copies = {std::nullopt};
    store->DuplicateKey(q(dir / "m.swc"));
    // With showDupMsg false, the third duplicate skips the hint entirely, so the count stays 2.
    EXPECT_EQ(dialogs.hints, 2);
}

TEST_F(KeyTrailerCheck, ADuplicateThatFailsAtAnyStepStopsAndTakesBackWhatItWrote) {
    const fs::path image = dir / "img.img";
    writeFile(image, Bytes(512, 1));
    ASSERT_TRUE(create(stick() / "first.swk", image, "Mine", imageKey(1), std::nullopt, 0, dir / "m.swc", "copy"));
    // Counts .swc files in the data folder. A failed duplicate must leave the count at 1.
    const auto dataFiles = [this] {
        size_t n = 0;
        for (const auto& f : fs::directory_iterator(data())) n += f.path().extension() == ".swc";
        return n;
    };
    ASSERT_EQ(dataFiles(), 1u);

    // the copy's name is taken by the time it is written
    writeFile(stick() / "second.swk", bytesOf("own data"));
    writeFile(dir / "taken.swc", bytesOf("x"));
    // The scripted Yes agrees to append to second.swk. The failure only happens later, when
    // taken.swc turns out to exist.
    prompter.messageResult = MessageResult::Yes;
    prompter.passwords = {std::string("copy")};
    dialogs.copies = {ScriptedDialogs::Copy{q(dir / "taken.swc"), "c", ""}};
    dialogs.creates = {ScriptedDialogs::Create{q(stick() / "second.swk"), q(image), false, {}}};
    store->DuplicateKey(q(dir / "m.swc"));
    EXPECT_EQ(messageIds(), (std::vector<int>{txt::keys::AppendToFile, txt::keys::CertificateFileExists}));
    // The rollback restores second.swk to its own bytes, adds no index entry and no data file, and
    // leaves taken.swc untouched.
    EXPECT_EQ(readFile(stick() / "second.swk"), bytesOf("own data"));
    EXPECT_EQ(store->entries().size(), 1u);
    EXPECT_EQ(dataFiles(), 1u);
    EXPECT_EQ(readFile(dir / "taken.swc"), bytesOf("x"));

    // the key file cannot be written
    prompter.messages.clear();
    prompter.passwords = {std::string("copy")};
    dialogs.copies = {ScriptedDialogs::Copy{q(dir / "new.swc"), "c", ""}};
    // The folder "missing" is never created, so writing the key file fails and the message names
    // that path.
    dialogs.creates = {ScriptedDialogs::Create{q(dir / "missing" / "k.swk"), q(image), false, {}}};
    store->DuplicateKey(q(dir / "m.swc"));
    EXPECT_EQ(messageIds(), std::vector<int>{txt::keys::KeyFileNotWritten});
    ASSERT_FALSE(prompter.messages.empty());
    EXPECT_TRUE(prompter.messages.back().text.contains(q(dir / "missing" / "k.swk")));
    EXPECT_EQ(store->entries().size(), 1u);
    // The certificate copy written earlier in the task is removed again.
    EXPECT_FALSE(fs::exists(dir / "new.swc"));

    // the key file would be the image itself
    prompter.messages.clear();
    prompter.passwords = {std::string("copy")};
    dialogs.copies = {ScriptedDialogs::Copy{q(dir / "new.swc"), "c", ""}};
    // A key path equal to the image is refused before anything is appended, so the image keeps its
    // 512 bytes.
    dialogs.creates = {ScriptedDialogs::Create{q(image), q(image), false, {}}};
    store->DuplicateKey(q(dir / "m.swc"));
    EXPECT_EQ(messageIds(), std::vector<int>{txt::keys::OwnFile});
    EXPECT_EQ(fs::file_size(image), 512u);

    // a copy that is not there
    prompter.messages.clear();
    // A missing copy file stops the task at once with FileNotFound. The first certificate still
    // works afterwards.
    store->DuplicateKey(q(dir / "none.swc"));
    EXPECT_EQ(messageIds(), std::vector<int>{txt::shared::FileNotFound});
    ASSERT_TRUE(store->CheckKeyTrailer(q(stick() / "first.swk")));
}

TEST_F(KeyTrailerCheck, ACertificateFileWithAWrongKeyLengthIsText179AndMountsNothing) {
    const fs::path image = dir / "img.img";
    writeFile(image, Bytes(512, 1));
    ASSERT_TRUE(create(stick() / "k.swk", image, "Mine", imageKey(1), std::nullopt, 0, dir / "m.swc", "copy"));
    const Opened t = oracleOpen(readFile(stick() / "k.swk"), bytesOf(kInternalKey));
    ASSERT_TRUE(t.ok);
    // The first 60 bytes of the trailer are the certificate key, and they serve as the password of
    // the certificate file in the data folder.
    const Bytes certKey(t.data.begin(), t.data.begin() + 60);
    const TCertificateEntry& e = store->entries()[0];
    // Every length other than 60 (one short, one over, far over) must be refused. Mounts are never
    // cleared here, so staying empty covers all three iterations.
    for (const size_t keyLength : {59u, 61u, 200u}) {
        SCOPED_TRACE(keyLength);
        core::MemoryStream src(BuildCertificateFilePlain(e.guid, Bytes(keyLength, 'x'), image.string(), programVolume));
        core::MemoryStream dst;
        ASSERT_TRUE(library->EncryptStream(src, dst, 0x18, 2, certKey));
        // The store's own certificate file is overwritten in place, so the index entry and the key
        // file still match. Only the key length is wrong.
        writeFile(data() / e.fileName, dst.data());
        prompter.messages.clear();
        EXPECT_FALSE(store->CheckKeyTrailer(q(stick() / "k.swk")));
        EXPECT_EQ(messageIds(), std::vector<int>{txt::keys::NoValidKey});
        EXPECT_TRUE(mounts.empty());
    }
}

TEST_F(KeyTrailerCheck, WithoutTheProgramsKeyTheIndexIsLeftAlone) {
    writeFile(data() / "Index.lst", Bytes(64, 3));
    CertificateContext c;
    c.library = library.get();
    c.prompter = &prompter;
    c.dataFolder = data();
    // No dialogs or other callbacks are set; the internal key is empty.
    c.internalKey = [] { return core::SecureString(); };
    CertificateStore s(std::move(c));
    EXPECT_EQ(s.LoadIndex(), ListLoad::Failed);
    EXPECT_FALSE(s.SaveIndex());
    // The index bytes are left as they were, no ".damaged" copy is made and nothing is shown.
    EXPECT_EQ(readFile(data() / "Index.lst"), Bytes(64, 3));
    EXPECT_FALSE(fs::exists(data() / "Index.lst.damaged"));
    EXPECT_TRUE(prompter.messages.empty());
}
