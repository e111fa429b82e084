#include "platform/code_page.h"

#include <windows.h>

#include <vector>

#include "platform/utf16.h"

namespace platform {
namespace {

// UTF-16 of text in `codePage`. A byte sequence that does not convert is dropped on its own, so
// one stray byte never loses the rest of the text.
std::wstring toUtf16(const std::string& text, UINT codePage) {
    std::wstring out;
    if (text.empty()) return out;
    const int whole = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(),
                                          static_cast<int>(text.size()), nullptr, 0);
    if (whole > 0) {
        out.resize(static_cast<size_t>(whole));
        MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(),
                            static_cast<int>(text.size()), &out[0], whole);
        return out;
    }
    // Slow path: one character at a time (up to four bytes), dropping bytes that start none.
    size_t i = 0;
    while (i < text.size()) {
        bool converted = false;
        for (size_t len = 1; len <= 4 && i + len <= text.size() && !converted; ++len) {
            wchar_t units[4];
            const int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data() + i,
                                              static_cast<int>(len), units, 4);
            if (n > 0) {
                out.append(units, static_cast<size_t>(n));
                i += len;
                converted = true;
            }
        }
        if (!converted) ++i;
    }
    return out;
}

}  // namespace

void initCodePage() {
    // The program's texts are UTF-8 whatever the ANSI code page; nothing to adopt.
}

std::string systemCodeSet() {
    return "UTF-8";
}

std::string systemToUtf8(const std::string& text) {
    return text;
}

std::string utf8ToSystem(const std::string& text) {
    return text;
}

std::string codePageToUtf8(const std::string& text) {
    if (GetACP() == CP_UTF8) return text;
    return utf16ToUtf8(toUtf16(text, CP_ACP));
}

}  // namespace platform
