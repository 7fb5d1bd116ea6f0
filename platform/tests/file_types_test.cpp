// File types as MIME types in the user's data place (moved under the per-user root of
// the test): the freedesktop tools accept what is written, and an extension that another
// program's type already claims keeps that type.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <fstream>

#include "core/places.h"
#include "platform/file_types.h"
#include "platform/process_launcher.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct ToolResult {
    int exitCode = -1;
    std::string out, err;
};

// Runs a freedesktop tool with the test's data place as XDG_DATA_HOME.
ToolResult tool(const std::string& name, const QStringList& args, const fs::path& dataHome,
                const fs::path& configHome) {
    const fs::path exe = findExecutable(name);
    EXPECT_FALSE(exe.empty()) << name << " is not installed (scripts/install-deps.sh)";
    if (exe.empty()) return {};
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", QString::fromStdString(dataHome.string()));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(configHome.string()));
    env.remove("XDG_CURRENT_DESKTOP");
    env.remove("DESKTOP_SESSION");
    p.setProcessEnvironment(env);
    p.start(QString::fromStdString(exe.string()), args);
    p.waitForFinished(30000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput().trimmed().toStdString(),
            p.readAllStandardError().trimmed().toStdString()};
}

fs::path icon(const char* name) { return fs::path(WARDEN_BIN_DIR) / "Icons" / (std::string(name) + ".svg"); }

class FileTypesTest : public ::testing::Test {
protected:
    void SetUp() override {
        data = core::places::userDataFolder();
        ASSERT_EQ(data, fs::path(std::getenv(core::places::kHomeVariable)) / "data");  // never the user's own
        // Each test starts from an empty data place (also when run in one process).
        fs::remove_all(data);
        fs::create_directories(data);
        // A system data folder whose MIME database already knows ".iso".
        fs::create_directories(system / "mime");
        std::ofstream(system / "mime" / "globs2") << "# globs2\n50:application/x-cd-image:*.iso\n"
                                                  << "50:text/plain:*.TXT:cs\n";
    }
    FreedesktopFileTypes types() { return FreedesktopFileTypes(data, {system.path()}, launcher); }

    testing_support::TempDir system, config;
    fs::path data;
    QtProcessLauncher launcher;
};

TEST_F(FileTypesTest, RegisteredTypePassesTheMimeToolsAndIsFound) {
    auto t = types();
    ASSERT_TRUE(t.RegisterExtension({".img", "Image File", "Laufwerk-Image & <Sablewarden>", icon("DiskImage")}));
    const std::string mime = "application/x-sablewarden-image-file";
    EXPECT_EQ(mimeTypeForClass("Image File"), mime);

    // The package is valid for update-mime-database (no warnings) and lands in the database.
    const ToolResult u = tool("update-mime-database", {QString::fromStdString((data / "mime").string())}, data,
                              config.path());
    EXPECT_EQ(u.exitCode, 0);
    EXPECT_EQ(u.err, "");
    EXPECT_NE(readAll(data / "mime" / "globs2").find(mime + ":*.img"), std::string::npos);
    const std::string described = readAll(data / "mime" / "application" / "x-sablewarden-image-file.xml");
    EXPECT_NE(described.find("Laufwerk-Image &amp; &lt;Sablewarden&gt;"), std::string::npos);
    EXPECT_TRUE(fs::exists(data / "icons" / "hicolor" / "scalable" / "mimetypes" /
                           "application-x-sablewarden-image-file.svg"));

    EXPECT_EQ(t.associatedType(".IMG"), mime);

    // xdg-mime resolves a file of a registered extension to our type (".swl": one the
    // system's own database does not claim, unlike ".img").
    ASSERT_TRUE(t.RegisterExtension({".swl", "Keylist", "Key list", icon("KeyList")}));
    std::ofstream(system / "keys.swl") << "";
    const ToolResult q = tool("xdg-mime", {"query", "filetype", QString::fromStdString((system / "keys.swl").string())},
                              data, config.path());
    EXPECT_EQ(q.exitCode, 0);
    EXPECT_EQ(q.out, "application/x-sablewarden-keylist");
}

TEST_F(FileTypesTest, ExtensionOfAnotherProgramKeepsItsType) {
    auto t = types();
    EXPECT_EQ(t.associatedType(".iso"), "application/x-cd-image");
    EXPECT_FALSE(t.RegisterExtension({".iso", "ISO-Image File", "ISO", icon("ISOImage")}));
    EXPECT_FALSE(fs::exists(t.packageFile("ISO-Image File")));
    EXPECT_EQ(t.associatedType(".iso"), "application/x-cd-image");

    // Also an uncompiled package of another program in the user's data place.
    fs::create_directories(data / "mime" / "packages");
    std::ofstream(data / "mime" / "packages" / "other.xml")
        << "<?xml version=\"1.0\"?>\n<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
        << "  <mime-type type=\"application/x-other-keys\"><glob pattern=\"*.swl\"/></mime-type>\n</mime-info>\n";
    EXPECT_FALSE(t.RegisterExtension({".swl", "Keylist", "Keys", icon("KeyList")}));
    EXPECT_EQ(t.associatedType(".swl"), "application/x-other-keys");
    EXPECT_FALSE(fs::exists(t.packageFile("Keylist")));
    // A case-sensitive glob of another letter case does not claim ours.
    EXPECT_EQ(t.associatedType(".txt"), "");
}

TEST_F(FileTypesTest, SystemDatabaseAssociationIsKept) {
    // The real system database (read only) claims ".iso" and ".img" for its own types.
    FreedesktopFileTypes t(data, {"/usr/share"}, launcher);
    for (const auto& [ext, cls] : {std::pair{".iso", "ISO-Image File"}, std::pair{".img", "Image File"}}) {
        const std::string before = t.associatedType(ext);
        ASSERT_FALSE(before.empty()) << "shared-mime-info is not installed";
        EXPECT_FALSE(t.RegisterExtension({ext, cls, "x", icon("ISOImage")}));
        EXPECT_EQ(t.associatedType(ext), before);
        EXPECT_FALSE(fs::exists(t.packageFile(cls)));
    }
}

TEST_F(FileTypesTest, OwnTypeIsUpdatedAndInvalidInputWritesNothing) {
    auto t = types();
    ASSERT_TRUE(t.RegisterExtension({".sxx", "Crypted File", "old", icon("Crypted")}));
    ASSERT_TRUE(t.RegisterExtension({".sxx", "Crypted File", "new text", icon("Crypted")}));
    EXPECT_NE(readAll(t.packageFile("Crypted File")).find("<comment>new text</comment>"), std::string::npos);
    for (const FileType& bad : {FileType{"sxx", "C", "", {}}, FileType{".", "C", "", {}}, FileType{".a", "", "", {}},
                                FileType{".a\"b", "C", "", {}}, FileType{".a b", "C", "", {}},
                                FileType{".ok", "C", "line\nbreak", {}}})
        EXPECT_FALSE(t.RegisterExtension(bad)) << bad.extension;
    EXPECT_FALSE(fs::exists(t.packageFile("C")));
    // A missing icon file is a failure, not a type with a broken icon.
    EXPECT_FALSE(t.RegisterExtension({".swc", "Certificate", "c", system / "missing.svg"}));
}

TEST_F(FileTypesTest, LauncherEntryPassesDesktopFileValidateAndOpensOurTypes) {
    auto t = types();
    ASSERT_TRUE(t.RegisterExtension({".img", "Image File", "Image", icon("DiskImage")}));
    LauncherEntry e;
    e.id = "sablewarden";
    e.name = "Sablewarden";
    e.comment = "Encrypted drives, files and passwords";
    e.program = "/opt/my apps/100% \"safe\"/$HOME\\Sablewarden";
    e.arguments = {"/open", "a;b"};
    e.icon = icon("DiskImage");
    e.mimeTypes = {mimeTypeForClass("Image File")};
    ASSERT_TRUE(t.installLauncher(e));
    const fs::path file = t.launcherFile("sablewarden");
    const ToolResult v = tool("desktop-file-validate", {QString::fromStdString(file.string())}, data, config.path());
    EXPECT_EQ(v.exitCode, 0) << v.out << v.err;
    EXPECT_EQ(v.out + v.err, "");
    const std::string text = readAll(file);
    EXPECT_NE(text.find("Exec=\"/opt/my apps/100%% \\\\\"safe\\\\\"/\\\\$HOME\\\\\\\\Sablewarden\" /open \"a;b\" %F\n"),
              std::string::npos)
        << text;
    const ToolResult d = tool("xdg-mime", {"query", "default", QString::fromStdString(mimeTypeForClass("Image File"))},
                              data, config.path());
    EXPECT_EQ(d.out, "sablewarden.desktop");

    LauncherEntry bad = e;
    bad.id = "../escape";
    EXPECT_FALSE(t.installLauncher(bad));
    bad = e;
    bad.name = "two\nlines";
    EXPECT_FALSE(t.installLauncher(bad));
    bad = e;
    bad.program = "relative/Sablewarden";
    EXPECT_FALSE(t.installLauncher(bad));
}

TEST(ExecQuoting, Table) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"/usr/bin/x", "/usr/bin/x"},
        {"a b", "\"a b\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"$HOME", "\"\\$HOME\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"50%", "50%%"},
        {"", "\"\""},
    };
    for (const auto& c : cases) EXPECT_EQ(quoteExecArgument(c.in), c.out) << c.in;
}

}  // namespace
