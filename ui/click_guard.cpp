#include "ui/click_guard.h"

#include <cstdint>

#include "platform/clock.h"

namespace {

unsigned openMessageBoxes = 0;
int64_t lastClickTime = 0;

}  // namespace

bool acceptClick() {
    if (openMessageBoxes > 0) return false;
    int64_t now = platform::nowSeconds();
    int64_t elapsed = now - lastClickTime;
    // A clock set back refuses too, until it passes the last accepted click again.
    if (elapsed < 2) return false;
    lastClickTime = now;
    return true;
}

bool messageBoxOpen() {
    return openMessageBoxes > 0;
}

void pushMessageBox() {
    ++openMessageBoxes;
}

void popMessageBox() {
    if (openMessageBoxes > 0) --openMessageBoxes;
}

void resetClickGuardForTesting() {
    openMessageBoxes = 0;
    lastClickTime = 0;
}
