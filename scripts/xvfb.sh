# Sourced by the test command and the benchmarks: a private Xvfb (1920x1080, 24 bit) started
# through scripts/private-xvfb.sh, the one helper behind every private X server (the server picks
# a free display itself), with DISPLAY exported and the server stopped when the sourcing shell
# exits.
# Usage: source scripts/xvfb.sh
# shellcheck source=private-xvfb.sh
source "$(dirname "${BASH_SOURCE[0]}")/private-xvfb.sh"
orv_stop_xvfb() { orv_private_xvfb_stop; }
orv_private_xvfb_start || exit 1
trap orv_stop_xvfb EXIT
