#!/usr/bin/env bash
# The real launcher downloads and verifies a release whose first packet is 1 GiB, from a private
# nginx, while strace follows its main thread from outside. Prints, side by side from one run:
#   - the longest stall of the UI thread: the longest gap between the end of one event-loop wait
#     (select/poll) of the main thread and the start of the next, from the start click until the
#     release is in place;
#   - last byte to verified: from the big packet's last write (its file's modification time) to
#     the main thread's line "<final path> verified" on standard output, which it writes and
#     flushes when it books the packet, right after its check reported back;
#   - the big packet downloaded and verified (main thread opening its partial file or journal to
#     that line) against `curl -s -o` of the same URL followed by `openssl md5` of the file;
#   - the launcher's peak resident memory (VmHWM) at the end;
#   - last byte to verified again, for the same packet in 4 MiB pieces over 4 connections
#     ("Connections": 4), measured the same way in a second run of the launcher.
# Usage: bench/verify_stall_bench.sh <OrvDownloader> <OrvPublish> <port>
#   <port>: the port of the launcher's compiled-in manifest URL (127.0.0.1:<port>/update_cfg/...).
#   Needs DISPLAY (run it on a private Xvfb), strace, xdotool, curl, openssl and nginx.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
app=$1 publish=$2 port=$3
source "$root/bench/bench_lib.sh"
bench_launcher_start stall-bench strace xdotool curl openssl nginx

# The release: a_big.pak (1 GiB) sorts first; over one connection b_small.pak follows it.
mkdir -p "$work/src"
head -c 1073741824 /dev/urandom >"$work/src/a_big.pak"
head -c 4096 /dev/urandom >"$work/src/b_small.pak"
printf '#!/bin/sh\nexit 0\n' >"$work/src/setup.sh"
chmod 644 "$work/src"/*.pak
chmod 755 "$work/src/setup.sh"
"$publish" "$work/src" "http://127.0.0.1:$port/release/1.0/" 1.0 setup.sh "$work/tree" >/dev/null
chmod -R a+rX "$work/tree"
orv_nginx_start "$work/tree" "$port" "$work/nginx"
url="http://127.0.0.1:$port/release/1.0/a_big.pak"
cat "$work/tree/release/1.0/a_big.pak" >/dev/null  # page cache: both sides read from memory

folder=$work/downloads
bench_launcher_open "$folder"

# The main thread only (no -f): the transfer threads run untraced. Its writes show the booking
# line (-s: long enough for the whole path).
strace -p "$app_pid" -ttt -T -s 512 -e trace=select,pselect6,poll,ppoll,openat,write \
  -o "$work/strace.txt" 2>"$work/strace.err" &
strace_pid=$!
until grep -q attached "$work/strace.err" 2>/dev/null; do sleep 0.05; done
bench_click_start "$folder"

deadline=$((SECONDS + 300))
until [ -f "$folder/a_big.pak" ] && [ -f "$folder/b_small.pak" ] && [ -f "$folder/setup.sh" ] &&
  grep -q '/a_big\.pak verified$' "$work/launcher.log"; do
  [ "$SECONDS" -lt "$deadline" ] || { log "the release did not arrive"; exit 1; }
  kill -0 "$app_pid" 2>/dev/null || { log "the launcher ended"; exit 1; }
  sleep 0.2
done
sleep 0.5
peak_kib=$(awk '/^VmHWM:/ { print $2 }' "/proc/$app_pid/status")
kill "$strace_pid" 2>/dev/null
wait "$strace_pid" 2>/dev/null || true
strace_pid=""
last_byte=$(date -r "$folder/a_big.pak" +%s.%N)
cmp -s "$folder/a_big.pak" "$work/src/a_big.pak" || { log "a_big.pak differs"; exit 1; }

# The peer: curl, then openssl md5 of the file, on the same server.
peer_start=$(date +%s.%N)
curl -s -o "$work/curl.bin" "$url"
openssl md5 "$work/curl.bin" >/dev/null
peer_end=$(date +%s.%N)

awk -v click="$click_at" -v last="$last_byte" -v ps="$peer_start" -v pe="$peer_end" \
    -v kib="$peak_kib" '
  # "<epoch> call(...) = result <duration>"
  function duration(line) { return substr(line, match(line, /<[0-9.]+>$/) + 1, RLENGTH - 2) + 0 }
  $1 + 0 >= click && $2 ~ /^(select|pselect6|poll|ppoll)\(/ {
    if (prev_end > 0 && $1 - prev_end > stall) stall = $1 - prev_end
    prev_end = $1 + duration($0)
  }
  $2 ~ /^openat\(/ && /a_big\.pak\.crdownload/ && !big_open { big_open = $1 }
  $2 ~ /^write\(1,/ && /\/a_big\.pak verified/ && big_open && !booked { booked = $1 }
  END {
    if (!big_open) { print "the trace shows no packet start" > "/dev/stderr"; exit 1 }
    if (!booked) { print "the trace shows no booking of a_big.pak" > "/dev/stderr"; exit 1 }
    ours = booked - big_open
    peer = pe - ps
    printf "longest UI-thread stall: %.1f ms (goal < 50 ms)\n", stall * 1000
    printf "last byte to verified: %.1f ms (goal < 50 ms)\n", (booked - last) * 1000
    printf "download and verify 1 GiB: ours %.3f s, curl + openssl md5 %.3f s, ratio %.3f (goal <= 0.6)\n", ours, peer, ours / peer
    printf "launcher peak RSS (VmHWM): %.1f MiB (goal < 20 MiB)\n", kib / 1024
  }' "$work/strace.txt"

# The same packet over 4 connections: a release with "Connections": 4, a fresh launcher and
# folder, the main thread traced again.
kill "$app_pid" 2>/dev/null
wait "$app_pid" 2>/dev/null || true
app_pid=""
orv_nginx_stop
"$publish" --release "$work/src" --base-url "http://127.0.0.1:$port/release/1.0/" --version 1.0 \
  --installer setup.sh --output "$work/tree4" --connections 4 >/dev/null
chmod -R a+rX "$work/tree4"
orv_nginx_start "$work/tree4" "$port" "$work/nginx4"
cat "$work/tree4/release/1.0/a_big.pak" >/dev/null
folder=$work/downloads4
bench_launcher_open "$folder"
strace -p "$app_pid" -ttt -T -s 512 -e trace=openat,write -o "$work/strace4.txt" \
  2>"$work/strace4.err" &
strace_pid=$!
until grep -q attached "$work/strace4.err" 2>/dev/null; do sleep 0.05; done
bench_click_start "$folder"
deadline=$((SECONDS + 300))
until [ -f "$folder/a_big.pak" ] && [ -f "$folder/b_small.pak" ] && [ -f "$folder/setup.sh" ] &&
  grep -q '/a_big\.pak verified$' "$work/launcher.log"; do
  [ "$SECONDS" -lt "$deadline" ] || { log "the release did not arrive over 4 connections"; exit 1; }
  kill -0 "$app_pid" 2>/dev/null || { log "the launcher ended"; exit 1; }
  sleep 0.2
done
sleep 0.5
kill "$strace_pid" 2>/dev/null
wait "$strace_pid" 2>/dev/null || true
strace_pid=""
last_byte=$(date -r "$folder/a_big.pak" +%s.%N)
cmp -s "$folder/a_big.pak" "$work/src/a_big.pak" || { log "a_big.pak differs (4 connections)"; exit 1; }
awk -v last="$last_byte" '
  $2 ~ /^openat\(/ && /a_big\.pak\.crdownload/ && !big_open { big_open = $1 }
  $2 ~ /^write\(1,/ && /\/a_big\.pak verified/ && !booked { booked = $1 }
  END {
    if (!booked) { print "the trace shows no booking of a_big.pak (4 connections)" > "/dev/stderr"; exit 1 }
    printf "last byte to verified, 4 MiB pieces over 4 connections: %.1f ms (goal < 50 ms)\n", (booked - last) * 1000
    if (big_open) printf "download and verify 1 GiB over 4 connections: ours %.3f s\n", booked - big_open
  }' "$work/strace4.txt"
