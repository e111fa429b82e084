// Unicode simple case folding of UTF-8 text, to tell when two file names are one file in a
// folder that ignores letter case: "Ä.bin" and "ä.bin", "Σ", "σ" and "ς", fullwidth "Ａ" and
// "ａ" fold alike. The mappings are Unicode's one-to-one case foldings (CaseFolding.txt, statuses
// C and S), compiled in from update/case_folding_table.inc, which scripts/gen-case-folding.py
// writes; no locale and no library take part, so every platform folds alike. Pure functions,
// thread-safe.
//
//   if (foldCase(a) == foldCase(b)) ...  // one file where case is ignored
#pragma once

#include <string>

// The code point `c` folds to; `c` itself when it has no simple case folding.
[[nodiscard]] char32_t foldCodePoint(char32_t c);

// `text` with every code point replaced by its folding. `text` must be valid UTF-8
// (platform::isValidUtf8); bytes of an invalid sequence are kept as they are.
[[nodiscard]] std::string foldCase(const std::string& text);
