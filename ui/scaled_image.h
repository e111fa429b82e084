// Smooth resizing of the window's artwork for the display's scale: a bilinear filter over
// 8-bit RGB or RGBA pixels (with premultiplied alpha, so transparent pixels lend no colour to
// the edges), and ScaledPicture, which holds a picture as loaded and the copy at the size it is
// shown. Resize once, at start or at a change of scale, never per frame. UI thread only for the
// toolkit images; scaleBilinear is pure.
#pragma once

#include <memory>
#include <vector>

class Fl_Image;
class Fl_RGB_Image;

// `pixels`: h rows of w pixels of `depth` bytes (3: RGB, 4: RGBA), each row `rowBytes` long.
// Returns newW * newH pixels of the same depth, rows without padding: every target pixel's
// centre mapped into the source and interpolated between its four nearest source pixels (edges
// clamped). Empty when a size is below 1, the depth is not 3 or 4, or `pixels` is null.
std::vector<unsigned char> scaleBilinear(const unsigned char* pixels, int w, int h, int depth,
                                         int rowBytes, int newW, int newH);

// A new toolkit image of `source` at newW x newH through scaleBilinear; null when the source is
// no 8-bit RGB or RGBA picture with pixels, or a size is below 1. The caller owns it.
Fl_RGB_Image* smoothCopy(Fl_Image* source, int newW, int newH);

// A picture and its copy at the size it is shown.
class ScaledPicture {
  public:
    ScaledPicture() = default;
    // Takes ownership of `original` (may be null: then nothing is ever shown).
    explicit ScaledPicture(Fl_Image* original);
    ScaledPicture(ScaledPicture&&) noexcept;
    ScaledPicture& operator=(ScaledPicture&&) noexcept;
    ~ScaledPicture();

    Fl_Image* original() const { return original_.get(); }
    // The picture at w x h: the original itself at its own size (not a pixel changes at 100 %),
    // otherwise a smooth copy made at the first call for that size and kept until the next
    // size. Null without an original or when no copy can be made. The pointer stays valid until
    // the next call with another size.
    Fl_Image* at(int w, int h);

  private:
    std::unique_ptr<Fl_Image> original_;
    std::unique_ptr<Fl_Image> copy_;
};
