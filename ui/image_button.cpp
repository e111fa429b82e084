#include "ui/image_button.h"

#include <FL/Fl_Image.H>

ImageButton::ImageButton(int x, int y, int w, int h, const char* label)
    : Fl_Button(x, y, w, h, label) {
    box(FL_NO_BOX);
    down_box(FL_NO_BOX);
    // The skin has no focus marking; a dotted frame would show over the picture.
    visible_focus(0);
}

ImageButton::~ImageButton() {
    image(nullptr);
    delete normalImage_;
    delete pressedImage_;
}

void ImageButton::setNormalImage(Fl_Image* image) {
    if (!image) return;
    if (normalImage_ && normalImage_ != image) {
        if (this->image() == normalImage_) this->image(nullptr);
        delete normalImage_;
    }
    normalImage_ = image;
    chooseDisplayedImage();
}

void ImageButton::setPressedImage(Fl_Image* image) {
    if (!image) return;
    if (pressedImage_ && pressedImage_ != image) {
        if (this->image() == pressedImage_) this->image(nullptr);
        delete pressedImage_;
    }
    pressedImage_ = image;
    chooseDisplayedImage();
}

void ImageButton::chooseDisplayedImage() {
    if (value() == 1 && pressedImage_) {
        image(pressedImage_);
    } else if (value() == 0 && normalImage_) {
        image(normalImage_);
    }
}
