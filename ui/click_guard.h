// The click guard every main-window button passes, and the count of open message boxes.
// Call acceptClick() first in a button callback; wrap message boxes in push/popMessageBox.
// UI thread only.
#pragma once

// False while a counted message box is open, when the clock went back, or when fewer than 2 whole
// seconds passed since the last accepted click; true otherwise (and records the time).
[[nodiscard]] bool acceptClick();

// True while a counted message box is open: the rule of acceptClick without its clock, for a
// control that may be clicked several times in a row.
[[nodiscard]] bool messageBoxOpen();

void pushMessageBox();
// Never goes below 0.
void popMessageBox();

// Clears the count and the last click time. Tests only.
void resetClickGuardForTesting();
