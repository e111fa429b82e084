// The skinned progress bar: a track picture, a fill stretched to the covered width and an end
// cap, drawn right of the widget's own rectangle (place it at a negative x). Construct it inside
// the window, then setValue(percent); place() puts it at a display scale. UI thread only.
#pragma once

#include <FL/Fl_Group.H>

#include "ui/scaled_image.h"

class Fl_Box;
class Fl_Image;
class Fl_PNG_Image;

class BM_Progress : public Fl_Group {
  public:
    // Loads the three pictures by name and resource id; when one fails the bar stays empty.
    BM_Progress(int x, int y, int w, int h, const char* trackImageName, int trackImageId,
                const char* fillImageName, int fillImageId, const char* capImageName,
                int capImageId, const char* label = nullptr);
    // Deletes the pictures, then the group with its boxes.
    ~BM_Progress() override;

    BM_Progress(const BM_Progress&) = delete;
    BM_Progress& operator=(const BM_Progress&) = delete;

    // Shows `v` percent of `maximum` (not clamped); an unchanged value costs nothing.
    void setValue(int v);
    int value() const { return value_; }

    // Moves and sizes the bar at a display scale: the widget to (x, y, w, h) (its track picture
    // is drawn w x h, starting 3 pixels right of it), the end cap to capW x capH. Pictures at
    // another size than their own are smoothly resized copies, the fill included; at their own
    // sizes everything is drawn as built.
    void place(int x, int y, int w, int h, int capW, int capH);

    // Covered width for `v`: v / maximum * w in single precision, truncated toward zero.
    int coveredWidth(int v) const;

    // For tests: the current fill picture (null when nothing is covered) and the cap box.
    Fl_Image* fillImage() const { return fillImage_; }
    Fl_Box* capBox() const { return capBox_; }
    Fl_Box* fillBox() const { return fillBox_; }

  private:
    void buildPictures();
    // Makes the fill and the cap for the current value.
    void showValue();

    const char* trackImageName_;
    const char* fillImageName_;
    const char* capImageName_;
    int trackImageId_;
    int fillImageId_;
    int capImageId_;
    Fl_Box* trackBox_ = nullptr;
    Fl_Box* fillBox_ = nullptr;
    Fl_Box* capBox_ = nullptr;
    int capW_ = 17;
    int capH_ = 16;
    bool smooth_ = false;  // pictures drawn at another size than their own
    int value_ = 0;
    int maximum_ = 100;
    ScaledPicture trackImage_;
    Fl_PNG_Image* fillSource_ = nullptr;
    Fl_Image* fillImage_ = nullptr;
    ScaledPicture capImage_;
};
