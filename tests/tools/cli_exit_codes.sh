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
for bad in "--mirror ftp://m/r/" "--mirror http:///r/" "--piece-size -1" "--piece-size 4X" \
  "--piece-size 2.5M" "--connections 0" "--connections 9" "--connections 4.0" "--connections x"; do
  # shellcheck disable=SC2086 # the option and its value are two words
  expect 1 "bad value: $bad" "$work/release" "$url" 1.0 setup.sh "$work/tree" $bad
done
[ ! -e "$work/tree" ] || {
  echo "FAIL bad values: the output tree was written"
  failures=$((failures + 1))
}
expect 0 "help" --help
grep -q -- '--sign SECRET-KEY-FILE' "$work/out" || {
  echo "FAIL help: --sign not listed"
  failures=$((failures + 1))
}
expect 2 "empty version" "$work/release" "$url" "" setup.sh "$work/tree"
expect 2 "bad URL" "$work/release" "ftp://h/" 1.0 setup.sh "$work/tree"
expect 2 "pieces below 64K" "$work/release" "$url" 1.0 setup.sh "$work/tree" --piece-size 1K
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
[ "$(stat -c %a "$work/key.sec")" = 600 ] || {
  echo "FAIL keygen --force: the secret key's mode is $(stat -c %a "$work/key.sec"), not 600"
  failures=$((failures + 1))
}
# A link in the secret key's place is refused even with --force; what it leads to stays.
printf 'keep' >"$work/victim"
ln -s "$work/victim" "$work/linked.sec"
expect 10 "keygen --force onto a link" keygen --force --no-password "$work/linked.pub" \
  "$work/linked.sec"
[ -L "$work/linked.sec" ] && [ "$(cat "$work/victim")" = keep ] || {
  echo "FAIL keygen --force onto a link: the link or its target changed"
  failures=$((failures + 1))
}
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
# The delivery members: pieces by default, mirrors and "Connections" when asked for.
manifest=$work/tree/update_cfg/OrvDownload.json
if ! grep -q '"pieces"' "$manifest" || grep -q '"mirrors"\|"Connections"' "$manifest"; then
  echo "FAIL publish: pieces by default, no mirrors or Connections: $(cat "$manifest")"
  failures=$((failures + 1))
fi
expect 0 "publish with mirrors and connections" "$work/release" "$url" 1.0 setup.sh \
  "$work/delivery" --mirror http://127.0.0.2:1/m --mirror=https://127.0.0.3:1/ --piece-size 64K \
  --connections 4
manifest=$work/delivery/update_cfg/OrvDownload.json
tr -d ' \n' <"$manifest" >"$work/compact"
for want in '"Connections":4' '"mirrors":\["http://127.0.0.2:1/m/setup.sh","https://127.0.0.3:1/setup.sh"\]' \
  '"pieces":{"md5":\["900150983cd24fb0d6963f7d28e17f72"\],"size":65536}'; do
  grep -q "$want" "$work/compact" || {
    echo "FAIL publish with mirrors and connections: no $want in $(cat "$work/compact")"
    failures=$((failures + 1))
  }
done
expect 0 "publish without pieces" "$work/release" "$url" 1.0 setup.sh "$work/whole" --piece-size 0
! grep -q '"pieces"' "$work/whole/update_cfg/OrvDownload.json" || {
  echo "FAIL publish without pieces: pieces written"
  failures=$((failures + 1))
}
exit $((failures > 0))
