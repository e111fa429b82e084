#!/usr/bin/env bash
# Runs WinLinkedParent under wine with a folder on wine's drive Z: that holds a Unix symbolic link
# among the download folder's parents (wine cannot make junctions or directory links itself, but
# follows a Unix link). Fails when the test did not run. Usage:
#   linked_parent.sh <wine> <win_platform_tests.exe>
set -u
wine=$1
program=$2
dir=$(mktemp -d "${TMPDIR:-/tmp}/orv-linked.XXXXXX")
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/stage" "$dir/elsewhere/石沼传说"
printf '%s' "someone else's file" >"$dir/elsewhere/石沼传说/setup.exe"
ln -s ../elsewhere "$dir/stage/BMGame"
output=$(ORV_LINKED_PARENT_STAGE="Z:${dir//\//\\}" "$wine" "$program" \
  --gtest_filter='WinLinkedParent.*' 2>&1)
rc=$?
printf '%s\n' "$output"
[ "$rc" = 0 ] && grep -q '^\[  PASSED  \] 1 test' <<<"$output" && ! grep -q SKIPPED <<<"$output"
