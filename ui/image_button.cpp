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
    // The pictures go with the members; the button must not point at them meanwhile.
    image(nullptr);
}

void ImageButton::setNormalImage(Fl_Image* image) {
    if (!image) return;
    if (normal_.original() != image) {
        this->image(nullptr);
        normal_ = ScaledPicture(image);
    }
    chooseDisplayedImage();
}

void ImageButton::setPressedImage(Fl_Image* image) {
    if (!image) return;
    if (pressed_.original() != image) {
        this->image(nullptr);
        pressed_ = ScaledPicture(image);
    }
    chooseDisplayedImage();
}

void ImageButton::showPicturesAt(int w, int h) {
    pictureW_ = w;
    pictureH_ = h;
    image(nullptr);
    chooseDisplayedImage();
}

Fl_Image* ImageButton::sized(ScaledPicture& picture) {
    Fl_Image* original = picture.original();
    if (!original) return nullptr;
    if (pictureW_ <= 0 || pictureH_ <= 0) return picture.at(original->w(), original->h());
    return picture.at(pictureW_, pictureH_);
}

void ImageButton::chooseDisplayedImage() {
    if (value() == 1 && pressed_.original()) {
        image(sized(pressed_));
    } else if (value() == 0 && normal_.original()) {
        image(sized(normal_));
    }
}
