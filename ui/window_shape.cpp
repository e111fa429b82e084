/*
 * Alternately skips and collects pixels by alpha along each row, so one pass yields the runs in
 * order.
 */
#include "ui/window_shape.h"

#include <cstddef>

std::vector<platform::ShapeRect> shapeRuns(const unsigned char* rgba, int w, int h) {
    std::vector<platform::ShapeRect> runs;
    if (!rgba || w <= 0 || h <= 0) return runs;
    for (int y = 0; y < h; ++y) {
        const unsigned char* row = rgba + static_cast<size_t>(y) * static_cast<size_t>(w) * 4;
        int x = 0;
        while (x < w) {
            while (x < w && row[x * 4 + 3] <= kShapeAlphaThreshold) ++x;
            const int start = x;
            while (x < w && row[x * 4 + 3] > kShapeAlphaThreshold) ++x;
            // After trailing transparent pixels start and x both equal w; this test keeps out an
            // empty run.
            if (x > start) runs.push_back({start, y, x - start, 1});
        }
    }
    return runs;
}
