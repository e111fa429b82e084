#!/usr/bin/env bash
# Checks the direction of the #include lines between the source folders first, then installs
# what the tests need, builds every variant and runs the whole suite: ThreadSanitizer over the
# threaded code (transfers, hashing threads, whole-file checks, the update check's fetches: the
# tests labelled network, download and update), ASan+UBSan over every unit and UI test, the
# fuzzers (the manifest, the signature's trusted comment) for a bounded time each, then the plain
# build with the end-to-end tests and the few tests the sanitizer builds skip (label "plain"), so
# the Linux legs end with CTest's summary.
# Apart from the ThreadSanitizer leg's, which run under ASan+UBSan too (all but the randomized
# soak, label "soak"), each test runs in one Linux build only.
# Exits non-zero when anything fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
status=0

echo "== Include direction between folders"
bash scripts/check-includes.sh || status=1
echo "== File access only through platform/"
bash scripts/check-file-access.sh || status=1

bash scripts/install-deps.sh
# The suite's own X server, so tests never touch the user's display.
source scripts/xvfb.sh
export LC_ALL=C.UTF-8
jobs=$(nproc)
# Most tests wait (on timers, retries a second apart, servers that stall on purpose) rather than
# compute, so twice as many run at once as there are cores; the end-to-end tests still take
# turns (they share a port and the single-instance guard).
test_jobs=$((jobs * 2))
# How long each leg took, printed at the end.
leg_start=$SECONDS
leg_times=()
leg_done() {
  leg_times+=("$(printf '%-34s %4d s' "$1" $((SECONDS - leg_start)))")
  leg_start=$SECONDS
}

# The Windows legs' libraries are compiled from source once per machine and cached. On a machine
# without that cache, they are built now, in the background at a low priority: the Linux legs'
# tests mostly wait, and that idle time compiles them. The Windows legs take them from the cache
# (a build that finds the fill still running waits for it). The guest image below is needed only
# by the last leg, so it runs at the lowest priority and the libraries take most of the idle time
# (weights 110 against 15). On a fresh machine with other builds beside it, both at the lowest
# priority, the Windows legs waited 22 minutes for the libraries.
windows_libraries_log=$(mktemp "${TMPDIR:-/tmp}/orv-windows-libraries.XXXXXX")
(nice -n 10 bash scripts/build-windows.sh x86_64 --libraries &&
  nice -n 10 bash scripts/build-windows.sh i686 --libraries) >"$windows_libraries_log" 2>&1 &
windows_libraries_pid=$!
# The guest image the 32-bit program runs in (scripts/vm/): cached like the Windows libraries,
# and on a machine without it built now, in the background, at the lowest priority.
guest_image_log=$(mktemp "${TMPDIR:-/tmp}/orv-guest-image.XXXXXX")
nice -n 19 bash scripts/vm/guest-image.sh >"$guest_image_log" 2>&1 &
guest_image_pid=$!

# The two sanitizer builds compile at -O1 with line tables only (-g1): a report needs files and
# lines, not variables, and instrumented code compiles in about 60 % of the time of -O2 -g; the
# sanitizers' documentation asks for -O1 or more for a reasonable speed.
sanitizer_flags=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
                 -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG")

echo "== ThreadSanitizer: network, download, update"
# Only the test programs of those labels are built; ctest runs the tests of exactly those labels.
ORV_BUILD_TARGETS="network_tests download_tests update_tests" \
  scripts/build.sh build-tsan -DORV_SANITIZE=thread "${sanitizer_flags[@]}"
# The digests of half a GiB and 4 GiB (LargeFileDigestTest) check MD5's counters, not threads,
# and take many minutes under TSan: they run in the other legs.
# The randomized soak of the download run (label "soak", about two minutes) runs here only: the
# faults it times at random are orderings between the UI thread, the transfers and the file
# workers, which ThreadSanitizer reports even when the run's outcome happens to come out right.
(cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --no-tests=error --output-on-failure -j "$test_jobs" -L '^(network|download|update)$' \
    -E '^LargeFileDigestTest\.') || status=1
leg_done "ThreadSanitizer: network, download, update"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer: unit and UI tests"
# The test programs and what their scripts run (OrvPublish); not the launcher or the benchmarks.
ORV_BUILD_TARGETS="orv_test_programs" \
  scripts/build.sh build-asan -DORV_SANITIZE=address "${sanitizer_flags[@]}"
(cd build-asan && ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
  ctest --no-tests=error --output-on-failure -j "$test_jobs" -LE 'e2e|fuzz|bench|soak') || status=1
leg_done "ASan+UBSan: unit and UI tests"

if [ -f tests/update/extra.cmake ]; then
  echo "== Fuzzers: manifest, trusted comment"
  # Only the fuzzers and what they link: the test programs were built and run in the legs above.
  ORV_BUILD_TARGETS="manifest_fuzzer trusted_comment_fuzzer" \
    scripts/build.sh build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DORV_BUILD_FUZZERS=ON -DORV_SANITIZE=address
  (cd build-fuzz && ctest --no-tests=error --output-on-failure -L fuzz) || status=1
  leg_done "Fuzzers"
fi

echo "== Plain build: end-to-end tests and the tests the sanitizers skip"
# The unit and UI tests ran under ASan+UBSan above. Here: the real launcher end to end (the tests
# build its variants themselves; OrvPublish makes the releases, here and in the Windows legs)
# and the tests labelled "plain", which hash 4 GiB (download_tests).
ORV_BUILD_TARGETS="OrvPublish download_tests" scripts/build.sh build
(cd build && ctest --no-tests=error --output-on-failure -j "$test_jobs" -L '^(e2e|plain)$') || status=1
leg_done "Plain build: end-to-end and plain"

echo "== Windows libraries (filled in the background)"
if wait "$windows_libraries_pid"; then
  grep -E 'built in|unpacked|from the cache' "$windows_libraries_log" || true
else
  # The legs below build them again and stop with the reason.
  tail -n 40 "$windows_libraries_log"
fi
rm -f "$windows_libraries_log"
leg_done "Windows libraries (rest of the fill)"

# The Windows program: cross builds, unit tests and the whole road under wine64.
bash tests/windows/run_windows_legs.sh build || status=1
leg_done "Windows legs (all)"

echo "== Guest image (built in the background)"
if wait "$guest_image_pid"; then
  cat "$guest_image_log"
else
  tail -n 60 "$guest_image_log"
  status=1
fi
rm -f "$guest_image_log"
leg_done "Guest image (rest of the build)"

# The program players run, i686, in a virtual machine whose kernel runs 32-bit code: its unit
# suites (the download run's among them, in the default Chinese folder) and its whole road under
# the 32-bit wine, with a resume after kill -9.
bash tests/windows/vm_leg.sh build units roads || status=1
leg_done "32-bit program in a VM"
echo "== Time per leg"
printf '%s\n' "${leg_times[@]}"
exit $status
