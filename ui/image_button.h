// A frameless push button that shows an image it owns: a normal and a pressed one.
// Construct like Fl_Button, then setNormalImage / setPressedImage. UI thread only.
#pragma once

#include <FL/Fl_Button.H>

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

    Fl_Image* normalImage() const { return normalImage_; }
    Fl_Image* pressedImage() const { return pressedImage_; }

  private:
    // Value 1 with a pressed image shows it; value 0 with a normal image shows that one.
    void chooseDisplayedImage();

    Fl_Image* normalImage_ = nullptr;
    Fl_Image* pressedImage_ = nullptr;
};
