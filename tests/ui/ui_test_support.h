// Helpers of the window tests: display check, event pumping, screen grabs and pixel reads.
#pragma once

#include <FL/Fl.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_PNG_Image.H>
#include <FL/Fl_Window.H>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/window.h"

namespace uitest {

inline bool haveDisplay() {
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

// Runs the toolkit's loop for `milliseconds`, then makes sure the server has drawn everything.
inline void pump(int milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) Fl::wait(0.02);
    Fl::flush();
    platform::syncWindowSystem();
}

struct Rgb {
    int r, g, b;
};

inline bool near(const Rgb& a, const Rgb& b, int tolerance = 3) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

// A decoded picture with pixel access (RGB, RGBA, grey).
class Pixels {
  public:
    explicit Pixels(Fl_Image* image) : image_(image) {}
    bool valid() const { return image_ && image_->w() > 0 && image_->d() > 0 && image_->data(); }
    int w() const { return image_->w(); }
    int h() const { return image_->h(); }
    int alpha(int x, int y) const { return image_->d() == 4 ? at(x, y)[3] : 255; }
    Rgb rgb(int x, int y) const {
        const unsigned char* p = at(x, y);
        if (image_->d() < 3) return {p[0], p[0], p[0]};
        return {p[0], p[1], p[2]};
    }

  private:
    const unsigned char* at(int x, int y) const {
        const int line = image_->ld() ? image_->ld() : image_->w() * image_->d();
        return reinterpret_cast<const unsigned char*>(image_->data()[0]) + y * line +
               x * image_->d();
    }
    Fl_Image* image_;
};

// `top` (with alpha) blended over `below`.
inline Rgb blend(const Rgb& top, int alpha, const Rgb& below) {
    auto mix = [alpha](int t, int b) { return (t * alpha + b * (255 - alpha) + 127) / 255; };
    return {mix(top.r, below.r), mix(top.g, below.g), mix(top.b, below.b)};
}

// Grabs the whole screen into `path` (a PNG with 8-bit RGB) and decodes it. Null on failure.
inline std::unique_ptr<Fl_PNG_Image> grabScreen(const std::string& path) {
    pump(150);
    const std::string command = "import -window root PNG24:'" + path + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return nullptr;
    auto image = std::make_unique<Fl_PNG_Image>(path.c_str());
    if (image->fail() || image->w() <= 0) return nullptr;
    return image;
}

}  // namespace uitest
