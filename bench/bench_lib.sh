# Shared by the benchmarks that time one of our bench programs against a standard tool on the
# same 1 GiB file (download_bench.sh, md5_bench.sh). Source it after `set -euo pipefail`.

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
