#!/usr/bin/env bash
# The 32-bit leg's work inside the guest of scripts/vm/ (Debian's own kernel, which runs 32-bit
# code; wine with its 32-bit half), on the project folder shared from the machine at the same
# path. Run by tests/windows/vm_leg.sh through scripts/vm/run-guest.sh, never on the machine
# itself, whose kernel refuses 32-bit code.
#   units  the i686 unit suites: platform (wide paths, code pages, the DLL search under WoW64's
#          redirection), update (with a manifest near its 16 MiB cap), download (MD5, pieces,
#          held files, journals in 石沼传说), the download-state and delivery suites in the
#          default folder …\BMGame\石沼传说 (among them the resume past 4 GiB), UI (formatting in
#          SSE2, the taskbar button), launch, network, held files; under the 32-bit wine loader,
#          in zh_CN.UTF-8
#   roads  the i686 launcher's whole road on the guest's Xvfb against nginx in the guest
#          speaking TLS, with a signed release, into the default folder …\BMGame\石沼传说 and a
#          Chinese one; the install button starts the 32-bit stand-in installer; then a kill -9
#          in the middle of a large packet and the resume from the partial file's length; then
#          the window at 150 % (LogPixels 144 in the prefix): 1176 x 374, centred, scaled
#          artwork, shape and texts
#   platform, state, resume, hidpi  one piece of the above alone
# A crash fails the leg: wine's "Unhandled" line in any output of a part that counts.
# One wine prefix for the run, copied from the one made when the image was built.
# Usage: guest_leg.sh <linux-build> <port> <tls-dir> <sign-key> [units] [roads] [platform] ...
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
linux_build=$1 port=$2 tls_dir=$3 sign_key=$4
shift 4
parts=("$@")
[ ${#parts[@]} -gt 0 ] || parts=(units roads)
cd "$root"
wine32=/usr/lib/wine/wine
status=0
timings=()
part() {
  local name=$1 start=$SECONDS rc=0
  shift
  echo "== 32-bit (guest): $name"
  "$@" || rc=$?
  if [ "$rc" = 0 ]; then
    timings+=("$(printf '%-34s %4d s  passed' "$name" $((SECONDS - start)))")
  else
    timings+=("$(printf '%-34s %4d s  FAILED (%d)' "$name" $((SECONDS - start)) "$rc")")
    status=1
  fi
  return "$rc"
}

source scripts/xvfb.sh
export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# Each step names itself when it fails, on descriptor 3 (the leg's standard error, which the
# steps' own redirections leave alone): the leg's summary alone does not say which one did.
prefix_step() {
  "$@" || { echo "32-bit: wine prefix: failed (exit $?): $*" >&3; return 1; }
}

make_prefix_once() {
  WINEPREFIX=$(mktemp -d /var/tmp/orv-wine.XXXXXX)
  export WINEPREFIX
  prefix_step cp -a /var/lib/orv/wine-prefix/. "$WINEPREFIX/" || return 1
  # One server and wine's own services for the whole leg, their output going nowhere (a service
  # started by a test would keep CTest waiting on the test's output).
  prefix_step /usr/lib/wine/wineserver -p </dev/null >/dev/null 2>&1 &&
    prefix_step /usr/lib/wine/wine64 wineboot </dev/null >/dev/null 2>&1 || return 1
  # A crash prints its "Unhandled" line and ends the program, instead of waiting on a window
  # nobody closes until the test's time is up.
  prefix_step /usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog \
    /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1 || return 1
  prefix_step "$wine32" build-win32-tests/orv_trust_ca.exe "Z:${tls_dir//\//\\}\\ca.der"
}

# The prefix is made once more, afresh, when a step failed: once in a CI run it failed without a
# word (its steps pass on every other start of the same guest image), which cost the whole leg.
make_prefix() {
  make_prefix_once 3>&2 && return 0
  /usr/lib/wine/wineserver -k 2>/dev/null
  rm -rf "$WINEPREFIX"
  echo "32-bit: wine prefix: made again" >&2
  make_prefix_once 3>&2
}

no_crash_in() {
  local lines
  lines=$(grep -h 'Unhandled' "$@" 2>/dev/null | head -n 5)
  [ -z "$lines" ] || { echo "32-bit: a program crashed:" >&2; echo "$lines" >&2; return 1; }
}

# The tests that failed, for the leg's summary: the run's own output is long, and a CI report
# that shows only its end would not name them.
failed_tests=()
suites() {
  local rc=0 log=build-win32-tests/Testing/Temporary/LastTest.log
  local out=build-win32-tests/Testing/Temporary/suites-output.txt
  (cd build-win32-tests && ctest --no-tests=error --output-on-failure -j 4 -L windows -R "$1") |
    tee "$out"
  rc=${PIPESTATUS[0]}
  no_crash_in "$log" || rc=1
  if [ "$rc" != 0 ]; then
    # The suites that failed or ran out of time, and the tests in them that failed.
    mapfile -t -O "${#failed_tests[@]}" failed_tests < <(
      { grep -ahoE 'Test +#[0-9]+: [A-Za-z_0-9]+ \.*\*\*\*[A-Za-z]+' "$out" | sed -E 's/ \.+\*+/ /'
        grep -ahoE '^\[  FAILED  \] [A-Za-z_0-9/.]+' "$log" | sed 's/.*\] //'; } 2>/dev/null |
        sort -u | head -n 20)
  fi
  return "$rc"
}

units() {
  suites '^win_(platform|update|download|download_state|ui|taskbar|launch|network|held_file)_tests(_[0-9]+)?$'
}

e2e() {
  ORV_WINE=$wine32 ORV_WIN_BUILD=$root/build-win32 ORV_WIN_MARKER=$root/build-win32-tests/orv_marker.exe \
    ORV_E2E_SIGN_KEY=$sign_key ORV_E2E_NAME=wine32 ORV_E2E_BUILD=$linux_build ORV_E2E_PORT=$port \
    ORV_E2E_TLS_DIR=$tls_dir bash tests/windows/e2e_wine.sh "$1"
}

roads() {
  local rc=0
  e2e road || rc=1
  e2e resume || rc=1
  e2e hidpi || rc=1
  return "$rc"
}

if part "wine prefix" make_prefix; then
  for p in "${parts[@]}"; do
    case $p in
      units) part "i686 unit suites" units ;;
      roads) part "i686 road" roads ;;
      # Single pieces of the parts above, to run one of them alone.
      platform) part "i686 platform suite" suites '^win_platform_tests$' ;;
      state) part "i686 download-state suites" suites '^win_download_state_tests(_[0-9]+)?$' ;;
      resume) part "i686 resume after kill -9" e2e resume ;;
      hidpi) part "i686 window at 150 %" e2e hidpi ;;
      *) echo "guest_leg: unknown part $p" >&2; status=2 ;;
    esac
  done
fi
/usr/lib/wine/wineserver -k 2>/dev/null
[ -z "${WINEPREFIX:-}" ] || rm -rf "$WINEPREFIX"
echo "== 32-bit (guest)"
printf '%s\n' "${timings[@]}"
[ ${#failed_tests[@]} = 0 ] || printf 'failed: %s\n' "${failed_tests[@]}"
exit $status
