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
expect 1 "no arguments"
expect 1 "too few arguments" "$work/release" "$url" 1.0
expect 2 "empty version" "$work/release" "$url" "" setup.sh "$work/tree"
expect 2 "bad URL" "$work/release" "ftp://h/" 1.0 setup.sh "$work/tree"
expect 3 "missing folder" "$work/nope" "$url" 1.0 setup.sh "$work/tree"
expect 4 "missing installer" "$work/release" "$url" 1.0 install.exe "$work/tree"
cp -r "$work/release" "$work/with-link" && mv "$work/broken" "$work/with-link/broken.pak"
expect 5 "unreadable file" "$work/with-link" "$url" 1.0 setup.sh "$work/tree"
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
