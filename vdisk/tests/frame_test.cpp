// The last-error text: prefix, one blank, the system's text for the error code.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "frame.h"

using namespace tessarin;

TEST(LastError, PrefixBlankAndSystemText) {
    errno = ENOENT;
    setErrorText("Read error :");
    EXPECT_EQ(lastErrorText(), std::string("Read error : ") + strerrordesc_np(ENOENT));
    EXPECT_EQ(errno, ENOENT);
    setErrorText("Decryption Error :", kErrorBadFormat);
    EXPECT_EQ(errno, kErrorBadFormat);
    EXPECT_EQ(lastErrorText(), std::string("Decryption Error : ") + strerrordesc_np(kErrorBadFormat));
}

TEST(LastError, CodeWithoutTextGivesPrefixAndBlank) {
    setErrorText("Mount :", 98765);
    EXPECT_EQ(lastErrorText(), "Mount : ");
}

TEST(LastError, ExactTextAndClearing) {
    setLastErrorText("as it stands");
    EXPECT_EQ(lastErrorText(), "as it stands");
    const char* info = setDriveInfoText("D: image");
    EXPECT_STREQ(info, "D: image");
    clearErrorText();
    EXPECT_EQ(lastErrorText(), "");
}

TEST(LastError, DistinctCodesForTheNamedErrors) {
    const int codes[] = {kErrorBusy, kErrorBadPathname, kErrorAlreadyExists, kErrorInsufficientBuffer, kErrorBadFormat};
    for (size_t i = 0; i < std::size(codes); ++i) {
        EXPECT_NE(strerrordesc_np(codes[i]), nullptr);
        for (size_t j = i + 1; j < std::size(codes); ++j) EXPECT_NE(codes[i], codes[j]);
    }
}
