#include "platform/fonts.h"

#include <windows.h>

#include <set>
#include <vector>

#include "platform/launcher_texts.h"
#include "platform/utf16.h"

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
    return utf8ToUtf16(utf8);
}

std::string utf8(const std::wstring& text) {
    return utf16ToUtf8(text);
}

// The toolkit opens its faces with CreateFontA, which reads the face name in the ANSI code page.
// `name` gets `family` in that code page when it converts both ways without loss, so the face the
// check below opened by its wide name is the one the toolkit draws with. A Chinese face listed
// under its localized name only (微软雅黑 on Chinese Windows) has such a name in code page 936
// but none in 1252, where the system lists it under its English name.
bool ansiFaceName(const std::wstring& family, std::string& name) {
    const UINT codePage = GetACP();
    const bool utf8Page = codePage == CP_UTF8;
    const int length = static_cast<int>(family.size());
    BOOL usedDefault = FALSE;
    char bytes[LF_FACESIZE * 4];
    const int n =
        WideCharToMultiByte(codePage, utf8Page ? 0 : WC_NO_BEST_FIT_CHARS, family.data(), length,
                            bytes, sizeof bytes, nullptr, utf8Page ? nullptr : &usedDefault);
    if (n <= 0 || usedDefault || n >= LF_FACESIZE) return false;
    wchar_t back[LF_FACESIZE] = {};
    const int m = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes, n, back, LF_FACESIZE);
    if (m != length || family.compare(0, family.size(), back, static_cast<size_t>(m)) != 0) {
        return false;
    }
    name.assign(bytes, static_cast<size_t>(n));
    return true;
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
    // Only a family the toolkit can name in the ANSI code page counts.
    const std::set<std::wstring> installed = installedChineseFamilies();
    std::wstring chosen;
    std::string toolkitName;
    const auto usable = [&](const std::wstring& family) {
        return installed.count(family) && ansiFaceName(family, toolkitName) &&
               coversLauncherTexts(family);
    };
    for (const wchar_t* family : kPreferredFamilies) {
        if (usable(family)) {
            chosen = family;
            break;
        }
    }
    if (chosen.empty()) {
        for (const std::wstring& family : installed) {
            if (usable(family)) {
                chosen = family;
                break;
            }
        }
    }
    if (chosen.empty()) return std::string();
    setToolkitFaces(toolkitName);
    return utf8(chosen);
}

bool fontCoversText(const std::string& family, const std::string& text) {
    return familyCovers(utf16(family), utf16(text));
}

}  // namespace platform
