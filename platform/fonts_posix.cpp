/*
 * Picks the toolkit's default face through fontconfig and answers whether a named family can draw
 * a text. Both paths end in charsetCovers, which decodes the UTF-8 text and looks up its non-ASCII
 * code points in a font's character set. A family that passes goes to setToolkitFaces; with no
 * such family the toolkit's faces stay untouched.
 */
#include "platform/fonts.h"

#include <fontconfig/fontconfig.h>

#include <cstring>
#include <vector>

#include "platform/launcher_texts.h"

namespace platform {
namespace {

// Code points of a UTF-8 text; stops at the first malformed sequence.
std::vector<FcChar32> codePoints(const std::string& text) {
    std::vector<FcChar32> result;
    const FcChar8* p = reinterpret_cast<const FcChar8*>(text.data());
    int left = static_cast<int>(text.size());
    while (left > 0) {
        FcChar32 c = 0;
        int used = FcUtf8ToUcs4(p, &c, left);
        // The count of bytes consumed, 3 for U+5B8B, advances p and shrinks left; a count of zero
        // would loop forever.
        if (used <= 0) break;
        result.push_back(c);
        p += used;
        left -= used;
    }
    return result;
}

// Given a charset, an empty or purely ASCII text counts as covered.
bool charsetCovers(FcCharSet* charset, const std::string& text) {
    if (!charset) return false;
    for (FcChar32 c : codePoints(text)) {
        if (c < 0x80) continue;  // ASCII is drawn by every face
        if (!FcCharSetHasChar(charset, c)) return false;
    }
    return true;
}

bool charsetCoversLauncherTexts(FcCharSet* charset) {
    for (size_t i = 0; i < kLauncherTextCount; ++i) {
        if (!charsetCovers(charset, kLauncherTexts[i])) return false;
    }
    return true;
}

}  // namespace

std::string selectDefaultFont() {
    if (!FcInit()) return std::string();
    // Ask for the system's preferred sans-serif faces for Simplified Chinese, best first, and
    // take the first whose glyphs cover every fixed text.
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcLangSet* langs = FcLangSetCreate();
    FcLangSetAdd(langs, reinterpret_cast<const FcChar8*>("zh-cn"));
    FcPatternAddLangSet(pattern, FC_LANG, langs);
    // The pattern keeps its own copy of the language set.
    FcLangSetDestroy(langs);
    // Fontconfig expects the configuration's rules and then the defaults to be applied before it
    // sorts or matches.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);

    std::string chosen;
    FcResult result = FcResultNoMatch;
    // FcFalse leaves the list untrimmed: trimming drops fonts that add no characters to those
    // before them, though one of these may cover every text alone.
    FcFontSet* fonts = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    if (fonts) {
        for (int i = 0; i < fonts->nfont && chosen.empty(); ++i) {
            FcCharSet* charset = nullptr;
            FcChar8* family = nullptr;
            if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &charset) != FcResultMatch)
                continue;
            if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch)
                continue;
            // The family name points into the font's pattern, so it is copied before the set is
            // destroyed; a non-empty copy also ends the loop.
            if (charsetCoversLauncherTexts(charset)) chosen = reinterpret_cast<char*>(family);
        }
        FcFontSetDestroy(fonts);
    }
    FcPatternDestroy(pattern);
    if (!chosen.empty()) setToolkitFaces(chosen);
    return chosen;
}

bool fontCoversText(const std::string& family, const std::string& text) {
    if (!FcInit()) return false;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return false;
    bool covers = false;
    FcChar8* matchedFamily = nullptr;
    FcCharSet* charset = nullptr;
    // A match of another family (fontconfig's substitute) does not count.
    if (FcPatternGetString(match, FC_FAMILY, 0, &matchedFamily) == FcResultMatch &&
        FcStrCmpIgnoreCase(matchedFamily, reinterpret_cast<const FcChar8*>(family.c_str())) == 0 &&
        FcPatternGetCharSet(match, FC_CHARSET, 0, &charset) == FcResultMatch) {
        // The charset belongs to the match, so it is read before the match is destroyed.
        covers = charsetCovers(charset, text);
    }
    FcPatternDestroy(match);
    return covers;
}

}  // namespace platform
