#!/usr/bin/env bash
# The real launcher checks a 200 MiB installer before it starts it, while strace follows all its
# threads from outside. Prints, side by side from one run:
#   - the installer check: from the worker's open of the installer (the hold) to the main
#     thread starting it (the clone of the spawn), with the page cache warm;
#   - the longest stall of the UI thread from the install click to that start: the longest gap
#     between the end of one event-loop wait (select/poll) of the main thread and the start of the
#     next;
#   - the peer: `md5sum` of the same file, page cache warm (best of 3).
# Usage: bench/installer_check_bench.sh <OrvDownloader> <OrvPublish> <port>
#   <port>: the port of the launcher's compiled-in manifest URL (127.0.0.1:<port>/update_cfg/...).
#   Needs DISPLAY (run it on a private Xvfb), strace, xdotool, md5sum and nginx.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
app=$1 publish=$2 port=$3
source "$root/bench/bench_lib.sh"
bench_launcher_start installer-bench strace xdotool md5sum nginx

# The release: a small packet and a 200 MiB installer, a script that leaves a marker and ends
# before the bytes that make up its size.
mkdir -p "$work/src"
head -c 4096 /dev/urandom >"$work/src/data.pak"
{
  printf '#!/bin/sh\ntouch installer-ran\nexit 0\n'
  head -c $((200 * 1024 * 1024)) /dev/urandom
} >"$work/src/setup.sh"
chmod 644 "$work/src/data.pak"
chmod 755 "$work/src/setup.sh"
"$publish" "$work/src" "http://127.0.0.1:$port/release/1.0/" 1.0 setup.sh "$work/tree" >/dev/null
chmod -R a+rX "$work/tree"
orv_nginx_start "$work/tree" "$port" "$work/nginx"

folder=$work/downloads
bench_launcher_open "$folder"
bench_click_start "$folder"

# The release arrives; the launcher shows its finished view once the installer is verified.
deadline=$((SECONDS + 120))
until [ -f "$folder/setup.sh" ] && [ -f "$folder/data.pak" ] &&
  ! ls "$folder" | grep -q '\.crdownload$'; do
  [ "$SECONDS" -lt "$deadline" ] || { log "the release did not arrive"; exit 1; }
  kill -0 "$app_pid" 2>/dev/null || { log "the launcher ended"; exit 1; }
  sleep 0.2
done
cmp -s "$folder/setup.sh" "$work/src/setup.sh" || { log "setup.sh differs"; exit 1; }
cat "$folder/setup.sh" >/dev/null  # page cache warm for both sides
sleep 2.5                           # the click guard lets the next click pass after 2 s

# Every thread: the worker's open of the installer and the main thread's waits and spawn.
strace -f -p "$app_pid" -ttt -T -e trace=select,pselect6,poll,ppoll,openat,clone,clone3,vfork \
  -o "$work/strace.txt" 2>"$work/strace.err" &
strace_pid=$!
until grep -q attached "$work/strace.err" 2>/dev/null; do sleep 0.05; done
click_at=$(date +%s.%N)
xdotool mousemove $((wx + 649)) $((wy + 165)) click 1

deadline=$((SECONDS + 30))
main_pid=$app_pid
until [ -f "$folder/installer-ran" ]; do
  [ "$SECONDS" -lt "$deadline" ] || { log "the installer did not start"; cat "$work/launcher.log" >&2; exit 1; }
  sleep 0.05
done
wait "$app_pid" 2>/dev/null || true
app_pid=""
wait "$strace_pid" 2>/dev/null || true
strace_pid=""

# The peer: md5sum of the same file, best of 3.
best=""
for _ in 1 2 3; do
  t0=$(date +%s.%N)
  md5sum "$folder/setup.sh" >/dev/null
  t1=$(date +%s.%N)
  best=$(awk -v a="$t0" -v b="$t1" -v best="$best" 'BEGIN { d = b - a; if (best == "" || d < best) best = d; printf "%.3f", best }')
done

awk -v click="$click_at" -v main="$main_pid" -v peer="$best" '
  # "<pid> <epoch> call(...) = result <duration>"; the main thread has the process id.
  function duration(line) { return substr(line, match(line, /<[0-9.]+>$/) + 1, RLENGTH - 2) + 0 }
  { pid = $1; t = $2 + 0; call = $3 }
  call ~ /^openat\(/ && /setup\.sh"/ && /O_NOFOLLOW/ && !hold { hold = t }
  pid == main && hold && !spawn && call ~ /^(clone|clone3|vfork)\(/ { spawn = t }
  pid == main && t >= click && !spawn && call ~ /^(select|pselect6|poll|ppoll)\(/ {
    if (prev_end > 0 && t - prev_end > stall) stall = t - prev_end
    prev_end = t + duration($0)
  }
  END {
    if (!hold || !spawn) { print "the trace shows no installer check" > "/dev/stderr"; exit 1 }
    printf "installer check, 200 MiB: ours %.3f s, md5sum %.3f s, ratio %.3f (goal < 0.5 s)\n", spawn - hold, peer, (spawn - hold) / peer
    printf "longest UI-thread stall during the check: %.1f ms (goal < 50 ms)\n", stall * 1000
  }' "$work/strace.txt"
