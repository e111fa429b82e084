#include "platform/text_conversion.h"

#include "platform/code_page.h"

// The fixed Chinese texts are written in this source tree as UTF-8 and enter the system encoding
// through utf8ToAnsi; on Windows and under a UTF-8 locale both directions are the identity.
std::string ansiToUtf8(const std::string& text) {
    return platform::systemToUtf8(text);
}

std::string utf8ToAnsi(const std::string& text) {
    return platform::utf8ToSystem(text);
}
