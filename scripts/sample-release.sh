#!/usr/bin/env bash
# Makes a sample release and publishes it into a server tree with the publisher tool.
# Usage: scripts/sample-release.sh <OrvPublish> <tree> <base-url-prefix> <version> [big-MiB
#        [OrvPublish options...]]
#   The release is served at <base-url-prefix>/<version>/: three data files of a few MiB of
#   random bytes, a readme and the installer "setup.sh", plus "big.pak" of big-MiB when given.
#   Options after big-MiB go to OrvPublish, e.g. "--sign <secret key>" to sign the manifest.
#   The installer writes "installer-ran.txt" into its current directory (the launcher starts it
#   in its own folder, so the marker lands beside it) and, on a display, shows a message (set
#   ORV_SAMPLE_QUIET=1 to skip the message).
set -euo pipefail
publish=$1 tree=$2 prefix=$3 version=$4 big=${5:-0}
publish_options=("${@:6}")
src=$(mktemp -d "${TMPDIR:-/tmp}/orv-release.XXXXXX")
trap 'rm -rf "$src"' EXIT

head -c $((3 * 1024 * 1024)) /dev/urandom >"$src/data1.pak"
head -c $((2 * 1024 * 1024 + 12345)) /dev/urandom >"$src/data2.pak"
head -c $((1024 * 1024 + 1)) /dev/urandom >"$src/maps.pak"
printf 'Sample release %s of the launcher demo.\n' "$version" >"$src/readme.txt"
if [ "$big" -gt 0 ]; then
  head -c $((big * 1024 * 1024)) /dev/urandom >"$src/big.pak"
fi
cat >"$src/setup.sh" <<INSTALLER
#!/bin/sh
# Sample installer: leaves a marker in its current directory, which the launcher makes the
# installer's own folder, to show that the launcher started it there. (\$0 may name the file the
# launcher held rather than its place in the folder.)
dir=\$(pwd)
printf 'sample installer of version %s ran at %s\n' '$version' "\$(date '+%F %T')" >"\$dir/installer-ran.txt"
if [ -n "\${DISPLAY:-}" ] && [ -z "\${ORV_SAMPLE_QUIET:-}" ] && command -v xmessage >/dev/null; then
  xmessage -center -timeout 20 "The sample installer of version $version ran in \$dir" 2>/dev/null
fi
exit 0
INSTALLER
chmod 755 "$src/setup.sh"
chmod 644 "$src"/*.pak "$src/readme.txt"

"$publish" "$src" "${prefix%/}/$version/" "$version" setup.sh "$tree" "${publish_options[@]}"
# The tree is served by unprivileged nginx workers.
chmod -R a+rX "$tree"
