#!/usr/bin/env bash
# Boots the guest image of scripts/vm/guest-image.sh with qemu (TCG: this machine has no KVM)
# and runs one command in it, in a folder of this machine shared over 9p; exits with the
# command's exit status. The guest sees nothing of this machine but that folder, and has no
# network but its own loopback. Each run starts from the image as built, on a disk of 32 GiB.
# The guest's console goes to standard output.
#
# Usage: run-guest.sh [--timeout SECONDS] SHARED_FOLDER COMMAND
#        run-guest.sh --setup          (the image's first boot; guest-image.sh calls it)
# The command runs with bash in SHARED_FOLDER, which the guest mounts at the same path (so the
# absolute paths of build folders and CTest's files hold inside the guest too).
# Environment: ORV_GUEST_IMAGE_DIR (default: the cached image), ORV_GUEST_MEMORY_MIB (3072),
# ORV_GUEST_CPUS (this machine's cores).
# Exit status: the command's, or 124 when the guest ran out of time, 125 when it ended without
# reporting one (a kernel panic, qemu failing).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
timeout_s=3600
if [ "${1:-}" = --timeout ]; then timeout_s=$2; shift 2; fi
image=${ORV_GUEST_IMAGE_DIR:-$(bash "$here/guest-image.sh" --print-dir)}
[ -f "$image/root.img" ] || { echo "run-guest: no guest image in $image" >&2; exit 125; }

# qemu 7.2's TCG needs SMAP off: with it, every wine process hit a kernel oops on iretq.
qemu=(qemu-system-x86_64 -accel tcg,thread=multi -cpu max,-smap
  -smp "${ORV_GUEST_CPUS:-$(nproc)}" -m "${ORV_GUEST_MEMORY_MIB:-3072}"
  -display none -monitor none -nic none -no-reboot
  -device virtio-rng-pci
  -kernel "$image/vmlinuz" -initrd "$image/initrd.img"
  -chardev stdio,id=console,signal=off -serial chardev:console)
cmdline="root=/dev/vda rw console=ttyS0 quiet loglevel=3 panic=-1 init=/usr/local/sbin/orv-guest-init"
if [ "${1:-}" = --setup ]; then
  qemu+=(-drive "file=$image/root.img,format=raw,if=virtio,cache=writeback")
  cmdline+=" orv.stage=setup"
else
  share=$(cd "${1:?usage: $0 [--timeout SECONDS] SHARED_FOLDER COMMAND}" && pwd)
  command=${2:?usage: $0 [--timeout SECONDS] SHARED_FOLDER COMMAND}
  # The run writes into an overlay of its own, removed afterwards, so the image stays as built.
  # The overlay is larger than the image and the guest grows its file system into it first: the
  # tests write files of several GiB (sparse ones, but not every program keeps them so).
  overlay=$(mktemp "${TMPDIR:-/tmp}/orv-guest-disk.XXXXXX")
  qemu-img create -q -f qcow2 -F raw -b "$image/root.img" "$overlay" 32G
  qemu+=(-drive "file=$overlay,format=qcow2,if=virtio,cache=unsafe"
    -virtfs "local,path=$share,mount_tag=orv,security_model=none,id=orv")
  command="resize2fs /dev/vda >/dev/null 2>&1; $command"
  cmdline+=" orv.stage=run orv.mount=$share orv.job=$(printf '%s' "$command" | base64 -w0)"
fi

log=$(mktemp "${TMPDIR:-/tmp}/orv-guest-console.XXXXXX")
trap 'rm -f "$log" "$log.qemu" ${overlay:+"$overlay"}' EXIT
{
  rc=0
  timeout --kill-after=10 "$timeout_s" "${qemu[@]}" -append "$cmdline" </dev/null 2>&1 || rc=$?
  echo "$rc" >"$log.qemu"
} | tr -d '\r' | tee "$log"
status=$(sed -n 's/^orv-guest: exit \([0-9]*\)$/\1/p' "$log" | tail -n 1)
[ -z "$status" ] || exit "$status"
if [ "$(cat "$log.qemu" 2>/dev/null)" = 124 ]; then
  echo "run-guest: the guest ran out of time ($timeout_s s)" >&2
  exit 124
fi
echo "run-guest: the guest ended without an exit status (qemu: $(cat "$log.qemu" 2>/dev/null))" >&2
exit 125
