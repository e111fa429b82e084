#!/usr/bin/env bash
# Download of a 1 GiB file from a private nginx on 127.0.0.1: through downloadFile
# (bench_download) and with `curl -s -o` on the same URL, alternately, in the same run.
# Prints the best wall time of each (process start to exit) with its CPU time, their ratio
# (goal: ours within 5% of curl) and the launcher side's peak resident memory (goal: under
# 40 MiB). Then the same file downloaded and verified: downloadFile with the packets' MD5
# computed on the way (bench_download --md5) against `curl -s -o` followed by `openssl md5`,
# best of each. Wall times on a busy machine vary by tens of percent; the CPU times show the
# cost.
# Usage: bench/download_bench.sh [build-dir] [runs]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/bench_lib.sh"
bench_start bench_download "${1:-$root/build}" "${2:-3}" curl nginx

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

best_ours="" cpu_ours=""
best_curl="" cpu_curl=""
peak_kib=0
for run in $(seq 1 "$runs"); do
  if [ "$run" = 1 ]; then
    # One plain run first: its own report, its peak memory and a check of the file.
    out=$("$bench" "$url" "$work/ours.bin")
    printf '%s\n' "$out" >&2
    cmp -s "$work/www/one_gib.bin" "$work/ours.bin" || { echo "downloadFile: file differs" >&2; exit 1; }
    peak_kib=$(printf '%s\n' "$out" | awk '/^VmHWM:/ { print $2 }')
    rm -f "$work/ours.bin"
  fi
  read -r wall cpu < <(bench_measure "$bench" "$url" "$work/ours.bin")
  best_ours=$(bench_smaller "$best_ours" "$wall")
  cpu_ours=$(bench_smaller "$cpu_ours" "$cpu")
  rm -f "$work/ours.bin"

  read -r wall cpu < <(bench_measure curl -s -o "$work/curl.bin" "$url")
  best_curl=$(bench_smaller "$best_curl" "$wall")
  cpu_curl=$(bench_smaller "$cpu_curl" "$cpu")
  rm -f "$work/curl.bin"
done

# Downloaded and verified: ours hashes while it downloads, the peer hashes after curl is done.
best_md5="" best_peer="" md5_peak_kib=0
for run in $(seq 1 "$runs"); do
  out=$("$bench" "$url" "$work/ours.bin" --md5) || { echo "bench_download --md5 failed" >&2; exit 1; }
  if [ "$run" = 1 ]; then
    want=$(md5sum "$work/www/one_gib.bin" | cut -c1-32)
    printf '%s\n' "$out" | grep -q "^MD5: $want\$" || { echo "downloadFile --md5: wrong digest" >&2; exit 1; }
    md5_peak_kib=$(printf '%s\n' "$out" | awk '/^VmHWM:/ { print $2 }')
  fi
  rm -f "$work/ours.bin"
  read -r wall _ < <(bench_measure "$bench" "$url" "$work/ours.bin" --md5)
  best_md5=$(bench_smaller "$best_md5" "$wall")
  rm -f "$work/ours.bin"
  read -r wall _ < <(bench_measure bash -c 'curl -s -o "$1" "$2" && openssl md5 "$1"' _ "$work/curl.bin" "$url")
  best_peer=$(bench_smaller "$best_peer" "$wall")
  rm -f "$work/curl.bin"
done

# The piece journal's durability: the same file fetched as a packet with 4 MiB pieces, its
# journal flushing the file's data before each batch of lines, and the same without the flushes,
# alternately. The program's own time (download start to the journal's last batch), not the
# process's: the piece digests are computed from the source first.
best_flush="" best_noflush=""
for run in $(seq 1 "$runs"); do
  for mode in flush noflush; do
    extra=()
    [ "$mode" = noflush ] && extra=(--no-flush)
    out=$("$bench" "$url" "$work/ours.bin" --journal "$work/www/one_gib.bin" "${extra[@]}") ||
      { echo "bench_download --journal ${extra[*]} failed" >&2; exit 1; }
    if [ "$run" = 1 ]; then
      want=$(md5sum "$work/www/one_gib.bin" | cut -c1-32)
      printf '%s\n' "$out" | grep -q "^MD5: $want\$" ||
        { echo "bench_download --journal: wrong digest" >&2; exit 1; }
    fi
    wall=$(printf '%s\n' "$out" | awk '/^downloadFile:/ { print $2 }')
    if [ "$mode" = flush ]; then
      best_flush=$(bench_smaller "$best_flush" "$wall")
    else
      best_noflush=$(bench_smaller "$best_noflush" "$wall")
    fi
    rm -f "$work/ours.bin" "$work/ours.bin.pieces"
  done
done

awk -v o="$best_ours" -v c="$best_curl" -v uo="$cpu_ours" -v uc="$cpu_curl" -v k="$peak_kib" \
    -v n="$runs" 'BEGIN {
  printf "downloadFile: %.3f s  %.1f MiB/s, CPU %.2f s (best of %d)\n", o, 1024 / o, uo, n
  printf "curl -s -o:   %.3f s  %.1f MiB/s, CPU %.2f s (best of %d)\n", c, 1024 / c, uc, n
  printf "wall-time ratio downloadFile/curl: %.3f (goal <= 1.05)\n", o / c
  printf "launcher peak RSS (VmHWM): %.1f MiB (goal < 40 MiB)\n", k / 1024
}'
awk -v o="$best_md5" -v p="$best_peer" -v n="$runs" -v k="$md5_peak_kib" 'BEGIN {
  printf "downloadFile --md5: %.3f s (best of %d)\n", o, n
  printf "curl -s -o, then openssl md5: %.3f s (best of %d)\n", p, n
  printf "downloaded and verified, wall-time ratio ours/peer: %.3f (goal <= 0.6)\n", o / p
  printf "downloaded and verified, peak RSS (VmHWM): %.1f MiB (goal < 20 MiB)\n", k / 1024
}'
awk -v f="$best_flush" -v u="$best_noflush" -v n="$runs" 'BEGIN {
  printf "pieces and journal, flushed before each batch: %.3f s; without the flushes: %.3f s; ratio %.3f (best of %d, goal <= 1.05)\n", f, u, f / u, n
}'
