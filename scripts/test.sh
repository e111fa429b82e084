#!/usr/bin/env bash
# Checks the direction of the #include lines between the source folders first, then installs
# what the tests need, builds every variant and runs the whole suite: ThreadSanitizer over the
# threaded network code, ASan+UBSan over everything, the manifest fuzzer for a bounded time, then
# the plain build (unit, UI and end-to-end tests) last, so the output ends with CTest's summary.
# Exits non-zero when anything fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
status=0

echo "== Include direction between folders"
bash scripts/check-includes.sh || status=1

bash scripts/install-deps.sh
# The suite's own X server, so tests never touch the user's display.
source scripts/xvfb.sh
export LC_ALL=C.UTF-8
jobs=$(nproc)

echo "== ThreadSanitizer: network"
scripts/build.sh build-tsan -DORV_SANITIZE=thread
(cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --output-on-failure -j "$jobs" -L 'network') || status=1

echo "== AddressSanitizer + UndefinedBehaviorSanitizer: whole suite"
scripts/build.sh build-asan -DORV_SANITIZE=address
(cd build-asan && ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
  ctest --output-on-failure -j "$jobs" -LE 'e2e|fuzz|bench') || status=1

if [ -f tests/update/extra.cmake ]; then
  echo "== Manifest fuzzer"
  scripts/build.sh build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DORV_BUILD_FUZZERS=ON -DORV_SANITIZE=address
  (cd build-fuzz && ctest --output-on-failure -L fuzz) || status=1
fi

echo "== Plain build: whole suite"
scripts/build.sh build
(cd build && ctest --output-on-failure -j "$jobs" -LE 'bench') || status=1
exit $status
