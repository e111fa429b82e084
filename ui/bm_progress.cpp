#include "ui/bm_progress.h"

#include <FL/Fl_Box.H>
#include <FL/Fl_PNG_Image.H>

#include "ui/image_loader.h"

namespace {

// A picture box drawn outside its rectangle: starting 3 pixels right of it, centred vertically.
Fl_Box* makePictureBox(int x, int y, int w, int h, Fl_Image* image) {
    auto* box = new Fl_Box(x, y, w, h);
    box->box(FL_NO_BOX);
    box->image(image);
    box->align(FL_ALIGN_RIGHT);
    return box;
}

// A resized copy of `source`, or null when the size is below one pixel: the toolkit's copy at
// the bar's own size, a smooth one at a display scale.
Fl_Image* resizedCopy(Fl_Image* source, int w, int h, bool smooth) {
    if (!source || w < 1 || h < 1) return nullptr;
    if (smooth) return smoothCopy(source, w, h);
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
    delete fillSource_;
    delete fillImage_;
}

void BM_Progress::buildPictures() {
    Fl_PNG_Image* track = nullptr;
    if (!loadPngResource(trackImageName_, trackImageId_, track, true)) return;
    trackImage_ = ScaledPicture(track);
    if (!loadPngResource(fillImageName_, fillImageId_, fillSource_, true)) return;
    Fl_PNG_Image* cap = nullptr;
    if (!loadPngResource(capImageName_, capImageId_, cap, true)) return;
    capImage_ = ScaledPicture(cap);
    trackBox_ = makePictureBox(x(), y(), w(), h(), trackImage_.original());
    fillImage_ = resizedCopy(fillSource_, 0, h(), smooth_);
    fillBox_ = makePictureBox(x(), y(), w(), h(), fillImage_);
}

void BM_Progress::place(int x, int y, int w, int h, int capW, int capH) {
    // The widget's own rectangle only: the boxes are placed below, not stretched by the group.
    Fl_Widget::resize(x, y, w, h);
    capW_ = capW;
    capH_ = capH;
    Fl_Image* track = trackImage_.original();
    smooth_ = track && (track->w() != w || track->h() != h);
    if (!trackBox_ || !fillBox_) return;
    trackBox_->image(nullptr);
    trackBox_->resize(x, y, w, h);
    trackBox_->image(trackImage_.at(w, h));
    fillBox_->resize(x, y, w, h);
    if (capBox_) {
        capBox_->image(nullptr);
        capBox_->size(capW_, h);
        capBox_->image(capImage_.at(capW_, capH_));
    }
    showValue();
}

int BM_Progress::coveredWidth(int v) const {
    const float fraction = static_cast<float>(v) / static_cast<float>(maximum_);
    return static_cast<int>(fraction * static_cast<float>(w()));
}

void BM_Progress::setValue(int v) {
    if (v == value_) return;
    value_ = v;
    showValue();
}

void BM_Progress::showValue() {
    if (!fillSource_ || !fillBox_) return;

    const int covered = coveredWidth(value_);
    fillBox_->image(nullptr);
    delete fillImage_;
    fillImage_ = resizedCopy(fillSource_, covered, h(), smooth_);
    fillBox_->image(fillImage_);

    if (covered < capW_) {
        if (capBox_) capBox_->hide();
    } else {
        if (!capBox_) {
            Fl_Group* previous = Fl_Group::current();
            begin();
            capBox_ = makePictureBox(x(), y() + 2, capW_, h(), capImage_.at(capW_, capH_));
            end();
            Fl_Group::current(previous);
        }
        capBox_->show();
        // The cap's picture starts 3 pixels right of its box: at the fill's end minus its width.
        capBox_->position(w() - 2 * capW_ + fillBox_->x() + covered, y());
    }
    redraw();
}
