/*
 * Answers lookups from a map of test replacements first, then from a linear search of the embedded
 * table, where the first entry with the number decides. Both sides reduce the number to 16 bits,
 * and the outputs are written only on success.
 */
#include "platform/resources.h"

#include <map>

#include "platform/embedded_png.h"

namespace platform {
namespace {

struct Bytes {
    const unsigned char* data;
    size_t size;
};

// Images replaced by tests, by resource number.
std::map<int, Bytes>& replacedPngs() {
    static std::map<int, Bytes> replaced;
    return replaced;
}

}  // namespace

bool findPngResource(int number, const unsigned char*& data, size_t& size) {
    // Resource numbers are 16-bit, as on the system the numbering comes from.
    const int wanted = number & 0xFFFF;
    auto replaced = replacedPngs().find(wanted);
    if (replaced != replacedPngs().end()) {
        // An empty replacement hides the embedded image instead of falling back to it, so a test
        // can simulate a missing one.
        if (replaced->second.size == 0) return false;
        data = replaced->second.data;
        size = replaced->second.size;
        return true;
    }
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

void setPngResourceForTesting(int number, const unsigned char* data, size_t size) {
    // Only the pointer is stored, not the bytes.
    if (data)
        replacedPngs()[number & 0xFFFF] = Bytes{data, size};
    else
        replacedPngs().erase(number & 0xFFFF);
}

}  // namespace platform
