#!/usr/bin/env bash
# The signature check of a 1 MiB manifest: bench_signature (read, parse the key, verify; median
# of 101 runs in one process) against `minisign -V` on the same files (median of 21 runs, each a
# process of its own, so its figure includes the program's start). The goal is below 5 ms.
# Usage: bench/signature_bench.sh [build-dir] [runs of minisign]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/bench_lib.sh"
bench_start bench_signature "${1:-$root/build}" "${2:-21}" minisign

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
manifest=$work/OrvDownload.json
# A manifest of exactly 1 MiB: packet entries, then a padding member up to the size.
{
  printf '{"ver":"1.0","Execute":"setup.exe","Info":['
  for i in $(seq 0 8499); do
    printf '{"addr":"http://127.0.0.1/release/1.0/data%06d.pak","md5":"%032x","size":%d},' "$i" "$i" "$((i * 4096))"
  done
  printf '{"addr":"http://127.0.0.1/release/1.0/setup.exe","md5":"0","size":1}],"pad":"'
} >"$manifest"
pad=$((1048576 - $(stat -c %s "$manifest") - 2))
[ "$pad" -ge 0 ] || { echo "the packet entries exceed 1 MiB" >&2; exit 2; }
{ head -c "$pad" /dev/zero | tr '\0' ' '; printf '"}'; } >>"$manifest"
minisign -G -W -p "$work/k.pub" -s "$work/k.key" >/dev/null
minisign -S -s "$work/k.key" -m "$manifest" >/dev/null
key=$(sed -n 2p "$work/k.pub")
cat "$manifest" "$manifest.minisig" >/dev/null

"$bench" "$manifest" "$manifest.minisig" "$key" 101
times=()
for _ in $(seq 1 "$runs"); do
  read -r wall _ < <(bench_measure minisign -Vq -p "$work/k.pub" -m "$manifest")
  times+=("$wall")
done
printf '%s\n' "${times[@]}" | sort -g | awk -v n="$runs" -v size="$(stat -c %s "$manifest")" \
  '{ v[NR] = $1 } END { printf "minisign -V: median %.3f ms, best %.3f ms of %d runs, %d-byte manifest\n", v[int((NR + 1) / 2)] * 1000, v[1] * 1000, n, size }'
