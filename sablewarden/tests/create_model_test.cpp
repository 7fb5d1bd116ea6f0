// The rules of the creation page and road as tables: size limits of the file systems,
// volume labels, the formatter's command line, image keys and passwords, sizes and free
// space, the remaining-time estimate and the speed test's rate.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <fstream>
#include <thread>

#include "app/create_model.h"
#include "app/creation_road.h"
#include "fake_disk_library.h"
#include "platform/process_launcher.h"

using namespace sablewarden::app;
using sablewarden::testing::FakeDiskLibrary;

namespace {

struct LimitCase {
    int format;
    int64_t size;
    bool accepted;
};

TEST(CreateModel, SizeLimitsOfTheFileSystems) {
    const LimitCase cases[] = {
        {0, 0, true},
        {0, -5, true},
        {0, int64_t(1) << 50, true},
        {1, 51200, true},
        {1, 51199, false},  // 50,688 bytes of whole sectors: the formatter refuses them
        {1, 19456, false},
        {1, 2147483648LL, true},
        {1, 2147483649LL, false},
        {2, 33550336, true},
        {2, 33554432 - 4097, false},
        {2, 34359738368LL, true},
        {2, 34359738369LL, false},
        {3, 2586624, true},
        {3, 2586623, false},
        {3, int64_t(1) << 45, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " size " << c.size);
        EXPECT_EQ(!checkFormatSizeLimits(c.format, c.size, false).has_value(), c.accepted);
        // an ISO image is read, not formatted: never refused
        EXPECT_FALSE(checkFormatSizeLimits(c.format, c.size, true).has_value());
    }
    auto r = checkFormatSizeLimits(1, 51199, false);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->minimum, "50KB");
    r = checkFormatSizeLimits(2, 1, false);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->name1, "FAT32");
    EXPECT_EQ(r->minimum, "32MB");
    EXPECT_EQ(r->maximum, "32GB");
    r = checkFormatSizeLimits(3, 1, false);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->minimum, "2526KB");
    EXPECT_EQ(r->maximum, "2TB");
}

TEST(CreateModel, VolumeLabelRules) {
    struct Case {
        int format;
        QString label;
        LabelProblem problem;
    };
    const Case cases[] = {
        {1, "DATA", LabelProblem::None},
        {1, "data 2024", LabelProblem::None},
        {1, "ELEVENCHARS", LabelProblem::None},
        {1, "TWELVE CHARS", LabelProblem::TooLong},
        {2, "A.B", LabelProblem::BadCharacter},
        {2, "A*B", LabelProblem::BadCharacter},
        {2, "-n X", LabelProblem::None},  // one argument, whatever it looks like
        {1, QString::fromUtf8("MÜLL"), LabelProblem::BadCharacter},
        {1, "TAB\tX", LabelProblem::BadCharacter},
        {3, QString::fromUtf8("Müll und Daten"), LabelProblem::None},
        {3, QString(32, 'x'), LabelProblem::None},
        {3, QString(33, 'x'), LabelProblem::TooLong},
        {3, "a/b", LabelProblem::BadCharacter},
        {3, "line\nbreak", LabelProblem::BadCharacter},
        {0, "anything * at all", LabelProblem::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        EXPECT_EQ(checkVolumeLabel(c.format, c.label), c.problem);
    }
    EXPECT_EQ(formatterLabel(1, "data"), "DATA");
    EXPECT_EQ(formatterLabel(3, "data"), "data");
}

TEST(CreateModel, FormatterChosenByIndexWithTheLabelAsOneArgument) {
    const std::filesystem::path dev = "/run/x/dev/Tessarin0";
    EXPECT_FALSE(formatCommand(0, dev, "X", 1 << 20));
    EXPECT_FALSE(formatCommand(7, dev, "X", 1 << 20));
    EXPECT_FALSE(formatCommand(1, dev, "BAD*LABEL", 1 << 20));  // refused, not changed

    auto fat = formatCommand(1, dev, "-n x y", 1 << 20);
    ASSERT_TRUE(fat);
    EXPECT_EQ(fat->program.filename(), "mkfs.fat");
    EXPECT_EQ(fat->arguments, (std::vector<std::string>{"-F", "12", "-n", "-N X Y", dev.string()}));
    auto fat16 = formatCommand(1, dev, "", 64 << 20);
    ASSERT_TRUE(fat16);
    EXPECT_EQ(fat16->arguments, (std::vector<std::string>{"-F", "16", dev.string()}));
    auto fat32 = formatCommand(2, dev, "V", 64 << 20);
    ASSERT_TRUE(fat32);
    EXPECT_EQ(fat32->arguments, (std::vector<std::string>{"-F", "32", "-n", "V", dev.string()}));
    auto ntfs = formatCommand(3, dev, QString::fromUtf8("Daten $(x)"), 64 << 20);
    ASSERT_TRUE(ntfs);
    EXPECT_EQ(ntfs->program.filename(), "mkntfs");
    EXPECT_EQ(ntfs->arguments, (std::vector<std::string>{"-Q", "-F", "-L", "Daten $(x)", dev.string()}));
}

// Every size the check lets through is one the formatter then formats: the sizes around
// each file system's lower bound, formatted for real on a file of the whole sectors the
// drive would show.
TEST(CreateModel, EverySizeTheCheckAcceptsIsFormatted) {
    const struct {
        int format;
        int64_t size;
    } cases[] = {
        {1, 19456}, {1, 30000}, {1, 50688}, {1, 51199}, {1, 51200}, {1, 51711}, {1, 2 << 20},
        {2, 33550336 - 512}, {2, 33550336}, {3, 2586624 - 512}, {3, 2586624},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    platform::QtProcessLauncher launcher;
    int formatted = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " size " << c.size);
        if (checkFormatSizeLimits(c.format, c.size, false)) continue;  // refused before anything is made
        const std::filesystem::path device = dir.filePath(QStringLiteral("device")).toStdString();
        std::filesystem::remove(device);
        { std::ofstream(device, std::ios::binary); }
        std::filesystem::resize_file(device, uint64_t(c.size) / 512 * 512);
        const auto command = formatCommand(c.format, device, QStringLiteral("NEU"), c.size);
        ASSERT_TRUE(command) << "the formatter is not installed";
        const FormatResult r = runFormat(launcher, *command);
        EXPECT_TRUE(r.ok) << r.details.toStdString();
        ++formatted;
    }
    EXPECT_EQ(formatted, 5) << "the accepted sizes: 51,200, 51,711 and 2 MB FAT, the FAT32 and NTFS minimums";
}

// A random source that gives mostly zero bytes.
class ZeroHeavyLibrary : public FakeDiskLibrary {
public:
    int draws = 0;
    bool broken = false;
    bool GetRandomPswd(std::span<unsigned char> buffer) override {
        ++draws;
        if (broken) return false;
        for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = (i % 7 == 3) ? static_cast<unsigned char>(draws * 31 + i) : 0;
        return true;
    }
};

TEST(CreateModel, ImageKeysAreDrawnFromTheBytesOneTo255) {
    ZeroHeavyLibrary lib;
    std::array<unsigned char, kImageKeyLength> key{};
    ASSERT_TRUE(makeImageKey(lib, key));
    EXPECT_GT(lib.draws, 1);  // the zeros were drawn again
    for (unsigned char b : key) EXPECT_NE(b, 0);
    // the zero-terminated handover keeps all 60 bytes
    std::array<char, kImageKeyLength + 1> text{};
    std::memcpy(text.data(), key.data(), key.size());
    EXPECT_EQ(std::strlen(text.data()), kImageKeyLength);

    ZeroHeavyLibrary broken;
    broken.broken = true;
    key.fill(0x55);
    EXPECT_FALSE(makeImageKey(broken, key));
    for (unsigned char b : key) EXPECT_EQ(b, 0);  // nothing half-made is left
}

TEST(CreateModel, PasswordsAreBoundedByBytes) {
    struct Case {
        std::string pw;
        PasswordProblem problem;
    };
    const std::string sixtyUmlauts = QString(30, QChar(0xFC)).toStdString();  // 30 chars, 60 bytes
    const std::string thirtyOneUmlauts = QString(31, QChar(0xFC)).toStdString();  // 31 chars, 62 bytes
    const Case cases[] = {
        {"", PasswordProblem::Empty},
        {"secret", PasswordProblem::None},
        {std::string(60, 'a'), PasswordProblem::None},
        {std::string(61, 'a'), PasswordProblem::TooLong},
        {sixtyUmlauts, PasswordProblem::None},
        {thirtyOneUmlauts, PasswordProblem::TooLong},
        {std::string("ab\0cd", 5), PasswordProblem::ZeroByte},
    };
    for (const auto& c : cases) EXPECT_EQ(checkImagePassword(c.pw), c.problem) << c.pw.size();
}

TEST(CreateModel, SizesAndTheProposedSize) {
    EXPECT_EQ(imageSize(10, SizeUnit::MB), 10485760);
    EXPECT_EQ(imageSize(3, SizeUnit::GB), 3221225472LL);
    EXPECT_EQ(imageSize(-1, SizeUnit::KB), 0);
    struct Case {
        int64_t free;
        int64_t value;
        SizeUnit unit;
    };
    const Case cases[] = {{10485761, 10, SizeUnit::MB}, {10485760, 1, SizeUnit::MB}, {1048577, 1, SizeUnit::MB},
                          {1048576, 100, SizeUnit::KB}, {102401, 100, SizeUnit::KB}, {102400, 0, SizeUnit::KB},
                          {0, 0, SizeUnit::KB}};
    for (const auto& c : cases) {
        auto [v, u] = defaultSize(c.free);
        EXPECT_EQ(v, c.value) << c.free;
        EXPECT_EQ(u, c.unit) << c.free;
    }
    EXPECT_EQ(maxSizeValue(int64_t(1) << 60, SizeUnit::KB), 2147483647);
    EXPECT_EQ(maxSizeValue(5 * 1073741824LL + 5, SizeUnit::GB), 5);
    EXPECT_EQ(maxSizeValue(-3, SizeUnit::MB), 0);
}

TEST(CreateModel, FreeSpaceOfTheNearestExistingFolder) {
    QTemporaryDir dir;
    const QString missing = dir.path() + "/not/there/yet/a.img";
    const FreeSpace f = freeSpaceFor(missing);
    ASSERT_TRUE(f.known);
    EXPECT_EQ(f.folder, dir.path());
    struct statvfs st {};
    ASSERT_EQ(::statvfs(dir.path().toLocal8Bit().constData(), &st), 0);
    const int64_t expected = int64_t(st.f_bavail) * int64_t(st.f_frsize);
    EXPECT_NEAR(double(f.bytes), double(expected), 64.0 * 1024 * 1024);
    EXPECT_FALSE(targetFolderExists(missing));
    EXPECT_TRUE(targetFolderExists(dir.path() + "/a.img"));
    EXPECT_FALSE(targetFolderExists(dir.path() + "/"));
    EXPECT_FALSE(targetFolderExists(QString()));
}

TEST(CreateModel, RemainingTimeIsNeverNegativeAndRoundedForDisplay) {
    struct Round {
        double in, out;
    };
    const Round rounds[] = {{0, 0},
                            {-5, 0},
                            {3, 0},
                            {7, 5},
                            {64, 60},
                            {66, 65},
                            {125, 120},
                            {3600 + 7 * 60 + 33, 3600 + 5 * 60},
                            {2 * 3600 + 29 * 60 + 59, 2 * 3600 + 15 * 60},
                            {86400 * 1.4, 86400},
                            {86400 * 2.6, 86400 * 3}};
    for (const auto& r : rounds) EXPECT_DOUBLE_EQ(RemainingTime::rounded(r.in), r.out) << r.in;

    RemainingTime t;
    t.start(1000);
    EXPECT_DOUBLE_EQ(t.estimate(0, 1010), 0);
    EXPECT_DOUBLE_EQ(t.estimate(10, 1010), 90);
    // a rise of less than the tolerance (10 % below 40 %) is not shown
    EXPECT_DOUBLE_EQ(t.estimate(10, 1010.5), 90);
    // a fall is shown at once
    EXPECT_DOUBLE_EQ(t.estimate(50, 1020), 20);
    // past 100 % (the padding of the last chunk) nothing remains, never less
    EXPECT_DOUBLE_EQ(t.estimate(102, 1040), 0);
    EXPECT_GE(t.last(), 0);
    // a clock that went back gives no negative time either
    RemainingTime back;
    back.start(2000);
    EXPECT_DOUBLE_EQ(back.estimate(50, 1000), 0);

    const RemainingTime::Words w{"days", "day", "hours", "hour", "minutes", "minute", "seconds", "almost"};
    struct Text {
        double e;
        int p;
        QString text;
    };
    const Text texts[] = {{86400 * 3, 5, "3 days"},
                          {86400, 5, "1 day"},
                          {2 * 3600 + 15 * 60, 5, "2 hours, 15 minutes"},
                          {3600 + 5 * 60, 5, "1 hour, 5 minutes"},
                          {5 * 60, 5, "5 minutes"},
                          {65, 5, "1 minute, 5 seconds"},
                          {60, 5, "1 minute"},
                          {10, 5, "10 seconds"},
                          {0, 95, "almost"},
                          {0, 50, ""}};
    for (const auto& x : texts) EXPECT_EQ(RemainingTime::text(x.e, x.p, w), x.text) << x.e;
}

TEST(CreateModel, SpeedTestRateIsTheBytesReallyProcessedPerSecond) {
    // 1 MiB encrypted and 1 MiB decrypted in half a second: 4 MiB/s, not ten times that
    EXPECT_EQ(rateOf(2 * 1048576, 0.5), 4 * 1048576);
    EXPECT_GT(rateOf(2 * 1048576, 0), 0);  // faster than the clock: no division by zero
    EXPECT_GT(rateOf(2 * 1048576, -1), 0);
    struct Case {
        int64_t rate;
        QString text;
    };
    const Case cases[] = {{0, "0 Byte/s"},
                          {1023, "1023 Byte/s"},
                          {1024, "1.00 KB/s"},
                          {1536, "1.50 KB/s"},
                          {1048576, "1.00 MB/s"},
                          {1073741824LL * 3 / 2, "1.50 GB/s"}};
    for (const auto& c : cases) EXPECT_EQ(rateText(c.rate), c.text);
    // in German with its own decimal comma
    const QLocale german(QLocale::German, QLocale::Germany);
    const Case germanCases[] = {{0, "0 Byte/s"}, {1536, "1,50 KB/s"}, {1073741824LL * 3 / 2, "1,50 GB/s"}};
    for (const auto& c : germanCases) EXPECT_EQ(rateText(c.rate, german), c.text);
    EXPECT_EQ(barWidth(50, 100, 168), 84);
    EXPECT_EQ(barWidth(100, 100, 168), 168);
    EXPECT_EQ(barWidth(0, 100, 168), 0);
    EXPECT_EQ(barWidth(5, 0, 168), 0);
}

TEST(CreateModel, AlgorithmItemsAndAutoMountFlags) {
    EXPECT_EQ(algorithmOfItem(0), 0);
    EXPECT_EQ(algorithmOfItem(1), 1);
    EXPECT_EQ(algorithmOfItem(2), 3);
    EXPECT_EQ(algorithmOfItem(3), 4);
    EXPECT_EQ(algorithmOfItem(4), 2);
    EXPECT_EQ(newImageFlags(0, 2, false, false, false), 0xFF020080u);
    EXPECT_EQ(newImageFlags(1, 2, true, false, false), (uint32_t('D') << 24) | 0x020000u);
    EXPECT_EQ(newImageFlags(23, 0, true, false, true), (uint32_t('Z') << 24) | amCdRom);
    EXPECT_EQ(newImageFlags(2, 3, false, true, false), (uint32_t('E') << 24) | 0x030000u | amNotAtStart | amKeyProtected);
}

}  // namespace

namespace {

// A library whose very first stream run of the process is slow, as a real one's is while it
// sets its ciphers and threads up.
class SlowFirstRunLibrary : public FakeDiskLibrary {
public:
    bool EncryptStream(core::Stream& source, core::Stream& dest, uint16_t tag,
                       AlgorithmId algorithm, std::span<const unsigned char> password) override {
        if (first_) std::this_thread::sleep_for(std::chrono::milliseconds(300));
        first_ = false;
        return FakeDiskLibrary::EncryptStream(source, dest, tag, algorithm, password);
    }

private:
    bool first_ = true;
};

constexpr unsigned char kSpeedPassword[] = {'4', '8', '2', '6'};

}  // namespace

TEST(SpeedTest, TheCipherTestedFirstDoesNotPayForTheSetUp) {
    SlowFirstRunLibrary lib;
    constexpr size_t kBytes = 256 * 1024;
    const int64_t first = speedTestRate(lib, 3, kBytes, kSpeedPassword);
    const int64_t second = speedTestRate(lib, 4, kBytes, kSpeedPassword);
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    // Had the 300 ms set-up been timed, the first figure could be at most the bytes of one
    // pass (the data once each way) in 0.3 s; a timed pass of the simulated cipher takes a
    // small part of that even on a loaded machine, and the best of three passes counts.
    constexpr int64_t kWithSetUp = int64_t(2 * kBytes * 10 / 3);
    EXPECT_GT(first, kWithSetUp) << first << " vs " << second;
    EXPECT_GT(second, kWithSetUp) << first << " vs " << second;
    // every pass goes through both directions with the test password
    EXPECT_EQ(lib.count("EncryptStream"), lib.count("DecryptStream"));
    EXPECT_GE(lib.count("EncryptStream"), 4);
}

TEST(SpeedTest, ARefusedRunGivesNoFigure) {
    for (const char* refused : {"EncryptStream", "DecryptStream"}) {
        FakeDiskLibrary lib;
        lib.failNext(refused);
        EXPECT_EQ(speedTestRate(lib, 2, 4096, kSpeedPassword), 0) << refused;
    }
}
