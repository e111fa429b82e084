#!/usr/bin/env bash
# Builds the launcher the end-to-end tests drive: the product binary alone, with the manifest
# URL pointing at the tests' nginx on 127.0.0.1:<port>, over http or (scheme "https") TLS.
# Further arguments go to CMake (the signed variant passes its release key).
# Usage: build_launcher.sh <source-folder> <build-folder> <port> [C++ compiler] [scheme]
#        [CMake args...]
set -euo pipefail
src=$1 dir=$2 port=$3 cxx=${4:-} scheme=${5:-http}
shift $(($# < 5 ? $# : 5))
args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DORV_BUILD_TESTS=OFF
      "-DORV_MANIFEST_URL=$scheme://127.0.0.1:$port/update_cfg/OrvDownload.json" "$@")
[ -n "$cxx" ] && args+=("-DCMAKE_CXX_COMPILER=$cxx")
cmake -S "$src" -B "$dir" "${args[@]}" >/dev/null
cmake --build "$dir" --target OrvDownloader -j "$(nproc)"
