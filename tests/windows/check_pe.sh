#!/usr/bin/env bash
# Checks a built OrvDownloader.exe without running it (the i686 one cannot run on this kernel),
# from its PE headers, import table and resource directory as objdump reads them:
# - PE32 (i686) or PE32+ (x86_64), the Windows GUI subsystem, Terminal Server aware;
# - the import table, which Windows resolves before the program's first line runs, names only
#   KnownDLLs (always loaded from System32, never from the program's folder); every other system
#   DLL is delay-loaded, after WinMain has limited the DLL search to System32;
# - the DLL search functions: SetDllDirectoryW and SetErrorMode imported, SetDefaultDllDirectories
#   not imported by name (Windows 7 without its update lacks it; WinMain looks it up);
# - the delay imports, from the delay import directory (data directory 13, which objdump does not
#   list; tests/windows/check_delay_imports.py reads it): each delayed function's slot first holds
#   the address of the thunk that binds that slot on the first call, in an executable section,
#   and the name and address tables line up;
# - the 25 PNG resources under the numbers 158 to 183 (177 unused), in language 0x804 (Chinese,
#   PRC), and the application manifest (number 1, language neutral), whose text, read from the
#   resource data, asks for the administrator level, DPI awareness, Common Controls 6 and names
#   Windows 7, 8, 8.1 and 10/11 as supported;
# - how it presents itself (tests/windows/check_pe_identity.py reads it): the first icon group
#   with the eight sizes from 16 to 256 pixels, the version information (the project's version,
#   from CMakeLists.txt; texts in Chinese (PRC) and English) and the security directory;
# - given the signing authority of the run (a PEM file), the Authenticode signature: present,
#   holding for `osslsigncode verify` against that authority, and failing once one byte of the
#   program's code is changed.
# Prints the executable's size.
# Usage: check_pe.sh <exe> <i686|x86_64> [<signing authority .pem>]
set -euo pipefail
exe=$1 arch=$2 authority=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
objdump=$arch-w64-mingw32-objdump
fail() { echo "check_pe: $exe: $*" >&2; exit 1; }
[ -f "$exe" ] || fail "missing"
headers=$("$objdump" -p "$exe")

case $arch in
  i686) magic='010b	(PE32)' ;;
  x86_64) magic='020b	(PE32+)' ;;
  *) fail "unknown architecture $arch" ;;
esac
grep -qF "Magic			$magic" <<<"$headers" || fail "not $magic"
grep -qF 'Subsystem		00000002	(Windows GUI)' <<<"$headers" || fail "not a Windows GUI program"
dll_characteristics=$(awk '$1 == "DllCharacteristics" { print $2 }' <<<"$headers")
(( 0x$dll_characteristics & 0x8000 )) ||
  fail "not Terminal Server aware (DllCharacteristics $dll_characteristics)"

# The import table as "dll function" lines, the DLL names in lower case.
imports=$(awk '
  /^The |^There / { dll = "" }
  /^[[:space:]]*DLL Name: / { dll = tolower($NF); print dll; next }
  dll != "" && /^[[:space:]]+[0-9a-f]+[[:space:]]+[0-9]+[[:space:]]+[A-Za-z_]/ { print dll, $3 }
' <<<"$headers")
# KnownDLLs on every Windows from 7 on.
known='^(advapi32|comdlg32|gdi32|kernel32|msvcrt|ole32|oleaut32|shell32|user32|ws2_32)\.dll$'
while read -r dll; do
  grep -qE "$known" <<<"$dll" || fail "imports $dll at start; only KnownDLLs may be imported, others are delay-loaded"
done < <(awk 'NF == 1' <<<"$imports" | sort -u)
for function in SetDllDirectoryW SetErrorMode GetProcAddress; do
  grep -qx "kernel32.dll $function" <<<"$imports" || fail "does not import $function"
done
! grep -q " SetDefaultDllDirectories$" <<<"$imports" ||
  fail "imports SetDefaultDllDirectories by name: it would not start on Windows 7 without KB2533623"
# It prints each problem in this script's style itself.
delayed=$(python3 "$here/check_delay_imports.py" "$exe" "$arch") || exit 1
version=$(sed -n 's/^project(OrvDownloader VERSION \([0-9]*\.[0-9]*\.[0-9]*\.[0-9]*\) .*/\1/p' \
  "$here/../../CMakeLists.txt")
[ -n "$version" ] || fail "no project version in CMakeLists.txt"
identity=$(python3 "$here/check_pe_identity.py" "$exe" "$arch" "$version" ${authority:+--signed}) ||
  exit 1
if [ -n "$authority" ]; then
  verified=$(osslsigncode verify -CAfile "$authority" -in "$exe" 2>&1) ||
    fail "the signature does not hold against $authority: $(tail -n 5 <<<"$verified")"
  grep -q '^Signature verification: ok' <<<"$verified" ||
    fail "osslsigncode verify: no verified signature"
  # One byte of code changed (in the .text section's file data): the digest no longer matches.
  tampered=$(mktemp "${TMPDIR:-/tmp}/orv-check-pe.XXXXXX")
  cp "$exe" "$tampered"
  code_at=$("$objdump" -h "$exe" | awk '$2 == ".text" { print $6; exit }')
  [ -n "$code_at" ] || { rm -f "$tampered"; fail "no .text section"; }
  python3 -c 'import sys
with open(sys.argv[1], "r+b") as f:
    f.seek(int(sys.argv[2])); byte = f.read(1)[0]; f.seek(int(sys.argv[2])); f.write(bytes([byte ^ 1]))' \
    "$tampered" $((0x$code_at + 64))
  if osslsigncode verify -CAfile "$authority" -in "$tampered" >/dev/null 2>&1; then
    rm -f "$tampered"
    fail "the signature still holds after a byte of code was changed"
  fi
  rm -f "$tampered"
  identity="$identity, verified against the run's authority"
fi

# The resource directory as "type name language address size" lines, one per resource. Type
# entries are indented by 3 blanks, names by 5, languages by 7 and the data leaves by 8.
resources=$(sed -n '/The .rsrc Resource Directory section/,/Resources start/p' <<<"$headers" | awk '
  function after(text, key) { sub(".*" key, "", text); sub(/,.*/, "", text); return text }
  /^[0-9a-f]+   Entry: name: / { type = $0; sub(/.*\]: /, "", type); sub(/, Value.*/, "", type) }
  /^[0-9a-f]+   Entry: ID: / { type = after($0, "ID: ") }
  /^[0-9a-f]+     Entry: ID: / { name = after($0, "ID: ") }
  /^[0-9a-f]+       Entry: ID: / { language = after($0, "ID: ") }
  /^[0-9a-f]+        Leaf: Addr: / { print type, name, language, after($0, "Addr: "), after($0, "Size: ") }
')
png_ids=$(awk '$1 == "PNG" { print $2 }' <<<"$resources" | while read -r id; do echo $((id)); done |
  sort -n | tr '\n' ' ')
expected=$(seq 158 183 | grep -vx 177 | tr '\n' ' ')
[ "$png_ids" = "$expected" ] || fail "PNG resources are [$png_ids], expected [$expected]"
png_languages=$(awk '$1 == "PNG" { print $3 }' <<<"$resources" | sort -u | tr '\n' ' ')
[ "$png_languages" = "0x000804 " ] || fail "PNG resources in languages [$png_languages], expected 0x000804"

manifest=$(awk '$1 == "0x000018"' <<<"$resources")
[ "$(wc -l <<<"$manifest")" = 1 ] && [ -n "$manifest" ] || fail "not exactly one manifest resource"
read -r _ manifest_id manifest_language manifest_rva manifest_size <<<"$manifest"
[ $((manifest_id)) = 1 ] || fail "manifest resource number $manifest_id, expected 1"
[ $((manifest_language)) = 0 ] || fail "manifest resource in language $manifest_language, expected neutral"

# The manifest's bytes: its address is relative to the image base; the section table gives the
# file offset of the section that holds it.
image_base=$(awk '$1 == "ImageBase" { print $2 }' <<<"$headers")
offset=""
while read -r _ _ size vma _ file_offset _; do
  start=$((0x$vma - 0x$image_base))
  if (( manifest_rva >= start && manifest_rva < start + 0x$size )); then
    offset=$((0x$file_offset + manifest_rva - start))
  fi
done < <("$objdump" -h "$exe" | awk '$2 ~ /^\./ && NF == 7')
[ -n "$offset" ] || fail "no section holds the manifest at $manifest_rva"
text=$(dd if="$exe" iflag=skip_bytes,count_bytes skip="$offset" count=$((manifest_size)) \
  status=none | tr -s ' \t\r\n' ' ')
has() { grep -qF -- "$1" <<<"$text" || fail "manifest without $2"; }
has '<requestedExecutionLevel level="requireAdministrator" uiAccess="false"/>' "requireAdministrator"
# Per-monitor awareness (v2, then v1) with the system-aware fallback of older Windows.
grep -qE '<dpiAware[^>]*>true/pm</dpiAware>' <<<"$text" || fail "manifest without DPI awareness (true/pm)"
grep -qE '<dpiAwareness[^>]*>PerMonitorV2,PerMonitor</dpiAwareness>' <<<"$text" ||
  fail "manifest without per-monitor DPI awareness (PerMonitorV2,PerMonitor)"
for os in 35138b9a-5d96-4fbd-8e2d-a2440225f93a:7 4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38:8 \
          1f676c76-80e1-4239-95bb-83d0f6d0da78:8.1 8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a:10/11; do
  has "<supportedOS Id=\"{${os%%:*}}\"/>" "supportedOS Windows ${os#*:}"
done
has '<assemblyIdentity type="win32" name="Microsoft.Windows.Common-Controls" version="6.0.0.0" processorArchitecture="*" publicKeyToken="6595b64144ccf1df" language="*"/>' \
  "the Common Controls 6 dependency"
echo "check_pe: $exe: ${magic#*	} GUI, Terminal Server aware, KnownDLLs imported (others delay-loaded)," \
  "$delayed," "25 PNG resources (0x804), manifest (admin, per-monitor DPI, supportedOS 7-11, Common Controls 6)," \
  "$identity; $(stat -c %s "$exe") bytes"
