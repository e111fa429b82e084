#!/usr/bin/env bash
# MD5 throughput of verifyFile against `openssl md5` on the same 1 GiB file in the same run.
# Prints both timings (best of N runs each, file in the page cache) and the throughput ratio
# ours/openssl; the goal is at least 0.9.
# Usage: bench/md5_bench.sh [build-dir] [runs]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${2:-3}
bench=$build/bench/bench_md5
if [ ! -x "$bench" ]; then
  echo "missing $bench: build the target bench_md5 first" >&2
  exit 2
fi
command -v openssl >/dev/null || { echo "openssl not found" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file=$work/one_gib.bin
head -c 1073741824 /dev/urandom > "$file"
cat "$file" > /dev/null  # into the page cache, so both read from memory
expected=$(md5sum "$file" | cut -c1-32)

now() { date +%s.%N; }
best_ours=
best_openssl=
for _ in $(seq 1 "$runs"); do
  start=$(now); "$bench" "$file" "$expected" >/dev/null; end=$(now)
  t=$(awk -v s="$start" -v e="$end" 'BEGIN { print e - s }')
  best_ours=$(awk -v a="${best_ours:-$t}" -v b="$t" 'BEGIN { print (b < a ? b : a) }')
  start=$(now); openssl md5 "$file" >/dev/null; end=$(now)
  t=$(awk -v s="$start" -v e="$end" 'BEGIN { print e - s }')
  best_openssl=$(awk -v a="${best_openssl:-$t}" -v b="$t" 'BEGIN { print (b < a ? b : a) }')
done

"$bench" "$file" "$expected"
awk -v o="$best_ours" -v s="$best_openssl" 'BEGIN {
  printf "verifyFile:  %.3f s  %.1f MiB/s\n", o, 1024 / o
  printf "openssl md5: %.3f s  %.1f MiB/s\n", s, 1024 / s
  printf "throughput ratio verifyFile/openssl: %.3f (goal >= 0.9)\n", s / o
}'
