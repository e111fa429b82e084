// A frameless push button that shows an image it owns: a normal and a pressed one, drawn at the
// button's picture size (smoothly resized copies at a display scale above 100 %).
// Construct like Fl_Button, then setNormalImage / setPressedImage; showPicturesAt after a change
// of scale. UI thread only.
#pragma once

#include <FL/Fl_Button.H>

#include "ui/scaled_image.h"

class Fl_Image;

class ImageButton : public Fl_Button {
  public:
    // No frame (box type none), no focus frame; otherwise an Fl_Button.
    ImageButton(int x, int y, int w, int h, const char* label = nullptr);
    ~ImageButton() override;

    ImageButton(const ImageButton&) = delete;
    ImageButton& operator=(const ImageButton&) = delete;

    // Takes ownership of `image`; null is ignored. Chooses the displayed image again.
    void setNormalImage(Fl_Image* image);
    void setPressedImage(Fl_Image* image);

    // The pictures as set (at their own size).
    Fl_Image* normalImage() const { return normal_.original(); }
    Fl_Image* pressedImage() const { return pressed_.original(); }

    // Shows the pictures at w x h from now on (their own size while this was never called).
    void showPicturesAt(int w, int h);

  private:
    // Value 1 with a pressed image shows it; value 0 with a normal image shows that one.
    void chooseDisplayedImage();
    Fl_Image* sized(ScaledPicture& picture);

    ScaledPicture normal_;
    ScaledPicture pressed_;
    int pictureW_ = 0;  // 0: each picture's own size
    int pictureH_ = 0;
};
