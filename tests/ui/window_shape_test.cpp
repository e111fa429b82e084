// Window shape runs: alpha above 250 belongs to the window, 250 and below does not.
#include "ui/window_shape.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(WindowShapeTest, RunsOfPixelsAboveAlpha250RowByRow) {
    // 5 x 3 pixels; only the alpha bytes matter.
    const int alphas[3][5] = {
        {251, 251, 250, 255, 0},
        {0, 0, 0, 0, 0},
        {255, 255, 255, 255, 251},
    };
    // Four bytes per pixel, rows following each other without padding. The colour is the same
    // throughout, so alpha alone decides the runs.
    std::vector<unsigned char> rgba;
    int opaque = 0;
    for (const auto& row : alphas) {
        for (int a : row) {
            rgba.insert(rgba.end(), {10, 20, 30, static_cast<unsigned char>(a)});
            if (a > 250) ++opaque;
        }
    }
    // The 250 at x 2 cuts row 0 into a run of two and a run of one, the empty row 1 adds nothing,
    // and row 2 is one run.
    const std::vector<platform::ShapeRect> runs = shapeRuns(rgba.data(), 5, 3);
    ASSERT_EQ(runs.size(), 3u);
    const platform::ShapeRect expected[] = {{0, 0, 2, 1}, {3, 0, 1, 1}, {0, 2, 5, 1}};
    int covered = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].x, expected[i].x);
        EXPECT_EQ(runs[i].y, expected[i].y);
        EXPECT_EQ(runs[i].width, expected[i].width);
        EXPECT_EQ(runs[i].height, 1);
        covered += runs[i].width * runs[i].height;
    }
    EXPECT_EQ(covered, opaque);
}

TEST(WindowShapeTest, NothingQualifiesGivesAnEmptyShape) {
    // The 32 bytes are all 250, the highest alpha that still counts as outside.
    std::vector<unsigned char> rgba(4 * 4 * 2, 250);
    EXPECT_TRUE(shapeRuns(rgba.data(), 4, 2).empty());
    EXPECT_TRUE(shapeRuns(nullptr, 4, 2).empty());
}

}  // namespace
