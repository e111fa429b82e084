// UTF-8 <-> UTF-16 for the wide system calls of the Windows platform layer, and the UTF-8 check
// of texts stored by earlier versions. Plain functions without state: thread-safe, and the same
// on every platform (wchar_t holds one UTF-16 unit each, also where it is wider).
#pragma once

#include <string>

namespace platform {

// UTF-16 units of the UTF-8 text. A byte that starts no valid sequence (a stray continuation
// byte, an overlong form, a surrogate, a cut sequence) becomes U+FFFD; the rest of the text is
// kept.
std::wstring utf8ToUtf16(const std::string& text);

// UTF-8 of the UTF-16 units. An unpaired surrogate becomes U+FFFD.
std::string utf16ToUtf8(const std::wstring& text);

// True when the whole text is well-formed UTF-8 (shortest forms, no surrogates, at most
// U+10FFFF). Plain ASCII is.
bool isValidUtf8(const std::string& text);

}  // namespace platform
