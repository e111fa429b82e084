#include "platform/message_box.h"

#include <cstdio>

#include "platform/text_conversion.h"

namespace platform {
namespace {

MessageBoxHandler& handlerOverride() {
    static MessageBoxHandler handler;
    return handler;
}

// UTF-8 of `text` on one line.
std::string oneLine(const std::string& text) {
    std::string line;
    for (char c : ansiToUtf8(text)) {
        if (c == '\n') {
            line += "\\n";
        } else if (c != '\r') {
            line += c;
        }
    }
    return line;
}

}  // namespace

void logShownDialog(const char* kind, const std::string& caption, const std::string& text) {
    std::printf("[dialog] %s \"%s\": %s\n", kind, oneLine(caption).c_str(), oneLine(text).c_str());
    // The process may end from the dialog's button: the line must be out before.
    std::fflush(stdout);
}

MessageBoxAnswer showMessageBox(const std::string& text, const std::string& caption,
                                MessageBoxButtons buttons) {
    if (handlerOverride()) return handlerOverride()(text, caption, buttons);
    logShownDialog("message", caption, text);
    return systemShowMessageBox(text, caption, buttons);
}

void setMessageBoxHandlerForTesting(MessageBoxHandler handler) {
    handlerOverride() = std::move(handler);
}

}  // namespace platform
