// Modal message box with no owner window.
// showMessageBox blocks (running a nested event loop) until the user answers. UI thread only.
// message_box.cpp holds showMessageBox and its test seam for every platform; the dialog itself,
// systemShowMessageBox, is each platform's own (message_box_posix.cpp, message_box_win.cpp).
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

// Writes one line to standard output for a dialog the launcher shows, so that logs (and the
// end-to-end tests) can tell which message the player saw:
//   [dialog] <kind> "<caption>": <text>
// <kind> is "message" (showMessageBox) or "fatal" (the fatal dialog); caption and text are
// converted to UTF-8, a line break in them is written as the two characters \n. UI thread only.
void logShownDialog(const char* kind, const std::string& caption, const std::string& text);

using MessageBoxHandler = std::function<MessageBoxAnswer(
    const std::string& text, const std::string& caption, MessageBoxButtons buttons)>;

// Test seam: every showMessageBox call goes to `handler` instead of a dialog; an empty handler
// restores the dialog.
void setMessageBoxHandlerForTesting(MessageBoxHandler handler);

// The platform's dialog behind showMessageBox, with the same contract and no test seam. Only
// showMessageBox calls it.
MessageBoxAnswer systemShowMessageBox(const std::string& text, const std::string& caption,
                                      MessageBoxButtons buttons);

}  // namespace platform
