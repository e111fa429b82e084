/*
 * Converts between UTF-8 and UTF-16 one character at a time, putting a replacement character where
 * input is malformed instead of failing. The conversion from UTF-8 and the validity check share
 * one strict decoder, so both reject the same byte sequences.
 */
#include "platform/utf16.h"

#include <cstdint>

namespace platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one character at `text[i]`: its code point and byte length, or 0 bytes when no valid
// sequence starts there.
size_t decodeOne(const std::string& text, size_t i, char32_t& point) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        point = lead;
        return 1;
    }
    size_t length;
    char32_t minimum;
    // C0 and C1 could only start overlong forms, and F5 upwards would exceed U+10FFFF, so these
    // leads are refused here, like stray continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        minimum = 0x80;
        point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        minimum = 0x800;
        point = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        minimum = 0x10000;
        point = lead & 0x07;
    } else {
        return 0;
    }
    // Must come before the loop, which reads the following bytes without a bounds check of its
    // own.
    if (i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        point = (point << 6) | (byte(i + k) & 0x3F);
    }
    // Refuses what the lead byte alone cannot reveal: E0 80 80 is overlong, ED A0 80 gives
    // surrogate D800, F4 90 80 80 gives 0x110000.
    if (point < minimum || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return 0;
    return length;
}

void appendUtf8(std::string& out, char32_t point) {
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | (point >> 6));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += static_cast<char>(0xE0 | (point >> 12));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (point >> 18));
        out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

}  // namespace

std::wstring utf8ToUtf16(const std::string& text) {
    std::wstring out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        char32_t point;
        const size_t length = decodeOne(text, i, point);
        if (length == 0) {
            out += static_cast<wchar_t>(kReplacement);
            // Skips one byte only, so a valid character right after it survives; a cut E2 82
            // therefore yields two replacements.
            ++i;
            continue;
        }
        i += length;
        if (point >= 0x10000) {
            // U+1F600 leaves 0xF600, whose upper ten bits give D83D and lower ten DE00.
            point -= 0x10000;
            out += static_cast<wchar_t>(0xD800 + (point >> 10));
            out += static_cast<wchar_t>(0xDC00 + (point & 0x3FF));
        } else {
            out += static_cast<wchar_t>(point);
        }
    }
    return out;
}

std::string utf16ToUtf8(const std::wstring& text) {
    std::string out;
    // Enough for any input: a single unit needs at most three bytes, a surrogate pair four for its
    // two units.
    out.reserve(text.size() * 3);
    for (size_t i = 0; i < text.size(); ++i) {
        const auto unit = static_cast<char32_t>(static_cast<uint16_t>(text[i]));
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size()) {
            const auto low = static_cast<char32_t>(static_cast<uint16_t>(text[i + 1]));
            if (low >= 0xDC00 && low <= 0xDFFF) {
                appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                // The low half is used up too; a high surrogate without one falls through and is
                // replaced alone.
                ++i;
                continue;
            }
        }
        appendUtf8(out, unit >= 0xD800 && unit <= 0xDFFF ? kReplacement : unit);
    }
    return out;
}

bool isValidUtf8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        char32_t point;
        const size_t length = decodeOne(text, i, point);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

}  // namespace platform
