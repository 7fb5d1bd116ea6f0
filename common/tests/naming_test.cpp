#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/crypt_format.h"

namespace {

TEST(EncryptedName, Table) {
    struct Case { std::string in, out; };
    const Case cases[] = {
        {"a.doc", "a_doc.sxx"},
        {"a.b.c", "a.b_c.sxx"},
        {"readme", "readme.sxx"},
        {"Report.PDF", "Report_PDF.sxx"},
        {"/home/u/my.dir/readme", "/home/u/my.dir/readme.sxx"},  // a dot of a folder is no extension
        {"/home/u/docs/a.doc", "/home/u/docs/a_doc.sxx"},
        {"x_doc.sxx", "x_doc_sxx.sxx"},
    };
    for (const auto& c : cases) EXPECT_EQ(common::EncryptedName(c.in), c.out) << c.in;
}

TEST(DecryptedName, Table) {
    struct Case { std::string in, out; };
    const Case cases[] = {
        {"a_doc.sxx", "a.doc"},
        {"readme.sxx", "readme"},
        {"my_file.sxx", "my.file"},
        {"Report_PDF.SXX", "Report.PDF"},        // extension in any case
        {"a_doc.Sxx", "a.doc"},
        {"a.doc", "a.doc"},                      // not an encrypted-file name: unchanged
        {"a_doc.sxxx", "a_doc.sxxx"},
        {"/home/my_dir/readme.sxx", "/home/my_dir/readme"},  // the folder's underscore stays
        {"/home/my_dir/a_doc.sxx", "/home/my_dir/a.doc"},
        {"x_doc_sxx.sxx", "x_doc.sxx"},
    };
    for (const auto& c : cases) EXPECT_EQ(common::DecryptedName(c.in), c.out) << c.in;
}

TEST(NameParts, ExtensionAndHasEncryptedExt) {
    EXPECT_EQ(common::FileExt("/a.b/c"), "");
    EXPECT_EQ(common::FileExt("/a/c.tar.gz"), ".gz");
    EXPECT_TRUE(common::HasEncryptedExt("A.SXX"));
    EXPECT_FALSE(common::HasEncryptedExt("sxx"));
    EXPECT_EQ(common::FolderPart("/a/b/c.txt"), "/a/b/");
    EXPECT_EQ(common::FileNamePart("/a/b/c.txt"), "c.txt");
}

struct TargetCase {
    const char* what;
    std::string source, folder, relative, fileName;
    bool deleteOriginal, encrypting, mark;
    std::set<std::string> existing;
    std::string expected;
};

TEST(MakeTargetName, Table) {
    const std::string copy = "Kopie";
    const TargetCase cases[] = {
        {"in place with delete: no test", "/d/a.doc", "", "", "a.doc", true, true, false,
         {"/d/a.doc"}, "/d/a.doc"},
        {"copy beside the source", "/d/a.doc", "", "", "a.doc", false, true, false,
         {"/d/a.doc"}, "/d/a Kopie.doc"},
        {"copy name taken: (1)", "/d/a.doc", "", "", "a.doc", false, true, false,
         {"/d/a.doc", "/d/a Kopie.doc"}, "/d/a Kopie(1).doc"},
        {"copy with marking: the test looks at the marked name", "/d/a.doc", "", "", "a.doc",
         false, true, true, {"/d/a.doc", "/d/a Kopie_doc.sxx"}, "/d/a Kopie(1).doc"},
        {"copy with marking: plain copy name does not matter", "/d/a.doc", "", "", "a.doc",
         false, true, true, {"/d/a.doc", "/d/a Kopie.doc"}, "/d/a Kopie.doc"},
        {"target folder, free", "/d/a.doc", "/t/", "", "a.doc", false, true, false, {}, "/t/a.doc"},
        {"target folder, taken: _1", "/d/a.doc", "/t/", "", "a.doc", true, true, false,
         {"/t/a.doc"}, "/t/a_1.doc"},
        {"decrypt into folder holding a.doc: a_1", "/d/a_doc.sxx", "/t/", "", "a_doc.sxx", false,
         false, true, {"/t/a.doc"}, "/t/a_1_doc.sxx"},
        {"decrypt into folder holding a.doc and a_1.doc: a_2", "/d/a_doc.sxx", "/t/", "",
         "a_doc.sxx", false, false, true, {"/t/a.doc", "/t/a_1.doc"}, "/t/a_2_doc.sxx"},
        {"twice encrypted keeps both layers", "/d/x_doc_sxx.sxx", "/t/", "", "x_doc_sxx.sxx",
         false, false, true, {"/t/x_doc.sxx"}, "/t/x_1_doc_sxx.sxx"},
        {"relative path below the folder", "/src/dir/sub/b.txt", "/t/", "dir/sub/b.txt", "b.txt",
         false, true, false, {}, "/t/dir/sub/b.txt"},
        {"decrypt in place: the copy name tests the decrypted name", "/d/a_doc.sxx", "", "",
         "a_doc.sxx", false, false, true, {"/d/a Kopie.doc"}, "/d/a Kopie(1)_doc.sxx"},
        {"case differs: a target folder is in use", "/D/a.doc", "/d/", "", "a.doc", false, true,
         false, {}, "/d/a.doc"},
    };
    for (const auto& c : cases) {
        const auto taken = [&](const std::string& n) { return c.existing.count(n) > 0; };
        EXPECT_EQ(common::MakeTargetName(c.source, c.folder, c.relative, c.fileName, c.deleteOriginal,
                                         c.encrypting, c.mark, copy, taken),
                  c.expected)
            << c.what;
    }
}

}  // namespace
