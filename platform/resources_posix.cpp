#include "platform/resources.h"

namespace platform {

bool findPngResource(int number, const unsigned char*& data, size_t& size) {
    // TODO(ui): table of the embedded images.
    (void)number;
    data = nullptr;
    size = 0;
    return false;
}

}  // namespace platform
