#include <gtest/gtest.h>

#include "common/text_format.h"

namespace {

TEST(FormatText, Table) {
    struct Case { std::string fmt; std::vector<std::string> args; std::string out; };
    const Case cases[] = {
        {"Could not encrypt %s", {"/a/b"}, "Could not encrypt /a/b"},
        {"%d of %d files", {"3", "7"}, "3 of 7 files"},
        {"100%% done", {}, "100% done"},
        {"%1:s-%0:s", {"a", "b"}, "b-a"},
        {"[%4d]", {"7"}, "[   7]"},
        {"[%-4s]", {"ab"}, "[ab  ]"},
        {"%s and %s", {"x"}, "x and "},
        {"50% off", {}, "50% off"},
        {"trailing %", {}, "trailing %"},
    };
    for (const auto& c : cases) EXPECT_EQ(common::FormatText(c.fmt, c.args), c.out) << c.fmt;
}

// A language text is outside input: an index or width beyond the small bound leaves the
// placeholder as written instead of raising or building a huge text.
TEST(FormatText, IndexAndWidthOutOfRangeStayLiteral) {
    struct Case { std::string fmt; std::string out; };
    const std::vector<std::string> args{"a", "b"};
    const Case cases[] = {
        {"[%99999999999999999999:s]", "[%99999999999999999999:s]"},
        {"[%18446744073709551615s]", "[%18446744073709551615s]"},
        {"[%18446744073709551617s]", "[%18446744073709551617s]"},  // wraps to 1 when unbounded
        {"[%200000000s]", "[%200000000s]"},
        {"[%-300d]", "[%-300d]"},
        {"[%100:s]", "[%100:s]"},
        {"[%99:s]", "[]"},                                // in range, no such argument
        {"[%1:s%s]", "[b]"},                              // the next index after 1 has no argument
        {"[%256s]", "[%256s]"},
        {"[%255s]", "[" + std::string(254, ' ') + "a]"},
        {"[%99999999999999999999:s] %s", "[%99999999999999999999:s] a"},
    };
    for (const auto& c : cases) {
        std::string got;
        EXPECT_NO_THROW(got = common::FormatText(c.fmt, args)) << c.fmt;
        // Compared without printing: the faulty result can be hundreds of megabytes.
        EXPECT_TRUE(got == c.out) << c.fmt << " gave " << got.size() << " bytes: " << got.substr(0, 40);
    }
}

}  // namespace
