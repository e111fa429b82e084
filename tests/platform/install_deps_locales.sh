#!/usr/bin/env bash
# scripts/install-deps.sh and the locales the code-page tests need: a locale localedef cannot
# generate stops the script with a message; a locale written with warnings (localedef exit 1)
# counts as there; locales already there are left alone. The script runs against stand-ins for
# dpkg-query (every package installed), locale and localedef, so nothing is installed.
# Usage: install_deps_locales.sh <source folder>
set -euo pipefail
src=$1
fake=$(mktemp -d "${TMPDIR:-/tmp}/orv-install-deps.XXXXXX")
trap 'rm -rf "$fake"' EXIT

cat >"$fake/dpkg-query" <<'STUB'
#!/bin/sh
printf 'install ok installed'
STUB
cat >"$fake/locale" <<STUB
#!/bin/sh
cat "$fake/locales"
STUB
# Behaves as told by FAKE_LOCALEDEF: fail (exit 4, nothing written), warn (exit 1, written).
cat >"$fake/localedef" <<STUB
#!/bin/bash
echo "localedef \$*" >>"$fake/calls"
name=\${!#}
charset=\$(echo "\${name#*.}" | tr 'A-Z' 'a-z' | tr -d '-')
case \$FAKE_LOCALEDEF in
  fail) echo "localedef: cannot open charmap" >&2; exit 4 ;;
  warn) echo "\${name%%.*}.\$charset" >>"$fake/locales"; exit 1 ;;
esac
STUB
chmod +x "$fake"/*

failures=0
# run <case> <FAKE_LOCALEDEF> <locales listed before> <expected exit: 0 or nonzero> <stderr text>
run() {
  local name=$1 mode=$2 listed=$3 expected=$4 text=$5 rc=0
  printf '%s' "$listed" >"$fake/locales"
  rm -f "$fake/calls"
  FAKE_LOCALEDEF=$mode PATH="$fake:$PATH" bash "$src/scripts/install-deps.sh" >"$fake/out" 2>&1 || rc=$?
  local wrong=""
  if [ "$expected" = 0 ]; then
    [ "$rc" = 0 ] || wrong="exit $rc"
  else
    [ "$rc" != 0 ] || wrong="exit 0"
  fi
  if [ -n "$text" ] && ! grep -qF -- "$text" "$fake/out"; then wrong="$wrong, no \"$text\""; fi
  if [ -n "$wrong" ]; then
    echo "FAIL $name: $wrong; output: $(cat "$fake/out")" >&2
    failures=$((failures + 1))
    return
  fi
  echo "ok $name: exit $rc $(cat "$fake/calls" 2>/dev/null | wc -l) localedef calls"
}

run "localedef fails" fail "" nonzero "the locale zh_CN.GBK could not be generated"
run "localedef warns" warn "" 0 ""
grep -qx 'zh_CN.utf8' "$fake/locales" || { echo "FAIL: zh_CN.utf8 not made" >&2; failures=$((failures + 1)); }
run "locales present" fail $'C\nzh_CN.gbk\nzh_CN.utf8\nen_US.utf8\nzh_TW.utf8\nhi_IN.utf8\n' 0 ""
[ ! -e "$fake/calls" ] || { echo "FAIL: localedef ran for present locales" >&2; failures=$((failures + 1)); }
run "UTF-8 missing" fail $'zh_CN.gbk\n' nonzero "the locale zh_CN.UTF-8 could not be generated"
[ "$failures" = 0 ]
