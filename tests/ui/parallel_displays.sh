#!/usr/bin/env bash
# Shells that start their private X servers at the same moment each get a server of their own:
# two through scripts/xvfb.sh (the test command's server) and two through
# scripts/private-xvfb.sh (run command, end-to-end tests, benchmarks), all at once.
# Usage: parallel_displays.sh <source folder>
set -euo pipefail
src=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/orv-displays.XXXXXX")
trap 'touch "$work/release"; wait; rm -rf "$work"' EXIT

# Starts a server the way <kind> does, reports its display and whether it answers, and holds it
# until the release mark exists.
child() {
  local kind=$1 no=$2
  if [ "$kind" = xvfb ]; then
    source "$src/scripts/xvfb.sh"
  else
    source "$src/scripts/private-xvfb.sh"
    orv_private_xvfb_start
    trap orv_private_xvfb_stop EXIT
  fi
  local answers=no
  xdpyinfo >/dev/null 2>&1 && answers=yes
  echo "$DISPLAY $answers" >"$work/$kind-$no.tmp"
  mv "$work/$kind-$no.tmp" "$work/$kind-$no"
  local deadline=$((SECONDS + 60))
  until [ -e "$work/release" ] || [ "$SECONDS" -ge "$deadline" ]; do sleep 0.05; done
}

for no in 1 2; do
  (child xvfb "$no") &
  (child private "$no") &
done

deadline=$((SECONDS + 60))
until [ "$(find "$work" -name '*-[0-9]' | wc -l)" -eq 4 ]; do
  if [ "$SECONDS" -ge "$deadline" ]; then
    echo "FAIL: only $(find "$work" -name '*-[0-9]' | wc -l) of 4 shells reported a display" >&2
    exit 1
  fi
  sleep 0.05
done
cat "$work"/*-[0-9]
if grep -q ' no$' "$work"/*-[0-9]; then
  echo "FAIL: a server did not answer" >&2
  exit 1
fi
distinct=$(cut -d' ' -f1 "$work"/*-[0-9] | sort -u | wc -l)
if [ "$distinct" -ne 4 ]; then
  echo "FAIL: 4 shells got only $distinct displays" >&2
  exit 1
fi
echo "PASS: 4 shells, 4 servers"
