#include "ui/window_layout.h"

#include <cmath>

namespace {

// How a part's design rectangle becomes its rectangle at a scale.
enum class Placing {
    Edges,       // every edge scaled
    TextRight,   // the text, drawn right of the box, starts at a scaled edge
    TextLeft,    // the text, drawn left of the box, ends at a scaled edge
};

struct Design {
    LayoutRect rect;
    Placing placing;
};

// The design at 100 % (window pixels); the window itself and the parts derived from others
// (progress bar, success box) are computed in WindowLayout::rect.
Design design(LayoutPart part) {
    switch (part) {
        case LayoutPart::Window:
        case LayoutPart::Background: return {{0, 0, 784, 249}, Placing::Edges};
        case LayoutPart::CloseButton: return {{674, 5, 48, 18}, Placing::Edges};
        case LayoutPart::MinimiseButton: return {{564, 5, 48, 18}, Placing::Edges};
        case LayoutPart::SettingsButton: return {{619, 5, 48, 18}, Placing::Edges};
        case LayoutPart::PathField: return {{312, 96, 397, 29}, Placing::Edges};
        case LayoutPart::BrowseButton: return {{678, 104, 22, 15}, Placing::Edges};
        case LayoutPart::PathLabel: return {{-80, 96, 397, 29}, Placing::TextRight};
        case LayoutPart::ActionButton: return {{584, 141, 131, 49}, Placing::Edges};
        case LayoutPart::VersionLabel: return {{-80, 66, 397, 29}, Placing::TextRight};
        case LayoutPart::SizeLabel: return {{708, 66, 397, 29}, Placing::TextLeft};
        case LayoutPart::OwnVersionLabel: return {{-60, 202, 397, 29}, Placing::Edges};
        // The bar's pictures start 3 pixels right of the widget, which is as wide as its track.
        case LayoutPart::ProgressBar: return {{-88, 103, 398, 20}, Placing::Edges};
        case LayoutPart::ProgressTrack: return {{313, 103, 398, 20}, Placing::Edges};
        case LayoutPart::TransferGroup: return {{33, 153, 1200, 15}, Placing::Edges};
        case LayoutPart::DownloadedLabel: return {{374, 79, 0, 15}, Placing::TextLeft};
        case LayoutPart::TotalLabel: return {{372, 79, 0, 15}, Placing::TextRight};
        case LayoutPart::PercentLabel: return {{714, 79, 0, 15}, Placing::TextLeft};
        case LayoutPart::SpeedLabel: return {{292, 153, 0, 15}, Placing::TextRight};
        case LayoutPart::RemainingLabel: return {{446, 153, 0, 15}, Placing::TextRight};
        case LayoutPart::SpeedLimitArea: return {{295, 153, 150, 15}, Placing::Edges};
        case LayoutPart::VerifyLabel: return {{312, 183, 0, 15}, Placing::TextRight};
        // The 152 x 29 success picture is centred in its box: at (334, 86).
        case LayoutPart::SuccessBox: return {{212, 86, 397, 29}, Placing::Edges};
        case LayoutPart::SuccessPicture: return {{334, 86, 152, 29}, Placing::Edges};
        case LayoutPart::OpenFolderButton: return {{332, 150, 70, 15}, Placing::Edges};
        case LayoutPart::Count: break;
    }
    return {{0, 0, 0, 0}, Placing::Edges};
}

}  // namespace

WindowLayout::WindowLayout(double scale) {
    if (!std::isfinite(scale)) scale = 1.0;
    if (scale < kMinimumScale) scale = kMinimumScale;
    if (scale > kMaximumScale) scale = kMaximumScale;
    scale_ = scale;
}

int WindowLayout::edge(int basePixels) const {
    return static_cast<int>(std::floor(static_cast<double>(basePixels) * scale_ + 0.5));
}

int WindowLayout::length(int basePixels) const {
    // Lengths and edges round the same way, so a length at 0 is its edge.
    return edge(basePixels);
}

LayoutRect WindowLayout::designRect(LayoutPart part) {
    return design(part).rect;
}

LayoutRect WindowLayout::rect(LayoutPart part) const {
    const Design d = design(part);
    const LayoutRect& r = d.rect;
    LayoutRect out;
    out.y = edge(r.y);
    out.h = edge(r.y + r.h) - out.y;
    out.w = edge(r.x + r.w) - edge(r.x);
    switch (d.placing) {
        case Placing::Edges: out.x = edge(r.x); break;
        case Placing::TextRight:
            out.x = edge(r.x + r.w + kOutsideLabelGap) - kOutsideLabelGap - out.w;
            break;
        case Placing::TextLeft: out.x = edge(r.x - kOutsideLabelGap) + kOutsideLabelGap; break;
    }
    if (part == LayoutPart::ProgressBar) {
        // The widget is as wide as the track and ends the gap before the track starts.
        const LayoutRect track = rect(LayoutPart::ProgressTrack);
        out = {track.x - kOutsideLabelGap - track.w, track.y, track.w, track.h};
    } else if (part == LayoutPart::SuccessBox) {
        // The toolkit centres the picture in the box with integer division: the box is placed
        // so that the centred picture lands exactly on its scaled place.
        const LayoutRect picture = rect(LayoutPart::SuccessPicture);
        out.x = picture.x - (out.w - picture.w) / 2;
        out.y = picture.y;
        out.h = picture.h;
    }
    return out;
}

int WindowLayout::fontSize(LayoutFont font) const {
    return length(font == LayoutFont::Small ? 12 : 14);
}

std::vector<platform::ShapeRect> WindowLayout::shape(
    const std::vector<platform::ShapeRect>& baseRects) const {
    std::vector<platform::ShapeRect> scaled;
    scaled.reserve(baseRects.size());
    for (const platform::ShapeRect& r : baseRects) {
        const int x = edge(r.x);
        const int y = edge(r.y);
        const int w = edge(r.x + r.width) - x;
        const int h = edge(r.y + r.height) - y;
        if (w > 0 && h > 0) scaled.push_back({x, y, w, h});
    }
    return scaled;
}
