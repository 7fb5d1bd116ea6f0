// Text formats: hexadecimal, MIME Base 64, UU and XX, and the registry.
#include <gtest/gtest.h>

#include "cipher/string_format.h"
#include "test_util.h"

using namespace cipher;
using cipher_test::patternBytes;

TEST(StringFormat, HexBothCasesAndPrefixes) {
    const std::string bytes("\x1f\xa0", 2);
    EXPECT_EQ(ConvertToFormat(bytes, 16), "1FA0");
    EXPECT_EQ(ConvertToFormat(bytes, 1016), "1fa0");
    for (int id : {16, 1016}) {
        EXPECT_EQ(ConvertFromFormat("1FA0", id), bytes);
        EXPECT_EQ(ConvertFromFormat("1fa0", id), bytes);
    }
    for (const char* text : {"0x1F", "$1F", "1F", "1Fh"}) EXPECT_EQ(ConvertFromFormat(text, 16), "\x1f") << text;
    EXPECT_EQ(ConvertFromFormat("1F 2A", 16), "\x1f\x2a");
    EXPECT_EQ(ConvertFromFormat("1F2", 16), "\x1f");          // trailing nibble dropped
    EXPECT_EQ(ConvertFromFormat("AB $12 $34", 16), "\x12\x34");  // only the first prefix restarts
}

TEST(StringFormat, HexRejectsCharactersOutsideItsAlphabet) {
    try {
        ConvertFromFormat("1G", 16);
        FAIL();
    } catch (const EStringFormat& e) {
        EXPECT_STREQ(e.what(), "Input is not an valid Hexadecimal Format.");
    }
}

TEST(StringFormat, MimeBase64) {
    EXPECT_EQ(ConvertToFormat("abc", 4196), "YWJj");
    EXPECT_EQ(ConvertToFormat("ab", 4196), "YWI=");
    EXPECT_EQ(ConvertToFormat("a", 4196), "YQ==");
    EXPECT_EQ(ConvertToFormat("abc", -1), "YWJj");
    for (const char* t : {"abc", "ab", "a"}) EXPECT_EQ(ConvertFromFormat(ConvertToFormat(t, 4196), 4196), t);
    const std::string data = patternBytes(1000);
    EXPECT_EQ(ConvertFromFormat(ConvertToFormat(data, 4196), 4196), data);
    EXPECT_EQ(ConvertFromFormat("YW", 4196), "a");  // short text padded
}

// Padding beyond what the digits allow adds no bytes: a group gives three bytes less one
// per "=" in it, never fewer than none.
TEST(StringFormat, MimeSurplusPaddingAddsNoBytes) {
    const struct {
        const char* text;
        std::string bytes;
    } rows[] = {
        {"=", ""},
        {"==", ""},
        {"====", ""},
        {"========", ""},
        {"QQ======", "A"},
        {"QQ=", "A"},
        {"QUI=====", "AB"},
        {"QQ==QUJD", "AABC"},  // two padded texts one after the other
        // Padding inside the text ends its group only: each group is decoded by itself, so
        // the bytes are those of the texts one after the other. Sizing the result by the
        // text's length less one per "=" instead would give 61 00 here (the zero bits of the
        // first group's padding taken for a byte and the second "a" lost), and 61 00 00 61
        // for "YQ==YWJj".
        {"YQ==YQ==", "aa"},
        {"YQ==YWJj", "aabc"},
    };
    for (const auto& r : rows) EXPECT_EQ(ConvertFromFormat(r.text, 4196), r.bytes) << r.text;
}

// Tolerated characters (blanks, line breaks, punctuation) are skipped and add no bytes.
TEST(StringFormat, MimeToleratedCharactersAddNoBytes) {
    EXPECT_EQ(ConvertFromFormat("YW Jj", 4196), "abc");
    EXPECT_EQ(ConvertFromFormat("YWJj\r\n", 4196), "abc");
    EXPECT_EQ(ConvertFromFormat(" Y Q = = ", 4196), "a");
    const std::string data = patternBytes(300);
    std::string text = ConvertToFormat(data, 4196);
    for (size_t i = 76; i < text.size(); i += 77) text.insert(text.begin() + static_cast<std::ptrdiff_t>(i), '\n');
    EXPECT_EQ(ConvertFromFormat(text, 4196), data);
}

TEST(StringFormat, UUAndXXLines) {
    const std::string data = patternBytes(46, 8);
    for (int id : {21845, 22616}) {
        const TStringFormatClass f = FindStringFormat(id);
        ASSERT_NE(f, nullptr);
        const std::string text = ConvertToFormat(data, id);
        ASSERT_EQ(text.size(), 1u + 60u + 1u + 4u);
        EXPECT_EQ(text[0], f->CharTable()[45]);
        EXPECT_EQ(text[61], f->CharTable()[1]);
        EXPECT_EQ(ConvertFromFormat(text, id), data);
        // A line that does not end where its count says is rejected.
        EXPECT_THROW(ConvertFromFormat(text.substr(0, text.size() - 1), id), EStringFormat);
    }
    // Standard uuencoding of "Cat": count '#', then "0V%T".
    EXPECT_EQ(ConvertToFormat("Cat", 21845), "#0V%T");
    EXPECT_EQ(ConvertFromFormat("#0V%T", 21845), "Cat");
    // Blanks inside a line are tolerated.
    EXPECT_EQ(ConvertFromFormat("#0V %T", 21845), "Cat");
}

TEST(StringFormat, ZeroUnknownAndDefaultIds) {
    EXPECT_EQ(ConvertToFormat("abc", 0), "");
    EXPECT_EQ(ConvertFromFormat("abc", 0), "");
    try {
        ConvertToFormat("abc", 7);
        FAIL();
    } catch (const EStringFormat& e) {
        EXPECT_STREQ(e.what(), "String Format \"7\" not exists.");
    }
    EXPECT_EQ(FindStringFormat(-1), FindStringFormat(4196));
    EXPECT_EQ(FindStringFormat(-1)->FormatName(), "MIME Base 64");
    EXPECT_EQ(ConvertToFormat("ab\0cd", -1, 16), "6162");  // negative size: up to the zero byte
}

TEST(StringFormat, RegistryOrderAndReplacement) {
    std::vector<int> ids;
    for (auto f : StringFormatList()) ids.push_back(f->FormatId());
    EXPECT_EQ(ids, (std::vector<int>{1, 16, 1016, 4196, 21845, 22616}));
    // Registering a format with a taken id replaces it at its place.
    RegisterStringFormats({&TStringFormat_HEX::Instance()});
    ids.clear();
    for (auto f : StringFormatList()) ids.push_back(f->FormatId());
    EXPECT_EQ(ids, (std::vector<int>{1, 16, 1016, 4196, 21845, 22616}));
    EXPECT_EQ(FindChar('$', FindStringFormat(16)->CharTable(), 18), 17);
    EXPECT_EQ(FindChar('a', FindStringFormat(16)->CharTable(), 16), -1);
}
