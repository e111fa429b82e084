# Shared by the benchmarks: timing one of our bench programs against a standard tool on the same
# file (download_bench.sh, md5_bench.sh), and driving the real launcher on a private nginx
# (delivery_bench.sh, installer_check_bench.sh, verify_stall_bench.sh). Source it after
# `set -euo pipefail`.

# bench_start <target> <build-dir> <runs> <tool>...: sets build, runs and bench, the program
# <build-dir>/bench/<target>; exits 2 when that program is not built or one of the tools is
# missing.
bench_start() {
  local target=$1
  build=$2 runs=$3
  shift 3
  bench=$build/bench/$target
  if [ ! -x "$bench" ]; then
    echo "missing $bench: build the target $target first" >&2
    exit 2
  fi
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$tool not found" >&2; exit 2; }
  done
}

# Runs a command and prints "<wall> <user+sys CPU>" in seconds (bash's time keyword).
bench_measure() {
  local TIMEFORMAT='%R %U %S' times
  times=$({ time "$@" >/dev/null 2>&1; } 2>&1) || { echo "failed: $*" >&2; return 1; }
  awk '{ print $1, $2 + $3 }' <<<"$times"
}

# The smaller of two numbers; an empty first one counts as the second.
bench_smaller() { awk -v a="${1:-$2}" -v b="$2" 'BEGIN { print (b < a ? b : a) }'; }

# bench_launcher_start <name> <tool>...: set-up of the benchmarks that drive the real launcher
# under strace (verify_stall_bench.sh, installer_check_bench.sh). Checks the tools and DISPLAY
# (exit 2 when missing), starts nothing yet but sources the nginx helpers, makes the readable work
# folder `work` (/tmp/orv-<name>.XXXXXX) and installs the clean-up: strace_pid and app_pid, once
# set, are ended, nginx is stopped and the folder removed. Defines log for progress lines.
bench_launcher_start() {
  local name=$1 tool
  shift
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$tool not found" >&2; exit 2; }
  done
  [ -n "${DISPLAY:-}" ] || { echo "DISPLAY is not set" >&2; exit 2; }
  source "$root/scripts/nginx.sh"
  work=$(mktemp -d "/tmp/orv-$name.XXXXXX")
  chmod 755 "$work"
  app_pid="" strace_pid=""
  trap bench_launcher_cleanup EXIT
}

bench_launcher_cleanup() {
  set +e
  [ -n "$strace_pid" ] && kill "$strace_pid" 2>/dev/null && wait "$strace_pid" 2>/dev/null
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
  orv_nginx_stop
  rm -rf "$work"
}

log() { printf '[%s] %s\n' "$(date +%T)" "$*" >&2; }

# bench_launcher_open <folder>: makes <folder> the download folder of a fresh data folder
# $work/data, starts $app there (app_pid) and waits up to 30 s for its start view (the manifest
# saved) and its window; sets wx and wy to the window's corner. Returns 1 on a timeout.
bench_launcher_open() {
  local folder=$1 deadline id
  rm -rf "$work/data"
  mkdir -p "$work/data/Brinmoor/DownloadTemp"
  printf '{"downPath":"%s"}\r\n' "$folder" >"$work/data/Brinmoor/DownloadTemp/OrvDownPath.json"
  XDG_DATA_HOME=$work/data "$app" >"$work/launcher.log" 2>&1 &
  app_pid=$!
  deadline=$((SECONDS + 30))
  until [ -f "$work/data/Brinmoor/DownloadTemp/OrvDownload.json" ]; do
    [ "$SECONDS" -lt "$deadline" ] || { log "no start view"; return 1; }
    sleep 0.1
  done
  wx="" wy=""
  until [ -n "$wx" ]; do
    for id in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
      eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)" || continue
      if [ "${WIDTH:-}" = 784 ] && [ "${HEIGHT:-}" = 249 ]; then wx=$X wy=$Y; fi
    done
    [ "$SECONDS" -lt "$deadline" ] || { log "no launcher window"; return 1; }
    sleep 0.1
  done
}

# bench_click_start <folder>: clicks the launcher's start button until a download has begun in
# <folder> (the click guard ignores a click within two whole clock seconds of the last accepted
# one, and a window just shown may not take the first); sets click_at to the epoch of the click
# that started it. Returns 1 when three clicks start nothing.
bench_click_start() {
  local folder=$1 try t
  for try in 1 2 3; do
    click_at=$EPOCHREALTIME
    xdotool mousemove $((wx + 649)) $((wy + 165)) click 1
    for t in $(seq 1 25); do
      [ -n "$(ls -A "$folder" 2>/dev/null)" ] && return 0
      sleep 0.1
    done
  done
  log "the start click started nothing"
  return 1
}
