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
