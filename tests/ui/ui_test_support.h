// Helpers of the window tests: a private display, event pumping, screen grabs and pixel reads.
#pragma once

#include <FL/Fl.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_PNG_Image.H>
#include <FL/Fl_Window.H>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "platform/window.h"

namespace uitest {

// A private Xvfb (1920x1080, 24 bit) for this test process, so that windows of other tests
// running at the same time neither appear in a screen grab nor catch their clicks. It is started
// by scripts/private-xvfb.sh, the one helper behind every private X server of the project: the
// server picks a free display itself (-displayfd), so test processes starting together never
// end up sharing one server (and losing it when the other process ends).
class PrivateXvfb {
  public:
    ~PrivateXvfb() { stop(); }
    PrivateXvfb() = default;
    PrivateXvfb(const PrivateXvfb&) = delete;
    PrivateXvfb& operator=(const PrivateXvfb&) = delete;

    // Starts the server and points DISPLAY at it; false when it could not be started.
    bool start() {
        const std::string command = std::string("bash -c '. \"") + ORV_TEST_SOURCE_DIR +
                                    "/scripts/private-xvfb.sh\" && orv_private_xvfb_start && "
                                    "echo \"$DISPLAY $ORV_PRIVATE_XVFB_PID\"'";
        FILE* out = popen(command.c_str(), "r");
        if (!out) return false;
        char line[128] = {};
        const bool read = std::fgets(line, sizeof line, out) != nullptr;
        pclose(out);
        char display[64] = {};
        long pid = 0;
        if (!read || std::sscanf(line, "%63s %ld", display, &pid) != 2 || display[0] != ':' ||
            pid <= 0)
            return false;
        pid_ = pid;
        setenv("DISPLAY", display, 1);
        return true;
    }
    void stop() {
        if (pid_ <= 0) return;
        std::system(("kill " + std::to_string(pid_) + " 2>/dev/null").c_str());
        pid_ = 0;
    }

  private:
    long pid_ = 0;
};

// True when the tests may use a display. The first call (before the toolkit opens the display)
// starts the private server and points DISPLAY at it; without DISPLAY the tests skip, and when
// the private server fails the given display is used.
inline bool haveDisplay() {
    static const bool available = [] {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) return false;
        static PrivateXvfb server;
        if (!server.start()) std::fprintf(stderr, "private Xvfb failed; using %s\n", display);
        return true;
    }();
    return available;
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
