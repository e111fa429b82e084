// The window shape of a background picture: horizontal runs of nearly opaque pixels.
// Call shapeRuns on RGBA pixels and hand the result to platform::setWindowShape.
#pragma once

#include <vector>

#include "platform/window.h"

// Alpha values above this belong to the shape.
constexpr int kShapeAlphaThreshold = 250;

// One rectangle of height 1 per maximal run of pixels with alpha above 250, row by row, left to
// right. `rgba` holds w * h pixels of 4 bytes (red, green, blue, alpha) without row padding.
std::vector<platform::ShapeRect> shapeRuns(const unsigned char* rgba, int w, int h);
