#!/usr/bin/env bash
# The 32-bit leg of the test command: the program players run (i686) run for real, in a virtual
# machine whose kernel runs 32-bit code (this machine's refuses it, and it has no KVM: qemu
# emulates the processor). On this machine:
#   1. the guest image (scripts/vm/guest-image.sh; cached, built once per machine);
#   2. the i686 launcher for the roads (build-win32: the https manifest URL of the roads and the
#      public key of a release key pair made for the build folder) and the i686 unit suites
#      (build-win32-tests);
#   3. the certificates of the roads' server;
# then one boot of the guest runs tests/windows/guest_leg.sh on the shared project folder. The
# screenshots and logs of the roads go to <linux build>/e2e-artifacts/wine32_road/ and
# wine32_resume/.
# Usage: vm_leg.sh <linux-build-folder> [units] [roads] [platform|state|resume]   (the folder
#        holds tools/OrvPublish; the parts are tests/windows/guest_leg.sh's, units and roads by
#        default)
#        vm_leg.sh <linux-build-folder> --builds          (step 2 only: the Windows legs build
#                                                          and check build-win32 this way)
# Environment: ORV_VM_E2E_PORT (default 18476), ORV_VM_TIMEOUT (seconds, default 2400).
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
linux_build=$(cd "${1:?usage: $0 <linux-build-folder> [units] [roads]}" && pwd)
shift
cd "$root"
port=${ORV_VM_E2E_PORT:-18476}
manifest_url=https://127.0.0.1:$port/update_cfg/OrvDownload.json
keys=$root/build-win32-keys
tls_dir=$root/build-win32-tests/vm-tls

step() { echo "== 32-bit: $1"; }
builds_only=""
[ "${1:-}" = --builds ] && builds_only=1

step "release key pair and i686 launcher"
mkdir -p "$keys"
if [ ! -s "$keys/release.pub" ] || [ ! -s "$keys/release.key" ]; then
  "$linux_build/tools/OrvPublish" keygen --no-password --force "$keys/release.pub" "$keys/release.key" \
    >/dev/null || exit 1
fi
bash scripts/build-windows.sh i686 build-win32 -DORV_BUILD_TESTS=OFF "-DORV_MANIFEST_URL=$manifest_url" \
  "-DORV_RELEASE_PUBLIC_KEYS=$(sed -n 2p "$keys/release.pub")" || exit 1
step "i686 unit suites (build)"
bash scripts/build-windows.sh i686 build-win32-tests -DORV_BUILD_TESTS=ON \
  "-DORV_MANIFEST_URL=$manifest_url" -DORV_WINE=/usr/lib/wine/wine || exit 1

[ -z "$builds_only" ] || exit 0

step "guest image"
bash scripts/vm/guest-image.sh || exit 1

step "certificates of the roads' server"
rm -rf "$tls_dir"
bash tests/support/make_test_certificates.sh "$tls_dir" >/dev/null || exit 1

step "guest"
exec bash scripts/vm/run-guest.sh --timeout "${ORV_VM_TIMEOUT:-2400}" "$root" \
  "bash tests/windows/guest_leg.sh '$linux_build' $port '$tls_dir' '$keys/release.key' $*"
