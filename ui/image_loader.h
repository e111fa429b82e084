// Decoding of the PNG images embedded in the executable into toolkit images.
// Call loadPngResource with the image's file name and resource number; UI thread only.
#pragma once

#include <cstddef>

class Fl_PNG_Image;

// Finds the embedded PNG `number` (low 16 bits) and decodes it under `name`. On success stores
// the image in `image` (the caller owns it) and returns true. Otherwise stores null and returns
// false: silently for a missing resource; an undecodable one, with `report`, also shows the
// fatal dialog "<name>: <reason>\n" (without waiting for the user).
[[nodiscard]] bool loadPngResource(const char* name, int number, Fl_PNG_Image*& image, bool report);

// The decoding step of loadPngResource, for bytes already in memory (`size` must be above 0).
[[nodiscard]] bool loadPngFromMemory(const char* name, const unsigned char* data, size_t size,
                                     Fl_PNG_Image*& image, bool report);
