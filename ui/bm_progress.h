// The skinned progress bar: a track picture, a fill stretched to the covered width and an end
// cap, drawn right of the widget's own rectangle (place it at a negative x). Construct it inside
// the window, then setValue(percent). UI thread only.
#pragma once

#include <FL/Fl_Group.H>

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

    // Covered width for `v`: v / maximum * w in single precision, truncated toward zero.
    int coveredWidth(int v) const;

    // For tests: the current fill picture (null when nothing is covered) and the cap box.
    Fl_Image* fillImage() const { return fillImage_; }
    Fl_Box* capBox() const { return capBox_; }
    Fl_Box* fillBox() const { return fillBox_; }

  private:
    void buildPictures();

    const char* trackImageName_;
    const char* fillImageName_;
    const char* capImageName_;
    int trackImageId_;
    int fillImageId_;
    int capImageId_;
    Fl_Box* fillBox_ = nullptr;
    Fl_Box* capBox_ = nullptr;
    int value_ = 0;
    int maximum_ = 100;
    Fl_PNG_Image* trackImage_ = nullptr;
    Fl_PNG_Image* fillSource_ = nullptr;
    Fl_Image* fillImage_ = nullptr;
    Fl_PNG_Image* capImage_ = nullptr;
};
