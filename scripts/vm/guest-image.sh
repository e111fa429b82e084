#!/usr/bin/env bash
# Builds the guest image the 32-bit Windows program runs in: Debian 12 (the release this machine
# runs) with its own kernel, which does run 32-bit code, and wine with both its 64-bit and 32-bit
# halves, Xvfb, xdotool, ImageMagick, the Chinese fonts and nginx. The machine's own kernel
# refuses 32-bit code, so the program that ships (i686) can only run inside such a guest.
#
# The image is cached outside the build folders, keyed by its recipe (this folder's scripts, the
# package list and the package registry), as the Windows libraries are: only the first build on a
# machine pays for it. Two steps, each cached on its own:
#   1. the base (scripts/vm/guest-base.sh): debootstrap and the amd64 packages in a chroot, the
#      i386 half of wine downloaded;
#   2. the guest's first process (scripts/vm/guest-init.sh) written into a copy of the base, and
#      one boot of it (stage "setup") that installs the i386 packages from those downloads, with
#      no network, and makes the wine prefix every run copies.
# The cache folder then holds vmlinuz, initrd.img and root.img (a raw ext4 file system).
#
# Usage: guest-image.sh [--print-dir]    (--print-dir prints the cache folder and exits)
# Needs root (debootstrap, chroot), qemu-system-x86_64 and e2fsprogs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cache_root=${XDG_CACHE_HOME:-$HOME/.cache}/orv-vm
base=$(bash "$here/guest-base.sh" --print-dir)
key=$({ echo "$base"; cat "$here/guest-image.sh" "$here/guest-init.sh"; } | sha256sum | cut -c1-16)
dir=$cache_root/image-$key

if [ "${1:-}" = --print-dir ]; then echo "$dir"; exit 0; fi
if [ -f "$dir/complete" ]; then
  echo "guest image: from the cache, $dir"
  exit 0
fi

start=$SECONDS
bash "$here/guest-base.sh"
# One build at a time per image: a second caller waits for the first.
exec 9>"$cache_root/image-$key.lock"
flock 9
if [ -f "$dir/complete" ]; then
  echo "guest image: from the cache (built meanwhile), $dir"
  exit 0
fi

work=$(mktemp -d "$cache_root/build-image-$key.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$base/vmlinuz" "$base/initrd.img" "$work/"
cp --sparse=always "$base/root.img" "$work/root.img"
# The first process, written into the file system without mounting it.
debugfs -w -R "write $here/guest-init.sh /usr/local/sbin/orv-guest-init" "$work/root.img" >/dev/null 2>&1
debugfs -w -R "set_inode_field /usr/local/sbin/orv-guest-init mode 0100755" "$work/root.img" >/dev/null 2>&1
debugfs -R "stat /usr/local/sbin/orv-guest-init" "$work/root.img" 2>/dev/null | grep -q 'Mode:  0755' ||
  { echo "guest image: could not write the guest's first process" >&2; exit 1; }

setup_start=$SECONDS
echo "guest image: first boot, installing wine's i386 half and making the wine prefix"
setup_log=$work/setup.log
if ! ORV_GUEST_IMAGE_DIR=$work bash "$here/run-guest.sh" --setup >"$setup_log" 2>&1; then
  tail -n 40 "$setup_log"
  echo "guest image: the first boot failed (console above)" >&2
  exit 1
fi
echo "guest image: first boot took $((SECONDS - setup_start)) s"

touch "$work/complete"
rm -f "$work/setup.log"
rm -rf "$dir"
mv "$work" "$dir"
trap - EXIT
echo "guest image: built in $((SECONDS - start)) s, $(du -sh "$dir" | cut -f1) on disk, $dir"
