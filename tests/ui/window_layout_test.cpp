// The main window's layout at 100, 150 and 200 %: every widget's and click area's rectangle, the
// font sizes, the window shape, the scale a DPI gives, and the smooth resizing of the artwork.
#include "ui/window_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "layout_table.h"
#include "platform/display_scale.h"
#include "ui/scaled_image.h"

namespace {

using uitest::kLayoutTable;
using uitest::kScaleSizes;

std::string show(const LayoutRect& r) {
    return "(" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.w) +
           ", " + std::to_string(r.h) + ")";
}

TEST(WindowLayoutTest, EveryPartAt100150And200Percent) {
    for (double scale : {1.0, 1.5, 2.0}) {
        const WindowLayout layout(scale);
        for (const uitest::LayoutRow& row : kLayoutTable) {
            const LayoutRect expected = uitest::expectedAt(row, scale);
            EXPECT_EQ(layout.rect(row.part), expected)
                << row.name << " at " << scale << ": " << show(layout.rect(row.part))
                << ", expected " << show(expected);
        }
    }
}

TEST(WindowLayoutTest, TheTableCoversEveryPart) {
    std::vector<bool> seen(static_cast<size_t>(LayoutPart::Count), false);
    for (const uitest::LayoutRow& row : kLayoutTable) seen[static_cast<size_t>(row.part)] = true;
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_TRUE(seen[i]) << "part " << i;
}

TEST(WindowLayoutTest, At100PercentEveryPartIsTheDesign) {
    const WindowLayout layout(1.0);
    for (const uitest::LayoutRow& row : kLayoutTable)
        EXPECT_EQ(layout.rect(row.part), WindowLayout::designRect(row.part)) << row.name;
}

TEST(WindowLayoutTest, FontSizesAndTheBarsCap) {
    for (const uitest::ScaleSizes& sizes : kScaleSizes) {
        const WindowLayout layout(sizes.scale);
        EXPECT_EQ(layout.fontSize(LayoutFont::Text), sizes.text) << sizes.scale;
        EXPECT_EQ(layout.fontSize(LayoutFont::Small), sizes.small) << sizes.scale;
        EXPECT_EQ(layout.length(kProgressCapWidth), sizes.capW) << sizes.scale;
        EXPECT_EQ(layout.length(kProgressCapHeight), sizes.capH) << sizes.scale;
    }
}

// What the texts outside their boxes look like at 150 %: the points the toolkit draws them
// from, 3 pixels beside the box.
TEST(WindowLayoutTest, OutsideTextsStartAndEndAtTheirScaledPoints) {
    const WindowLayout layout(1.5);
    auto startsAt = [&](LayoutPart part) {
        const LayoutRect r = layout.rect(part);
        return r.x + r.w + kOutsideLabelGap;
    };
    auto endsAt = [&](LayoutPart part) { return layout.rect(part).x - kOutsideLabelGap; };
    EXPECT_EQ(startsAt(LayoutPart::PathLabel), 480);
    EXPECT_EQ(startsAt(LayoutPart::VersionLabel), 480);
    EXPECT_EQ(endsAt(LayoutPart::SizeLabel), 1058);
    EXPECT_EQ(endsAt(LayoutPart::DownloadedLabel), 557);
    EXPECT_EQ(startsAt(LayoutPart::TotalLabel), 563);
    EXPECT_EQ(endsAt(LayoutPart::PercentLabel), 1067);
    EXPECT_EQ(startsAt(LayoutPart::SpeedLabel), 443);
    EXPECT_EQ(startsAt(LayoutPart::RemainingLabel), 674);
    EXPECT_EQ(startsAt(LayoutPart::VerifyLabel), 473);
    // The bar's pictures start where its track is.
    EXPECT_EQ(startsAt(LayoutPart::ProgressBar), layout.rect(LayoutPart::ProgressTrack).x);
    // The speed figure's click area starts with the figure's text.
    EXPECT_EQ(layout.rect(LayoutPart::SpeedLimitArea).x, startsAt(LayoutPart::SpeedLabel));
    // The toolkit centres the success picture in its box with integer division.
    const LayoutRect box = layout.rect(LayoutPart::SuccessBox);
    const LayoutRect picture = layout.rect(LayoutPart::SuccessPicture);
    EXPECT_EQ(box.x + (box.w - picture.w) / 2, picture.x);
    EXPECT_EQ(box.y + (box.h - picture.h) / 2, picture.y);
}

// Areas that touch at 100 % touch at every scale: the three title buttons' gaps, the path field
// and the browse button inside it, and the rows of the shape.
TEST(WindowLayoutTest, NeighboursNeitherGapNorOverlap) {
    for (double scale : {1.0, 1.25, 1.5, 1.75, 2.0, 2.25, 1.3333}) {
        const WindowLayout layout(scale);
        std::vector<platform::ShapeRect> rows;
        for (int y = 0; y < 249; ++y) rows.push_back({0, y, 784, 1});
        rows.push_back({0, 249 - 1, 100, 1});  // one more run in the last row
        const std::vector<platform::ShapeRect> scaled = layout.shape(rows);
        ASSERT_EQ(scaled.size(), rows.size());
        int next = 0;
        for (size_t i = 0; i + 1 < scaled.size(); ++i) {
            EXPECT_EQ(scaled[i].y, next) << "row " << i << " at " << scale;
            EXPECT_EQ(scaled[i].x, 0);
            EXPECT_EQ(scaled[i].width, layout.rect(LayoutPart::Window).w);
            next = scaled[i].y + scaled[i].height;
        }
        EXPECT_EQ(next, layout.rect(LayoutPart::Window).h) << scale;
        // Two runs of a row that touch at 100 % touch when scaled.
        const std::vector<platform::ShapeRect> pair =
            layout.shape({{10, 3, 7, 1}, {17, 3, 5, 1}});
        ASSERT_EQ(pair.size(), 2u);
        EXPECT_EQ(pair[0].x + pair[0].width, pair[1].x) << scale;
        EXPECT_EQ(pair[0].y, pair[1].y);
        EXPECT_EQ(pair[0].height, pair[1].height);
    }
}

TEST(WindowLayoutTest, ShapeRectanglesAt150And200Percent) {
    // Runs of the 100 % background: (x, y, w, 1).
    const std::vector<platform::ShapeRect> runs = {{0, 0, 2, 1}, {3, 0, 1, 1}, {1, 1, 5, 1}};
    struct Case {
        double scale;
        std::vector<platform::ShapeRect> expected;
    };
    const Case cases[] = {
        {1.0, {{0, 0, 2, 1}, {3, 0, 1, 1}, {1, 1, 5, 1}}},
        // x: 0..3, 5..6 (4.5 rounds to 5), 2..9; rows 0..2 and 2..3.
        {1.5, {{0, 0, 3, 2}, {5, 0, 1, 2}, {2, 2, 7, 1}}},
        {2.0, {{0, 0, 4, 2}, {6, 0, 2, 2}, {2, 2, 10, 2}}},
    };
    for (const Case& c : cases) {
        const std::vector<platform::ShapeRect> got = WindowLayout(c.scale).shape(runs);
        ASSERT_EQ(got.size(), c.expected.size()) << c.scale;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].x, c.expected[i].x) << c.scale << " rect " << i;
            EXPECT_EQ(got[i].y, c.expected[i].y) << c.scale << " rect " << i;
            EXPECT_EQ(got[i].width, c.expected[i].width) << c.scale << " rect " << i;
            EXPECT_EQ(got[i].height, c.expected[i].height) << c.scale << " rect " << i;
        }
    }
}

TEST(WindowLayoutTest, ScalesOutsideTheRangeAreClamped) {
    EXPECT_EQ(WindowLayout(0.5).scale(), 1.0);
    EXPECT_EQ(WindowLayout(std::numeric_limits<double>::quiet_NaN()).scale(), 1.0);
    EXPECT_EQ(WindowLayout(9.0).scale(), 5.0);
    EXPECT_EQ(WindowLayout(0.5).rect(LayoutPart::Window), (LayoutRect{0, 0, 784, 249}));
}

TEST(DisplayScaleTest, ScaleOfADpi) {
    const struct {
        double dpi;
        double scale;
    } cases[] = {
        {96, 1.0},  {120, 1.25}, {144, 1.5}, {168, 1.75}, {192, 2.0}, {288, 3.0},
        {110, 110.0 / 96.0},                     // any factor the system reports
        {72, 1.0},  {0, 1.0},    {-96, 1.0},  {480, 5.0},  {1000, 5.0},
        {std::numeric_limits<double>::quiet_NaN(), 1.0},
        {std::numeric_limits<double>::infinity(), 1.0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(platform::scaleForDpi(c.dpi), c.scale) << c.dpi;
}

// A 2 x 1 RGBA picture: opaque red, then transparent green.
TEST(ScaledImageTest, BilinearKeepsTransparentColourOutOfTheEdges) {
    const unsigned char pixels[] = {255, 0, 0, 255, 0, 255, 0, 0};
    const std::vector<unsigned char> out = scaleBilinear(pixels, 2, 1, 4, 8, 4, 2);
    ASSERT_EQ(out.size(), 4u * 2u * 4u);
    for (int y = 0; y < 2; ++y) {
        const unsigned char* row = &out[static_cast<size_t>(y) * 16];
        // Centres at source x = -0.25 (clamped to 0), 0.25, 0.75, 1.25 (clamped to 1).
        const int alphas[] = {255, 191, 64, 0};
        for (int x = 0; x < 4; ++x) {
            EXPECT_NEAR(row[x * 4 + 3], alphas[x], 1) << x;
            // Every pixel with any alpha is pure red: green lent no colour.
            if (alphas[x] > 0) {
                EXPECT_EQ(row[x * 4 + 0], 255) << x;
                EXPECT_EQ(row[x * 4 + 1], 0) << x;
            }
        }
    }
}

TEST(ScaledImageTest, RgbRampIsInterpolatedAndSameSizeIsTheSame) {
    // A grey ramp 0, 100, 200 in RGB, rows padded to 12 bytes.
    const unsigned char ramp[] = {0, 0, 0, 100, 100, 100, 200, 200, 200, 9, 9, 9};
    const std::vector<unsigned char> same = scaleBilinear(ramp, 3, 1, 3, 12, 3, 1);
    ASSERT_EQ(same.size(), 9u);
    EXPECT_EQ(same[0], 0);
    EXPECT_EQ(same[3], 100);
    EXPECT_EQ(same[6], 200);
    // Doubled: centres at -0.25, 0.25, 0.75, 1.25, 1.75, 2.25 -> 0, 25, 75, 125, 175, 200.
    const std::vector<unsigned char> doubled = scaleBilinear(ramp, 3, 1, 3, 12, 6, 1);
    ASSERT_EQ(doubled.size(), 18u);
    const int expected[] = {0, 25, 75, 125, 175, 200};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(doubled[static_cast<size_t>(i) * 3], expected[i]) << i;
    EXPECT_TRUE(scaleBilinear(ramp, 3, 1, 2, 12, 6, 1).empty());
    EXPECT_TRUE(scaleBilinear(ramp, 3, 1, 3, 12, 0, 1).empty());
    EXPECT_TRUE(scaleBilinear(nullptr, 3, 1, 3, 12, 6, 1).empty());
}

}  // namespace
