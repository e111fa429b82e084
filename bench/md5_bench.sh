#!/usr/bin/env bash
# MD5 throughput of verifyFile against `openssl md5` on the same 1 GiB file in the same run.
# Prints both timings (best of N runs each, file in the page cache) and the throughput ratio
# ours/openssl; the goal is at least 0.9.
# Usage: bench/md5_bench.sh [build-dir] [runs]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/bench_lib.sh"
bench_start bench_md5 "${1:-$root/build}" "${2:-3}" openssl

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file=$work/one_gib.bin
head -c 1073741824 /dev/urandom > "$file"
cat "$file" > /dev/null  # into the page cache, so both read from memory
expected=$(md5sum "$file" | cut -c1-32)

best_ours=
best_openssl=
for _ in $(seq 1 "$runs"); do
  read -r wall _ < <(bench_measure "$bench" "$file" "$expected")
  best_ours=$(bench_smaller "$best_ours" "$wall")
  read -r wall _ < <(bench_measure openssl md5 "$file")
  best_openssl=$(bench_smaller "$best_openssl" "$wall")
done

"$bench" "$file" "$expected"
awk -v o="$best_ours" -v s="$best_openssl" 'BEGIN {
  printf "verifyFile:  %.3f s  %.1f MiB/s\n", o, 1024 / o
  printf "openssl md5: %.3f s  %.1f MiB/s\n", s, 1024 / s
  printf "throughput ratio verifyFile/openssl: %.3f (goal >= 0.9)\n", s / o
}'
