#!/usr/bin/env bash
# End-to-end scenarios of the real launcher. Usage: scenarios.sh <scenario>
# Environment: ORV_E2E_BUILD (build folder), ORV_E2E_PORT (port compiled into the launcher).
# Screenshots, launcher output and nginx logs go to <build>/e2e-artifacts/<scenario>/.
source "$(dirname "$0")/lib.sh"

# The whole road: start view centred, start, download, verified files, finished view, install,
# the installer runs and the launcher exits 0.
# The server comes up only after the launcher shows its checking view, so the update check's
# retry after a refused connection is part of the road.
full_road() {
  e2e_publish 1.0
  local folder=$E2E_WORK/downloads/game
  e2e_preset_folder "$folder"
  e2e_launch
  e2e_wait_main_window
  sleep 0.5
  e2e_shot checking-view
  e2e_check_centred
  e2e_serve 1500k  # slow enough to see the download view: about 4 s in all
  e2e_wait_start_view
  e2e_shot_view start-view e2e_start_view_shown
  e2e_download_and_install 1.0 "$folder" check-download-view
  # A launcher without release keys asks for no signature.
  if grep -q '\.minisig' "$E2E_ACCESS_LOG"; then e2e_fail "the unsigned launcher fetched a signature"; fi
}

# The whole road over TLS: the launcher built with an https manifest URL fetches the manifest
# and every packet from nginx speaking only TLS, with a certificate of a throw-away authority
# that nothing but the launcher's own process trusts (SSL_CERT_FILE).
tls_road() {
  e2e_use_tls
  e2e_publish 1.0
  local folder=$E2E_WORK/downloads/game
  e2e_preset_folder "$folder"
  e2e_serve 3m
  e2e_launch "SSL_CERT_FILE=$E2E_TLS/ca.pem"
  e2e_wait_main_window
  e2e_wait_start_view
  grep -q "\"https://127.0.0.1:$E2E_PORT/release/" "$(e2e_kept_manifest)" ||
    e2e_fail "the packets are not under https"
  e2e_shot_view start-view e2e_start_view_shown
  e2e_download_and_install 1.0 "$folder" check-download-view
  [ "$(grep -c '"GET /release/1.0/[^ ]* HTTP/1.1" 200' "$E2E_ACCESS_LOG")" -ge 5 ] ||
    e2e_fail "the packets did not come from the TLS server"
}

# A server certificate that no trusted authority signed: the update check ends, after its
# counted attempts, with the certificate message, and no request ever reaches the server.
tls_untrusted() {
  e2e_use_tls
  e2e_publish 1.0
  e2e_preset_folder "$E2E_WORK/downloads"
  e2e_serve 0 untrusted
  e2e_launch "SSL_CERT_FILE=$E2E_TLS/ca.pem"
  e2e_wait_main_window
  # Ten retries a second apart, then the message.
  e2e_wait_dialog 60 fatal "服务器证书校验失败，请检查网络环境"
  sleep 0.5
  e2e_shot certificate-refused
  [ ! -s "$E2E_ACCESS_LOG" ] || e2e_fail "a request passed the refused certificate"
  e2e_confirm_fatal
  # Its output is complete once it has ended.
  [ "$(grep -c 'certificate verification failed' "$E2E_ART/launcher-1.log")" -ge 11 ] ||
    e2e_fail "not eleven refused certificates in the launcher's log"
}

# A second copy shows "不能重复开启" and ends with 0; the first keeps running until closed.
second_copy() {
  e2e_publish 1.0
  e2e_serve
  e2e_preset_folder "$E2E_WORK/downloads"
  e2e_launch
  local first=$E2E_APP_PID
  e2e_wait_main_window
  e2e_wait_start_view
  e2e_launch
  e2e_wait_dialog 10 message "不能重复开启"
  sleep 0.5
  e2e_shot second-copy-refused
  kill -0 "$first" 2>/dev/null || e2e_fail "the first copy ended"
  e2e_answer_dialog Return
  e2e_expect_exit 10 0
  [ "$(grep -c '"GET /update_cfg/OrvDownload.json' "$E2E_ACCESS_LOG")" = 1 ] ||
    e2e_fail "the refused copy fetched the manifest"
  E2E_APP_PID=$first
  kill -0 "$first" 2>/dev/null || e2e_fail "the first copy ended with the second"
  e2e_main_window || e2e_fail "the first copy's window is gone"
  e2e_shot_view first-copy-still-running e2e_start_view_shown
  e2e_close_launcher
}

# kill -9 in the middle of a large packet, then start again: the packet resumes from the
# partial file's length and the release completes with matching digests.
resume_after_kill() {
  local folder=$E2E_WORK/downloads
  local partial=$folder/1.0_p0.big.pak.crdownload
  e2e_serve_big_release "$folder"
  e2e_launch
  e2e_wait_main_window
  e2e_wait_start_view
  e2e_click_until $E2E_ACTION_X $E2E_ACTION_Y 3 "the big packet's partial file" test -f "$partial"
  # About 2 s in: a progress report has been shown, a good part of the packet is still to come.
  e2e_kill_in_big_packet "$partial" 20 2
  e2e_resume_big_packet "$partial" "$folder"
}

# Adds what the delivery fields give a release after OrvPublish wrote it: "Connections" and, for
# each packet, the MD5 of every <piece-size> bytes (read from the published file).
e2e_add_pieces() {
  local piece_size=$1 connections=$2
  python3 - "$E2E_TREE" "$E2E_BASE_URL" "$piece_size" "$connections" <<'PY'
import hashlib, json, sys
tree, base, size, connections = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
path = tree + "/update_cfg/OrvDownload.json"
with open(path, encoding="utf-8") as f:
    manifest = json.load(f)
manifest["Connections"] = connections
for packet in manifest["Info"]:
    with open(tree + "/release" + packet["addr"][len(base):], "rb") as f:
        data = f.read()
    if data:
        packet["pieces"] = {"size": size, "md5": [hashlib.md5(data[i:i + size]).hexdigest()
                                                  for i in range(0, len(data), size)]}
with open(path, "w", encoding="utf-8") as f:
    json.dump(manifest, f, ensure_ascii=False)
PY
}

# A release with "Connections": 4 and piece digests: big.pak's pieces travel over several
# connections at once (nginx limits each to 500 KB/s) and each verified piece is in the journal
# beside the partial file; kill -9 in the middle, and the next start fetches none of the pieces
# the journal names, completes the release with matching digests and leaves no journal behind.
pieces_resume_after_kill() {
  local folder=$E2E_WORK/downloads
  local partial=$folder/1.0_p0.big.pak.crdownload
  local journal=$partial.pieces
  e2e_publish 1.0 "$E2E_BIG_MIB"
  e2e_add_pieces 1048576 4
  e2e_serve 500k  # 2 MB/s over the four connections: about 12 s for the release
  e2e_preset_folder "$folder"
  e2e_launch
  e2e_wait_main_window
  e2e_wait_start_view
  e2e_click_until $E2E_ACTION_X $E2E_ACTION_Y 3 "the journal of big.pak" test -f "$journal"
  e2e_wait 30 "eight verified pieces" eval '[ "$(wc -l <"$journal" 2>/dev/null || echo 0)" -ge 9 ]'
  e2e_shot_view before-kill e2e_download_view_shown 3
  kill -9 "$E2E_APP_PID"
  wait "$E2E_APP_PID" 2>/dev/null || true
  E2E_APP_PID=""
  [ ! -f "$folder/big.pak" ] || e2e_fail "big.pak already complete"
  local verified
  verified=$(tail -n +2 "$journal" | awk 'NF == 2 { print $1 }' | sort -n | tr '\n' ' ')
  e2e_log "killed the launcher; the journal names pieces $verified"
  # Ranges of big.pak ran side by side: nginx logged more than one range request for it.
  [ "$(grep -c 'GET /release/1.0/big.pak HTTP/1.1" 206 [0-9]* range="bytes=[0-9]*-[0-9]' \
    "$E2E_ACCESS_LOG")" -ge 2 ] || e2e_fail "big.pak did not travel in ranges"
  local mark
  mark=$(e2e_log_mark)

  e2e_launch
  e2e_wait_main_window 60
  e2e_wait_start_view
  # One click: nginx logs a range request only when it ends, seconds later at this rate, and a
  # second click would pause the run it started. The journal growing shows the run going on.
  local journal_lines
  journal_lines=$(wc -l <"$journal")
  e2e_click $E2E_ACTION_X $E2E_ACTION_Y
  e2e_wait 30 "a new verified piece after the restart" \
    eval '[ "$(wc -l <"$journal" 2>/dev/null || echo 0)" -gt "$journal_lines" ] || [ -f "$folder/big.pak" ]'
  e2e_wait 90 "the release after the restart" e2e_release_complete 1.0 "$folder"
  e2e_check_release 1.0 "$folder"
  [ ! -e "$journal" ] || e2e_fail "the journal is left behind"
  # No verified piece was fetched again.
  local first last piece
  while read -r first last; do
    for piece in $verified; do
      if [ $((piece * 1048576)) -le "$last" ] && [ $(((piece + 1) * 1048576 - 1)) -ge "$first" ]; then
        e2e_fail "verified piece $piece fetched again (bytes $first-$last)"
      fi
    done
  done < <(e2e_requests_since "$mark" | grep 'big.pak' |
    sed -n 's/.*range="bytes=\([0-9]*\)-\([0-9]*\)".*/\1 \2/p')
  e2e_shot_view finished-after-restart e2e_finished_view_shown 20
  e2e_close_launcher 10
}

# The download folder lies on a small tmpfs that is filled up from outside while the big packet
# downloads: the launcher pauses with the no-space message instead of reconnecting, keeps the
# bytes it wrote, and "继续" completes the release once the space is free again.
disk_full() {
  local folder=$E2E_WORK/small
  e2e_serve_big_release "$folder"
  e2e_launch_on_small_disk "$folder" 48m  # room for the release (30 MiB), so the start passes
  e2e_wait_main_window
  e2e_wait_start_view
  local partial filler
  partial=$(e2e_ns_path "$folder/1.0_p0.big.pak.crdownload")
  filler=$(e2e_ns_path "$folder/filler")
  e2e_click_until $E2E_ACTION_X $E2E_ACTION_Y 3 "the big packet's partial file" test -f "$partial"
  e2e_wait 20 "4 MiB of the big packet" eval '[ "$(stat -c %s "$partial")" -ge 4194304 ]'
  # Another program takes the rest of the volume.
  dd if=/dev/zero of="$filler" bs=1M 2>/dev/null || true
  e2e_log "filled the volume: $(stat -c %s "$filler") bytes of filler"
  e2e_wait_dialog 20 message "磁盘剩余空间不足，请确保该磁盘有足够的剩余空间"
  sleep 0.5
  e2e_shot no-space-message
  local kept requests
  kept=$(stat -c %s "$partial")
  e2e_log "the partial file holds $kept bytes"
  [ "$kept" -ge 4194304 ] || e2e_fail "the partial file lost its bytes ($kept)"
  e2e_answer_dialog Return
  e2e_wait 10 "the message to close" eval '! e2e_dialog'
  # Paused, not reconnecting: no further request and no growth while the disk stays full.
  sleep 3
  requests=$(grep -c 'GET /release/1.0/big.pak' "$E2E_ACCESS_LOG" || true)
  [ "$requests" = 1 ] || e2e_fail "$requests requests of big.pak while the disk was full"
  [ "$(stat -c %s "$partial")" = "$kept" ] || e2e_fail "the partial file changed while paused"
  e2e_shot paused-for-space

  rm -f "$filler"
  e2e_click_until $E2E_ACTION_X $E2E_ACTION_Y 3 "the big packet growing again after continue" \
    eval '[ "$(stat -c %s "$partial" 2>/dev/null || echo 0)" -gt "$kept" ] || [ -f "$(e2e_ns_path "$folder/big.pak")" ]'
  e2e_wait 60 "the release after continue" e2e_release_complete 1.0 "$(e2e_ns_path "$folder")"
  e2e_check_resumed_from "$kept"
  e2e_shot_view finished-after-continue e2e_finished_view_shown
  e2e_check_release 1.0 "$(e2e_ns_path "$folder")"
  e2e_close_launcher
}

# A kept manifest of 1.0 and 2.0 on the server: the version prompt appears; <key> answers it.
# Return (OK) downloads 2.0 and keeps its manifest; Escape (Cancel) downloads the kept 1.0.
new_version() {
  local key=$1 expected=$2 other=$3
  e2e_publish 1.0
  e2e_publish 2.0
  mkdir -p "$XDG_DATA_HOME/Brinmoor/DownloadTemp"
  cp "$E2E_WORK/manifest-1.0.json" "$(e2e_kept_manifest)"
  e2e_serve 3m  # so the download view can be seen
  local folder=$E2E_WORK/downloads
  e2e_preset_folder "$folder"
  e2e_launch
  e2e_wait_main_window
  e2e_wait_dialog 20 message '发现新版本，是否更新下载新版本？\n\n(取消会继续下载旧版本)'
  sleep 0.5
  e2e_shot version-prompt
  e2e_answer_dialog "$key"
  e2e_wait 10 "the prompt to close" eval '! e2e_dialog'
  e2e_shot_view start-view-"$expected" e2e_start_view_shown
  cmp -s "$(e2e_kept_manifest)" "$E2E_WORK/manifest-$expected.json" ||
    e2e_fail "the kept manifest is not that of $expected"
  e2e_download_and_install "$expected" "$folder"
  if grep -q "GET /release/$other/" "$E2E_ACCESS_LOG"; then
    e2e_fail "packets of $other were fetched"
  fi
}

# A download folder with Chinese characters and a blank, under the locale <locale>. The folder
# file holds UTF-8; under GBK the launcher's paths, and so the folder on disk, are GBK bytes.
chinese_folder() {
  local locale=$1 charset=$2
  e2e_publish 1.0
  e2e_serve 3m
  local folder_utf8="$E2E_WORK/下载/石沼传说 客户端"
  local folder_disk
  folder_disk=$(printf '%s' "$folder_utf8" | iconv -f UTF-8 -t "$charset")
  e2e_preset_folder "$folder_utf8"
  e2e_launch LC_ALL="$locale"
  e2e_wait_main_window
  e2e_wait_start_view
  e2e_shot_view start-view-"$charset" e2e_start_view_shown
  e2e_download_and_install 1.0 "$folder_disk"
  grep -qF "\"downPath\":\"$folder_utf8\"" "$XDG_DATA_HOME/Brinmoor/DownloadTemp/OrvDownPath.json" ||
    e2e_fail "the folder file does not hold the UTF-8 folder"
}

# Started with LANG, LANGUAGE and every LC_* unset (cron, ssh, some desktop entries) the locale's
# code set is ASCII; the default download folder still keeps its Chinese name, the release lands
# there and the folder file holds it in UTF-8.
default_folder_without_locale() {
  e2e_publish 1.0
  e2e_serve 3m
  local folder="$XDG_DATA_HOME/BMGame/石沼传说" unset=(-u LANG -u LANGUAGE) name
  for name in $(compgen -e); do
    case $name in LC_*) unset+=(-u "$name") ;; esac
  done
  e2e_launch "${unset[@]}"
  e2e_wait_main_window
  e2e_wait_start_view
  e2e_shot_view start-view e2e_start_view_shown
  e2e_download_and_install 1.0 "$folder"
  grep -qF "\"downPath\":\"$folder\"" "$XDG_DATA_HOME/Brinmoor/DownloadTemp/OrvDownPath.json" ||
    e2e_fail "the folder file does not hold the default folder: $(cat "$XDG_DATA_HOME/Brinmoor/DownloadTemp/OrvDownPath.json")"
}

# The signed road: release 1.0 signed with a key the launcher trusts, by minisign (signer
# "minisign", the default) or by OrvPublish --sign with a key OrvPublish made ("publisher"); the
# launcher fetches the manifest and its signature, accepts it, keeps both and the release time,
# downloads, verifies and installs.
signed_road() {
  if [ "${1:-minisign}" = publisher ]; then
    e2e_publish 1.0 0 --sign "$E2E_KEYS/publisher.key"
    chmod a+r "$E2E_TREE/$E2E_MANIFEST_REL.minisig"
    grep -q '^trusted comment: timestamp:[0-9]*	file:OrvDownload.json$' \
      "$E2E_TREE/$E2E_MANIFEST_REL.minisig" || e2e_fail "OrvPublish wrote no signature"
  else
    e2e_publish 1.0
    e2e_sign release
  fi
  local folder=$E2E_WORK/downloads
  e2e_preset_folder "$folder"
  e2e_serve
  e2e_launch
  e2e_wait_main_window
  e2e_wait_start_view
  grep -q '"GET /update_cfg/OrvDownload.json.minisig HTTP/1.1" 200' "$E2E_ACCESS_LOG" ||
    e2e_fail "the signature was not fetched"
  cmp -s "$(e2e_kept_manifest).minisig" "$E2E_TREE/$E2E_MANIFEST_REL.minisig" ||
    e2e_fail "the kept manifest's signature is not the release's"
  local stamp
  stamp=$(sed -n 's/^trusted comment: timestamp:\([0-9]*\).*/\1/p' "$E2E_TREE/$E2E_MANIFEST_REL.minisig")
  [ "$(cat "$(e2e_timestamp_file)")" = "$stamp" ] || e2e_fail "accepted time $(cat "$(e2e_timestamp_file)"), signed $stamp"
  e2e_shot_view start-view e2e_start_view_shown
  e2e_download_and_install 1.0 "$folder"
}

# One launcher start per refused release, against one nginx: each ends in the fatal dialog
# "更新信息校验失败，请联系客服" before any prompt, with no packet requested, nothing in the
# download folder and no installer started; its button ends the launcher with 0. Last, a kept
# copy whose signature fails counts as absent: no prompt, the fresh release is taken.
# <case> is one of the refusals below; the tree holds release 1.0, signed afresh for each case.
signed_refusal() {
  local case=$1 folder=$E2E_WORK/downloads-$1 mark
  export XDG_DATA_HOME=$E2E_WORK/data-$case
  mkdir -p "$XDG_DATA_HOME"
  e2e_preset_folder "$folder"
  cp "$E2E_WORK/manifest-1.0.json" "$E2E_TREE/$E2E_MANIFEST_REL"
  e2e_sign release
  local signature=$E2E_TREE/$E2E_MANIFEST_REL.minisig
  case $case in
    tampered_manifest)
      # One byte of the signed manifest changed: the first digit of the first packet's MD5.
      local digit other=0
      digit=$(sed -n 's/.*"md5" *: *"\([0-9a-f]\).*/\1/p' "$E2E_TREE/$E2E_MANIFEST_REL" | head -n 1)
      if [ "$digit" = 0 ]; then other=1; fi
      sed -i "0,/\\(\"md5\" *: *\"\\)[0-9a-f]/s//\\1$other/" "$E2E_TREE/$E2E_MANIFEST_REL"
      ! cmp -s "$E2E_TREE/$E2E_MANIFEST_REL" "$E2E_WORK/manifest-1.0.json" || e2e_fail "the manifest did not change"
      ;;
    unknown_key) e2e_sign other ;;
    no_signature) rm -f "$signature" ;;
    mangled_signature)
      # One base64 character of the signature line replaced by another.
      local char other=A
      char=$(sed -n 2p "$signature" | cut -c21)
      if [ "$char" = A ]; then other=B; fi
      sed -i "2s/^\\(.\\{20\\}\\)./\\1$other/" "$signature"
      ;;
    altered_comment) sed -i '3s/timestamp:[0-9]*/timestamp:4102444800/' "$signature" ;;
    older_timestamp)
      # Signed a day before the newest release this launcher has accepted.
      local now
      now=$(date +%s)
      e2e_sign release "$(printf 'timestamp:%s\tfile:OrvDownload.json' $((now - 86400)))"
      mkdir -p "$XDG_DATA_HOME/Brinmoor/DownloadTemp"
      printf '%s\n' "$now" >"$(e2e_timestamp_file)"
      ;;
    *) e2e_fail "unknown refusal $case" ;;
  esac
  mark=$(e2e_log_mark)
  e2e_launch
  e2e_wait_main_window
  # Without a signature the fetch is retried for about 10 s first.
  e2e_wait_dialog 30 fatal "$E2E_UNTRUSTED_MESSAGE"
  e2e_shot "refused-$case"
  ! e2e_dialog_logged message '发现新版本，是否更新下载新版本？\n\n(取消会继续下载旧版本)' ||
    e2e_fail "a version prompt came first"
  e2e_confirm_fatal
  if e2e_requests_since "$mark" | grep -q 'GET /release/'; then
    e2e_fail "$case: packets were requested: $(e2e_requests_since "$mark" | grep 'GET /release/' | head -n 3)"
  fi
  [ ! -e "$folder" ] || [ -z "$(ls -A "$folder")" ] || e2e_fail "$case: files in the download folder"
  [ ! -e "$(e2e_kept_manifest)" ] || e2e_fail "$case: the refused manifest was kept"
  e2e_log "refused: $case ($(e2e_requests_since "$mark" | grep -c 'GET /update_cfg/') update requests)"
}

# The kept copy of release 0.9 with one byte changed: its signature fails, so it is no
# alternative: no version prompt, the fresh 1.0 is read and kept with its signature.
signed_tampered_kept_copy() {
  export XDG_DATA_HOME=$E2E_WORK/data-kept
  local folder=$E2E_WORK/downloads-kept mark
  mkdir -p "$XDG_DATA_HOME/Brinmoor/DownloadTemp"
  e2e_preset_folder "$folder"
  cp "$E2E_WORK/manifest-0.9.json" "$E2E_TREE/$E2E_MANIFEST_REL"
  e2e_sign release "$(printf 'timestamp:%s\tfile:OrvDownload.json' $(($(date +%s) - 3600)))"
  sed 's|/release/0.9/|/release/0.8/|' "$E2E_WORK/manifest-0.9.json" >"$(e2e_kept_manifest)"
  cp "$E2E_TREE/$E2E_MANIFEST_REL.minisig" "$(e2e_kept_manifest).minisig"
  cp "$E2E_WORK/manifest-1.0.json" "$E2E_TREE/$E2E_MANIFEST_REL"
  e2e_sign release
  mark=$(e2e_log_mark)
  e2e_launch
  e2e_wait_main_window
  e2e_wait 20 "the kept manifest to become 1.0's" cmp -s "$(e2e_kept_manifest)" "$E2E_WORK/manifest-1.0.json"
  e2e_shot_view start-view-after-tampered-kept-copy e2e_start_view_shown
  ! e2e_dialog || e2e_fail "a dialog is shown"
  ! grep '^\[dialog\]' "$E2E_ART/launcher-$E2E_RUN_NO.log" || e2e_fail "a dialog was shown"
  cmp -s "$(e2e_kept_manifest).minisig" "$E2E_TREE/$E2E_MANIFEST_REL.minisig" ||
    e2e_fail "the kept signature is not 1.0's"
  e2e_close_launcher
  if e2e_requests_since "$mark" | grep -q 'GET /release/'; then e2e_fail "packets were requested"; fi
  e2e_log "tampered kept copy ignored, release 1.0 taken without a prompt"
}

signed_refusals() {
  e2e_publish 0.9
  e2e_publish 1.0
  e2e_serve
  local case
  for case in tampered_manifest unknown_key no_signature mangled_signature altered_comment \
    older_timestamp; do
    signed_refusal "$case"
  done
  signed_tampered_kept_copy
}

# What the launcher trusts in its download folder, in one run. The folder the player chose is
# itself a link (and keeps working). In it: a browser's unfinished downloads, a partial file an
# older release left, a link in place of a final file (to a matching copy elsewhere) and a link
# in place of a partial file (to someone else's file). Then the installer is replaced after the
# run verified it: the install click refuses it with its question and starts nothing; OK fetches
# the genuine installer again, and the next click starts that one, in its own folder.
installer_trust() {
  e2e_publish 1.0
  e2e_serve
  local real=$E2E_WORK/real-game folder=$E2E_WORK/chosen-game outside=$E2E_WORK/outside
  mkdir -p "$real" "$outside"
  ln -s "$real" "$folder"
  e2e_preset_folder "$folder"
  printf 'browser bytes' >"$real/Unconfirmed 4711.crdownload"
  printf 'browser bytes' >"$real/client.zip.crdownload"
  printf 'old release' >"$real/0.9_p0.data1.pak.crdownload"
  cp "$E2E_TREE/release/1.0/maps.pak" "$outside/maps-copy"
  ln -s "$outside/maps-copy" "$real/maps.pak"
  printf 'someone else' >"$outside/victim"
  ln -s "$outside/victim" "$real/1.0_p0.data1.pak.crdownload"

  e2e_launch
  e2e_wait_main_window
  e2e_wait_start_view
  e2e_click_until $E2E_ACTION_X $E2E_ACTION_Y 3 "the download after the start click" \
    test -f "$real/data2.pak"
  e2e_wait 60 "release 1.0 in the linked folder" e2e_release_complete 1.0 "$real"
  e2e_shot_view finished-view e2e_finished_view_shown
  e2e_check_release 1.0 "$real"

  # Links: removed as links, never followed; the files are regular ones of the launcher's own.
  [ ! -L "$real/maps.pak" ] && [ -f "$real/maps.pak" ] || e2e_fail "maps.pak is still a link"
  [ ! -L "$real/data1.pak" ] || e2e_fail "data1.pak is a link"
  cmp -s "$outside/maps-copy" "$E2E_TREE/release/1.0/maps.pak" || e2e_fail "the link's target changed"
  [ "$(cat "$outside/victim")" = "someone else" ] || e2e_fail "the partial file's link was written through"
  # Only the launcher's own partial files went at the end of the run.
  [ "$(cat "$real/Unconfirmed 4711.crdownload")" = "browser bytes" ] &&
    [ "$(cat "$real/client.zip.crdownload")" = "browser bytes" ] ||
    e2e_fail "a browser's .crdownload was removed"
  [ ! -e "$real/0.9_p0.data1.pak.crdownload" ] || e2e_fail "the older release's partial file stayed"
  e2e_log "links not followed, browser files kept, older partial file removed"

  # After the verification, someone replaces the installer in the folder.
  cat >"$real/setup.sh.new" <<'FORGED'
#!/bin/sh
echo forged >"$(pwd)/forged-ran.txt"
FORGED
  chmod 755 "$real/setup.sh.new"
  mv -f "$real/setup.sh.new" "$real/setup.sh"
  local log=$E2E_ART/launcher-$E2E_RUN_NO.log
  sleep 1
  e2e_click_until $E2E_ACTION_X $E2E_ACTION_Y 3 "the question after the install click" e2e_dialog
  e2e_wait 5 "the refusal in the launcher's log" grep -q "setup.sh not started: digest mismatch" "$log"
  sleep 0.5
  e2e_shot installer-refused
  e2e_answer_dialog Escape
  e2e_wait 10 "the question to close" eval '! e2e_dialog'
  # The refusal was decided before the question showed: a start would have come first.
  [ ! -e "$real/forged-ran.txt" ] || e2e_fail "the replaced installer was started"
  kill -0 "$E2E_APP_PID" 2>/dev/null || e2e_fail "the launcher ended after the refusal"

  # Asked again, OK fetches the installer through the release's normal road.
  e2e_click_until $E2E_ACTION_X $E2E_ACTION_Y 3 "the question after the second click" e2e_dialog
  e2e_answer_dialog Return
  # The new run starts by itself, though within two seconds of the install click: no click.
  local genuine
  genuine=$(grep "/setup.sh$" "$E2E_WORK/release-1.0.txt" | cut -d" " -f1)
  e2e_installer_genuine() { [ "$(md5sum <"$real/setup.sh" | cut -d" " -f1)" = "$genuine" ]; }
  e2e_wait 20 "the genuine installer fetched again without a click" e2e_installer_genuine
  e2e_wait 30 "release 1.0 complete again" e2e_release_complete 1.0 "$real"
  e2e_shot_view finished-again e2e_finished_view_shown
  sleep 1
  e2e_click_until $E2E_ACTION_X $E2E_ACTION_Y 3 "the genuine installer after the install click" \
    test -f "$real/installer-ran.txt"
  e2e_expect_exit 10 0
  grep -q "version 1.0 ran" "$real/installer-ran.txt" || e2e_fail "marker of another version"
  [ ! -e "$real/forged-ran.txt" ] || e2e_fail "the replaced installer was started"
  grep -q "setup.sh: digest matches, starting it" "$log" || e2e_fail "no start in the launcher's log"
  grep -q "maps.pak was a link: removed" "$log" || e2e_fail "no removed link in the launcher's log"
}

# The installer is gone from the finished folder: the install click asks
# "安装文件不存在，是否重新下载？", and OK alone (no further click, though the new run starts
# within two seconds of the install click) fetches the installer again, and only the installer:
# the other packets are found in place and verified. Then the install click starts it.
installer_missing() {
  e2e_publish 1.0
  e2e_serve
  local folder=$E2E_WORK/downloads
  e2e_preset_folder "$folder"
  e2e_launch
  e2e_wait_main_window
  e2e_wait_start_view
  e2e_click_until $E2E_ACTION_X $E2E_ACTION_Y 3 "a download after the start click" \
    e2e_download_started "$folder"
  e2e_wait 60 "release 1.0 in $folder" e2e_release_complete 1.0 "$folder"
  e2e_shot_view finished-view e2e_finished_view_shown
  rm -f "$folder/setup.sh"
  local fetched
  fetched=$(grep -c '"GET /release/1.0/' "$E2E_ACCESS_LOG" || true)
  sleep 1
  e2e_click_until $E2E_ACTION_X $E2E_ACTION_Y 3 "the question after the install click" e2e_dialog
  e2e_wait_dialog 5 message "安装文件不存在，是否重新下载？"
  e2e_shot missing-installer-question
  e2e_answer_dialog Return
  e2e_wait 20 "the installer fetched again without a click" test -f "$folder/setup.sh"
  e2e_wait 30 "release 1.0 complete again" e2e_release_complete 1.0 "$folder"
  e2e_shot_view finished-again e2e_finished_view_shown
  e2e_check_release 1.0 "$folder"
  local again
  again=$(grep '"GET /release/1.0/' "$E2E_ACCESS_LOG" | tail -n +"$((fetched + 1))")
  [ "$(printf '%s\n' "$again" | grep -c '"GET /release/1.0/setup.sh HTTP/1.1" 200')" = 1 ] &&
    [ "$(printf '%s\n' "$again" | grep -c .)" = 1 ] ||
    e2e_fail "not the installer alone fetched again: $again"
  sleep 1
  e2e_click_until $E2E_ACTION_X $E2E_ACTION_Y 3 "the installer start after the install click" \
    test -f "$folder/installer-ran.txt"
  e2e_expect_exit 10 0
  grep -q "version 1.0 ran" "$folder/installer-ran.txt" || e2e_fail "marker of another version"
}

# The close button in the middle of a large packet ends the launcher with 0 and keeps the
# partial file; the next start resumes it from its end (nginx sees the Range request) and the
# release completes with matching digests.
resume_after_close() {
  local folder=$E2E_WORK/downloads
  local partial=$folder/1.0_p0.big.pak.crdownload
  # At 2 MiB/s the big packet takes about 12 s: the close comes well before its end.
  e2e_publish 1.0 "$E2E_BIG_MIB"
  e2e_serve 2m
  e2e_preset_folder "$folder"
  e2e_launch
  e2e_wait_main_window
  e2e_wait_start_view
  e2e_click_until $E2E_ACTION_X $E2E_ACTION_Y 3 "the big packet's partial file" test -f "$partial"
  e2e_wait 20 "4 MiB of the big packet" eval '[ "$(stat -c %s "$partial")" -ge 4194304 ]'
  e2e_shot before-close
  e2e_close_launcher 10
  [ ! -f "$folder/big.pak" ] || e2e_fail "the big packet finished before the close"
  [ -f "$partial" ] || e2e_fail "the close removed the partial file"
  E2E_KEPT=$(stat -c %s "$partial")
  e2e_log "closed the launcher with $E2E_KEPT bytes of big.pak on disk"
  [ "$E2E_KEPT" -ge 4194304 ] || e2e_fail "the partial file lost bytes ($E2E_KEPT)"
  [ "$E2E_KEPT" -lt $((E2E_BIG_MIB * 1024 * 1024)) ] || e2e_fail "the partial file is complete"
  e2e_resume_big_packet "$partial" "$folder"
}

# The download folder lies on a read-only tmpfs (root's rights do not help there): the start
# click pauses the run with the write message naming the folder, before any packet is asked
# for and without attempts one inside the other; once the folder is writable again, continue
# completes the release.
read_only_folder() {
  e2e_require_root
  local folder=$E2E_WORK/read-only
  e2e_publish 1.0
  e2e_serve
  e2e_preset_folder "$folder"
  e2e_launch_on_read_only_disk "$folder"
  e2e_wait_main_window
  e2e_wait_start_view
  e2e_click_until $E2E_ACTION_X $E2E_ACTION_Y 3 "a message after the start click" e2e_dialog
  e2e_wait_dialog 10 message "无法写入下载目录，请检查该目录是否可写：$folder"
  e2e_shot read-only-message
  if grep -q 'GET /release/' "$E2E_ACCESS_LOG"; then e2e_fail "packets were requested"; fi
  e2e_answer_dialog Return
  e2e_wait 10 "the message to close" eval '! e2e_dialog'
  [ -z "$(ls -A "$(e2e_ns_path "$folder")")" ] || e2e_fail "files in the read-only folder"
  e2e_shot paused-read-only

  e2e_ns_remount_writable "$folder"
  e2e_click_until $E2E_ACTION_X $E2E_ACTION_Y 3 "a download after continue" \
    e2e_download_started "$(e2e_ns_path "$folder")"
  e2e_wait 60 "the release after continue" e2e_release_complete 1.0 "$(e2e_ns_path "$folder")"
  e2e_shot_view finished-after-continue e2e_finished_view_shown
  e2e_check_release 1.0 "$(e2e_ns_path "$folder")"
  e2e_close_launcher
}

scenario=${1:?usage: scenarios.sh <scenario>}
case $scenario in
  full_road | second_copy | resume_after_kill | disk_full | default_folder_without_locale | \
    installer_trust | installer_missing | resume_after_close | read_only_folder | \
    pieces_resume_after_kill)
    e2e_init "$scenario"
    "$scenario"
    ;;
  tls_road | tls_untrusted)
    # The launcher built with the https manifest URL (test e2e_build_launcher_tls).
    E2E_APP=$E2E_BUILD/e2e-launcher-tls/OrvDownloader
    e2e_init "$scenario"
    "$scenario"
    ;;
  signed_road | signed_refusals)
    e2e_use_signed_launcher
    e2e_init "$scenario"
    "$scenario"
    ;;
  signed_road_publisher)
    e2e_use_signed_launcher
    e2e_init "$scenario"
    signed_road publisher
    ;;
  new_version_ok)
    e2e_init "$scenario"
    new_version Return 2.0 1.0
    ;;
  new_version_cancel)
    e2e_init "$scenario"
    new_version Escape 1.0 2.0
    ;;
  chinese_folder_utf8)
    e2e_init "$scenario"
    chinese_folder zh_CN.UTF-8 UTF-8
    ;;
  chinese_folder_gbk)
    e2e_init "$scenario"
    chinese_folder zh_CN.GBK GBK
    ;;
  *)
    echo "unknown scenario $scenario" >&2
    exit 2
    ;;
esac
