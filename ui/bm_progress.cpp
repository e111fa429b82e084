#include "ui/bm_progress.h"

#include <FL/Fl_Box.H>
#include <FL/Fl_PNG_Image.H>

#include "ui/image_loader.h"

namespace {

// The cap picture's width: it covers the last pixels of the fill.
constexpr int kCapWidth = 17;

// A picture box drawn outside its rectangle: starting 3 pixels right of it, centred vertically.
Fl_Box* makePictureBox(int x, int y, int w, int h, Fl_Image* image) {
    auto* box = new Fl_Box(x, y, w, h);
    box->box(FL_NO_BOX);
    box->image(image);
    box->align(FL_ALIGN_RIGHT);
    return box;
}

// A resized copy of `source`, or null when the size is below one pixel.
Fl_Image* resizedCopy(Fl_Image* source, int w, int h) {
    if (!source || w < 1 || h < 1) return nullptr;
    return source->copy(w, h);
}

}  // namespace

BM_Progress::BM_Progress(int x, int y, int w, int h, const char* trackImageName, int trackImageId,
                         const char* fillImageName, int fillImageId, const char* capImageName,
                         int capImageId, const char* label)
    : Fl_Group(x, y, w, h, label),
      trackImageName_(trackImageName),
      fillImageName_(fillImageName),
      capImageName_(capImageName),
      trackImageId_(trackImageId),
      fillImageId_(fillImageId),
      capImageId_(capImageId) {
    begin();
    buildPictures();
    end();
}

BM_Progress::~BM_Progress() {
    // The boxes only point to the pictures; detach them before the pictures go.
    for (int i = 0; i < children(); ++i) child(i)->image(nullptr);
    delete trackImage_;
    delete fillSource_;
    delete fillImage_;
    delete capImage_;
}

void BM_Progress::buildPictures() {
    if (!loadPngResource(trackImageName_, trackImageId_, trackImage_, true)) return;
    if (!loadPngResource(fillImageName_, fillImageId_, fillSource_, true)) return;
    if (!loadPngResource(capImageName_, capImageId_, capImage_, true)) return;
    makePictureBox(x(), y(), w(), h(), trackImage_);
    fillImage_ = resizedCopy(fillSource_, 0, h());
    fillBox_ = makePictureBox(x(), y(), w(), h(), fillImage_);
}

int BM_Progress::coveredWidth(int v) const {
    const float fraction = static_cast<float>(v) / static_cast<float>(maximum_);
    return static_cast<int>(fraction * static_cast<float>(w()));
}

void BM_Progress::setValue(int v) {
    if (v == value_) return;
    value_ = v;
    if (!fillSource_ || !fillBox_) return;

    const int covered = coveredWidth(v);
    fillBox_->image(nullptr);
    delete fillImage_;
    fillImage_ = resizedCopy(fillSource_, covered, h());
    fillBox_->image(fillImage_);

    if (covered < kCapWidth) {
        if (capBox_) capBox_->hide();
    } else {
        if (!capBox_) {
            Fl_Group* previous = Fl_Group::current();
            begin();
            capBox_ = makePictureBox(x(), y() + 2, kCapWidth, h(), capImage_);
            end();
            Fl_Group::current(previous);
        }
        capBox_->show();
        // The cap's picture starts 3 pixels right of its box: at the fill's end minus its width.
        capBox_->position(w() - 2 * kCapWidth + fillBox_->x() + covered, y());
    }
    redraw();
}
