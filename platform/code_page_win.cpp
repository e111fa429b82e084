#include "platform/code_page.h"

#include <windows.h>

#include <vector>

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

// `text` in `codePage`. Characters the code page cannot hold are dropped rather than replaced
// by a default character.
std::string fromUtf16(const std::wstring& text, UINT codePage) {
    std::string out;
    if (text.empty()) return out;
    const bool utf8 = codePage == CP_UTF8;
    size_t i = 0;
    while (i < text.size()) {
        // One character: a surrogate pair or a single unit.
        size_t len = 1;
        if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() &&
            text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            len = 2;
        }
        char bytes[8];
        BOOL usedDefault = FALSE;
        const int n = WideCharToMultiByte(codePage, utf8 ? 0 : WC_NO_BEST_FIT_CHARS,
                                          text.data() + i, static_cast<int>(len), bytes,
                                          sizeof bytes, nullptr, utf8 ? nullptr : &usedDefault);
        if (n > 0 && !usedDefault) out.append(bytes, static_cast<size_t>(n));
        i += len;
    }
    return out;
}

}  // namespace

void initCodePage() {
    // The system code page (GetACP) is fixed for the process; nothing to adopt.
}

std::string systemCodeSet() {
    const UINT acp = GetACP();
    if (acp == CP_UTF8) return "UTF-8";
    return "CP" + std::to_string(acp);
}

std::string systemToUtf8(const std::string& text) {
    if (GetACP() == CP_UTF8) return text;
    return fromUtf16(toUtf16(text, CP_ACP), CP_UTF8);
}

std::string utf8ToSystem(const std::string& text) {
    if (GetACP() == CP_UTF8) return text;
    return fromUtf16(toUtf16(text, CP_UTF8), CP_ACP);
}

}  // namespace platform
