#!/usr/bin/env bash
# The Windows legs of the test command, run after the Linux legs (scripts/test.sh):
#   1. the x86_64 cross build with the unit tests and the tests' manifest URL;
#   2. the i686 cross builds (the program and its unit suites, which tests/windows/vm_leg.sh runs
#      in a VM whose kernel runs 32-bit code), checked: a PE32 GUI program with 25 PNG resources
#      and the manifest, every delayed import bound to its thunk, the icon, the version
#      information and the signature (both programs are signed with a certificate made for the
#      run);
#   3. the unit tests under wine64 (in zh_CN.UTF-8: code page 936), and the platform tests again
#      in en_US.UTF-8, zh_TW.UTF-8 and hi_IN.UTF-8 (code pages 1252, 950 and 65001);
#   4. the whole road and a resume after kill -9 under wine64 on Xvfb (tests/windows/e2e_wine.sh),
#      and the road once more in en_US.UTF-8 and in hi_IN.UTF-8 (code pages 1252 and 65001: the
#      release still lands in …\BMGame\石沼传说); all
#      over TLS: the x86_64 launcher's manifest URL is https and the prefix trusts a throw-away
#      authority made for the run (wine's Schannel verifies no certificate, so the refusal of an
#      untrusted one is shown by the Linux end-to-end tests).
# One wine prefix per run, in a temporary folder, removed afterwards. Prints how long each leg
# took. Usage: run_windows_legs.sh <linux-build-folder> [leg...]   (the folder holds tools/OrvPublish)
# Without legs all run; named legs run alone, in the order above: x86_64, i686, checks, units,
# codepages, e2e (the roads, then hidpi), hidpi (only the window at 150 %).
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
linux_build=$(cd "${1:?usage: $0 <linux-build-folder> [leg...]}" && pwd)
shift
chosen=" ${*:-x86_64 i686 checks units codepages e2e} "
wanted() { [[ $chosen == *" $1 "* ]]; }
cd "$root"
port=${ORV_WINE_E2E_PORT:-18474}
wine=/usr/lib/wine/wine64
status=0
timings=()

leg() {
  local name=$1 start=$SECONDS rc=0
  shift
  echo "== Windows: $name"
  "$@" || rc=$?
  local took=$((SECONDS - start))
  if [ "$rc" = 0 ]; then
    timings+=("$(printf '%-34s %4d s  passed' "$name" "$took")")
  else
    timings+=("$(printf '%-34s %4d s  FAILED (%d)' "$name" "$took" "$rc")")
    status=1
  fi
  return "$rc"
}

check_both() {
  bash tests/windows/check_pe.sh build-win32/OrvDownloader.exe i686 "$signing_dir/ca.pem" &&
    bash tests/windows/check_pe.sh build-win64/OrvDownloader.exe x86_64 "$signing_dir/ca.pem"
}

# Several suites at once: they mostly wait on their test servers and timers. The suite that
# changes the prefix's proxy settings runs alone (RUN_SERIAL).
unit_tests() {
  (cd build-win64 && LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 ctest --no-tests=error --output-on-failure \
    -j 6 -L windows)
}

# The platform tests in the code pages of English (1252) and Traditional Chinese (950) Windows,
# and of a Windows whose system code page is UTF-8 (65001): wine gives it to a locale that has
# no ANSI code page of its own, such as Hindi.
other_code_pages() {
  local locale
  for locale in en_US.UTF-8 zh_TW.UTF-8 hi_IN.UTF-8; do
    (cd build-win64 && LANG=$locale LC_ALL=$locale ctest --no-tests=error --output-on-failure \
      -L windows -R '^win_(platform|update)_tests$') || return 1
  done
}

# The test authority, trusted in this run's prefix only (removed with it).
trust_test_authority() {
  tls_dir=$(mktemp -d "${TMPDIR:-/tmp}/orv-wine-tls.XXXXXX")
  bash tests/support/make_test_certificates.sh "$tls_dir" &&
    "$wine" build-win64/orv_trust_ca.exe "Z:${tls_dir//\//\\}\\ca.der"
}

e2e() {
  local scenario
  trust_test_authority || return 1
  for scenario in road resume; do
    ORV_E2E_BUILD=$linux_build ORV_E2E_PORT=$port ORV_WIN_BUILD=$root/build-win64 \
      ORV_E2E_TLS_DIR=$tls_dir bash tests/windows/e2e_wine.sh "$scenario" || return 1
  done
  for locale in en_US.UTF-8 hi_IN.UTF-8; do
    ORV_WINE_LOCALE=$locale ORV_E2E_BUILD=$linux_build ORV_E2E_PORT=$port \
      ORV_WIN_BUILD=$root/build-win64 ORV_E2E_TLS_DIR=$tls_dir bash tests/windows/e2e_wine.sh road ||
      return 1
  done
  hidpi
}

# The window at 150 % (LogPixels 144 in the prefix, put back afterwards); last, so that no other
# road runs at that DPI. Alone: run_windows_legs.sh <linux-build> --hidpi (builds up to date).
hidpi() {
  ORV_E2E_BUILD=$linux_build ORV_E2E_PORT=$port ORV_WIN_BUILD=$root/build-win64 \
    ORV_E2E_TLS_DIR=$tls_dir bash tests/windows/e2e_wine.sh hidpi
}

prefix=""
tls_dir=""
signing_dir=""
cleanup() {
  [ -n "$tls_dir" ] && rm -rf "$tls_dir"
  [ -n "$signing_dir" ] && rm -rf "$signing_dir"
  if [ -n "$prefix" ]; then
    WINEPREFIX=$prefix /usr/lib/wine/wineserver -k 2>/dev/null || true
    rm -rf "$prefix"
  fi
}
trap cleanup EXIT

make_prefix() {
  prefix=$(mktemp -d "${TMPDIR:-/tmp}/orv-wine.XXXXXX")
  export WINEPREFIX=$prefix WINEDEBUG=-all
  # No Mono or Gecko download prompts: the launcher needs neither.
  export WINEDLLOVERRIDES="mscoree,mshtml="
  LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 "$wine" wineboot --init </dev/null >/dev/null 2>&1 &&
    /usr/lib/wine/wineserver -w || return 1
  # One server and one set of wine's own services for the whole run, started with their output
  # going nowhere: a service started by a test program would inherit the test's output and keep
  # CTest waiting for it, and each start would cost seconds.
  /usr/lib/wine/wineserver -p </dev/null >/dev/null 2>&1 &&
    LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 "$wine" wineboot </dev/null >/dev/null 2>&1
}

# Both builds sign their program with a throw-away certificate made for the run
# (scripts/build-windows.sh does when ORV_SIGN_PKCS12 is set); the checks verify the signatures.
signing_dir=$(mktemp -d "${TMPDIR:-/tmp}/orv-signing.XXXXXX")
bash tests/windows/make_signing_certificate.sh "$signing_dir" || status=1
export ORV_SIGN_PKCS12=$signing_dir/signer.p12
ORV_SIGN_PASSWORD=$(cat "$signing_dir/password" 2>/dev/null || true)
export ORV_SIGN_PASSWORD
! wanted x86_64 || leg "x86_64 build with tests" bash scripts/build-windows.sh x86_64 build-win64 \
  -DORV_BUILD_TESTS=ON "-DORV_MANIFEST_URL=https://127.0.0.1:$port/update_cfg/OrvDownload.json"
# The i686 program and its unit suites, configured as the 32-bit leg runs them in its VM
# (tests/windows/vm_leg.sh, after these legs): the roads' manifest URL and release key.
! wanted i686 || leg "i686 builds" bash tests/windows/vm_leg.sh "$linux_build" --builds
! wanted checks || leg "executable checks" check_both
ls -l build-win32/OrvDownloader.exe build-win64/OrvDownloader.exe 2>/dev/null
if leg "wine prefix" make_prefix; then
  ! wanted units || leg "unit tests under wine" unit_tests
  ! wanted codepages || leg "platform tests in 1252, 950, 65001" other_code_pages
  ! wanted e2e || leg "end to end under wine" e2e
  if wanted hidpi && ! wanted e2e; then
    if trust_test_authority; then leg "the window at 150 % under wine" hidpi; else status=1; fi
  fi
fi
echo "== Windows legs"
printf '%s\n' "${timings[@]}"
exit $status
