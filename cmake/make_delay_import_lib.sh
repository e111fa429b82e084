#!/usr/bin/env bash
# Makes a delay-load import library for one Windows DLL from mingw-w64's ordinary import library:
# every function the import library names, bound to DLL on its first call instead of at process
# start. Used by cmake/windows.cmake for the DLLs that are not KnownDLLs.
# Usage: make_delay_import_lib.sh TRIPLE IMPORT_LIBRARY DLL OUTPUT
set -euo pipefail
triple=$1 import_library=$2 dll=$3 output=$4
def=${output%.a}.def
# On i686 the import library's symbols carry the C prefix "_" and the stdcall suffix "@N"; the
# definition file names them without the prefix, and --kill-at binds each to the DLL's plain name.
kill_at=()
strip_prefix=cat
if [ "${triple%%-*}" = i686 ]; then
  kill_at=(--kill-at)
  strip_prefix="sed s/^_//"
fi
{
  echo "LIBRARY \"$dll\""
  echo EXPORTS
  "$triple-nm" --defined-only "$import_library" | awk '$2 == "T" { print $3 }' | $strip_prefix |
    sort -u
} >"$def"
"$triple-dlltool" "${kill_at[@]}" --input-def "$def" --dllname "$dll" --output-delaylib "$output"
