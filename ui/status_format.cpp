#include "ui/status_format.h"

// TODO(ui)
std::string formatSize(int64_t) { return "0KB"; }

std::string formatRemainingTime(int) { return "00:00:00"; }

void showWarning(const std::string&) {}
