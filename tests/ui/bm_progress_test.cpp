// The skinned progress bar: covered width, fill picture and cap placement.
#include "ui/bm_progress.h"

#include <FL/Fl_Box.H>
#include <FL/Fl_Image.H>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Checks how the bar turns a value into a fill width and when the cap appears. The tests build a
// bar with fixed geometry, pass it a value through setValue and read the result back from
// fillImage and capBox, both null until something is drawn.
std::unique_ptr<BM_Progress> makeBar() {
    return std::make_unique<BM_Progress>(-88, 103, 398, 20, "progress_3.png", 180, "progress_2.png",
                                         179, "progress_1.png", 178);
}

// The covered width is 398 * value / 100 cut toward zero: 5 gives 19.9, so 19, and -3 gives
// -11.94, so -11. Values outside 0 to 100 are not clamped.
TEST(BMProgressTest, CoveredWidthFillAndCap) {
    const struct {
        int value;
        int covered;
        bool capShown;
    } cases[] = {
        {0, 0, false},   {1, 3, false},    {4, 15, false},   {5, 19, true},
        {50, 199, true}, {100, 398, true}, {101, 401, true}, {-3, -11, false},
    };
    // The track's pictures start 3 pixels right of the widget: x + w + 3.
    const int trackStart = -88 + 398 + 3;
    for (const auto& c : cases) {
        // Each row gets a fresh bar, so a fill or cap left by an earlier value cannot affect its
        // checks.
        auto bar = makeBar();
        bar->setValue(c.value);
        EXPECT_EQ(bar->value(), c.value);
        EXPECT_EQ(bar->coveredWidth(c.value), c.covered) << c.value;
        if (c.covered >= 1) {
            ASSERT_NE(bar->fillImage(), nullptr) << c.value;
            EXPECT_EQ(bar->fillImage()->w(), c.covered);
            EXPECT_EQ(bar->fillImage()->h(), 20);
        } else {
            EXPECT_EQ(bar->fillImage(), nullptr) << c.value;
        }
        const bool capShown = bar->capBox() && bar->capBox()->visible();
        EXPECT_EQ(capShown, c.capShown) << c.value;
        if (capShown) {
            // The cap's 17-pixel picture ends where the fill ends.
            const int capPictureStart = bar->capBox()->x() + bar->capBox()->w() + 3;
            // For value 5 the track starts at 313 and the fill ends at 332, so the cap's picture
            // must start at 315.
            EXPECT_EQ(capPictureStart + 17, trackStart + c.covered) << c.value;
            EXPECT_EQ(bar->capBox()->y(), 103);
        }
    }
}

TEST(BMProgressTest, InitialZeroChangesNothingAndGoingBackHidesTheCap) {
    auto bar = makeBar();
    bar->setValue(0);
    EXPECT_EQ(bar->fillImage(), nullptr);
    EXPECT_EQ(bar->capBox(), nullptr);
    bar->setValue(50);
    ASSERT_NE(bar->capBox(), nullptr);
    bar->setValue(4);
    // The cap box is kept and only hidden, so a non-null capBox() alone does not mean the cap is
    // shown.
    EXPECT_FALSE(bar->capBox()->visible());
    ASSERT_NE(bar->fillImage(), nullptr);
    EXPECT_EQ(bar->fillImage()->w(), 15);
}

TEST(BMProgressTest, MissingPictureLeavesTheBarEmpty) {
    // Resource 177 does not exist: no boxes are built, values are only stored.
    BM_Progress bar(-88, 103, 398, 20, "progress_3.png", 180, "missing.png", 177, "progress_1.png",
                    178);
    EXPECT_EQ(bar.children(), 0);
    bar.setValue(50);
    EXPECT_EQ(bar.value(), 50);
    EXPECT_EQ(bar.fillImage(), nullptr);
    EXPECT_EQ(bar.capBox(), nullptr);
}

}  // namespace
