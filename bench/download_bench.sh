#!/usr/bin/env bash
# Download of a 1 GiB file from a private nginx on 127.0.0.1: through downloadFile
# (bench_download) and with `curl -s -o` on the same URL, alternately, in the same run.
# Prints the best wall time of each (process start to exit), their ratio (goal: ours within 5%
# of curl) and the launcher side's peak resident memory (goal: under 40 MiB).
# Usage: bench/download_bench.sh [build-dir] [runs]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${2:-3}
bench=$build/bench/bench_download
if [ ! -x "$bench" ]; then
  echo "missing $bench: build the target bench_download first" >&2
  exit 2
fi
command -v curl >/dev/null || { echo "curl not found" >&2; exit 2; }
command -v nginx >/dev/null || { echo "nginx not found" >&2; exit 2; }

source "$root/scripts/nginx.sh"
work=$(mktemp -d /tmp/orv-download-bench.XXXXXX)
cleanup() {
  orv_nginx_stop
  rm -rf "$work"
}
trap cleanup EXIT
# nginx workers run unprivileged when started as root; they must read the tree.
chmod 755 "$work"
mkdir -p "$work/www"
head -c 1073741824 /dev/urandom > "$work/www/one_gib.bin"
chmod 644 "$work/www/one_gib.bin"
cat "$work/www/one_gib.bin" > /dev/null  # into the page cache, so both read from memory

port=18600
while orv_port_in_use "$port"; do port=$((port + 1)); done
orv_nginx_start "$work/www" "$port" "$work/nginx"
url="http://127.0.0.1:$port/one_gib.bin"

now() { date +%s.%N; }
elapsed() { awk -v s="$1" -v e="$2" 'BEGIN { print e - s }'; }
smaller() { awk -v a="${1:-$2}" -v b="$2" 'BEGIN { print (b < a ? b : a) }'; }

best_ours=""
best_curl=""
peak_kib=0
for run in $(seq 1 "$runs"); do
  start=$(now)
  out=$("$bench" "$url" "$work/ours.bin")
  end=$(now)
  best_ours=$(smaller "$best_ours" "$(elapsed "$start" "$end")")
  kib=$(printf '%s\n' "$out" | awk '/^peak RSS/ { print $4 }')
  [ "$kib" -gt "$peak_kib" ] && peak_kib=$kib
  if [ "$run" = 1 ]; then
    printf '%s\n' "$out" >&2
    cmp -s "$work/www/one_gib.bin" "$work/ours.bin" || { echo "downloadFile: file differs" >&2; exit 1; }
  fi
  rm -f "$work/ours.bin"

  start=$(now)
  curl -s -o "$work/curl.bin" "$url"
  end=$(now)
  best_curl=$(smaller "$best_curl" "$(elapsed "$start" "$end")")
  rm -f "$work/curl.bin"
done

awk -v o="$best_ours" -v c="$best_curl" -v k="$peak_kib" -v n="$runs" 'BEGIN {
  printf "downloadFile: %.3f s  %.1f MiB/s (best of %d)\n", o, 1024 / o, n
  printf "curl -s -o:   %.3f s  %.1f MiB/s (best of %d)\n", c, 1024 / c, n
  printf "wall-time ratio downloadFile/curl: %.3f (goal <= 1.05)\n", o / c
  printf "launcher peak RSS (VmHWM): %.1f MiB (goal < 40 MiB)\n", k / 1024
}'
