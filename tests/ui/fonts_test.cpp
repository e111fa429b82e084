// The default face chosen through fontconfig draws every fixed text of the launcher.
#include "platform/fonts.h"

#include <FL/Fl.H>
#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(FontsTest, ChosenDefaultFaceCoversEveryFixedText) {
    const std::string family = platform::selectDefaultFont();
    ASSERT_FALSE(family.empty()) << "no installed family covers Simplified Chinese";
    EXPECT_TRUE(platform::fontCoversText(family, platform::launcherFixedTextsForTesting()));
    // Plain and bold Helvetica, the toolkit's default faces, now name that family.
    EXPECT_STREQ(Fl::get_font(FL_HELVETICA) + 1, family.c_str());
    EXPECT_STREQ(Fl::get_font(FL_HELVETICA_BOLD) + 1, family.c_str());
}

TEST(FontsTest, CoverageIsCheckedPerFamily) {
    const std::string family = platform::selectDefaultFont();
    ASSERT_FALSE(family.empty());
    EXPECT_TRUE(platform::fontCoversText(family, "下载完成 ABC"));
    // A family that is not installed does not borrow another family's glyphs.
    EXPECT_FALSE(platform::fontCoversText("No Such Family Name", "下载"));
}

}  // namespace
