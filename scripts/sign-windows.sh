#!/usr/bin/env bash
# Signs Windows programs in place with an Authenticode signature (osslsigncode, SHA-256), so that
# the administrator prompt names the publisher and download filters see a signed file. A program
# that is already signed gets the new signature in place of the old one.
# Usage: scripts/sign-windows.sh EXE...
# Environment:
#   ORV_SIGN_PKCS12          the signing certificate with its key (and its chain), PKCS#12
#   ORV_SIGN_PASSWORD        that file's password (empty or unset: none)
#   ORV_SIGN_TIMESTAMP_URL   optional: an RFC 3161 time-stamp server, so that the signature
#                            outlives the certificate; without it the signature carries no time
#                            stamp (the tests use none: they reach no server but their own)
# No description goes into the signature: osslsigncode writes it as 8-bit text, which would show
# the Chinese name garbled; the version information's FileDescription names the program.
# scripts/build-windows.sh calls this when ORV_SIGN_PKCS12 is set.
set -euo pipefail
if [ $# -eq 0 ]; then
  echo "usage: $0 EXE..." >&2
  exit 2
fi
pkcs12=${ORV_SIGN_PKCS12:?ORV_SIGN_PKCS12 must name the signing certificate (PKCS#12)}
[ -f "$pkcs12" ] || { echo "sign-windows: no certificate file $pkcs12" >&2; exit 1; }
command -v osslsigncode >/dev/null ||
  { echo "sign-windows: osslsigncode is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
timestamp=()
[ -n "${ORV_SIGN_TIMESTAMP_URL:-}" ] && timestamp=(-ts "$ORV_SIGN_TIMESTAMP_URL")
for exe in "$@"; do
  [ -f "$exe" ] || { echo "sign-windows: no program $exe" >&2; exit 1; }
  signed=$exe.signed.tmp unsigned=$exe.unsigned.tmp
  rm -f "$signed" "$unsigned"
  # An earlier signature goes first (it fails, harmlessly, on a program that has none).
  input=$exe
  osslsigncode remove-signature -in "$exe" -out "$unsigned" >/dev/null 2>&1 && input=$unsigned
  # The password goes through a pipe, never on a command line that other users could read.
  if ! osslsigncode sign -pkcs12 "$pkcs12" -readpass <(printf '%s' "${ORV_SIGN_PASSWORD:-}") \
      -h sha256 "${timestamp[@]}" -in "$input" -out "$signed" >/dev/null; then
    rm -f "$signed" "$unsigned"
    echo "sign-windows: could not sign $exe" >&2
    exit 1
  fi
  # osslsigncode writes a new file with the default mode: the program keeps its own (executable).
  chmod --reference="$exe" "$signed"
  mv -f "$signed" "$exe"
  rm -f "$unsigned"
  echo "-- signed $exe (Authenticode, SHA-256${timestamp:+, time-stamped})"
done
