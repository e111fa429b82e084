#include "platform/message_box.h"

#include <FL/Fl.H>
#include <FL/fl_ask.H>

#include "platform/code_page.h"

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
    // TODO(ui): a dialog of our own with Return = OK and Escape = Cancel.
    std::string utf8Text = systemToUtf8(text);
    std::string utf8Caption = systemToUtf8(caption);
    fl_message_title(utf8Caption.c_str());
    if (buttons == MessageBoxButtons::Ok) {
        fl_alert("%s", utf8Text.c_str());
        return MessageBoxAnswer::Ok;
    }
    int choice = fl_choice("%s", "Cancel", "OK", nullptr, utf8Text.c_str());
    return choice == 1 ? MessageBoxAnswer::Ok : MessageBoxAnswer::Cancel;
}

void setMessageBoxHandlerForTesting(MessageBoxHandler handler) {
    handlerOverride() = std::move(handler);
}

}  // namespace platform
