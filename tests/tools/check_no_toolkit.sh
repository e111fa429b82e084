#!/usr/bin/env bash
# Fails when the program given links FLTK or an X11 library (read from its dynamic section).
# Usage: check_no_toolkit.sh <program>
set -euo pipefail
needed=$(readelf -d "$1" | awk '/\(NEEDED\)/ { print $NF }')
echo "$needed"
if grep -Eiq 'fltk|libX' <<<"$needed"; then
  echo "$1 links the toolkit or the window system" >&2
  exit 1
fi
