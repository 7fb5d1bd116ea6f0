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

}  // namespace
