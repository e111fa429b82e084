// The fatal dialog: a modal window with one message whose only button ends the process.
// UI thread only.
#pragma once

#include <string>

// Shows `message` (system code page) in a modal 400x100 window titled "提示" and returns at once;
// its "确定" button ends the process with exit code 0. The toolkit's current group is the same
// afterwards, so it may be called while another window's widgets are being created.
void showFatalError(const std::string& message);
