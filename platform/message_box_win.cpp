#include "platform/message_box.h"

#include <windows.h>

#include "platform/utf16.h"

namespace platform {

MessageBoxAnswer systemShowMessageBox(const std::string& text, const std::string& caption,
                                      MessageBoxButtons buttons) {
    // The system box, with no owner window; the wide call shows every character of the UTF-8
    // texts whatever the ANSI code page.
    const UINT style = MB_ICONWARNING | MB_SETFOREGROUND |
                       (buttons == MessageBoxButtons::OkCancel ? MB_OKCANCEL : MB_OK);
    const int answer =
        MessageBoxW(nullptr, utf8ToUtf16(text).c_str(), utf8ToUtf16(caption).c_str(), style);
    return answer == IDOK ? MessageBoxAnswer::Ok : MessageBoxAnswer::Cancel;
}

}  // namespace platform
