#!/usr/bin/env bash
# Builds the signed variant of the end-to-end launcher: the same product binary, with the public
# key of a test release key pair as ORV_RELEASE_PUBLIC_KEYS. The key pairs are made with
# minisign once per build folder and kept (so a rebuild recompiles nothing):
#   <keys>/release.pub, release.key  the publisher's key the launcher trusts
#   <keys>/other.pub, other.key      a key it does not know
# Usage: build_signed_launcher.sh <source-folder> <build-folder> <port> <keys-folder> [C++ compiler]
set -euo pipefail
src=$1 dir=$2 port=$3 keys=$4 cxx=${5:-}
mkdir -p "$keys"
for name in release other; do
  if [ ! -s "$keys/$name.pub" ] || [ ! -s "$keys/$name.key" ]; then
    minisign -G -W -f -p "$keys/$name.pub" -s "$keys/$name.key" >/dev/null
  fi
done
key=$(sed -n 2p "$keys/release.pub")
exec bash "$(dirname "$0")/build_launcher.sh" "$src" "$dir" "$port" "$cxx" http \
  "-DORV_RELEASE_PUBLIC_KEYS=$key"
