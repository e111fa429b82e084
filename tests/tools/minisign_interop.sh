#!/usr/bin/env bash
# Keys and signatures exchanged with Debian's minisign, both ways: OrvPublish signs with keys from
# both programs (encrypted and not) and minisign -V accepts each signature; minisign signs with
# keys from OrvPublish keygen; wrong or missing passwords and damaged keys are refused with their
# exit codes and no manifest written. Keys of the default (costly) scrypt limits are made twice
# only; the cheap fixture key in keys/ stands in wherever an encrypted key is unlocked again.
# Usage: minisign_interop.sh <OrvPublish>
set -uo pipefail
publish=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
command -v minisign >/dev/null || { echo "minisign is not installed (scripts/install-deps.sh)"; exit 1; }
mkdir -p "$work/release"
printf 'abc' >"$work/release/setup.sh"
head -c 100000 /dev/urandom >"$work/release/data.pak"
url=http://127.0.0.1:1/r/
fixture_password='fixture password'
failures=0
unset ORV_SIGN_PASSWORD

fail() {
  echo "FAIL $1"
  sed 's/^/     /' "$work/log"
  failures=$((failures + 1))
}
# expect <exit code> <what> <command...>: runs the command, output in $work/log.
expect() {
  local code=$1 what=$2
  shift 2
  "$@" >"$work/log" 2>&1
  local rc=$?
  if [ "$rc" != "$code" ]; then fail "$what: exit code $rc, expected $code"; else echo "ok   $what"; fi
  return $((rc != code))
}

# make_key <kind> <dir>: <dir>/key.pub and <dir>/key.sec; prints the password ("" when none).
make_key() {
  local kind=$1 dir=$2
  mkdir -p "$dir"
  case $kind in
    orv-plain) "$publish" keygen --no-password "$dir/key.pub" "$dir/key.sec" >/dev/null ;;
    orv-encrypted)
      ORV_SIGN_PASSWORD='orv pass' "$publish" keygen "$dir/key.pub" "$dir/key.sec" >/dev/null
      echo 'orv pass' ;;
    minisign-plain) minisign -G -W -p "$dir/key.pub" -s "$dir/key.sec" </dev/null >/dev/null ;;
    minisign-encrypted)
      printf 'mini pass\nmini pass\n' | minisign -G -p "$dir/key.pub" -s "$dir/key.sec" >/dev/null 2>&1
      echo 'mini pass' ;;
    fixture-encrypted)
      cp "$here/keys/cheap-encrypted.pub" "$dir/key.pub"
      cp "$here/keys/cheap-encrypted.key" "$dir/key.sec"
      echo "$fixture_password" ;;
  esac
}

# publish_signed <dir> <password> [more options]: publishes the release into <dir>/tree.
publish_signed() {
  local dir=$1 password=$2
  shift 2
  ORV_SIGN_PASSWORD=$password "$publish" --release "$work/release" --base-url "$url" \
    --version 1.0 --installer setup.sh --output "$dir/tree" --sign "$dir/key.sec" "$@"
}

# OrvPublish signs with every kind of key; minisign -V accepts the signature and shows the
# trusted comment the launcher reads. A key of OrvPublish keygen with a password is checked
# below without unlocking it again: the fixture was written by the same code.
for kind in orv-plain minisign-plain minisign-encrypted fixture-encrypted; do
  dir=$work/$kind
  password=$(make_key "$kind" "$dir") || { echo "FAIL $kind: no key made"; failures=$((failures + 1)); continue; }
  [ -s "$dir/key.sec" ] || { echo "FAIL $kind: no key made"; failures=$((failures + 1)); continue; }
  # The delivery members are part of the signed bytes like every other member.
  expect 0 "$kind: OrvPublish --sign" publish_signed "$dir" "$password" \
    --mirror http://127.0.0.2:1/r/ --connections 4 --piece-size 64K || continue
  manifest=$dir/tree/update_cfg/OrvDownload.json
  grep -q '"mirrors"' "$manifest" && grep -q '"Connections"' "$manifest" ||
    fail "$kind: the signed manifest lacks its mirrors or Connections"
  if expect 0 "$kind: minisign -V accepts the signature" minisign -V -p "$dir/key.pub" -m "$manifest"; then
    grep -qP '^Trusted comment: timestamp:\d+\tfile:OrvDownload\.json$' "$work/log" ||
      fail "$kind: trusted comment is not timestamp:<seconds>\\tfile:OrvDownload.json"
  fi
done

# An expiring release: minisign -V accepts it and shows the expiry, 30 days after the timestamp,
# as the last field of the trusted comment the launcher reads.
dir=$work/orv-plain
if expect 0 "orv-plain: OrvPublish --sign --expires 30d" publish_signed "$dir" "" --expires 30d &&
  expect 0 "orv-plain: minisign -V accepts the expiring signature" \
    minisign -V -p "$dir/key.pub" -m "$dir/tree/update_cfg/OrvDownload.json"; then
  if [[ $(grep '^Trusted comment: ' "$work/log") =~ ^Trusted\ comment:\ timestamp:([0-9]+)$'\t'file:OrvDownload\.json$'\t'expires:([0-9]+)$ ]] &&
    [ $((BASH_REMATCH[2] - BASH_REMATCH[1])) = 2592000 ]; then
    echo "ok   orv-plain: the trusted comment carries expires: 30 days after its timestamp"
  else
    fail "orv-plain: trusted comment without the expiry 30 days on"
  fi
fi

# OrvPublish keygen with a password writes minisign's encrypted form with minisign's own limits.
dir=$work/orv-encrypted
make_key orv-encrypted "$dir" >/dev/null
header=$(sed -n 2p "$dir/key.sec" | base64 -d 2>/dev/null | head -c 54 | od -An -tx1 | tr -d ' \n')
# "Ed" "Sc" "B2", 32 bytes of salt, opslimit 33554432 and memlimit 1 GiB little-endian.
if [[ $header =~ ^456453634232[0-9a-f]{64}(.{16})(.{16})$ ]] &&
  [ "${BASH_REMATCH[1]}" = 0000000200000000 ] && [ "${BASH_REMATCH[2]}" = 0000004000000000 ]; then
  echo "ok   orv-encrypted: keygen writes an scrypt-encrypted key with minisign's limits"
else
  echo "FAIL orv-encrypted: key header $header"
  failures=$((failures + 1))
fi
grep -q '^untrusted comment: minisign public key [0-9A-F]\{16\}$' "$dir/key.pub" ||
  { echo "FAIL orv-encrypted: public key comment"; failures=$((failures + 1)); }

# minisign signs with OrvPublish's secret keys (plain, and encrypted in the cheap fixture) and
# verifies with OrvPublish's public key.
for kind in orv-plain fixture-encrypted; do
  dir=$work/$kind
  printf 'some file\n' >"$dir/file.txt"
  expect 0 "$kind: minisign -S with the key" \
    bash -c 'printf "%s\n" "$1" | minisign -S -s "$2" -m "$3"' _ \
    "$(make_key "$kind" "$work/again-$kind")" "$dir/key.sec" "$dir/file.txt"
  expect 0 "$kind: minisign -V with the public key" minisign -V -p "$dir/key.pub" -m "$dir/file.txt"
done

# A manifest changed after signing is rejected by minisign (the test's own sanity).
dir=$work/orv-plain
printf ' ' >>"$dir/tree/update_cfg/OrvDownload.json"
expect 1 "tampered manifest rejected by minisign -V" \
  minisign -V -p "$dir/key.pub" -m "$dir/tree/update_cfg/OrvDownload.json"

# Refusals: exit code, a message, and no manifest written.
refused() {  # <code> <what> <dir> <command...>
  local code=$1 what=$2 dir=$3
  shift 3
  expect "$code" "$what" "$@" || return
  [ -s "$work/log" ] || fail "$what: no message"
  [ ! -e "$dir/tree/update_cfg/OrvDownload.json" ] || fail "$what: a manifest was written"
}
dir=$work/refuse-password
make_key fixture-encrypted "$dir" >/dev/null
refused 9 "wrong password refused" "$dir" publish_signed "$dir" "not the password"
grep -q 'wrong password' "$work/log" || fail "wrong password: message does not say so"
# No password in the environment and no terminal to ask on.
refused 9 "encrypted key without a password or terminal" "$dir" \
  setsid -w "$publish" --release "$work/release" --base-url "$url" --version 1.0 \
  --installer setup.sh --output "$dir/tree" --sign "$dir/key.sec" </dev/null
dir=$work/refuse-damaged
make_key orv-plain "$dir" >/dev/null
# One character in the secret half changed: the checksum no longer holds.
line=$(sed -n 2p "$dir/key.sec")
swap=A
[ "${line:100:1}" = A ] && swap=B
printf '%s\n%s\n' "$(head -1 "$dir/key.sec")" "${line:0:100}$swap${line:101}" >"$dir/key.sec"
refused 8 "damaged secret key" "$dir" publish_signed "$dir" ""
refused 8 "public key given as the secret key" "$work/refuse-public" \
  "$publish" "$work/release" "$url" 1.0 setup.sh "$work/refuse-public/tree" --sign "$dir/key.pub"
refused 8 "missing key file" "$work/refuse-missing" publish_signed "$work/refuse-missing" ""

# The password typed on a terminal (a pseudo-terminal of script(1)) once the prompt shows: read
# with echo off.
if command -v script >/dev/null; then
  dir=$work/terminal
  make_key fixture-encrypted "$dir" >/dev/null
  mkfifo "$work/keyboard"
  script -qec "'$publish' --release '$work/release' --base-url $url --version 1.0 --installer setup.sh --output '$dir/tree' --sign '$dir/key.sec'" \
    /dev/null <"$work/keyboard" >"$work/terminal.log" 2>&1 &
  typing=$!
  exec 3>"$work/keyboard"
  deadline=$((SECONDS + 20))
  until grep -q 'Password: ' "$work/terminal.log" || [ $SECONDS -ge $deadline ]; do sleep 0.05; done
  printf '%s\n' "$fixture_password" >&3
  exec 3>&-
  wait "$typing"
  rc=$?
  cp "$work/terminal.log" "$work/log"
  if [ "$rc" != 0 ]; then
    fail "password typed on the terminal: exit code $rc"
  elif grep -q "$fixture_password" "$work/log"; then
    fail "the typed password was echoed"
  else
    echo "ok   password typed on the terminal, not echoed"
    expect 0 "terminal-signed manifest verifies" \
      minisign -V -p "$dir/key.pub" -m "$dir/tree/update_cfg/OrvDownload.json"
  fi
fi
exit $((failures > 0))
