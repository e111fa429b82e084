#!/usr/bin/env bash
# Makes a throw-away certificate authority and a server certificate it signed for 127.0.0.1 (not
# localhost, so that a test can ask for a name the certificate does not hold), for tests that
# speak TLS. Nothing is installed anywhere: whoever trusts ca.pem (a test's own process through
# SSL_CERT_FILE, a temporary wine prefix) trusts the server.
# Usage: make_test_certificates.sh FOLDER
# Writes FOLDER/ca.pem, ca.der, ca.key, server.pem, server.key, and untrusted.pem, untrusted.key: a
# certificate of 127.0.0.1 that no authority signed (it signed itself).
set -euo pipefail
dir=$1
mkdir -p "$dir"
cd "$dir"
# RSA: every TLS library the tests meet (OpenSSL, Schannel under wine) takes it.
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 3 \
  -subj "/CN=OrvDownloader Test CA" \
  -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl x509 -in ca.pem -outform DER -out ca.der
openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr \
  -subj "/CN=127.0.0.1" 2>/dev/null
printf '%s\n' "basicConstraints=CA:FALSE" "keyUsage=critical,digitalSignature,keyEncipherment" \
  "extendedKeyUsage=serverAuth" "subjectAltName=IP:127.0.0.1" > server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem \
  -days 3 -extfile server.ext 2>/dev/null
openssl req -x509 -newkey rsa:2048 -nodes -keyout untrusted.key -out untrusted.pem -days 3 \
  -subj "/CN=127.0.0.1" -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" 2>/dev/null
rm -f server.csr server.ext ca.srl
