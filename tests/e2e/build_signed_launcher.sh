#!/usr/bin/env bash
# Builds the signed variant of the end-to-end launcher: the same product binary, with the public
# keys of two test release key pairs as ORV_RELEASE_PUBLIC_KEYS (a publisher rotating keys
# trusts both). The key pairs are made once per build folder and kept (so a rebuild recompiles
# nothing):
#   <keys>/release.pub, release.key      made by minisign, trusted
#   <keys>/publisher.pub, publisher.key  made by OrvPublish keygen, trusted
#   <keys>/other.pub, other.key          made by minisign, a key the launcher does not know
# Usage: build_signed_launcher.sh <source-folder> <build-folder> <port> <keys-folder> <OrvPublish>
#        [C++ compiler]
set -euo pipefail
src=$1 dir=$2 port=$3 keys=$4 publish=$5 cxx=${6:-}
mkdir -p "$keys"
for name in release other; do
  if [ ! -s "$keys/$name.pub" ] || [ ! -s "$keys/$name.key" ]; then
    minisign -G -W -f -p "$keys/$name.pub" -s "$keys/$name.key" >/dev/null
  fi
done
if [ ! -s "$keys/publisher.pub" ] || [ ! -s "$keys/publisher.key" ]; then
  "$publish" keygen --no-password --force "$keys/publisher.pub" "$keys/publisher.key" >/dev/null
fi
trusted="$(sed -n 2p "$keys/release.pub");$(sed -n 2p "$keys/publisher.pub")"
exec bash "$(dirname "$0")/build_launcher.sh" "$src" "$dir" "$port" "$cxx" http \
  "-DORV_RELEASE_PUBLIC_KEYS=$trusted"
