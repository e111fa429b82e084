#!/usr/bin/env bash
# The publisher command's exit codes, as scripts see them. Usage: cli_exit_codes.sh <OrvPublish>
set -uo pipefail
publish=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/release"
printf 'abc' >"$work/release/setup.sh"
ln -s "$work/gone" "$work/broken"
failures=0
expect() {  # <code> <what> <arguments...>
  local code=$1 what=$2
  shift 2
  "$publish" "$@" >"$work/out" 2>"$work/err"
  local rc=$?
  if [ "$rc" != "$code" ]; then
    echo "FAIL $what: exit code $rc, expected $code; stderr: $(cat "$work/err")"
    failures=$((failures + 1))
  elif [ "$code" != 0 ] && [ ! -s "$work/err" ]; then
    echo "FAIL $what: no message on stderr"
    failures=$((failures + 1))
  else
    echo "ok   $what ($rc)"
  fi
}
url=http://127.0.0.1:1/r/
named() {  # the named form of the publish arguments below
  echo --release "$work/release" --base-url "$url" --version 1.0 --installer setup.sh
}
expect 1 "no arguments"
expect 1 "too few arguments" "$work/release" "$url" 1.0
expect 1 "too many arguments" "$work/release" "$url" 1.0 setup.sh "$work/tree" extra
expect 1 "unknown option" "$work/release" "$url" 1.0 setup.sh "$work/tree" --colour
expect 1 "named form without --output" --release "$work/release" --base-url "$url" --version 1.0 \
  --installer setup.sh
expect 1 "named and positional mixed" --release "$work/release" "$url" 1.0 setup.sh "$work/tree" x
expect 1 "option without its value" "$work/release" "$url" 1.0 setup.sh "$work/tree" --sign
expect 1 "keygen with one file" keygen "$work/key.pub"
expect 0 "help" --help
grep -q -- '--sign SECRET-KEY-FILE' "$work/out" || {
  echo "FAIL help: --sign not listed"
  failures=$((failures + 1))
}
expect 2 "empty version" "$work/release" "$url" "" setup.sh "$work/tree"
expect 2 "bad URL" "$work/release" "ftp://h/" 1.0 setup.sh "$work/tree"
expect 3 "missing folder" "$work/nope" "$url" 1.0 setup.sh "$work/tree"
expect 4 "missing installer" "$work/release" "$url" 1.0 install.exe "$work/tree"
cp -r "$work/release" "$work/with-link" && mv "$work/broken" "$work/with-link/broken.pak"
expect 5 "unreadable file" "$work/with-link" "$url" 1.0 setup.sh "$work/tree"
expect 0 "publish by name" --output="$work/named" --version=1.0 --release "$work/release" \
  --base-url "$url" --installer setup.sh
cmp -s <(grep -v '"ver"' "$work/named/update_cfg/OrvDownload.json") \
  <("$publish" "$work/release" "$url" 1.0 setup.sh "$work/positional" >/dev/null &&
    grep -v '"ver"' "$work/positional/update_cfg/OrvDownload.json") || {
  echo "FAIL publish by name: manifest differs from the positional form's"
  failures=$((failures + 1))
}
expect 0 "keygen" keygen --no-password "$work/key.pub" "$work/key.sec"
expect 10 "keygen over an existing key" keygen --no-password "$work/key.pub" "$work/other.sec"
expect 0 "keygen --force" keygen --force --no-password "$work/key.pub" "$work/key.sec"
expect 2 "keygen into one file" keygen --no-password "$work/same" "$work/same"
expect 8 "sign with a missing key" "$work/release" "$url" 1.0 setup.sh "$work/tree" --sign "$work/no"
expect 0 "publish signed" "$work/release" "$url" 1.0 setup.sh "$work/signed" --sign "$work/key.sec"
[ -s "$work/signed/update_cfg/OrvDownload.json.minisig" ] || {
  echo "FAIL publish signed: no signature"
  failures=$((failures + 1))
}
expect 0 "publish" "$work/release" "$url" 1.0 setup.sh "$work/tree"
grep -q '"ver" : "1.0"' "$work/tree/update_cfg/OrvDownload.json" || {
  echo "FAIL publish: no manifest"
  failures=$((failures + 1))
}
grep -q '900150983cd24fb0d6963f7d28e17f72  *3  *http://127.0.0.1:1/r/setup.sh' "$work/out" || {
  echo "FAIL publish: summary line missing: $(cat "$work/out")"
  failures=$((failures + 1))
}
exit $((failures > 0))
