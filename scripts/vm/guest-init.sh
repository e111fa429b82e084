#!/bin/bash
# The guest's first process (the kernel starts it as init): mounts what a job needs, runs the
# one job the kernel command line names, prints its exit status on the console and powers off.
# There is no service manager, no network but loopback, and nothing leaves the guest but the
# shared folder.
#   orv.stage=setup   the image's first boot: installs the i386 packages downloaded when the image
#                     was built (no network: from apt's own download folder) and makes the wine
#                     prefix every run copies, /var/lib/orv/wine-prefix
#   orv.stage=run     mounts the host's shared folder (9p, tag "orv") at the path orv.mount=…
#                     names (the folder's own path on the host, so that the absolute paths of
#                     build folders hold in the guest too) and runs the command given
#                     base64-encoded as orv.job=… there, with bash
# The last console line is "orv-guest: exit N", which scripts/vm/run-guest.sh reads.
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root
# The initial RAM disk has already moved /proc, /sys and /dev onto the root; mount what is missing.
mountpoint -q /proc || mount -t proc proc /proc
mountpoint -q /sys || mount -t sysfs sys /sys
mountpoint -q /dev || mount -t devtmpfs dev /dev
mkdir -p /dev/pts /dev/shm
mountpoint -q /dev/pts || mount -t devpts devpts /dev/pts
mount -t tmpfs tmpfs /dev/shm
mount -t tmpfs tmpfs /tmp
mount -t tmpfs tmpfs /run
mount -o remount,rw /
ip link set lo up
hostname orv-guest

arg() { tr ' ' '\n' </proc/cmdline | sed -n "s/^$1=//p" | tail -n 1; }
stage=$(arg orv.stage)
rc=0
case $stage in
  setup)
    export DEBIAN_FRONTEND=noninteractive
    # shellcheck disable=SC2046
    apt-get install -y -q --no-download --no-install-recommends $(cat /var/lib/orv-i386-packages) ||
      rc=$?
    if [ "$rc" = 0 ]; then
      apt-get clean
      mkdir -p /var/lib/orv
      prefix=/var/lib/orv/wine-prefix
      rm -rf "$prefix"
      # wineboot draws its progress window: a private X server, on the display it picks itself.
      exec 8< <(Xvfb -displayfd 1 -nolisten tcp -screen 0 1024x768x24 2>/dev/null)
      read -r -t 60 display <&8 || display=""
      export DISPLAY=:${display:-99}
      # wine64's loader makes a prefix with both halves (the plain loader left a broken one).
      # wineboot's own exit status says little here; what counts is the prefix it leaves.
      WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LANG=zh_CN.UTF-8 \
        LC_ALL=zh_CN.UTF-8 /usr/lib/wine/wine64 wineboot --init </dev/null
      echo "orv-guest: wineboot --init ended with $?"
      WINEPREFIX=$prefix /usr/lib/wine/wineserver -w
      ls "$prefix" "$prefix/drive_c/windows" || true
      for f in "$prefix/system.reg" "$prefix/drive_c/windows/syswow64/kernel32.dll" \
               "$prefix/drive_c/windows/system32/kernel32.dll"; do
        [ -f "$f" ] || { echo "orv-guest: the prefix lacks $f" >&2; rc=1; }
      done
      [ -x /usr/lib/wine/wine ] || { echo "orv-guest: no 32-bit wine loader" >&2; rc=1; }
    fi
    ;;
  run)
    share=$(arg orv.mount)
    share=${share:-/orv}
    mkdir -p "$share"
    # cache=loose: large programs run from the share got zero-filled code pages without it.
    if mount -t 9p -o trans=virtio,version=9p2000.L,cache=loose,msize=512000 orv "$share"; then
      job=$(arg orv.job | base64 -d)
      echo "orv-guest: running: $job"
      (cd "$share" && bash -c "$job") </dev/null || rc=$?
    else
      echo "orv-guest: cannot mount the shared folder" >&2
      rc=1
    fi
    ;;
  *)
    echo "orv-guest: no orv.stage on the kernel command line" >&2
    rc=2
    ;;
esac

# A wineserver or X server left running would keep the job's files open: end every process.
# Kernel threads have no program file; the wait ends when no other process has one.
others_left() {
  local p
  for p in /proc/[0-9]*; do
    [ "${p#/proc/}" = 1 ] && continue
    [ -e "$p/exe" ] && return 0
  done
  return 1
}
kill -TERM -1 2>/dev/null
for _ in $(seq 50); do
  others_left || break
  sleep 0.1
done
kill -KILL -1 2>/dev/null
sync
[ -n "${share:-}" ] && umount "$share" 2>/dev/null
mount -o remount,ro / 2>/dev/null
echo "orv-guest: exit $rc"
echo o >/proc/sysrq-trigger
sleep 5
