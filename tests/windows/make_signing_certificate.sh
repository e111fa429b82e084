#!/usr/bin/env bash
# Makes a throw-away code-signing certificate for one test run, with openssl and nothing from the
# network: an authority (ca.pem), a signer it certifies for code signing, and the signer's
# certificate, key and the authority in signer.p12, protected by the password in password (a
# random one). Valid for two days. scripts/sign-windows.sh signs with signer.p12;
# `osslsigncode verify -CAfile ca.pem` then holds the signature against the authority.
# Usage: make_signing_certificate.sh <folder>
set -euo pipefail
dir=${1:?usage: $0 <folder>}
mkdir -p "$dir"
cd "$dir"
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 \
  -subj "/O=Brinmoor/CN=OrvDownloader test signing authority" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr \
  -subj "/O=Brinmoor/CN=Brinmoor test code signer" 2>/dev/null
printf '%s\n' "basicConstraints=CA:FALSE" "keyUsage=critical,digitalSignature" \
  "extendedKeyUsage=codeSigning" >signer.ext
openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
  -extfile signer.ext -out signer.pem 2>/dev/null
openssl rand -hex 16 >password
chmod 600 password signer.key ca.key
openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile ca.pem -name "Brinmoor" \
  -passout file:password -out signer.p12
rm -f signer.csr signer.ext ca.srl
