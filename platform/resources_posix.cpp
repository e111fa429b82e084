#include "platform/resources.h"

#include "platform/embedded_png.h"

namespace platform {

bool findPngResource(int number, const unsigned char*& data, size_t& size) {
    // Resource numbers are 16-bit, as on the system the numbering comes from.
    const int wanted = number & 0xFFFF;
    for (size_t i = 0; i < kEmbeddedPngCount; ++i) {
        const EmbeddedPng& png = kEmbeddedPngs[i];
        if (png.number != wanted) continue;
        if (png.size == 0) return false;
        data = png.data;
        size = png.size;
        return true;
    }
    return false;
}

}  // namespace platform
