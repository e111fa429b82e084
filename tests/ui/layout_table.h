// The main window's rectangles at 100, 150 and 200 %, worked out by hand from the 100 % design
// (the window test and the layout test both check against it): every edge times the scale,
// rounded half up; a text drawn outside its box keeps its start (right of the box) or end (left
// of it) at the scaled point and its box ends 3 pixels before it; the bar's widget ends 3 pixels
// before its track; the success box centres its picture on the picture's scaled place.
#pragma once

#include "ui/window_layout.h"

namespace uitest {

struct LayoutRow {
    LayoutPart part;
    const char* name;
    LayoutRect at100, at150, at200;
};

inline const LayoutRow kLayoutTable[] = {
    {LayoutPart::Window, "window", {0, 0, 784, 249}, {0, 0, 1176, 374}, {0, 0, 1568, 498}},
    {LayoutPart::Background, "background", {0, 0, 784, 249}, {0, 0, 1176, 374}, {0, 0, 1568, 498}},
    {LayoutPart::CloseButton, "close", {674, 5, 48, 18}, {1011, 8, 72, 27}, {1348, 10, 96, 36}},
    {LayoutPart::MinimiseButton, "minimise", {564, 5, 48, 18}, {846, 8, 72, 27}, {1128, 10, 96, 36}},
    {LayoutPart::SettingsButton, "settings", {619, 5, 48, 18}, {929, 8, 72, 27}, {1238, 10, 96, 36}},
    {LayoutPart::PathField, "path field", {312, 96, 397, 29}, {468, 144, 596, 44}, {624, 192, 794, 58}},
    {LayoutPart::BrowseButton, "browse", {678, 104, 22, 15}, {1017, 156, 33, 23}, {1356, 208, 44, 30}},
    // Text starts at 320, 480, 640.
    {LayoutPart::PathLabel, "path text", {-80, 96, 397, 29}, {-119, 144, 596, 44}, {-157, 192, 794, 58}},
    {LayoutPart::ActionButton, "action button", {584, 141, 131, 49}, {876, 212, 197, 73}, {1168, 282, 262, 98}},
    {LayoutPart::VersionLabel, "release version", {-80, 66, 397, 29}, {-119, 99, 596, 44}, {-157, 132, 794, 58}},
    // Text ends at 705, 1058, 1410.
    {LayoutPart::SizeLabel, "release size", {708, 66, 397, 29}, {1061, 99, 596, 44}, {1413, 132, 794, 58}},
    {LayoutPart::OwnVersionLabel, "own version", {-60, 202, 397, 29}, {-90, 303, 596, 44}, {-120, 404, 794, 58}},
    {LayoutPart::ProgressBar, "progress bar", {-88, 103, 398, 20}, {-130, 155, 597, 30}, {-173, 206, 796, 40}},
    {LayoutPart::ProgressTrack, "progress track", {313, 103, 398, 20}, {470, 155, 597, 30}, {626, 206, 796, 40}},
    {LayoutPart::TransferGroup, "transfer group", {33, 153, 1200, 15}, {50, 230, 1800, 22}, {66, 306, 2400, 30}},
    // Ends at 371, 557, 742.
    {LayoutPart::DownloadedLabel, "downloaded", {374, 79, 0, 15}, {560, 119, 0, 22}, {745, 158, 0, 30}},
    // Starts at 375, 563, 750.
    {LayoutPart::TotalLabel, "total", {372, 79, 0, 15}, {560, 119, 0, 22}, {747, 158, 0, 30}},
    // Ends at 711, 1067, 1422.
    {LayoutPart::PercentLabel, "percent", {714, 79, 0, 15}, {1070, 119, 0, 22}, {1425, 158, 0, 30}},
    // Starts at 295, 443, 590.
    {LayoutPart::SpeedLabel, "speed", {292, 153, 0, 15}, {440, 230, 0, 22}, {587, 306, 0, 30}},
    // Starts at 449, 674, 898.
    {LayoutPart::RemainingLabel, "remaining", {446, 153, 0, 15}, {671, 230, 0, 22}, {895, 306, 0, 30}},
    {LayoutPart::SpeedLimitArea, "speed-limit area", {295, 153, 150, 15}, {443, 230, 225, 22}, {590, 306, 300, 30}},
    // Starts at 315, 473, 630.
    {LayoutPart::VerifyLabel, "verification", {312, 183, 0, 15}, {470, 275, 0, 22}, {627, 366, 0, 30}},
    {LayoutPart::SuccessBox, "success box", {212, 86, 397, 29}, {317, 129, 596, 44}, {423, 172, 794, 58}},
    {LayoutPart::SuccessPicture, "success picture", {334, 86, 152, 29}, {501, 129, 228, 44}, {668, 172, 304, 58}},
    {LayoutPart::OpenFolderButton, "open folder", {332, 150, 70, 15}, {498, 225, 105, 23}, {664, 300, 140, 30}},
};

// Font sizes (text, small) and the progress bar's end cap (w, h) at 100, 150 and 200 %.
struct ScaleSizes {
    double scale;
    int text, small, capW, capH;
};
inline const ScaleSizes kScaleSizes[] = {
    {1.0, 14, 12, 17, 16},
    {1.5, 21, 18, 26, 24},
    {2.0, 28, 24, 34, 32},
};

inline const LayoutRect& expectedAt(const LayoutRow& row, double scale) {
    return scale == 1.5 ? row.at150 : scale == 2.0 ? row.at200 : row.at100;
}

}  // namespace uitest
