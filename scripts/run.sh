#!/usr/bin/env bash
# Installs what the launcher needs, builds it and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
scripts/build.sh build
if [ -z "${DISPLAY:-}" ]; then
  source scripts/xvfb.sh
  echo "no display: running on Xvfb $DISPLAY"
fi
exec build/OrvDownloader
