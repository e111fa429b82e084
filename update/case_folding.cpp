#include "update/case_folding.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace {

// The code points first, first + stride, ... (count of them) fold to themselves plus delta.
// Rows do not overlap and hold no other code point with a folding between their ends.
struct FoldingRow {
    char32_t first;
    uint16_t count;
    uint8_t stride;
    int32_t delta;
};

constexpr FoldingRow kRows[] = {
#include "update/case_folding_table.inc"
};

// The code point of the UTF-8 sequence at text[*at], which advances past it; nothing taken but
// the byte itself when the sequence is not complete.
bool decode(const std::string& text, size_t* at, char32_t* c) {
    const unsigned char lead = static_cast<unsigned char>(text[*at]);
    int length = 0;
    if (lead < 0x80) {
        *c = lead;
        length = 1;
    } else if ((lead & 0xE0) == 0xC0) {
        *c = lead & 0x1F;
        length = 2;
    } else if ((lead & 0xF0) == 0xE0) {
        *c = lead & 0x0F;
        length = 3;
    } else if ((lead & 0xF8) == 0xF0) {
        *c = lead & 0x07;
        length = 4;
    } else {
        return false;
    }
    if (text.size() - *at < static_cast<size_t>(length)) return false;
    for (int i = 1; i < length; ++i) {
        const unsigned char next = static_cast<unsigned char>(text[*at + i]);
        if ((next & 0xC0) != 0x80) return false;
        *c = (*c << 6) | (next & 0x3F);
    }
    *at += static_cast<size_t>(length);
    return true;
}

void encode(char32_t c, std::string* out) {
    if (c < 0x80) {
        out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (c >> 6)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (c >> 12)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (c >> 18)));
        out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace

char32_t foldCodePoint(char32_t c) {
    // The last row starting at or before c.
    const FoldingRow* after = std::upper_bound(
        std::begin(kRows), std::end(kRows), c,
        [](char32_t value, const FoldingRow& row) { return value < row.first; });
    if (after == std::begin(kRows)) return c;
    const FoldingRow& row = *(after - 1);
    const char32_t offset = c - row.first;
    if (offset % row.stride != 0 || offset / row.stride >= row.count) return c;
    return static_cast<char32_t>(static_cast<int32_t>(c) + row.delta);
}

std::string foldCase(const std::string& text) {
    std::string folded;
    folded.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        char32_t c = 0;
        if (decode(text, &at, &c)) {
            encode(foldCodePoint(c), &folded);
        } else {
            folded.push_back(text[at++]);
        }
    }
    return folded;
}
