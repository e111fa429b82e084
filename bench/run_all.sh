#!/usr/bin/env bash
# Every benchmark in one run, printed as one Markdown table: download of 1 GiB from nginx vs
# curl, the peak memory meanwhile, and the download with its MD5 vs curl then openssl md5
# (bench/download_bench.sh), verifyFile vs openssl md5
# (bench/md5_bench.sh), the signature check of a 1 MiB manifest vs minisign -V
# (bench/signature_bench.sh), a speed limit of 1 MiB/s over two transfers at once vs aria2c's
# overall limit (bench/speed_limit_bench.sh), CPU while idle at the start view (bench/idle_cpu.sh), time from start to
# the window being mapped, time to compute the window shape, and the real launcher with a 1 GiB
# packet: longest UI-thread stall, last byte to verified, download and verify vs curl + openssl
# md5, peak memory (bench/verify_stall_bench.sh); the check of a 200 MiB installer before its
# start vs md5sum, with the UI thread's longest stall meanwhile (bench/installer_check_bench.sh);
# delivery over lines that limit each connection: several connections vs one and vs aria2c, and
# a stalling first address replaced by its mirror (bench/delivery_bench.sh).
# Builds its own launcher (manifest at 127.0.0.1:18475, where this script serves a sample release
# so the launcher reaches its start view) on a private Xvfb. Scripts not present are skipped.
# Usage: bench/run_all.sh [build-dir]   (default build-bench; needs scripts/install-deps.sh done)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
port=18475
map_runs=7

log() { printf '[%s] %s\n' "$(date +%T)" "$*" >&2; }

log "building into $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORV_BUILD_TESTS=OFF \
  "-DORV_MANIFEST_URL=http://127.0.0.1:$port/update_cfg/OrvDownload.json" >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
app=$build/OrvDownloader

work=$(mktemp -d /tmp/orv-bench.XXXXXX)
chmod 755 "$work"
app_pid="" xev_pid=""
source "$root/scripts/nginx.sh"
source "$root/scripts/private-xvfb.sh"
cleanup() {
  set +e
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
  [ -n "$xev_pid" ] && kill "$xev_pid" 2>/dev/null
  orv_nginx_stop
  orv_private_xvfb_stop
  rm -rf "$work"
}
trap cleanup EXIT

# A private X server keeps the figures free of the user's desktop.
orv_private_xvfb_start

"$root/scripts/sample-release.sh" "$build/tools/OrvPublish" "$work/tree" \
  "http://127.0.0.1:$port/release" 1.0 >/dev/null
orv_nginx_start "$work/tree" "$port" "$work/nginx"

# Rows of the table: measure | ours | peer | ratio.
rows=()
row() { rows+=("| $1 | $2 | $3 | $4 |"); }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Time from starting the process to the X server mapping its 784x249 window, seen through xev
# on the root window (creation and map events of top-level windows).
map_once() {
  local data t0 t1="" line mapped="" wanted=""
  data=$(mktemp -d "$work/data.XXXXXX")
  coproc XEV { exec stdbuf -oL xev -root -event substructure; }
  xev_pid=$XEV_PID
  sleep 0.3
  t0=$EPOCHREALTIME
  XDG_DATA_HOME=$data "$app" >/dev/null 2>&1 &
  app_pid=$!
  while read -r -t 10 line <&"${XEV[0]}"; do
    if [[ $line == *"width 784, height 249"* && $line =~ window\ (0x[0-9a-f]+) ]]; then
      wanted=${BASH_REMATCH[1]}
    elif [[ $line == "MapNotify event"* ]]; then
      mapped=pending
    elif [[ $mapped == pending && $line =~ window\ (0x[0-9a-f]+) ]]; then
      if [ "${BASH_REMATCH[1]}" = "$wanted" ]; then t1=$EPOCHREALTIME; break; fi
      mapped=""
    fi
  done
  kill "$app_pid" 2>/dev/null
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
  kill "$xev_pid" 2>/dev/null
  wait "$xev_pid" 2>/dev/null || true
  xev_pid=""
  [ -n "$t1" ] || { log "the window was not mapped"; return 1; }
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f\n", (b - a) * 1000 }'
}

if [ -f "$root/bench/download_bench.sh" ]; then
  log "download of 1 GiB from nginx: downloadFile vs curl"
  dl_out=$(bash "$root/bench/download_bench.sh" "$build" 3 2>&1) || log "download_bench.sh failed"
  printf '%s\n' "$dl_out" >&2
  # "downloadFile: 1.195 s  856.8 MiB/s[, CPU 0.52 s] (best of 3)", the same for curl.
  summary() {
    printf '%s\n' "$dl_out" | grep "^$1.*(best of" |
      sed -E 's/^[^0-9]*([0-9.]+) s +([0-9.]+) MiB\/s(, CPU ([0-9.]+) s)?.*/\1 s, \2 MiB\/s, CPU \4 s/; s/, CPU  s$//'
  }
  ours=$(summary downloadFile:)
  peer=$(summary 'curl -s -o:')
  ratio=$(printf '%s\n' "$dl_out" | awk '/^wall-time ratio/ { print $4 }')
  rss=$(printf '%s\n' "$dl_out" | awk '/^launcher peak RSS/ { print $5 " MiB" }')
  row "download of 1 GiB from nginx (best of 3)" "downloadFile ${ours:-?}" "curl ${peer:-?}" \
    "${ratio:-?} (wall time ours/curl)"
  row "peak resident memory during the 1 GiB download" "${rss:-?} (VmHWM)" "" ""
  md5_ours=$(printf '%s\n' "$dl_out" | awk '/^downloadFile --md5:/ { print $3 " s" }')
  md5_peer=$(printf '%s\n' "$dl_out" | awk '/^curl -s -o, then openssl md5:/ { print $7 " s" }')
  md5_ratio=$(printf '%s\n' "$dl_out" | awk '/^downloaded and verified, wall-time ratio/ { print $7 }')
  row "1 GiB downloaded and verified without the window (best of 3)" \
    "downloadFile with its MD5 ${md5_ours:-?}" "curl, then openssl md5 ${md5_peer:-?}" \
    "${md5_ratio:-?} (wall time ours/peer, goal <= 0.6)"
  md5_rss=$(printf '%s\n' "$dl_out" | awk '/^downloaded and verified, peak RSS/ { print $7 " MiB" }')
  row "peak resident memory while 1 GiB is downloaded and verified without the window" \
    "${md5_rss:-?} (VmHWM)" "" "goal < 20 MiB"
  durable=$(printf '%s\n' "$dl_out" | grep '^pieces and journal, flushed' | head -n 1)
  row "1 GiB as a packet with 4 MiB pieces: journal flushed before each batch vs without flushes (best of 3)" \
    "$(sed -E 's/.*each batch: ([0-9.]+ s).*/\1/' <<<"${durable:-x}")" \
    "without the flushes $(sed -E 's/.*flushes: ([0-9.]+ s).*/\1/' <<<"${durable:-x}")" \
    "$(sed -E 's/.*ratio ([0-9.]+).*/\1/' <<<"${durable:-x}") (with/without, goal <= 1.05)"
fi

if [ -f "$root/bench/md5_bench.sh" ]; then
  log "MD5 of 1 GiB: verifyFile vs openssl md5"
  md5_out=$(bash "$root/bench/md5_bench.sh" "$build" 3 2>&1) || log "md5_bench.sh failed"
  printf '%s\n' "$md5_out" >&2
  ours=$(printf '%s\n' "$md5_out" | awk '/^verifyFile: .* s .*MiB\/s$/ { print $2 " s, " $4 " MiB/s" }')
  peer=$(printf '%s\n' "$md5_out" | awk '/^openssl md5:/ { print $3 " s, " $5 " MiB/s" }')
  ratio=$(printf '%s\n' "$md5_out" | awk '/^throughput ratio/ { print $4 }')
  row "MD5 of a 1 GiB file (best of 3, page cache)" "verifyFile ${ours:-?}" \
    "openssl md5 ${peer:-?}" "${ratio:-?} (throughput ours/openssl)"
fi

if [ -f "$root/bench/signature_bench.sh" ]; then
  log "signature check of a 1 MiB manifest: verifyManifestSignature vs minisign -V"
  sig_out=$(bash "$root/bench/signature_bench.sh" "$build" 21 2>&1) || log "signature_bench.sh failed"
  printf '%s\n' "$sig_out" >&2
  ours=$(printf '%s\n' "$sig_out" | awk '/^verifyManifestSignature:/ { print $3 " ms" }')
  peer=$(printf '%s\n' "$sig_out" | awk '/^minisign -V:/ { print $4 " ms" }')
  row "signature check of a 1 MiB manifest (files read, key parsed, verified; median)" \
    "verifyManifestSignature ${ours:-?}" "minisign -V ${peer:-?} (a process each)" "goal < 5 ms"
fi

if [ -f "$root/bench/speed_limit_bench.sh" ]; then
  log "speed limit of 1 MiB/s over two transfers at once (30 s each side): downloadFile vs aria2c"
  limit_out=$(bash "$root/bench/speed_limit_bench.sh" "$build" 2>&1) || log "speed_limit_bench.sh failed"
  printf '%s\n' "$limit_out" >&2
  # "bench_speed_limit: 30.012 s, 1023.6 KiB/s, -0.0% from the limit", the same for aria2c.
  ours=$(printf '%s\n' "$limit_out" | awk '/^bench_speed_limit:/ { print $4 " KiB/s (" $6 "), " $2 " s" }')
  peer=$(printf '%s\n' "$limit_out" | awk '/^aria2c/ { print $6 " KiB/s (" $8 "), " $4 " s" }')
  row "speed limit 1 MiB/s, two 15 MiB files at once from nginx (about 30 s)" \
    "downloadFile ${ours:-?}" "aria2c -j2 --max-overall-download-limit=1M ${peer:-?}" \
    "deviation from the limit (goal within ±10 %)"
fi

if [ -f "$root/bench/idle_cpu.sh" ]; then
  log "CPU while idle at the start view"
  idle_out=$(bash "$root/bench/idle_cpu.sh" "$app" 3 10 2>&1) || log "idle_cpu.sh failed"
  printf '%s\n' "$idle_out" >&2
  idle=$(printf '%s\n' "$idle_out" | awk '/^idle CPU:/ { print $3 }')
  # The launcher must have fetched the manifest, or it idled in the checking view.
  grep -q '"GET /update_cfg/OrvDownload.json HTTP/1.1" 200' "$work/nginx/access.log" ||
    idle="${idle:-?} (NOT at the start view: no manifest fetched)"
  row "CPU while idle at the start view (10 s)" "${idle:-?} of one core" "" ""
fi

log "time from start to the window being mapped ($map_runs runs)"
times=()
for _ in $(seq 1 "$map_runs"); do
  t=$(map_once) && times+=("$t")
done
if [ "${#times[@]}" -gt 0 ]; then
  med=$(printf '%s\n' "${times[@]}" | median)
  row "start to window mapped (median of ${#times[@]})" "$med ms" "" ""
fi

log "window shape"
shape_out=$("$build/bench/bench_window_shape" 1000 2>&1) || log "bench_window_shape failed"
printf '%s\n' "$shape_out" >&2
runs_ms=$(printf '%s\n' "$shape_out" | awk '/^shapeRuns:/ { print $2 }')
apply_ms=$(printf '%s\n' "$shape_out" | awk '/^applyWindowShape:/ { print $2 }')
row "window shape: compute the runs of bg.png (median of 1000)" "${runs_ms:-?} ms" "" ""
row "window shape: compute and apply to the shown window (median of 251)" "${apply_ms:-?} ms" "" ""

# The benchmarks below serve their own releases on $port, the port of the launcher's manifest URL.
orv_nginx_stop

# run_launcher_bench <script>: runs bench/<script> against the launcher and prints what it
# printed; the lines go to stderr as well, as progress.
run_launcher_bench() {
  local out
  out=$(bash "$root/bench/$1" "$app" "$build/tools/OrvPublish" "$port" 2>&1) || log "$1 failed"
  printf '%s\n' "$out" >&2
  printf '%s\n' "$out"
}

if [ -f "$root/bench/verify_stall_bench.sh" ]; then
  log "1 GiB packet through the real launcher: UI-thread stall, last byte to verified, vs curl + openssl md5"
  stall_out=$(run_launcher_bench verify_stall_bench.sh)
  stall=$(printf '%s\n' "$stall_out" | awk '/^longest UI-thread stall:/ { print $4 " ms" }')
  verified=$(printf '%s\n' "$stall_out" | awk '/^last byte to verified:/ { print $5 " ms" }')
  ours=$(printf '%s\n' "$stall_out" | awk '/^download and verify 1 GiB:/ { print $7 " s" }')
  peer=$(printf '%s\n' "$stall_out" | awk '/^download and verify 1 GiB:/ { print $13 " s" }')
  ratio=$(printf '%s\n' "$stall_out" | awk '/^download and verify 1 GiB:/ { print $16 }')
  rss=$(printf '%s\n' "$stall_out" | awk '/^launcher peak RSS/ { print $5 " MiB" }')
  row "longest UI-thread stall while a 1 GiB packet downloads and is verified (strace)" \
    "${stall:-?}" "" "goal < 50 ms"
  row "last byte to verified, 1 GiB packet" "${verified:-?}" "" "goal < 50 ms"
  verified4=$(printf '%s\n' "$stall_out" | awk '/^last byte to verified, 4 MiB pieces over 4 connections:/ { print $11 " ms" }')
  row "last byte to verified, 1 GiB packet in 4 MiB pieces over 4 connections" "${verified4:-?}" \
    "1 connection: ${verified:-?}" "goal < 50 ms"
  row "1 GiB packet downloaded and verified (same nginx, same run)" "launcher ${ours:-?}" \
    "curl, then openssl md5 ${peer:-?}" "${ratio:-?} (wall time ours/peer, goal <= 0.6)"
  row "launcher peak resident memory during that download" "${rss:-?} (VmHWM)" "" \
    "goal < 20 MiB"
fi

if [ -f "$root/bench/installer_check_bench.sh" ]; then
  log "200 MiB installer checked before its start: check time vs md5sum, UI-thread stall"
  check_out=$(run_launcher_bench installer_check_bench.sh)
  ours=$(printf '%s\n' "$check_out" | awk '/^installer check, 200 MiB:/ { print $6 " s" }')
  peer=$(printf '%s\n' "$check_out" | awk '/^installer check, 200 MiB:/ { print $9 " s" }')
  ratio=$(printf '%s\n' "$check_out" | awk '/^installer check, 200 MiB:/ { print $12 }')
  stall=$(printf '%s\n' "$check_out" | awk '/^longest UI-thread stall during the check:/ { print $7 " ms" }')
  row "installer check before its start, 200 MiB, page cache warm (hold to start)" \
    "launcher ${ours:-?}, UI-thread stall ${stall:-?}" "md5sum ${peer:-?}" \
    "${ratio:-?} (ours/md5sum; goals < 0.5 s and stall < 50 ms)"
fi

if [ -f "$root/bench/delivery_bench.sh" ]; then
  log "delivery over lines that limit each connection to 2 MB/s: Connections 4 vs 1, vs aria2c; a stalling first address"
  del_out=$(run_launcher_bench delivery_bench.sh)
  line() { printf '%s\n' "$del_out" | grep -E "^$1" | head -n 1; }
  l=$(line '8 x 20 MB, 2 MB/s per connection: Connections 4')
  row "8 packets x 20 MB, nginx limit_rate 2m, \"Connections\": 4 vs 1" \
    "$(sed -E 's/.*Connections 4 ([0-9.]+ s).*/\1/' <<<"$l")" \
    "ours with 1 connection $(sed -E 's/.*Connections 1 ([0-9.]+ s).*/\1/' <<<"$l")" \
    "$(sed -E 's/.*ratio ([0-9.]+).*/\1/' <<<"$l") (goal <= 0.3)"
  l=$(line '8 x 20 MB, 2 MB/s per connection: ours')
  row "the same release vs aria2c -j4 (same 8 files, same server)" \
    "$(sed -E 's/.*ours ([0-9.]+ s).*/\1/' <<<"$l")" \
    "aria2c -j4 $(sed -E 's/.*aria2c -j4 ([0-9.]+ s).*/\1/' <<<"$l")" \
    "$(sed -E 's/.*ratio ([0-9.]+).*/\1/' <<<"$l") (goal <= 1.05)"
  l=$(line '8 x 20 MB, 2 MB/s per connection: ours [0-9.]+ s in')
  row "the same release vs aria2c -x4 -s4 per file (about as many requests)" \
    "$(sed -E 's/.*ours ([0-9.]+ s in [0-9]+ requests).*/\1/' <<<"$l")" \
    "aria2c $(sed -E 's/.*per file ([0-9.]+ s in [0-9]+ requests).*/\1/' <<<"$l")" \
    "$(sed -E 's/.*ratio ([0-9.]+).*/\1/' <<<"$l") (aria2c -j4: $(sed -E 's/.*aria2c -j4: ([0-9]+) requests.*/\1/' <<<"$l") requests)"
  l=$(line '200 MB with pieces')
  row "one 200 MB packet with pieces, 4 connections at 2 MB/s each" \
    "$(sed -E 's/.*ours ([0-9.]+ s).*/\1/' <<<"$l")" \
    "aria2c -x4 -s4 $(sed -E 's/.*aria2c -x4 -s4 ([0-9.]+ s).*/\1/' <<<"$l")" \
    "$(sed -E 's/.*ratio ([0-9.]+).*/\1/' <<<"$l") (goal <= 1.05)"
  l=$(line 'first address stalls')
  row "first address stalls (1 byte/s): its request to bytes from the mirror" \
    "$(sed -E 's/.*mirror bytes ([0-9.?]+ s).*/\1/' <<<"$l")" "" "goal <= 32 s (30 s watchdog + 2 s)"
fi

echo
echo "Benchmarks of $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?') on $(nproc) cores, $(date '+%F %T'); command: bench/run_all.sh"
echo
echo "| measure | ours | peer | ratio |"
echo "|---|---|---|---|"
printf '%s\n' "${rows[@]}"
