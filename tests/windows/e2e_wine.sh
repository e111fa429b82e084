#!/usr/bin/env bash
# The whole road of the Windows launcher under wine64 on a private Xvfb, in zh_CN.UTF-8 (wine's
# system code page is then 936, GBK) or another locale (en_US.UTF-8: code page 1252), against a
# private nginx speaking TLS: the manifest and every packet come over https through Schannel.
# Reuses the harness of the Linux end-to-end tests (tests/e2e/lib.sh); screenshots go to
# <linux build>/e2e-artifacts/wine_road/ (wine_road_en_US/ and so on in another locale), the
# main window's own picture to main-window.png there.
# wine 8's Schannel does not verify the server's certificate at all (it accepted a self-signed
# one when tried), so a refused certificate is shown on Linux only (tests/e2e/scenarios.sh
# tls_untrusted); here the prefix trusts the test authority as a verifying Windows would need.
# Usage: e2e_wine.sh road|resume|hidpi   (hidpi: the window at 150 %, LogPixels 144)
# Environment:
#   ORV_E2E_BUILD  the Linux build folder (tools/OrvPublish; artefacts go below it)
#   ORV_E2E_PORT   the port compiled into the Windows launcher's manifest URL
#   ORV_WIN_BUILD  the x86_64 Windows build folder (OrvDownloader.exe, orv_marker.exe), built
#                  with an https manifest URL
#   ORV_E2E_TLS_DIR  certificates of tests/support/make_test_certificates.sh, whose authority
#                  the prefix trusts (tests/windows/run_windows_legs.sh adds it with orv_trust_ca)
#   WINEPREFIX     an initialised wine prefix of this test run (its C: drive is used)
#   ORV_WINE_LOCALE  the locale the launcher runs in (default zh_CN.UTF-8)
#   ORV_WINE       the wine loader (default /usr/lib/wine/wine64)
#   ORV_WIN_MARKER the stand-in installer (default: orv_marker.exe of ORV_WIN_BUILD)
#   ORV_E2E_SIGN_KEY  a secret key (minisign's format, no password) the release is signed with,
#                  for a launcher built with its public key
#   ORV_E2E_NAME   the artefact folders' first word (default wine: wine_road, wine_resume)
# A crash of the program fails the scenario: wine's "Unhandled" line in the launcher's output, or
# wine's crash window.
source "$(dirname "$0")/../e2e/lib.sh"

WIN_BUILD=${ORV_WIN_BUILD:?ORV_WIN_BUILD must name the Windows build folder}
WINE=${ORV_WINE:-/usr/lib/wine/wine64}
DRIVE_C=${WINEPREFIX:?WINEPREFIX must name the wine prefix}/drive_c
E2E_APP=$WIN_BUILD/OrvDownloader.exe
WIN_MARKER=${ORV_WIN_MARKER:-$WIN_BUILD/orv_marker.exe}
SIGN_KEY=${ORV_E2E_SIGN_KEY:-}
NAME=${ORV_E2E_NAME:-wine}
WINE_LOCALE=${ORV_WINE_LOCALE:-zh_CN.UTF-8}
export LANG=$WINE_LOCALE LC_ALL=$WINE_LOCALE WINEDEBUG=-all
# The artefacts of another locale go beside those of the default one.
scenario_suffix=""
[ "$WINE_LOCALE" = zh_CN.UTF-8 ] || scenario_suffix=_${WINE_LOCALE%%.*}

# The launcher keeps its files under the Windows directory of the prefix.
e2e_kept_manifest() { echo "$DRIVE_C/windows/Brinmoor/DownloadTemp/OrvDownload.json"; }

# The launcher runs under wine; its own output goes to the run's log.
e2e_launch() {
  E2E_RUN_NO=$((E2E_RUN_NO + 1))
  env "$@" "$WINE" "$E2E_APP" >"$E2E_ART/launcher-$E2E_RUN_NO.log" 2>&1 &
  E2E_APP_PID=$!
  e2e_log "launcher run $E2E_RUN_NO under wine: pid $E2E_APP_PID"
}

# A release whose installer is a Windows program: the marker program, named setup.exe, writes
# "setup.exe.ran" beside itself.
# With a second argument the release also holds "big.pak" of that many MiB.
e2e_publish_windows() {
  local version=$1 big=${2:-0}
  local src=$E2E_WORK/release-src-$version
  mkdir -p "$src"
  if [ "$big" -gt 0 ]; then head -c $((big * 1024 * 1024)) /dev/urandom >"$src/big.pak"; fi
  head -c $((3 * 1024 * 1024)) /dev/urandom >"$src/data1.pak"
  head -c $((2 * 1024 * 1024 + 12345)) /dev/urandom >"$src/data2.pak"
  printf 'Sample release %s.\n' "$version" >"$src/readme.txt"
  cp "$WIN_MARKER" "$src/setup.exe"
  chmod 644 "$src"/*
  local sign=()
  [ -z "$SIGN_KEY" ] || sign=(--sign "$SIGN_KEY")
  # Without piece digests: the road and the resume of a release as earlier manifests describe it
  # (a resume asks for the bytes after the partial file's end).
  "$E2E_PUBLISH" "$src" "$E2E_BASE_URL/$version/" "$version" setup.exe "$E2E_TREE" \
    --piece-size 0 "${sign[@]}" >"$E2E_WORK/publish-$version.txt"
  chmod -R a+rX "$E2E_TREE"
  grep '^[0-9a-f]\{32\} ' "$E2E_WORK/publish-$version.txt" >"$E2E_WORK/release-$version.txt"
}

# Fails when the launcher crashed in any run of this scenario: wine prints an "Unhandled" line
# (a page fault, an illegal instruction, a stack overflow) on the program's output, and shows
# its crash window. The last screenshot stays in the artefacts.
wine_check_no_crash() {
  local lines
  lines=$(grep -h 'Unhandled' "$E2E_ART"/launcher-*.log 2>/dev/null | head -n 5 || true)
  [ -z "$lines" ] || { WINE_CRASH_CHECKED=1; e2e_fail "the launcher crashed: $lines"; }
  if xdo search --name '^(Program Error|程序错误|Wine 程序错误)' >/dev/null 2>&1; then
    WINE_CRASH_CHECKED=1
    e2e_fail "wine's crash window is open"
  fi
}

# A failure of any check says first whether the launcher crashed.
eval "$(declare -f e2e_fail | sed '1s/e2e_fail/e2e_fail_plain/')"
e2e_fail() {
  if [ -z "${WINE_CRASH_CHECKED:-}" ]; then
    WINE_CRASH_CHECKED=1
    wine_check_no_crash
  fi
  e2e_fail_plain "$@"
}

# Presses the OK button of the message box. Without a window manager wine's windows do not take
# the keyboard focus, so the button is clicked: it is centred at the bottom of the box.
wine_press_ok() {
  local WINDOW X Y WIDTH HEIGHT SCREEN
  e2e_dialog || e2e_fail "no message box to answer"
  eval "$(xdo getwindowgeometry --shell "$E2E_DIALOG")"
  xdo mousemove $((X + WIDTH / 2)) $((Y + HEIGHT - 24)) click 1
  e2e_log "clicked OK in message box $E2E_DIALOG"
}

# Saves the launcher window's area of the last screenshot as main-window.png and fails when it is
# blank: a window that drew nothing is one colour, the start view has artwork and labels.
wine_save_main_window() {
  local picture=$E2E_ART/main-window.png spread
  e2e_main_window || e2e_fail "no launcher window to picture"
  convert "$E2E_LAST_SHOT" -crop "${E2E_WINDOW_W}x${E2E_WINDOW_H}+${E2E_WIN_X}+${E2E_WIN_Y}" +repage \
    "$picture" || e2e_fail "cannot cut the window out of $E2E_LAST_SHOT"
  spread=$(convert "$picture" -colorspace Gray -format '%[fx:standard_deviation]' info:)
  awk -v s="$spread" 'BEGIN { exit !(s > 0.05) }' ||
    e2e_fail "the main window's picture $picture is blank (deviation $spread)"
  e2e_log "main window pictured in $picture (grey deviation $spread)"
}

# The same pixel of two screenshots, as ImageMagick's text colour.
pixel() { convert "$1" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info:; }

# The main window carries the program's icon, seen from outside as the window system gets it:
# wine's X11 driver publishes the icons a window was given (WM_SETICON, large and small) as its
# _NET_WM_ICON, and each image there must be, pixel for pixel, the image of that size in
# res/OrvDownloader.ico (without it the window shows wine's generic icon, or none). Skipped where
# xprop is missing.
wine_check_window_icon() {
  local ico=$E2E_SRC/res/OrvDownloader.ico data images=0 width height index expected actual
  command -v xprop >/dev/null || { e2e_log "no xprop: the window's icon is not checked"; return 0; }
  data=$(xprop -id "$E2E_WIN" -notype -f _NET_WM_ICON 32c _NET_WM_ICON 2>/dev/null |
    sed -n 's/^_NET_WM_ICON = //p' | tr -d ' ' | tr ',' ' ')
  [ -n "$data" ] || e2e_fail "the launcher window has no icon (_NET_WM_ICON)"
  # shellcheck disable=SC2086
  set -- $data
  while [ $# -ge 2 ]; do
    width=$1 height=$2
    shift 2
    [ $# -ge $((width * height)) ] || e2e_fail "the window's icon data end inside an image"
    actual=$(printf '%08x\n' "${@:1:$((width * height))}")
    shift $((width * height))
    index=$(identify -format '%w %p\n' "$ico" | awk -v w="$width" '$1 == w { print $2; exit }')
    [ -n "$index" ] || e2e_fail "the window's ${width}x$height icon is no size of the program's icon"
    # ImageMagick's #RRGGBBAA as the property's AARRGGBB.
    expected=$(convert "$ico[$index]" -depth 8 txt:- |
      awk 'NR > 1 { print tolower(substr($3, 8, 2) substr($3, 2, 6)) }')
    [ "$actual" = "$expected" ] || e2e_fail "the window's ${width}x$height icon is not the program's"
    images=$((images + 1))
  done
  e2e_log "the window carries the program's icon ($images sizes)"
}

wine_road() {
  local brinmoor=$DRIVE_C/windows/Brinmoor game=$DRIVE_C/windows/BMGame/石沼传说
  rm -rf "$brinmoor" "$DRIVE_C/windows/BMGame" "$DRIVE_C/游戏目录"
  e2e_use_tls
  e2e_publish_windows 1.0
  e2e_serve 2m  # slow enough to see the download view: about 3 s in all
  e2e_shot root-before
  local root_shot=$E2E_LAST_SHOT

  # Start to window: from the launch until the window of the launcher's size is mapped.
  local started=$EPOCHREALTIME
  e2e_launch
  e2e_wait 60 "the launcher window" e2e_main_window
  e2e_log "start to window under wine: $(awk -v a="$started" -v b="$EPOCHREALTIME" \
    'BEGIN { printf "%.2f s", b - a }')"
  e2e_check_centred
  e2e_wait_start_view
  e2e_shot_view start-view e2e_start_view_shown 20
  wine_save_main_window
  wine_check_window_icon
  # Shaped: the transparent top-left corner of the background shows what lay there before.
  [ "$(pixel "$E2E_LAST_SHOT" 568 415)" = "$(pixel "$root_shot" 568 415)" ] ||
    e2e_fail "the window's transparent corner is drawn: no window region"
  [ "$(pixel "$E2E_LAST_SHOT" 868 515)" != "$(pixel "$root_shot" 868 515)" ] ||
    e2e_fail "the window's inside is not drawn"

  # A second copy is refused with "不能重复开启" and ends with 0; the first keeps running.
  local first=$E2E_APP_PID
  e2e_launch
  e2e_wait 30 "the refusal box" e2e_dialog
  sleep 0.5
  e2e_shot second-copy-refused
  wine_press_ok
  e2e_expect_exit 20 0
  E2E_APP_PID=$first
  kill -0 "$first" 2>/dev/null || e2e_fail "the first copy ended with the second"

  # Download into the default folder C:\windows\BMGame\石沼传说, verify, install.
  e2e_click_until $E2E_ACTION_X $E2E_ACTION_Y 3 "a download after the start click" \
    e2e_download_started "$game"
  e2e_shot_view downloading e2e_download_view_shown 5
  e2e_wait 90 "release 1.0 in $game" e2e_release_complete 1.0 "$game"
  e2e_shot_view finished-view e2e_finished_view_shown 20
  e2e_check_release 1.0 "$game"
  # The start click saved the folder: UTF-8 JSON with escaped backslashes, CR LF.
  local saved expected
  saved=$(od -An -c "$brinmoor/DownloadTemp/OrvDownPath.json" | tr -s ' ' | tr -d '\n')
  expected=$(printf '{"downPath":"C:\\\\windows\\\\BMGame\\\\石沼传说"}\r\n' | od -An -c |
    tr -s ' ' | tr -d '\n')
  [ "$saved" = "$expected" ] || e2e_fail "OrvDownPath.json holds: $(cat "$brinmoor/DownloadTemp/OrvDownPath.json")"
  sleep 1
  e2e_click_until $E2E_ACTION_X $E2E_ACTION_Y 3 "the installer after the install click" \
    test -f "$game/setup.exe.ran"
  e2e_expect_exit 20 0

  # A Chinese folder preset in OrvDownPath.json is read back: the next run downloads into it.
  local other=$DRIVE_C/游戏目录/石沼传说
  printf '{"downPath":"C:\\\\游戏目录\\\\石沼传说"}\r\n' >"$brinmoor/DownloadTemp/OrvDownPath.json"
  e2e_launch
  e2e_wait 60 "the launcher window" e2e_main_window
  e2e_shot_view chinese-folder-start-view e2e_start_view_shown 30
  e2e_click_until $E2E_ACTION_X $E2E_ACTION_Y 3 "a download into the preset folder" \
    e2e_download_started "$other"
  e2e_wait 90 "release 1.0 in $other" e2e_release_complete 1.0 "$other"
  e2e_shot_view chinese-folder-finished e2e_finished_view_shown 20
  e2e_check_release 1.0 "$other"
  e2e_close_launcher 10
  wine_check_no_crash
}

# kill -9 in the middle of a large packet, then start again: the packet resumes from the
# partial file's length (the Range request is in nginx's log) and the release completes.
wine_resume() {
  local game=$DRIVE_C/windows/BMGame/石沼传说
  rm -rf "$DRIVE_C/windows/Brinmoor" "$DRIVE_C/windows/BMGame"
  e2e_use_tls
  e2e_publish_windows 1.0 "$E2E_BIG_MIB"
  # The big packet takes about 24 s: the view is pictured and checked after its first 8 MiB and
  # before the kill, which in the 32-bit VM on a loaded machine took 13 s (at 4m the packet was
  # complete by then once).
  e2e_serve 1m
  e2e_launch
  e2e_wait 60 "the launcher window" e2e_main_window
  e2e_wait_start_view
  local partial
  big_partial() { partial=$(ls "$game"/1.0_p*.big.pak.crdownload 2>/dev/null | head -n 1); [ -n "$partial" ]; }
  e2e_click_until $E2E_ACTION_X $E2E_ACTION_Y 3 "the big packet's partial file" big_partial
  e2e_kill_in_big_packet "$partial" 30 3
  e2e_resume_big_packet "$partial" "$game"
  wine_check_no_crash
}

# The prefix's system DPI (wine reads LogPixels, the user's value first): 144 is 150 %.
wine_set_log_pixels() {
  "$WINE" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1 &&
    "$WINE" reg add 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts' \
      /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
}

# White pixels (all channels above 200) of the last screenshot in the window's area
# <w>x<h>+<x>+<y>: their count and the height of the rows they span ("count height").
wine_white_text() {
  convert "$E2E_LAST_SHOT" -crop "$1x$2+$((E2E_WIN_X + $3))+$((E2E_WIN_Y + $4))" +repage \
    -fx '(r > 0.785 && g > 0.785 && b > 0.785) ? 1 : 0' "$E2E_WORK/white.png"
  local count height
  count=$(convert "$E2E_WORK/white.png" -format '%[fx:int(mean * w * h + 0.5)]' info:)
  height=0
  [ "$count" = 0 ] || height=$(convert "$E2E_WORK/white.png" -trim -format '%h' info:)
  echo "$count $height"
}

# The artwork res/images/<picture>, resized bilinearly to <w>x<h>, is what the last screenshot
# shows at window coordinates (x, y): less than 8 % RMSE, as e2e_picture_shown at 100 %.
wine_scaled_picture_shown() {
  local picture=$1 size=$2 x=$3 y=$4
  e2e_main_window || return 1
  convert "$E2E_SRC/res/images/$picture" -filter Triangle -resize "$size!" "$E2E_WORK/scaled.png"
  convert "$E2E_LAST_SHOT" -crop "$size+$((E2E_WIN_X + x))+$((E2E_WIN_Y + y))" +repage \
    "$E2E_WORK/area.png"
  convert "$E2E_WORK/area.png" "$E2E_WORK/scaled.png" -compose over -composite "$E2E_WORK/redrawn.png"
  E2E_DISTANCE=$({ compare -metric RMSE "$E2E_WORK/area.png" "$E2E_WORK/redrawn.png" null: 2>&1 || true; } |
    sed -n 's/.*(\([0-9.e-]*\)).*/\1/p')
  awk -v d="${E2E_DISTANCE:-1}" 'BEGIN { exit !(d < 0.08) }'
}
wine_start_view_150() { wine_scaled_picture_shown begin_1.png 197x73 876 212; }

# At 150 %: with LogPixels 144 in the prefix the launcher, which declares itself DPI aware, draws
# its window at 1176 x 374, centred, with its artwork, shape, texts and click areas scaled; the
# picture of the start view is main-window.png. The prefix's DPI is put back afterwards.
wine_hidpi() {
  rm -rf "$DRIVE_C/windows/Brinmoor" "$DRIVE_C/windows/BMGame"
  wine_set_log_pixels 144 || e2e_fail "cannot set LogPixels in the prefix"
  trap 'wine_set_log_pixels 96' RETURN
  e2e_use_tls
  e2e_publish_windows 1.0
  e2e_serve 2m
  e2e_shot root-before
  local root_shot=$E2E_LAST_SHOT
  E2E_WINDOW_W=1176 E2E_WINDOW_H=374
  E2E_CLOSE_X=1047 E2E_CLOSE_Y=21
  e2e_launch
  e2e_wait 60 "the launcher window at 1176x374" e2e_main_window
  [ "$E2E_WIN_X" = 372 ] && [ "$E2E_WIN_Y" = 353 ] ||
    e2e_fail "window at ($E2E_WIN_X,$E2E_WIN_Y), expected (372,353): centred on 1920x1080"
  e2e_wait_start_view
  e2e_shot_view start-view-150 wine_start_view_150 20
  wine_save_main_window
  # Shaped at 150 %: the background's transparent top rows are the window's rows 0 to 5.
  [ "$(pixel "$E2E_LAST_SHOT" 600 355)" = "$(pixel "$root_shot" 600 355)" ] ||
    e2e_fail "the window's transparent top band is drawn: no window region at 150 %"
  [ "$(pixel "$E2E_LAST_SHOT" 822 698)" != "$(pixel "$root_shot" 822 698)" ] ||
    e2e_fail "the window's inside is not drawn"
  # The folder text starts at 480 in the 44-pixel field row, in a 21-pixel font: its glyphs
  # span more than 16 rows (a 14-pixel font's span 14 at most); nothing white left of 480.
  local count height
  read -r count height < <(wine_white_text 620 44 480 144)
  e2e_log "folder text at 150 %: $count white pixels over $height rows"
  [ "$count" -gt 100 ] && [ "$height" -ge 17 ] ||
    e2e_fail "the folder text is not drawn at 150 % ($count white pixels over $height rows)"
  read -r count height < <(wine_white_text 11 44 468 144)
  [ "$count" = 0 ] || e2e_fail "white pixels left of where the folder text starts"
  e2e_close_launcher 10
  wine_check_no_crash
}

E2E_PUBLISH=$E2E_BUILD/tools/OrvPublish
E2E_OWN_PROCESS_LIST=1
case ${1:-} in
  road) e2e_init "${NAME}_road$scenario_suffix"; wine_road ;;
  resume) e2e_init "${NAME}_resume$scenario_suffix"; wine_resume ;;
  hidpi) e2e_init "${NAME}_hidpi$scenario_suffix"; wine_hidpi ;;
  *) echo "usage: $0 road|resume|hidpi" >&2; exit 2 ;;
esac
