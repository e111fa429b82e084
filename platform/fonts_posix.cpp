#include "platform/fonts.h"

namespace platform {

std::string selectDefaultFont() {
    // TODO(ui): choose a CJK family through fontconfig.
    return std::string();
}

bool fontCoversText(const std::string& family, const std::string& text) {
    (void)family;
    (void)text;
    return false;
}

}  // namespace platform
