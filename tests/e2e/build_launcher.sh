#!/usr/bin/env bash
# Builds a launcher the end-to-end tests drive: the product binary alone, with the manifest URL
# pointing at the tests' nginx on 127.0.0.1:<port>, over http or (scheme "https") TLS, and puts
# it at <output-folder>/OrvDownloader. Further arguments go to CMake (the signed variant passes
# its release keys).
# Every variant is built in the same CMake tree beside the output folders (e2e-launcher-work),
# configured each time with all of its settings, so a variant recompiles only what its settings
# change (the release keys: one file; the manifest URL: the core library) instead of the whole
# product. The tests that run this script share a resource lock: never two at once.
# Usage: build_launcher.sh <source-folder> <output-folder> <port> [C++ compiler] [scheme]
#        [CMake args...]
set -euo pipefail
src=$1 out=$2 port=$3 cxx=${4:-} scheme=${5:-http}
shift $(($# < 5 ? $# : 5))
work=$(dirname "$out")/e2e-launcher-work
url="$scheme://127.0.0.1:$port/update_cfg/OrvDownload.json"
# No release keys unless the arguments name some (a later -D wins): the tree keeps the previous
# variant's cache otherwise.
args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DORV_BUILD_TESTS=OFF "-DORV_MANIFEST_URL=$url"
      -DORV_RELEASE_PUBLIC_KEYS= "$@")
[ -n "$cxx" ] && args+=("-DCMAKE_CXX_COMPILER=$cxx")
cmake -S "$src" -B "$work" "${args[@]}" >/dev/null
cmake --build "$work" --target OrvDownloader -j "$(nproc)"
# The program must carry this variant's URL, not the one of the variant built before it.
if ! grep -qF "$url" "$work/OrvDownloader"; then
  echo "$work/OrvDownloader does not hold $url" >&2
  exit 1
fi
mkdir -p "$out"
cp "$work/OrvDownloader" "$out/OrvDownloader.tmp"
mv -f "$out/OrvDownloader.tmp" "$out/OrvDownloader"
