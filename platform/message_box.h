// Modal message box with no owner window.
// showMessageBox blocks (running a nested event loop) until the user answers. UI thread only.
#pragma once

#include <functional>
#include <string>

namespace platform {

enum class MessageBoxButtons { Ok, OkCancel };
enum class MessageBoxAnswer { Ok, Cancel };

// Shows `text` in a modal dialog titled `caption`, with a warning icon. Both texts are in the
// system code page. Return presses OK; Escape or closing the dialog counts as Cancel.
MessageBoxAnswer showMessageBox(const std::string& text, const std::string& caption,
                                MessageBoxButtons buttons);

using MessageBoxHandler = std::function<MessageBoxAnswer(
    const std::string& text, const std::string& caption, MessageBoxButtons buttons)>;

// Test seam: every showMessageBox call goes to `handler` instead of a dialog; an empty handler
// restores the dialog.
void setMessageBoxHandlerForTesting(MessageBoxHandler handler);

}  // namespace platform
