#!/usr/bin/env bash
# Delivery over lines that throttle each connection, measured on the real launcher beside aria2c
# in the same run. nginx limits every connection to 2 MB/s (limit_rate 2m); the figures:
#   1. a release of 8 packets x 20 MB with "Connections": 4, against the same release with
#      "Connections": 1 (goal: ratio <= 0.3), and against `aria2c -j4` fetching the same 8 files
#      from the same server (goal: ratio <= 1.05), and against aria2c fetching the files one
#      after another over 4 connections each (about as many requests as ours; see run_launcher);
#   2. one 200 MB packet with piece digests over 4 connections, against `aria2c -x4 -s4` (goal:
#      ratio <= 1.05);
#   3. a packet whose first address stalls (a second nginx sending 1 byte a second): from the
#      launcher's request to the stalling address to bytes flowing from the mirror (goal: the
#      watchdog's stretch, 30 s, + 2 s).
# The launcher's time is from the start click until every file of the release is in place,
# verified (the final names appear only after their MD5 matched).
# Usage: bench/delivery_bench.sh <OrvDownloader> <OrvPublish> <port>
#   <port>: the port of the launcher's compiled-in manifest URL (127.0.0.1:<port>/update_cfg/...).
#   Needs DISPLAY (run it on a private Xvfb), xdotool, aria2c and nginx.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
app=$1 publish=$2 port=$3
source "$root/bench/bench_lib.sh"
bench_launcher_start delivery-bench xdotool aria2c nginx
stall_port=$((port + 1))
while orv_port_in_use "$stall_port"; do stall_port=$((stall_port + 1)); done
stall_pid=""
stop_stall_server() {
  [ -n "$stall_pid" ] || return 0
  kill "$stall_pid" 2>/dev/null
  wait "$stall_pid" 2>/dev/null || true
  stall_pid=""
}
trap 'stop_stall_server; bench_launcher_cleanup' EXIT

mb=1000000
mkdir -p "$work/eight" "$work/one"
for i in 1 2 3 4 5 6 7 8; do head -c $((20 * mb)) /dev/urandom >"$work/eight/p$i.pak"; done
head -c $((200 * mb)) /dev/urandom >"$work/one/big.pak"
for d in eight one; do
  printf '#!/bin/sh\nexit 0\n' >"$work/$d/setup.sh"
  chmod 755 "$work/$d/setup.sh"
done
chmod 644 "$work"/eight/*.pak "$work"/one/*.pak

# publish <source> <version> <tree> <server port> [OrvPublish options...]
publish() {
  local src=$1 version=$2 tree=$3 server=$4
  shift 4
  rm -rf "$tree"
  "$publish" --release "$src" --base-url "http://127.0.0.1:$server/release/$version/" \
    --version "$version" --installer setup.sh --output "$tree" "$@" >/dev/null
  chmod -R a+rX "$tree"
}

# run_launcher <tree> <files...>: serves <tree> on the manifest's port with 2 MB/s per
# connection, starts the launcher with an empty download folder, clicks start and prints the
# seconds from the click until every named file is in the folder.
run_launcher() {
  local tree=$1 done_at deadline f missing
  shift
  orv_nginx_start "$tree" "$port" "$work/nginx" 2m
  rm -rf "$work/downloads"
  bench_launcher_open "$work/downloads" || return 1
  # The time counts from the click that started the download.
  bench_click_start "$work/downloads" || return 1
  deadline=$((SECONDS + 600))
  while :; do
    missing=""
    for f in "$@"; do [ -f "$work/downloads/$f" ] || missing=$f; done
    [ -z "$missing" ] && break
    [ "$SECONDS" -lt "$deadline" ] || { log "the release did not arrive ($missing)"; return 1; }
    kill -0 "$app_pid" 2>/dev/null || { log "the launcher ended"; return 1; }
    sleep 0.05
  done
  done_at=$EPOCHREALTIME
  kill "$app_pid" 2>/dev/null
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
  for f in "$@"; do
    [ "$f" = setup.sh ] && continue
    cmp -s "$work/downloads/$f" "$tree/release/"*/"$f" || { log "$f differs"; return 1; }
  done
  # Requests for the packets (not the manifest): nginx's limit_rate lets each request's first
  # second of bytes through at once, so their number is printed beside the times.
  grep -c '\.pak HTTP' "$work/nginx/access.log" >"$work/requests.$(basename "$tree")" || true
  orv_nginx_stop
  awk -v a="$click_at" -v b="$done_at" 'BEGIN { printf "%.2f\n", b - a }'
}

# run_aria <tree> <aria2c options...> -- <urls...>: the seconds aria2c takes for the URLs from the
# same throttled server.
run_aria() {
  local tree=$1 t0 t1
  shift
  orv_nginx_start "$tree" "$port" "$work/nginx" 2m
  rm -rf "$work/aria"
  mkdir -p "$work/aria"
  t0=$EPOCHREALTIME
  aria2c -q -d "$work/aria" --allow-overwrite=true --file-allocation=none "$@" >/dev/null
  t1=$EPOCHREALTIME
  grep -c '\.pak HTTP' "$work/nginx/access.log" >"$work/requests.aria" || true
  orv_nginx_stop
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f\n", b - a }'
}

eight_files=(p1.pak p2.pak p3.pak p4.pak p5.pak p6.pak p7.pak p8.pak setup.sh)
eight_urls=()
for i in 1 2 3 4 5 6 7 8; do eight_urls+=("http://127.0.0.1:$port/release/1.0/p$i.pak"); done

log "8 x 20 MB at 2 MB/s per connection: Connections 4"
publish "$work/eight" 1.0 "$work/tree4" "$port" --connections 4
t4=$(run_launcher "$work/tree4" "${eight_files[@]}")
log "8 x 20 MB at 2 MB/s per connection: Connections 1"
publish "$work/eight" 1.0 "$work/tree1" "$port" --connections 1
t1=$(run_launcher "$work/tree1" "${eight_files[@]}")
log "8 x 20 MB at 2 MB/s per connection: aria2c -j4"
# -Z: each URL is a file of its own (without it aria2c takes them as sources of one file).
ta=$(run_aria "$work/tree4" -Z -j4 -x1 -s1 "${eight_urls[@]}")
ra=$(cat "$work/requests.aria")
r4=$(cat "$work/requests.tree4")
# The same files one after another, each split over 4 connections: about as many requests as
# ours, so the first-second allowance favours neither side.
log "8 x 20 MB at 2 MB/s per connection: aria2c -x4 -s4 per file"
tx=$(run_aria "$work/tree4" -Z -j1 -x4 -s4 -k4M "${eight_urls[@]}")
rx=$(cat "$work/requests.aria")

log "200 MB with pieces at 2 MB/s per connection: Connections 4"
publish "$work/one" 2.0 "$work/tree_one" "$port" --connections 4
tp=$(run_launcher "$work/tree_one" big.pak setup.sh)
log "200 MB at 2 MB/s per connection: aria2c -x4 -s4"
tpa=$(run_aria "$work/tree_one" -x4 -s4 -k1M "http://127.0.0.1:$port/release/2.0/big.pak")

# The stalling first address: a second nginx on the same tree sending 1 byte a second.
log "a first address that stalls, the mirror serving"
publish "$work/one" 2.0 "$work/tree_stall" "$stall_port" --connections 1 \
  --mirror "http://127.0.0.1:$port/release/2.0/"
# Started through the nginx helpers, then taken out of their hands: run_launcher starts and stops
# the mirror's server under the helpers' own record.
orv_nginx_start "$work/tree_stall" "$stall_port" "$work/nginx-stall" 1
stall_pid=$ORV_NGINX_PID
unset ORV_NGINX_PID
stall_out=$work/stall.txt
(
  # From the request to the stalling address (its partial file appears) to the file growing past
  # 64 KiB, which only the mirror can bring.
  partial=""
  deadline=$((SECONDS + 200))
  until [ -n "$partial" ]; do
    partial=$(ls "$work"/downloads/*big.pak.crdownload 2>/dev/null | head -n 1 || true)
    [ "$SECONDS" -lt "$deadline" ] || exit 1
    sleep 0.02
  done
  t_start=$EPOCHREALTIME
  until [ "$(stat -c %s "$partial" 2>/dev/null || echo 0)" -gt 65536 ]; do
    [ "$SECONDS" -lt "$deadline" ] || exit 1
    sleep 0.02
  done
  awk -v a="$t_start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f\n", b - a }' >"$stall_out"
) &
watch_pid=$!
run_launcher "$work/tree_stall" big.pak setup.sh >/dev/null || log "the stalled release did not arrive"
wait "$watch_pid" || true
stop_stall_server
switch=$(cat "$stall_out" 2>/dev/null || echo "?")

awk -v t4="$t4" -v t1="$t1" -v ta="$ta" -v tx="$tx" -v r4="$r4" -v ra="$ra" -v rx="$rx" -v tp="$tp" -v tpa="$tpa" -v sw="$switch" 'BEGIN {
  printf "8 x 20 MB, 2 MB/s per connection: Connections 4 %.2f s, Connections 1 %.2f s, ratio %.3f (goal <= 0.3)\n", t4, t1, t4 / t1
  printf "8 x 20 MB, 2 MB/s per connection: ours %.2f s, aria2c -j4 %.2f s, ratio %.3f (goal <= 1.05)\n", t4, ta, t4 / ta
  printf "8 x 20 MB, 2 MB/s per connection: ours %.2f s in %d requests, aria2c -x4 -s4 per file %.2f s in %d requests, ratio %.3f (aria2c -j4: %d requests)\n", t4, r4, tx, rx, t4 / tx, ra
  printf "200 MB with pieces, 4 connections at 2 MB/s: ours %.2f s, aria2c -x4 -s4 %.2f s, ratio %.3f (goal <= 1.05)\n", tp, tpa, tp / tpa
  printf "first address stalls: request to mirror bytes %s s (goal <= 32 s)\n", sw
}'
