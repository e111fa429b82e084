#include "platform/message_box.h"

#include <windows.h>

namespace platform {

MessageBoxAnswer systemShowMessageBox(const std::string& text, const std::string& caption,
                                      MessageBoxButtons buttons) {
    // The system box, with no owner window; the texts are already in the system code page.
    const UINT style = MB_ICONWARNING | MB_SETFOREGROUND |
                       (buttons == MessageBoxButtons::OkCancel ? MB_OKCANCEL : MB_OK);
    const int answer = MessageBoxA(nullptr, text.c_str(), caption.c_str(), style);
    return answer == IDOK ? MessageBoxAnswer::Ok : MessageBoxAnswer::Cancel;
}

}  // namespace platform
