#!/usr/bin/env bash
# The launcher's whole road on this machine: installs what it needs, makes a release key pair with
# OrvPublish keygen (once, kept in the build folder), publishes a sample release signed with the
# secret key, builds the launcher with its manifest URL at a local nginx (127.0.0.1:18474), that
# public key as its only trusted release key and the sample release's signed time as its
# built-in rollback floor, serves the release, and starts the launcher. On the user's
# display the user drives it; without a display it runs on Xvfb, presses the buttons itself and
# saves a screenshot of each view.
# nginx (and Xvfb) stop when the launcher ends; the output folder is named at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
port=18474
build=$root/build-run
keys=$build/release-keys

bash scripts/install-deps.sh
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORV_BUILD_TESTS=OFF \
  "-DORV_MANIFEST_URL=http://127.0.0.1:$port/update_cfg/OrvDownload.json" >/dev/null
cmake --build "$build" --target OrvPublish -j "$(nproc)"
# The demo's release key: unencrypted, so the run asks for no password; made once and kept, so
# the launcher keeps the same trusted key from run to run.
if [ ! -s "$keys/release.pub" ] || [ ! -s "$keys/release.sec" ]; then
  mkdir -p "$keys"
  "$build/tools/OrvPublish" keygen --no-password --force "$keys/release.pub" "$keys/release.sec"
fi
public_key=$(sed -n 2p "$keys/release.pub")

out=$build/run-$(date +%Y%m%d-%H%M%S)
downloads=$out/downloads
shots=$out/screenshots
mkdir -p "$downloads" "$shots"
# The served tree lies in /tmp, readable by nginx's unprivileged workers wherever the repo is.
work=$(mktemp -d /tmp/orv-run.XXXXXX)
chmod 755 "$work"
app_pid=""
source scripts/nginx.sh
source scripts/private-xvfb.sh

cleanup() {
  set +e
  if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then kill "$app_pid"; wait "$app_pid"; fi
  orv_nginx_stop
  cp "$work/nginx/access.log" "$out/nginx-access.log" 2>/dev/null
  orv_private_xvfb_stop
  rm -rf "$work"
}
trap cleanup EXIT

echo "== sample release 1.0, signed with the key $public_key"
scripts/sample-release.sh "$build/tools/OrvPublish" "$work/tree" "http://127.0.0.1:$port/release" 1.0 \
  0 --sign "$keys/release.sec" | tee "$out/release.txt"
# The launcher's built-in rollback floor is the sample release's signed time: no release signed
# before it (an older run's, say) is taken, even on this first start with nothing kept.
release_time=$(sed -n 's/^trusted comment: timestamp:\([0-9]*\).*/\1/p' \
  "$work/tree/update_cfg/OrvDownload.json.minisig")
[ -n "$release_time" ] || { echo "the sample release carries no signed time" >&2; exit 1; }
cmake -S "$root" -B "$build" "-DORV_RELEASE_PUBLIC_KEYS=$public_key" \
  "-DORV_RELEASE_MIN_TIMESTAMP=$release_time" >/dev/null
cmake --build "$build" --target OrvDownloader -j "$(nproc)"
echo "launcher built with the release floor $release_time"

orv_nginx_start "$work/tree" "$port" "$work/nginx" 2m  # 2 MB/s: a few seconds to watch
echo "nginx serves $work/tree on http://127.0.0.1:$port/"

# A fresh data folder per run, so the launcher starts like on a new machine, with the download
# folder preset in its folder file (UTF-8 JSON).
export XDG_DATA_HOME=$out/data
mkdir -p "$XDG_DATA_HOME/Brinmoor/DownloadTemp"
printf '{"downPath":"%s"}\r\n' "$downloads" >"$XDG_DATA_HOME/Brinmoor/DownloadTemp/OrvDownPath.json"

if [ -n "${DISPLAY:-}" ]; then
  echo "== starting the launcher on $DISPLAY; it downloads into $downloads"
  "$build/OrvDownloader" &
  app_pid=$!
  rc=0
  wait "$app_pid" || rc=$?
  app_pid=""
  echo "launcher ended with exit code $rc; downloads in $downloads"
  exit 0
fi

# No display: a private Xvfb (-noreset: the installer's message connects after the launcher,
# the server's last client, has gone) and the buttons pressed by xdotool.
orv_private_xvfb_start
echo "== no display: running on Xvfb $DISPLAY and pressing the buttons"
shot_no=0
shot() {
  shot_no=$((shot_no + 1))
  import -window root "$shots/$(printf '%02d' $shot_no)-$1.png"
  echo "   screenshot $(printf '%02d' $shot_no)-$1.png"
}
wait_for() {  # <seconds> <what> <command...>
  local deadline=$((SECONDS + $1)) what=$2
  shift 2
  until "$@"; do
    if [ "$SECONDS" -ge "$deadline" ]; then echo "gave up waiting for $what" >&2; shot failure; exit 1; fi
    sleep 0.1
  done
}
window_xy() {  # sets wx, wy to the launcher window's position (784x249)
  local id WINDOW X Y WIDTH HEIGHT SCREEN
  for id in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)" || continue
    if [ "${WIDTH:-}" = 784 ] && [ "${HEIGHT:-}" = 249 ]; then wx=$X wy=$Y; return 0; fi
  done
  return 1
}
click() {  # window coordinates; the launcher ignores clicks 2 s after the last one
  window_xy
  xdotool mousemove $((wx + $1)) $((wy + $2)) click 1
  echo "   click at ($1,$2): $3"
}
release_done() {
  local md5 size url
  while read -r md5 size url; do
    [ -f "$downloads/${url##*/}" ] || return 1
  done < <(grep '^[0-9a-f]\{32\} ' "$out/release.txt")
  ! ls "$downloads" | grep -q '\.crdownload$'
}

"$build/OrvDownloader" >"$out/launcher.log" 2>&1 &
app_pid=$!
wait_for 15 "the launcher window" window_xy
shot window-shown
wait_for 30 "the update check" test -f "$XDG_DATA_HOME/Brinmoor/DownloadTemp/OrvDownload.json"
sleep 1
shot start-view
click 649 165 start
wait_for 10 "the download to begin" eval '[ -n "$(ls -A "$downloads")" ]'
sleep 1.5
shot downloading
wait_for 120 "the release" release_done
sleep 1.5
shot finished-view
click 649 165 install
wait_for 10 "the installer" test -f "$downloads/installer-ran.txt"
rc=0
wait "$app_pid" || rc=$?
app_pid=""
sleep 1
shot installer-ran
echo "launcher ended with exit code $rc; the installer wrote: $(cat "$downloads/installer-ran.txt")"
echo "downloads in $downloads"
echo "screenshots of each view in $shots"
