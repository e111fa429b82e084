# Harness of the end-to-end tests: drives the real OrvDownloader under a private Xvfb with
# xdotool, against a private nginx serving releases made by OrvPublish.
# Sourced by tests/e2e/scenarios.sh. Needs ORV_E2E_BUILD (the plain build folder, which holds
# tools/OrvPublish and e2e-launcher/OrvDownloader) and ORV_E2E_PORT (the manifest URL's port
# compiled into that launcher).
set -euo pipefail

E2E_SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
E2E_BUILD=${ORV_E2E_BUILD:?ORV_E2E_BUILD must name the build folder}
E2E_PORT=${ORV_E2E_PORT:?ORV_E2E_PORT must name the server port}
E2E_APP=$E2E_BUILD/e2e-launcher/OrvDownloader
E2E_PUBLISH=$E2E_BUILD/tools/OrvPublish
E2E_BASE_URL=http://127.0.0.1:$E2E_PORT/release

# Window layout (window coordinates): the action button (start, pause, continue and install
# share its place) and the close button. The window is 784x249, centred on the 1920x1080 screen.
E2E_ACTION_X=649 E2E_ACTION_Y=165
E2E_CLOSE_X=698 E2E_CLOSE_Y=14
E2E_WINDOW_W=784 E2E_WINDOW_H=249

# shellcheck source=../../scripts/nginx.sh
source "$E2E_SRC/scripts/nginx.sh"
# shellcheck source=../../scripts/private-xvfb.sh
source "$E2E_SRC/scripts/private-xvfb.sh"

e2e_log() { printf '[%s] %s\n' "$(date +%T)" "$*"; }

# Every X client of the harness runs under a UTF-8 locale, whatever the launcher uses.
xdo() { LC_ALL=C.UTF-8 xdotool "$@"; }

e2e_shot() {
  local file=$E2E_ART/$(printf '%02d' "$E2E_SHOT_NO")-$1.png
  E2E_SHOT_NO=$((E2E_SHOT_NO + 1))
  import -window root "$file" 2>/dev/null || e2e_log "screenshot $file failed"
  E2E_LAST_SHOT=$file
  e2e_log "screenshot $file"
}

# True when the last screenshot shows the artwork res/images/<picture> at window coordinates
# (x, y): the picture drawn once more over that area of the screenshot changes it by less than
# 8 % RMSE (a different picture there differs by 15 % or more). Sets E2E_DISTANCE.
e2e_picture_shown() {
  local picture=$1 x=$2 y=$3 size
  e2e_main_window || return 1
  size=$(identify -format '%wx%h' "$E2E_SRC/res/images/$picture")
  convert "$E2E_LAST_SHOT" -crop "$size+$((E2E_WIN_X + x))+$((E2E_WIN_Y + y))" +repage \
    "$E2E_WORK/area.png"
  convert "$E2E_WORK/area.png" "$E2E_SRC/res/images/$picture" -compose over -composite \
    "$E2E_WORK/redrawn.png"
  # compare exits 1 when the pictures differ at all; only its figure counts here.
  E2E_DISTANCE=$({ compare -metric RMSE "$E2E_WORK/area.png" "$E2E_WORK/redrawn.png" null: 2>&1 || true; } |
    sed -n 's/.*(\([0-9.e-]*\)).*/\1/p')
  awk -v d="${E2E_DISTANCE:-1}" 'BEGIN { exit !(d < 0.08) }'
}

e2e_start_view_shown() { e2e_picture_shown begin_1.png 584 141; }
e2e_download_view_shown() { e2e_picture_shown stop_1.png 584 141; }
e2e_finished_view_shown() {
  e2e_picture_shown install_1.png 584 141 && e2e_picture_shown Succeed.png 334 86
}

# Takes screenshot <name> until `check` (one of the *_view_shown above) holds, for up to
# <seconds>; a view may take a moment to draw on a busy machine.
e2e_shot_view() {
  local name=$1 check=$2 seconds=${3:-10}
  local deadline=$((SECONDS + seconds)) no=$E2E_SHOT_NO
  while :; do
    E2E_SHOT_NO=$no
    e2e_shot "$name"
    if "$check"; then
      e2e_log "$name: $check (distance $E2E_DISTANCE)"
      return 0
    fi
    [ "$SECONDS" -lt "$deadline" ] || break
    sleep 0.3
  done
  e2e_fail "$name: $check does not hold in $E2E_LAST_SHOT (distance ${E2E_DISTANCE:-?})"
}

e2e_fail() {
  e2e_log "FAIL: $*"
  e2e_shot failure || true
  exit 1
}

e2e_cleanup() {
  local rc=$?
  set +e
  if [ -n "${E2E_APP_PID:-}" ] && kill -0 "$E2E_APP_PID" 2>/dev/null; then
    kill -9 "$E2E_APP_PID" 2>/dev/null
    wait "$E2E_APP_PID" 2>/dev/null
  fi
  orv_nginx_stop
  [ -f "$E2E_WORK/nginx/access.log" ] && cp "$E2E_WORK/nginx/access.log" "$E2E_ART/access.log"
  [ -f "$E2E_WORK/nginx/error.log" ] && cp "$E2E_WORK/nginx/error.log" "$E2E_ART/nginx-error.log"
  orv_private_xvfb_stop
  rm -rf "$E2E_WORK"
  if [ "$rc" = 0 ]; then e2e_log "PASS $E2E_NAME"; else e2e_log "artefacts in $E2E_ART"; fi
  exit "$rc"
}

# Sets up one scenario: artefact folder, work folder (readable by nginx's workers), own
# XDG_DATA_HOME, own Xvfb, and a cleanup that leaves nothing running.
e2e_init() {
  E2E_NAME=$1
  E2E_ART=$E2E_BUILD/e2e-artifacts/$E2E_NAME
  rm -rf "$E2E_ART"
  mkdir -p "$E2E_ART"
  E2E_SHOT_NO=1
  E2E_RUN_NO=0
  E2E_APP_PID=""
  [ -x "$E2E_APP" ] || { echo "missing $E2E_APP (test e2e_build_launcher builds it)" >&2; exit 1; }
  [ -x "$E2E_PUBLISH" ] || { echo "missing $E2E_PUBLISH (build the tools)" >&2; exit 1; }
  # The launcher refuses to start while any process of its name runs. (Under wine it sees only
  # the processes of its own wine prefix: E2E_OWN_PROCESS_LIST=1 skips this check.)
  if [ -z "${E2E_OWN_PROCESS_LIST:-}" ] && pgrep -x OrvDownloader >/dev/null; then
    echo "another OrvDownloader runs on this machine (pid $(pgrep -x OrvDownloader | tr '\n' ' '));" \
      "the single-instance guard would refuse the launcher under test" >&2
    exit 1
  fi
  E2E_WORK=$(mktemp -d /tmp/orv-e2e-"$E2E_NAME".XXXXXX)
  chmod 755 "$E2E_WORK"
  trap e2e_cleanup EXIT
  E2E_TREE=$E2E_WORK/tree
  mkdir -p "$E2E_TREE" "$E2E_WORK/data"
  export XDG_DATA_HOME=$E2E_WORK/data
  export ORV_SAMPLE_QUIET=1
  orv_private_xvfb_start || exit 1
  e2e_log "scenario $E2E_NAME on $DISPLAY, work folder $E2E_WORK"
}

# Publishes sample release <version> (with a big packet of [MiB]) into the tree; its packet list
# ("md5 size url" lines) is kept for e2e_check_release. Without piece digests, so the scenarios
# follow the road of a release as earlier manifests describe it (a resume asks for the bytes after
# the partial file's end); a scenario about pieces adds them itself.
e2e_publish() {
  local version=$1 big=${2:-0}
  "$E2E_SRC/scripts/sample-release.sh" "$E2E_PUBLISH" "$E2E_TREE" "$E2E_BASE_URL" "$version" "$big" \
    --piece-size 0 "${@:3}" >"$E2E_WORK/publish-$version.txt"
  grep '^[0-9a-f]\{32\} ' "$E2E_WORK/publish-$version.txt" >"$E2E_WORK/release-$version.txt"
  cp "$E2E_TREE/update_cfg/OrvDownload.json" "$E2E_WORK/manifest-$version.json"
}

# Serves the tree at [rate] (0: full speed); after e2e_use_tls over TLS with the certificate
# <identity> of E2E_TLS ("server", signed by the test authority, or "untrusted", self-signed).
e2e_serve() {
  local tls=()
  if [ -n "${E2E_TLS:-}" ]; then
    local identity=${2:-server}
    tls=("$E2E_TLS/$identity.pem" "$E2E_TLS/$identity.key")
  fi
  orv_nginx_start "$E2E_TREE" "$E2E_PORT" "$E2E_WORK/nginx" "${1:-0}" "${tls[@]}"
  E2E_ACCESS_LOG=$E2E_WORK/nginx/access.log
}

# Switches the scenario to TLS: a throw-away certificate authority and server certificates in
# E2E_TLS (tests/support/make_test_certificates.sh; ORV_E2E_TLS_DIR names a set made already)
# and packets published under https. The launcher under test must be one built with the https
# manifest URL. The authority is trusted only where a scenario says so: SSL_CERT_FILE of the
# launcher's own process on Linux, the temporary prefix's root store under wine.
e2e_use_tls() {
  E2E_TLS=${ORV_E2E_TLS_DIR:-$E2E_WORK/tls}
  [ -f "$E2E_TLS/ca.pem" ] || bash "$E2E_SRC/tests/support/make_test_certificates.sh" "$E2E_TLS"
  E2E_BASE_URL=https://127.0.0.1:$E2E_PORT/release
}

# MiB of the big packet of the scenarios that interrupt a download in its middle.
E2E_BIG_MIB=24

# Publishes release 1.0 with the big packet and serves it at 4 MiB/s, so the big packet takes
# about 6 s; presets <folder> as the download folder.
e2e_serve_big_release() {
  e2e_publish 1.0 "$E2E_BIG_MIB"
  e2e_serve 4m
  e2e_preset_folder "$1"
}

# Presets the download folder the way the launcher stores it: UTF-8 JSON, CRLF at the end.
e2e_preset_folder() {
  mkdir -p "$XDG_DATA_HOME/Brinmoor/DownloadTemp"
  printf '{"downPath":"%s"}\r\n' "$1" >"$XDG_DATA_HOME/Brinmoor/DownloadTemp/OrvDownPath.json"
}

e2e_kept_manifest() { echo "$XDG_DATA_HOME/Brinmoor/DownloadTemp/OrvDownload.json"; }

# Starts the launcher in the background (extra "VAR=value" words go to its environment).
e2e_launch() {
  E2E_RUN_NO=$((E2E_RUN_NO + 1))
  env "$@" "$E2E_APP" >"$E2E_ART/launcher-$E2E_RUN_NO.log" 2>&1 &
  E2E_APP_PID=$!
  e2e_log "launcher run $E2E_RUN_NO: pid $E2E_APP_PID"
}

# Starts the launcher in the background in a mount namespace of its own, with a tmpfs of <size>
# (mount's size= value) mounted on <folder>. Only the launcher sees that tmpfs; from outside it is
# reached through /proc/<pid>/root (e2e_ns_path).
e2e_launch_on_small_disk() {
  local folder=$1 size=$2
  E2E_RUN_NO=$((E2E_RUN_NO + 1))
  mkdir -p "$folder"
  # unshare and sh both exec, so the background job's pid is the launcher's.
  unshare --mount --propagation private \
    sh -c 'mount -t tmpfs -o size="$1" orv-small "$2" && exec "$3"' sh "$size" "$folder" "$E2E_APP" \
    >"$E2E_ART/launcher-$E2E_RUN_NO.log" 2>&1 &
  E2E_APP_PID=$!
  e2e_log "launcher run $E2E_RUN_NO: pid $E2E_APP_PID, $folder on a tmpfs of $size"
}

# Starts the launcher like e2e_launch_on_small_disk, but the tmpfs on <folder> is read-only: no
# file can be created or written there, whatever the user's rights (the tests run as root, whom
# file modes do not stop). e2e_ns_remount_writable makes it writable later.
e2e_launch_on_read_only_disk() {
  local folder=$1
  E2E_RUN_NO=$((E2E_RUN_NO + 1))
  mkdir -p "$folder"
  unshare --mount --propagation private \
    sh -c 'mount -t tmpfs -o ro,size=48m orv-read-only "$1" && exec "$2"' sh "$folder" "$E2E_APP" \
    >"$E2E_ART/launcher-$E2E_RUN_NO.log" 2>&1 &
  E2E_APP_PID=$!
  e2e_log "launcher run $E2E_RUN_NO: pid $E2E_APP_PID, $folder on a read-only tmpfs"
}

# Remounts <folder> of the launcher's own mount namespace (e2e_launch_on_read_only_disk) writable.
e2e_ns_remount_writable() {
  nsenter --mount="/proc/$E2E_APP_PID/ns/mnt" mount -o remount,rw "$1" ||
    e2e_fail "could not remount $1 writable"
  e2e_log "remounted $1 writable"
}

# The scenarios that mount file systems need root (in a private mount namespace). Elsewhere they
# are skipped (exit code 77, which CTest reports as skipped), except under CI (CI set, not empty,
# "0" or "false"), where a skip would hide a leg that tested nothing: there they fail.
e2e_require_root() {
  [ "$(id -u)" = 0 ] && return 0
  case ${CI:-} in
    "" | 0 | false)
      echo "SKIP: $E2E_NAME mounts a file system and needs root" >&2
      exit 77
      ;;
  esac
  e2e_fail "$E2E_NAME needs root (under CI this condition is always met)"
}

# <path> as the launcher started by e2e_launch_on_small_disk sees it.
e2e_ns_path() { echo "/proc/$E2E_APP_PID/root$1"; }

# Polls `command...` every 0.1 s until it succeeds or <seconds> pass.
e2e_wait() {
  local seconds=$1 what=$2
  shift 2
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || e2e_fail "timed out after ${seconds}s waiting for $what"
    sleep 0.1
  done
}

# Sets E2E_WIN, E2E_WIN_X, E2E_WIN_Y to the visible window of the launcher's size.
e2e_main_window() {
  local id
  for id in $(xdo search --onlyvisible --name '' 2>/dev/null); do
    local WINDOW X Y WIDTH HEIGHT SCREEN
    eval "$(xdo getwindowgeometry --shell "$id" 2>/dev/null)" || continue
    if [ "${WIDTH:-}" = "$E2E_WINDOW_W" ] && [ "${HEIGHT:-}" = "$E2E_WINDOW_H" ]; then
      E2E_WIN=$id E2E_WIN_X=$X E2E_WIN_Y=$Y
      return 0
    fi
  done
  return 1
}

e2e_wait_main_window() { e2e_wait "${1:-15}" "the launcher window" e2e_main_window; }

# Visible window titled "提示" (the launcher's message boxes): sets E2E_DIALOG.
# (xdotool's --name search reads the Latin-1 WM_NAME, so the UTF-8 title is compared here.)
e2e_dialog() {
  local id
  E2E_DIALOG=""
  for id in $(xdo search --onlyvisible --name '' 2>/dev/null); do
    if [ "$(xdo getwindowname "$id" 2>/dev/null)" = "提示" ]; then
      E2E_DIALOG=$id
      return 0
    fi
  done
  return 1
}

# Presses <key> in the message box: focus it, point at it, type.
e2e_answer_dialog() {
  local key=$1 WINDOW X Y WIDTH HEIGHT SCREEN
  e2e_dialog || e2e_fail "no message box to answer"
  eval "$(xdo getwindowgeometry --shell "$E2E_DIALOG")"
  xdo mousemove $((X + WIDTH / 2)) $((Y + 5))
  xdo windowfocus --sync "$E2E_DIALOG" 2>/dev/null || true
  xdo key --clearmodifiers "$key"
  e2e_log "pressed $key in message box $E2E_DIALOG"
}

# The launcher writes one line per dialog it shows to its standard output (the run's log):
#   [dialog] <kind> "提示": <text>      (kind: message or fatal; a line break as \n)
# True when the current run's log holds that line for <text>.
e2e_dialog_logged() {
  local kind=$1 text=$2
  grep -qxF "[dialog] $kind \"提示\": $text" "$E2E_ART/launcher-$E2E_RUN_NO.log" 2>/dev/null
}

# Waits up to <seconds> for the dialog window and for its line saying <text>; another dialog
# (another text) does not pass.
e2e_wait_dialog() {
  local seconds=$1 kind=$2 text=$3
  e2e_wait "$seconds" "the $kind dialog \"$text\"" eval 'e2e_dialog && e2e_dialog_logged "$kind" "$text"'
  e2e_log "$kind dialog shown: $text"
}

# Presses the fatal dialog's only button (确定, 85x22 at (265,60) of its 400x100 window); the
# launcher must then end with exit code 0.
e2e_confirm_fatal() {
  local WINDOW X Y WIDTH HEIGHT SCREEN
  e2e_dialog || e2e_fail "no fatal dialog to confirm"
  eval "$(xdo getwindowgeometry --shell "$E2E_DIALOG")"
  xdo mousemove $((X + 307)) $((Y + 71)) click 1
  e2e_log "clicked 确定 in the fatal dialog"
  e2e_expect_exit 10 0
}

# Clicks at window coordinates of the launcher window.
e2e_click() {
  e2e_main_window || e2e_fail "no launcher window to click"
  xdo mousemove $((E2E_WIN_X + $1)) $((E2E_WIN_Y + $2)) click 1
  e2e_log "clicked window ($1,$2)"
}

# Clicks at window coordinates until `check...` holds; the click guard ignores clicks that come
# less than two whole clock seconds after the last accepted one, so tries are 2.5 s apart.
e2e_click_until() {
  local x=$1 y=$2 tries=$3 what=$4
  shift 4
  local i t
  for i in $(seq 1 "$tries"); do
    # A launcher that ended (the install click ends it) takes no more clicks.
    if [ -n "${E2E_APP_PID:-}" ] && ! kill -0 "$E2E_APP_PID" 2>/dev/null; then break; fi
    e2e_click "$x" "$y"
    for t in $(seq 1 25); do
      "$@" && return 0
      sleep 0.1
    done
  done
  e2e_wait 5 "$what" "$@"
}

e2e_manifest_fetched() {
  grep -q '"GET /update_cfg/OrvDownload.json HTTP/1.1" 200' "$E2E_ACCESS_LOG"
}

# True once a download wrote into <folder> (nginx logs a request only when it ends, so the log
# cannot tell that a transfer began).
e2e_download_started() { [ -n "$(ls -A "$1" 2>/dev/null)" ]; }

# Waits for the update check: the manifest was fetched and evaluated (the kept copy exists).
e2e_wait_start_view() {
  e2e_wait 20 "the manifest fetch" e2e_manifest_fetched
  e2e_wait 10 "the kept manifest" test -f "$(e2e_kept_manifest)"
}

# True when <folder> holds a partial file of the launcher's own ("<ver>_p<index>.<name>.crdownload");
# other programs' ".crdownload" files (a browser's) do not count.
e2e_own_partial_files_left() {
  ls "$1" | grep -q '_p[0-9][0-9]*\..*\.crdownload$'
}

# Every packet of release <version> is in <folder> (a path as the file system spells it) with
# its published digest and size, and no partial file of the launcher is left.
e2e_release_complete() {
  local version=$1 folder=$2 md5 size url name
  while read -r md5 size url; do
    name=${url##*/}
    [ -f "$folder/$name" ] || return 1
    [ "$(stat -c %s "$folder/$name")" = "$size" ] || return 1
  done <"$E2E_WORK/release-$version.txt"
  ! e2e_own_partial_files_left "$folder"
}

e2e_check_release() {
  local version=$1 folder=$2 md5 size url name
  while read -r md5 size url; do
    name=${url##*/}
    [ -f "$folder/$name" ] || e2e_fail "missing $name of release $version"
    [ "$(md5sum <"$folder/$name" | cut -d' ' -f1)" = "$md5" ] || e2e_fail "digest of $name differs"
  done <"$E2E_WORK/release-$version.txt"
  if e2e_own_partial_files_left "$folder"; then e2e_fail "partial files left in $folder"; fi
  e2e_log "release $version complete and verified in $folder"
}

# Clicks the close button until the launcher ends, then checks that it ended with 0 within
# <seconds> (default 5).
e2e_close_launcher() {
  e2e_click_until $E2E_CLOSE_X $E2E_CLOSE_Y 2 "the close button ending the launcher" \
    eval '! kill -0 '"$E2E_APP_PID"' 2>/dev/null'
  e2e_expect_exit "${1:-5}" 0
}

# nginx logged a request of big.pak of release 1.0 that resumed it from byte <offset>.
e2e_check_resumed_from() {
  local offset=$1
  grep -q "GET /release/1.0/big.pak HTTP/1.1\" 206 [0-9]* range=\"bytes=$offset-\"" "$E2E_ACCESS_LOG" ||
    e2e_fail "no request resumed big.pak from byte $offset"
}

# Once the big packet's partial file <partial> holds 8 MiB (within <seconds>), checks the
# download view (within <view-seconds>) and kills the launcher with -9. The big packet must not
# be complete by then. Sets E2E_KEPT to the bytes left in the partial file.
e2e_kill_in_big_packet() {
  local partial=$1 seconds=$2 view_seconds=$3
  e2e_wait "$seconds" "8 MiB of the big packet" eval '[ "$(stat -c %s "$partial")" -ge 8388608 ]'
  e2e_shot_view before-kill e2e_download_view_shown "$view_seconds"
  kill -9 "$E2E_APP_PID" || e2e_fail "the launcher (pid $E2E_APP_PID) had ended before the kill"
  wait "$E2E_APP_PID" 2>/dev/null || true
  E2E_APP_PID=""
  E2E_KEPT=$(stat -c %s "$partial" 2>/dev/null) ||
    e2e_fail "the partial file $partial is gone after the kill (big.pak there: $(
      [ -f "$(dirname "$partial")/big.pak" ] && echo yes || echo no))"
  e2e_log "killed the launcher with $E2E_KEPT bytes of big.pak on disk"
  [ "$E2E_KEPT" -lt $((E2E_BIG_MIB * 1024 * 1024)) ] || e2e_fail "the big packet finished before the kill"
  [ ! -f "$(dirname "$partial")/big.pak" ] || e2e_fail "big.pak already complete"
}

# After e2e_kill_in_big_packet: starts the launcher again, which fetches the manifest a second
# time and shows the start view; the start click resumes <partial> from E2E_KEPT bytes (nginx
# logged the Range request), release 1.0 completes in <folder> with matching digests, and the
# close button ends the launcher with 0. The deadlines allow for the slower start under wine.
e2e_resume_big_packet() {
  local partial=$1 folder=$2
  e2e_launch
  e2e_wait_main_window 60
  e2e_wait 30 "the second manifest fetch" \
    eval '[ "$(grep -c "GET /update_cfg/OrvDownload.json HTTP/1.1\" 200" "$E2E_ACCESS_LOG")" -ge 2 ]'
  e2e_shot_view start-view-after-kill e2e_start_view_shown 20
  e2e_click_until $E2E_ACTION_X $E2E_ACTION_Y 3 "the big packet growing again" \
    eval '[ "$(stat -c %s "$partial" 2>/dev/null || echo 0)" -gt "$E2E_KEPT" ] || [ -f "$folder/big.pak" ]'
  e2e_wait 90 "the release after the resume" e2e_release_complete 1.0 "$folder"
  e2e_log "nginx saw: $(grep 'big.pak' "$E2E_ACCESS_LOG" | tail -n 1)"
  e2e_check_resumed_from "$E2E_KEPT"
  e2e_shot_view finished-after-resume e2e_finished_view_shown 20
  e2e_check_release 1.0 "$folder"
  e2e_close_launcher 10
}

# Waits up to <seconds> for the launcher to end and checks its exit code.
e2e_expect_exit() {
  local seconds=$1 expected=$2 deadline=$((SECONDS + $1)) rc=0
  while kill -0 "$E2E_APP_PID" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || e2e_fail "launcher still running after ${seconds}s"
    sleep 0.1
  done
  wait "$E2E_APP_PID" || rc=$?
  E2E_APP_PID=""
  [ "$rc" = "$expected" ] || e2e_fail "launcher exit code $rc, expected $expected"
  e2e_log "launcher ended with exit code $rc"
}

# The start view's window position: centred on the 1920x1080 screen.
e2e_check_centred() {
  e2e_main_window || e2e_fail "no launcher window"
  [ "$E2E_WIN_X" = 568 ] && [ "$E2E_WIN_Y" = 415 ] ||
    e2e_fail "window at ($E2E_WIN_X,$E2E_WIN_Y), expected (568,415)"
}

# Downloads release <version> into <folder> from the start view and installs it: start click,
# download, finished view, install click, installer marker, exit code 0.
# With a third argument the download view is checked too (the transfer must be slow enough).
e2e_download_and_install() {
  local version=$1 folder=$2 check_download=${3:-}
  e2e_click_until $E2E_ACTION_X $E2E_ACTION_Y 3 "a download after the start click" \
    e2e_download_started "$folder"
  sleep 0.5
  if [ -n "$check_download" ]; then
    e2e_shot_view downloading e2e_download_view_shown 3
  else
    e2e_shot downloading
  fi
  e2e_wait 90 "release $version in $folder" e2e_release_complete "$version" "$folder"
  e2e_shot_view finished-view e2e_finished_view_shown
  e2e_check_release "$version" "$folder"
  sleep 1
  e2e_click_until $E2E_ACTION_X $E2E_ACTION_Y 3 "the installer start after the install click" \
    test -f "$folder/installer-ran.txt"
  e2e_expect_exit 10 0
  grep -q "version $version ran" "$folder/installer-ran.txt" || e2e_fail "marker of another version"
}

# ---- Signed releases: the launcher built with a release key (tests/e2e/build_signed_launcher.sh).

E2E_KEYS=$E2E_BUILD/e2e-keys
E2E_UNTRUSTED_MESSAGE="更新信息校验失败，请联系客服"

# Makes the scenario drive the signed launcher; call before e2e_init.
e2e_use_signed_launcher() {
  E2E_APP=$E2E_BUILD/e2e-launcher-signed/OrvDownloader
  [ -s "$E2E_KEYS/release.key" ] || { echo "missing $E2E_KEYS (test e2e_build_signed_launcher makes it)" >&2; exit 1; }
}

E2E_MANIFEST_REL=update_cfg/OrvDownload.json

# Signs the tree's manifest with minisign: <key> (release or other, default release), an own
# trusted comment (default: minisign's, with the current time), "legacy" for the Ed algorithm.
e2e_sign() {
  local key=${1:-release} comment=${2:-} legacy=${3:-} args=()
  [ -n "$comment" ] && args+=(-t "$comment")
  [ "$legacy" = legacy ] && args+=(-l)
  minisign -S -s "$E2E_KEYS/$key.key" -m "$E2E_TREE/$E2E_MANIFEST_REL" "${args[@]}" >/dev/null
  chmod a+r "$E2E_TREE/$E2E_MANIFEST_REL.minisig"
}

# The launcher's newest accepted release time, beside its folder file.
e2e_timestamp_file() { echo "$XDG_DATA_HOME/Brinmoor/DownloadTemp/OrvReleaseTimestamp.txt"; }

# Number of lines in nginx's access log (a mark for e2e_requests_since).
e2e_log_mark() { wc -l <"$E2E_ACCESS_LOG"; }
# The access log's lines after <mark>.
e2e_requests_since() { tail -n +"$(($1 + 1))" "$E2E_ACCESS_LOG"; }
