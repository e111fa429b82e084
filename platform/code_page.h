// Conversions between the system code page and UTF-8.
// Call initCodePage() once at start; then convert with systemToUtf8 / utf8ToSystem from any thread.
#pragma once

#include <string>

namespace platform {

// Adopts the user's locale (LC_ALL from the environment) as the system code page. Call once,
// before any conversion. On POSIX the code page is the locale's code set (UTF-8, GBK, ...).
void initCodePage();

// Name of the system code page's character set, e.g. "UTF-8" or "GBK". A locale whose code set
// is plain ASCII (C, POSIX, no locale variables at all) gives "UTF-8".
std::string systemCodeSet();

// Converts text in the system code page to UTF-8. Bytes that do not convert are dropped; an
// identity conversion under a UTF-8 locale.
std::string systemToUtf8(const std::string& text);

// Converts UTF-8 text to the system code page. Characters that have no representation there are
// dropped.
std::string utf8ToSystem(const std::string& text);

}  // namespace platform
