#!/usr/bin/env bash
# The guest image's base (scripts/vm/guest-image.sh builds on it): Debian 12 made with
# debootstrap from the package registry this machine's apt uses, the guest's amd64 packages
# (scripts/vm/guest-packages.txt) installed in a chroot, and the i386 half of wine downloaded
# there but not installed (its install scripts run 32-bit programs, which this kernel refuses).
# Cached, keyed by this script, the package list and the registry; prints nothing but progress.
# Writes <cache>/base-<key>/{vmlinuz,initrd.img,root.img} (root.img: a raw ext4 file system).
# Usage: guest-base.sh [--print-dir]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cache_root=${XDG_CACHE_HOME:-$HOME/.cache}/orv-vm
# The package registry: the first deb URI this machine's apt names for Debian.
registry() {
  local uri
  uri=$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
  [ -n "$uri" ] || uri=$(awk '$1 == "deb" && $2 !~ /security/ { print $2; exit }' /etc/apt/sources.list 2>/dev/null || true)
  echo "${uri:-http://deb.debian.org/debian}"
}
security_registry() {
  local uri
  uri=$(awk '/^URIs:/ && /security/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
  echo "${uri:-http://deb.debian.org/debian-security}"
}
suite=bookworm
mirror=$(registry)
security_mirror=$(security_registry)
key=$(cat "$here/guest-base.sh" "$here/guest-packages.txt" |
  { cat; echo "$mirror $security_mirror $suite"; } | sha256sum | cut -c1-16)
dir=$cache_root/base-$key
if [ "${1:-}" = --print-dir ]; then echo "$dir"; exit 0; fi
[ -f "$dir/complete" ] && exit 0
mkdir -p "$cache_root"
exec 9>"$cache_root/base-$key.lock"
flock 9
[ -f "$dir/complete" ] && exit 0

start=$SECONDS
work=$(mktemp -d "$cache_root/build-base-$key.XXXXXX")
rootfs=$work/rootfs
# The chroot's /dev is this machine's own, bound in: the work folder is removed only once nothing
# is mounted below it any more.
unmount_chroot() {
  local m
  for m in dev/pts dev sys proc; do
    if mountpoint -q "$rootfs/$m"; then umount "$rootfs/$m" || umount -l "$rootfs/$m"; fi
  done
}
cleanup() {
  unmount_chroot
  if grep -qF " $work/" /proc/self/mounts; then
    echo "guest image: $work is still mounted on; left in place" >&2
    return
  fi
  rm -rf "$work"
}
trap cleanup EXIT

echo "guest image: debootstrap $suite from $mirror"
debootstrap --variant=minbase --include=ca-certificates "$suite" "$rootfs" "$mirror" >"$work/debootstrap.log" 2>&1 ||
  { tail -n 30 "$work/debootstrap.log"; exit 1; }
echo "guest image: debootstrap took $((SECONDS - start)) s"

cat >"$rootfs/etc/apt/sources.list" <<SOURCES
deb $mirror $suite main
deb $mirror $suite-updates main
deb $security_mirror $suite-security main
SOURCES
# No kernel or initrd links in /, and the initrd holds every module (9p and virtio among them).
echo 'do_symlinks = no' >"$rootfs/etc/kernel-img.conf"
mkdir -p "$rootfs/etc/initramfs-tools/conf.d"
echo 'MODULES=most' >"$rootfs/etc/initramfs-tools/conf.d/orv-modules"
# Daemons never start inside the chroot.
printf '#!/bin/sh\nexit 101\n' >"$rootfs/usr/sbin/policy-rc.d"
chmod 755 "$rootfs/usr/sbin/policy-rc.d"
cp /etc/resolv.conf "$rootfs/etc/resolv.conf" 2>/dev/null || true

mount -t proc proc "$rootfs/proc"
mount -t sysfs sys "$rootfs/sys"
mount --bind /dev "$rootfs/dev"
mount --bind /dev/pts "$rootfs/dev/pts"
in_chroot() { chroot "$rootfs" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
  DEBIAN_FRONTEND=noninteractive LC_ALL=C "$@"; }

chroot_start=$SECONDS
mapfile -t packages < <(grep -vE '^[[:space:]]*(#|$)' "$here/guest-packages.txt" | awk '$1 == "amd64" { print $2 }')
mapfile -t i386_packages < <(grep -vE '^[[:space:]]*(#|$)' "$here/guest-packages.txt" | awk '$1 == "i386" { print $2 ":i386" }')
in_chroot dpkg --add-architecture i386
in_chroot apt-get update -qq
echo "guest image: installing ${#packages[@]} packages in the chroot"
in_chroot apt-get install -y -qq --no-install-recommends "${packages[@]}" >"$work/chroot.log" 2>&1 ||
  { tail -n 40 "$work/chroot.log"; exit 1; }
echo "guest image: downloading the i386 half of wine (installed at the first boot)"
in_chroot apt-get install -y -qq -d --no-install-recommends "${i386_packages[@]}" >>"$work/chroot.log" 2>&1 ||
  { tail -n 40 "$work/chroot.log"; exit 1; }
printf '%s\n' "${i386_packages[@]}" >"$rootfs/var/lib/orv-i386-packages"
for locale in zh_CN.UTF-8 en_US.UTF-8 hi_IN.UTF-8; do
  in_chroot localedef -c -i "${locale%%.*}" -f UTF-8 "$locale" || true
done
in_chroot locale -a | grep -qi zh_cn.utf8 || { echo "guest image: no zh_CN.UTF-8 locale" >&2; exit 1; }
echo orv-guest >"$rootfs/etc/hostname"
printf '127.0.0.1 localhost orv-guest\n::1 localhost\n' >"$rootfs/etc/hosts"
rm -f "$rootfs/etc/resolv.conf" "$rootfs/usr/sbin/policy-rc.d"
echo "guest image: chroot took $((SECONDS - chroot_start)) s"
unmount_chroot

mkdir -p "$work/base"
cp "$(ls "$rootfs"/boot/vmlinuz-* | sort -V | tail -n 1)" "$work/base/vmlinuz"
cp "$(ls "$rootfs"/boot/initrd.img-* | sort -V | tail -n 1)" "$work/base/initrd.img"
# A raw ext4 file system made from the folder, with room for the i386 packages and the prefix.
used_mib=$(du -sm "$rootfs" | cut -f1)
truncate -s $(((used_mib + 3072) * 1024 * 1024)) "$work/base/root.img"
mke2fs -q -t ext4 -L orv-guest -d "$rootfs" "$work/base/root.img"
rm -rf "$rootfs"

touch "$work/base/complete"
rm -rf "$dir"
mv "$work/base" "$dir"
echo "guest image: base built in $((SECONDS - start)) s, $dir"
