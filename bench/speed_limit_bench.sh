#!/usr/bin/env bash
# The player's speed limit over two transfers at once: two 15 MiB files from a private nginx on
# 127.0.0.1, fetched together under a limit of 1 MiB/s (about 30 s), through downloadFile
# (bench_speed_limit) and with `aria2c -j2 --max-overall-download-limit=1M` on the same URLs, one
# after the other in the same run. Prints each side's rate (all bytes over the time from process
# start to exit) and its deviation from the limit (goal: within ±10 %).
# Usage: bench/speed_limit_bench.sh [build-dir] [MiB per file]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/bench_lib.sh"
bench_start bench_speed_limit "${1:-$root/build}" 1 aria2c nginx
mib=${2:-15}
limit=1048576  # 1 MiB/s, aria2c's "1M"

source "$root/scripts/nginx.sh"
work=$(mktemp -d /tmp/orv-speed-limit-bench.XXXXXX)
cleanup() {
  orv_nginx_stop
  rm -rf "$work"
}
trap cleanup EXIT
# nginx workers run unprivileged when started as root; they must read the tree.
chmod 755 "$work"
mkdir -p "$work/www" "$work/ours" "$work/aria2"
for name in a b; do
  head -c $((mib * 1048576)) /dev/urandom > "$work/www/$name.bin"
  chmod 644 "$work/www/$name.bin"
done

port=18650
while orv_port_in_use "$port"; do port=$((port + 1)); done
orv_nginx_start "$work/www" "$port" "$work/nginx"
urls=("http://127.0.0.1:$port/a.bin" "http://127.0.0.1:$port/b.bin")
bytes=$((2 * mib * 1048576))

read -r wall_ours _ < <(bench_measure "$bench" "$limit" "$work/ours" "${urls[@]}")
cmp -s "$work/www/a.bin" "$work/ours/0.bin" && cmp -s "$work/www/b.bin" "$work/ours/1.bin" ||
  { echo "bench_speed_limit: files differ" >&2; exit 1; }

# -Z: each URL is a download of its own (not mirrors of one file); -j2: both at once.
read -r wall_aria2 _ < <(bench_measure aria2c -q -Z -j2 --max-overall-download-limit=1M \
  --file-allocation=none --allow-overwrite=true -d "$work/aria2" "${urls[@]}")
cmp -s "$work/www/a.bin" "$work/aria2/a.bin" && cmp -s "$work/www/b.bin" "$work/aria2/b.bin" ||
  { echo "aria2c: files differ" >&2; exit 1; }

awk -v b="$bytes" -v l="$limit" -v o="$wall_ours" -v a="$wall_aria2" 'BEGIN {
  ro = b / o; ra = b / a
  printf "bench_speed_limit: %.3f s, %.1f KiB/s, %+.1f%% from the limit\n", o, ro / 1024, (ro / l - 1) * 100
  printf "aria2c -j2 --max-overall-download-limit=1M: %.3f s, %.1f KiB/s, %+.1f%% from the limit\n", a, ra / 1024, (ra / l - 1) * 100
  printf "speed limit 1 MiB/s, 2 transfers at once: ours %.1f KiB/s (%+.1f%%), aria2c %.1f KiB/s (%+.1f%%) (goal: within 10%%)\n", ro / 1024, (ro / l - 1) * 100, ra / 1024, (ra / l - 1) * 100
}'
