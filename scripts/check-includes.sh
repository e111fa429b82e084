#!/usr/bin/env bash
# Checks that the source folders depend on each other in one direction only, from their
# #include lines:
#   platform <- network <- (update, download, launch) <- app <- ui
# A folder may include its own headers and those of folders below it; tools/ (the publisher's
# program) may include only the folders below app/. Folders of one level (update, download,
# launch) may include each other as long as no circle forms. Toolkit and window-system headers
# (FL/, X11/) stay out of network/, update/, download/, launch/ and tools/; unistd.h, X11/ and
# windows.h stay inside platform/.
# Inclusions that are known and not yet removed are listed in scripts/include-exceptions.txt
# ("<file> <included header>" per line, # comments); they are printed on every run, and a listed
# inclusion that no longer exists fails the check too, so the list only ever shrinks.
# Usage: bash scripts/check-includes.sh   (exit 0 clean, 1 on a violation)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
exceptions=scripts/include-exceptions.txt

# Rank of each checked folder: a file may include folders of a rank not above its own.
declare -A rank=([platform]=0 [network]=2 [update]=4 [download]=4 [launch]=4 [tools]=5 [app]=6
  [ui]=8)
toolkit_free=" network update download launch tools "

declare -A known=()
if [ -f "$exceptions" ]; then
  while read -r file header _; do
    case "$file" in '' | '#'*) continue ;; esac
    known["$file $header"]=1
  done <"$exceptions"
fi
declare -A seen=()
declare -A edge=()
failures=0
known_count=0

report() {  # <file> <header> <reason>
  local key="$1 $2"
  if [ -n "${known[$key]:-}" ]; then
    seen[$key]=1
    known_count=$((known_count + 1))
    echo "known, not yet removed: $1 includes $2 ($3)"
  else
    failures=$((failures + 1))
    echo "VIOLATION: $1 includes $2 ($3)"
  fi
}

mapfile -t folders < <(printf '%s\n' "${!rank[@]}" | sort)
for dir in "${folders[@]}"; do
  [ -d "$dir" ] || continue
  while IFS= read -r file; do
    while IFS= read -r line; do
      header=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^>"]+)[>"].*/\1/' <<<"$line")
      top=${header%%/*}
      if [ "$top" != "$header" ] && [ -n "${rank[$top]:-}" ]; then
        if [ "$top" != "$dir" ]; then
          edge["$dir $top"]=1
          if [ "${rank[$top]}" -gt "${rank[$dir]}" ]; then
            report "$file" "$header" "$dir/ is below $top/"
          fi
        fi
        continue
      fi
      case "$header" in
        FL/* | X11/*)
          if [[ "$toolkit_free" == *" $dir "* ]]; then
            report "$file" "$header" "$dir/ uses no toolkit or window system"
          elif [ "$dir" != platform ] && [[ "$header" == X11/* ]]; then
            report "$file" "$header" "only platform/ talks to the window system"
          fi
          ;;
        unistd.h | windows.h | Windows.h)
          [ "$dir" = platform ] || report "$file" "$header" "only platform/ includes system headers"
          ;;
      esac
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include' "$file" || true)
  done < <(find "$dir" -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
done

# Circles between folders: a folder that reaches itself through the inclusions between folders.
declare -A reach=()
for key in "${!edge[@]}"; do reach[$key]=1; done
for k in "${folders[@]}"; do
  for i in "${folders[@]}"; do
    [ -n "${reach[$i $k]:-}" ] || continue
    for j in "${folders[@]}"; do
      [ -n "${reach[$k $j]:-}" ] && reach[$i $j]=1
    done
  done
done
for dir in "${folders[@]}"; do
  if [ -n "${reach[$dir $dir]:-}" ]; then
    circle=""
    for other in "${folders[@]}"; do
      [ "$other" != "$dir" ] && [ -n "${reach[$dir $other]:-}" ] && [ -n "${reach[$other $dir]:-}" ] &&
        circle="$circle $other"
    done
    if [ -n "${known[circle $dir]:-}" ]; then
      seen["circle $dir"]=1
      known_count=$((known_count + 1))
      echo "known, not yet removed: $dir/ is in an include circle with:$circle"
    else
      failures=$((failures + 1))
      echo "VIOLATION: $dir/ is in an include circle with:$circle"
    fi
  fi
done

for key in "${!known[@]}"; do
  if [ -z "${seen[$key]:-}" ]; then
    failures=$((failures + 1))
    echo "STALE EXCEPTION (no longer happens, remove it from $exceptions): $key"
  fi
done

if [ "$failures" -gt 0 ]; then
  echo "include check: $failures violation(s), $known_count known exception(s)"
  exit 1
fi
echo "include check: clean apart from $known_count known exception(s) listed above"
