#!/usr/bin/env bash
# Checks a built OrvDownloader.exe without running it (the i686 one cannot run on this kernel):
# PE32 (i686) or PE32+ (x86_64), the Windows GUI subsystem, only Windows' own DLLs, the 25 PNG
# resources under the numbers 158 to 183 (177 unused) and the application manifest with the
# administrator execution level and DPI awareness. Prints the executable's size.
# Usage: check_pe.sh <exe> <i686|x86_64>
set -euo pipefail
exe=$1 arch=$2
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

# Windows' own DLLs only: no C++ runtime, threads library or third-party DLL beside the program.
allowed='^(advapi32|bcrypt|comctl32|comdlg32|crypt32|gdi32|iphlpapi|kernel32|msvcrt|ole32|oleaut32|secur32|shell32|user32|winspool\.drv|ws2_32)(\.dll)?$'
while read -r dll; do
  echo "$dll" | tr 'A-Z' 'a-z' | grep -qE "$allowed" || fail "needs the DLL $dll"
done < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers")

# The resource directory: type entries are indented by 3 blanks, their names by 5.
resources=$(sed -n '/The .rsrc Resource Directory section/,/Resources start/p' <<<"$headers")
png_ids=$(awk '
  /^[0-9a-f]+   Entry: / { type = ($0 ~ /: PNG, Value/) ? "PNG" : "other" }
  /^[0-9a-f]+     Entry: ID: / && type == "PNG" { sub(/,.*/, ""); print $NF }
' <<<"$resources" | while read -r id; do echo $((id)); done | sort -n | tr '\n' ' ')
expected=$(seq 158 183 | grep -vx 177 | tr '\n' ' ')
[ "$png_ids" = "$expected" ] || fail "PNG resources are [$png_ids], expected [$expected]"
grep -qE '^[0-9a-f]+   Entry: ID: 0x000018,' <<<"$resources" || fail "no manifest resource"
grep -aq 'level="requireAdministrator" uiAccess="false"' "$exe" || fail "manifest without requireAdministrator"
grep -aq '<dpiAware[^>]*>true</dpiAware>' "$exe" || fail "manifest without DPI awareness"
echo "check_pe: $exe: ${magic#*	} GUI, system DLLs only, 25 PNG resources, manifest; $(stat -c %s "$exe") bytes"
