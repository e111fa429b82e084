#!/usr/bin/env bash
# CPU use of the launcher while it waits with nothing to do: starts the given binary (on the
# current DISPLAY, or a private Xvfb), lets it settle, then samples its user+system time over a
# window and prints the percentage of one core.
# Usage: bench/idle_cpu.sh [path/to/OrvDownloader] [settle-seconds] [window-seconds]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
binary=${1:-$root/build/OrvDownloader}
settle=${2:-3}
window=${3:-10}
if [ -z "${DISPLAY:-}" ]; then
  source "$root/scripts/xvfb.sh"
fi
data=$(mktemp -d)
XDG_DATA_HOME=$data "$binary" >/dev/null 2>&1 &
pid=$!
cleanup() { kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$data"; }
trap 'cleanup; [ "$(type -t orv_stop_xvfb)" = function ] && orv_stop_xvfb; true' EXIT
sleep "$settle"
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
hz=$(getconf CLK_TCK)
before=$(ticks)
start=$(date +%s.%N)
sleep "$window"
after=$(ticks)
end=$(date +%s.%N)
awk -v b="$before" -v a="$after" -v hz="$hz" -v s="$start" -v e="$end" \
  'BEGIN { printf "idle CPU: %.2f%% of one core over %.1f s\n", 100 * (a - b) / hz / (e - s), e - s }'
