// The default face chosen through fontconfig draws every fixed text of the launcher; the faces
// can be set more than once.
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

// The toolkit reads the face's earlier name when it is set anew: setting the faces twice in a
// process must leave that name readable (names longer than a short string's inline buffer).
TEST(FontsTest, TheFacesCanBeSetAgain) {
    const std::string first = "A Family Name Longer Than Sixteen Bytes";
    const std::string second = "Another Family Name That Is Long Too";
    for (const std::string& family : {first, second, first}) {
        platform::setToolkitFaces(family);
        EXPECT_STREQ(Fl::get_font(FL_HELVETICA) + 1, family.c_str());
        EXPECT_STREQ(Fl::get_font(FL_HELVETICA_BOLD_ITALIC), ("P" + family).c_str());
    }
}

}  // namespace
