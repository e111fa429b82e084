#include "platform/message_box.h"

namespace platform {
namespace {

MessageBoxHandler& handlerOverride() {
    static MessageBoxHandler handler;
    return handler;
}

}  // namespace

MessageBoxAnswer showMessageBox(const std::string& text, const std::string& caption,
                                MessageBoxButtons buttons) {
    if (handlerOverride()) return handlerOverride()(text, caption, buttons);
    return systemShowMessageBox(text, caption, buttons);
}

void setMessageBoxHandlerForTesting(MessageBoxHandler handler) {
    handlerOverride() = std::move(handler);
}

}  // namespace platform
