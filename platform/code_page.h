// The program's narrow text and its conversions to and from UTF-8.
// The program keeps texts and paths as narrow strings in its system encoding: UTF-8 on Windows
// (the platform layer hands them to the wide system calls as UTF-16, so every character reaches
// the system whatever the ANSI code page) and the locale's code set on POSIX, where paths go to
// the system as bytes (UTF-8 in the usual locales). Texts stored by earlier versions in the ANSI
// code page are read with codePageToUtf8.
// Call initCodePage() once at start; then convert from any thread.
#pragma once

#include <string>

namespace platform {

// Adopts the user's locale (LC_ALL from the environment) as the system encoding. Call once,
// before any conversion. On POSIX that is the locale's code set (UTF-8, GBK, ...); on Windows it
// is always UTF-8.
void initCodePage();

// Name of the system encoding, e.g. "UTF-8" or "GBK". A POSIX locale whose code set is plain
// ASCII (C, POSIX, no locale variables at all) gives "UTF-8"; Windows gives "UTF-8".
std::string systemCodeSet();

// Converts text in the system encoding to UTF-8. Bytes that do not convert are dropped; the
// identity where the system encoding is UTF-8 (always on Windows).
std::string systemToUtf8(const std::string& text);

// Converts UTF-8 text to the system encoding. Characters that have no representation there are
// dropped; the identity where the system encoding is UTF-8 (always on Windows).
std::string utf8ToSystem(const std::string& text);

// Converts text in the code page of programs that are not Unicode-aware to UTF-8: the ANSI code
// page (GetACP: 936 on Simplified Chinese Windows, 1252 on English) on Windows, the locale's code
// set on POSIX. How earlier versions stored folder texts. Bytes that do not convert are dropped.
std::string codePageToUtf8(const std::string& text);

}  // namespace platform
