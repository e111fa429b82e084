// Where everything of the main window lies at a display scale: the window's size, every
// widget's and click area's rectangle, the label font sizes and the window shape's rectangles.
// Pure: construct a WindowLayout with the scale (1.0 = 100 %, 1.5 = 150 %, any factor the system
// reports) and ask it; at 1.0 every rectangle is the window's 784 x 249 design.
//
// Rounding: a rectangle is scaled by its edges (left, right, top and bottom each multiplied by
// the scale and rounded half up), so areas that touch at 100 % still touch, without a gap or an
// overlap, at every scale. Texts drawn outside their box (the toolkit draws them a fixed 3
// pixels beside the box at every scale) are placed by the point where the text starts or ends,
// which scales like an edge; the box is then moved so that the fixed gap lands there.
#pragma once

#include <vector>

#include "platform/window.h"

// Every placed thing of the main window.
enum class LayoutPart {
    Window,            // the window itself: x and y are 0, w and h its size
    Background,        // the background picture's box (the whole window)
    CloseButton,
    MinimiseButton,
    SettingsButton,
    PathField,         // the path field's picture
    BrowseButton,
    PathLabel,         // box of the folder text, drawn right of it
    ActionButton,      // start, pause, continue and install share this place
    VersionLabel,      // box of the release's version, drawn right of it
    SizeLabel,         // box of the release's size, drawn left of it
    OwnVersionLabel,   // the launcher's own version, centred in its box
    ProgressBar,       // the bar widget; its pictures lie right of it (ProgressTrack)
    ProgressTrack,     // where the bar's track picture is drawn
    TransferGroup,     // the group of the transfer texts
    DownloadedLabel,   // zero-width box, text drawn left of it
    TotalLabel,        // zero-width box, text drawn right of it
    PercentLabel,      // zero-width box, text drawn left of it
    SpeedLabel,        // zero-width box, text drawn right of it
    RemainingLabel,    // zero-width box, text drawn right of it
    SpeedLimitArea,    // the click area over the speed figure
    VerifyLabel,       // zero-width box, text drawn right of it
    SuccessBox,        // box the success picture is centred in
    SuccessPicture,    // where the success picture is drawn
    OpenFolderButton,
    Count
};

// The font size roles of the window's texts.
enum class LayoutFont {
    Text,   // 14 pixels at 100 %: path, transfer, verification texts, the own version
    Small,  // 12 pixels at 100 %: the release's version and size
};

struct LayoutRect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    bool operator==(const LayoutRect& o) const {
        return x == o.x && y == o.y && w == o.w && h == o.h;
    }
    bool operator!=(const LayoutRect& o) const { return !(*this == o); }
};

// How far the toolkit draws a text outside its box: right of the box's right edge, or left of
// its left edge. Fixed in pixels, whatever the scale.
constexpr int kOutsideLabelGap = 3;

// The progress bar's end cap at 100 %; at a scale it is length() of these.
constexpr int kProgressCapWidth = 17;
constexpr int kProgressCapHeight = 16;

class WindowLayout {
  public:
    // `scale` is clamped to [kMinimumScale, kMaximumScale]; a value that is no number counts as 1.
    explicit WindowLayout(double scale = 1.0);

    double scale() const { return scale_; }
    // The rectangle of `part` in window pixels (a part's x may be negative: boxes whose text
    // lies outside them). Count gives an empty rectangle.
    LayoutRect rect(LayoutPart part) const;
    int fontSize(LayoutFont font) const;
    // A length (not a position) at this scale: the progress bar's end cap, for example.
    int length(int basePixels) const;
    // A position (an edge) at this scale: basePixels * scale, rounded half up.
    int edge(int basePixels) const;
    // The window shape's rectangles at this scale, from the shape of the background picture at
    // 100 % (`baseRects`, in its pixels): each rectangle scaled by its edges.
    std::vector<platform::ShapeRect> shape(const std::vector<platform::ShapeRect>& baseRects) const;

    // The design at 100 %: the rectangle of `part`, as the window is built.
    static LayoutRect designRect(LayoutPart part);

    static constexpr double kMinimumScale = 1.0;
    static constexpr double kMaximumScale = 5.0;

  private:
    double scale_;
};
