#include "platform/fonts.h"

#include <windows.h>

#include <set>
#include <vector>

#include "platform/launcher_texts.h"

namespace platform {
namespace {

// Simplified Chinese faces, best first: those of Chinese Windows, then common free ones.
const wchar_t* const kPreferredFamilies[] = {
    L"Microsoft YaHei",
    L"\u5fae\u8f6f\u96c5\u9ed1",
    L"SimSun",
    L"\u5b8b\u4f53",
    L"NSimSun",
    L"SimHei",
    L"\u9ed1\u4f53",
    L"DengXian",
    L"WenQuanYi Zen Hei",
    L"WenQuanYi Micro Hei",
    L"Noto Sans CJK SC",
    L"Source Han Sans SC",
};

std::wstring utf16(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) {
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], n);
    }
    return out;
}

std::string utf8(const std::wstring& text) {
    if (text.empty()) return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n,
                            nullptr, nullptr);
    }
    return out;
}

int CALLBACK collectFamily(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM data) {
    // Faces whose name starts with '@' are the vertical variants of CJK faces.
    if (font->lfFaceName[0] != L'@') {
        reinterpret_cast<std::set<std::wstring>*>(data)->insert(font->lfFaceName);
    }
    return 1;
}

// Installed families that declare the Simplified Chinese character set.
std::set<std::wstring> installedChineseFamilies() {
    std::set<std::wstring> families;
    HDC dc = GetDC(nullptr);
    if (!dc) return families;
    LOGFONTW query = {};
    query.lfCharSet = GB2312_CHARSET;
    EnumFontFamiliesExW(dc, &query, collectFamily, reinterpret_cast<LPARAM>(&families), 0);
    ReleaseDC(nullptr, dc);
    return families;
}

// True when `family` is installed under that very name (not a substitute the system picks for
// it) and has a real glyph for every non-ASCII character of `text`.
bool familyCovers(const std::wstring& family, const std::wstring& text) {
    if (family.empty() || family.size() >= LF_FACESIZE) return false;
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) return false;
    LOGFONTW request = {};
    request.lfHeight = -14;
    request.lfCharSet = DEFAULT_CHARSET;
    family.copy(request.lfFaceName, family.size());
    HFONT font = CreateFontIndirectW(&request);
    bool covers = false;
    if (font) {
        HGDIOBJ old = SelectObject(dc, font);
        wchar_t chosen[LF_FACESIZE] = {};
        GetTextFaceW(dc, LF_FACESIZE, chosen);
        if (lstrcmpiW(chosen, family.c_str()) == 0) {
            std::wstring wide;
            for (wchar_t c : text) {
                if (c >= 0x80) wide += c;  // ASCII is drawn by every face
            }
            covers = true;
            if (!wide.empty()) {
                std::vector<WORD> glyphs(wide.size());
                if (GetGlyphIndicesW(dc, wide.c_str(), static_cast<int>(wide.size()), glyphs.data(),
                                     GGI_MARK_NONEXISTING_GLYPHS) == GDI_ERROR) {
                    covers = false;
                }
                for (WORD g : glyphs) covers = covers && g != 0xFFFF;
            }
        }
        SelectObject(dc, old);
        DeleteObject(font);
    }
    DeleteDC(dc);
    return covers;
}

bool coversLauncherTexts(const std::wstring& family) {
    std::string all;
    for (size_t i = 0; i < kLauncherTextCount; ++i) all += kLauncherTexts[i];
    return familyCovers(family, utf16(all));
}

}  // namespace

std::string selectDefaultFont() {
    // Ask the system which Chinese families are installed; take the first preferred one that
    // draws every fixed text, else any installed Chinese family that does.
    const std::set<std::wstring> installed = installedChineseFamilies();
    std::wstring chosen;
    for (const wchar_t* family : kPreferredFamilies) {
        if (installed.count(family) && coversLauncherTexts(family)) {
            chosen = family;
            break;
        }
    }
    if (chosen.empty()) {
        for (const std::wstring& family : installed) {
            if (coversLauncherTexts(family)) {
                chosen = family;
                break;
            }
        }
    }
    if (chosen.empty()) return std::string();
    const std::string name = utf8(chosen);
    setToolkitFaces(name);
    return name;
}

bool fontCoversText(const std::string& family, const std::string& text) {
    return familyCovers(utf16(family), utf16(text));
}

}  // namespace platform
