// Times the window shape: decoding nothing, only the cut of the background picture into runs of
// opaque pixels (shapeRuns), and, on a display, the whole applyWindowShape of a shown main
// window (runs plus handing them to the X server).
// Usage: bench_window_shape [repetitions]; prints the median of each in milliseconds.
#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_PNG_Image.H>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ui/image_loader.h"
#include "ui/main_window.h"
#include "ui/window_shape.h"

namespace {

template <typename Work>
double medianMilliseconds(int repetitions, Work work) {
    std::vector<double> times;
    for (int i = 0; i < repetitions; ++i) {
        auto begin = std::chrono::steady_clock::now();
        work();
        std::chrono::duration<double, std::milli> elapsed =
            std::chrono::steady_clock::now() - begin;
        times.push_back(elapsed.count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    Fl_PNG_Image* background = nullptr;
    if (!loadPngResource("bg.png", 160, background, false) || background->d() != 4) {
        std::fprintf(stderr, "the background picture is missing or has no alpha\n");
        return 2;
    }
    const auto* pixels = reinterpret_cast<const unsigned char*>(background->data()[0]);
    size_t runs = 0;
    double computeMs = medianMilliseconds(
        repetitions, [&] { runs = shapeRuns(pixels, background->w(), background->h()).size(); });
    std::printf("shapeRuns: %.3f ms median of %d (%dx%d picture, %zu runs)\n", computeMs,
                repetitions, background->w(), background->h(), runs);

    if (!Fl::first_window() && std::getenv("DISPLAY")) {
        MainWindow window;
        window.window()->show();
        Fl::wait(0.1);
        double applyMs = medianMilliseconds(repetitions / 4 + 1, [&] {
            window.applyWindowShape();
            Fl::flush();
        });
        std::printf("applyWindowShape: %.3f ms median of %d\n", applyMs, repetitions / 4 + 1);
    }
    return 0;
}
