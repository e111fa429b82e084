#!/usr/bin/env bash
# Checks that the product opens files by path only through platform/ (UTF-8 paths inside, the
# wide calls on Windows): no std::ifstream, std::ofstream, std::fstream, fopen, freopen or their
# wide forms in app/, ui/, update/, download/, launch/ or network/. tools/ and tests/ are not the
# product. Comments and string literals are not code: a message such as "fopen %s failed." is
# allowed.
# Usage: bash scripts/check-file-access.sh   (exit 0 clean, 1 on a violation)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

product="app ui update download launch network"
# File streams by any spelling, and the C library's opening calls (followed by their argument
# list, so a word such as "fopen" in a name or a text does not count).
pattern='\b(std::)?(basic_)?(w?[io]?fstream)\b|\b_?w?(fopen|freopen|fdopen)(64|_s)?[[:space:]]*\('

failures=0
for dir in $product; do
  [ -d "$dir" ] || continue
  while IFS= read -r file; do
    # Strings, character literals and // comments blanked, so only code is searched.
    while IFS=: read -r number code; do
      failures=$((failures + 1))
      echo "VIOLATION: $file:$number opens a file outside platform/: $code"
    done < <(sed -E 's/"([^"\\]|\\.)*"/""/g; s/'"'"'([^'"'"'\\]|\\.)*'"'"'/'"''"'/g; s@//.*$@@' "$file" |
      grep -nE "$pattern" || true)
  done < <(find "$dir" -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
done

if [ "$failures" -gt 0 ]; then
  echo "file access check: $failures violation(s); use platform/file_contents.h, platform/files.h or platform/file_path.h"
  exit 1
fi
echo "file access check: clean"
