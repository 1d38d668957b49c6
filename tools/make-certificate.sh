#!/bin/sh
# Makes the listener's certificate file when it is missing: a self-signed ECDSA P-256
# certificate and its private key, the key encrypted with the pass phrase of kdserver.conf,
# both in one PEM file.
# usage: make-certificate.sh KDSERVER_CONF OUTPUT_FILE
set -eu
conf="$1"
out="$2"
[ -s "$out" ] && exit 0
phrase=$(sed -n 's/^[[:space:]]*certificatePassPhrase[[:space:]]*=[[:space:]]*//p' "$conf" | tr -d '\r' | head -n 1)
if [ -z "$phrase" ]; then
  echo "make-certificate: no certificatePassPhrase in $conf" >&2
  exit 1
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
openssl ecparam -name prime256v1 -genkey -noout -out "$tmp/key.pem"
openssl req -new -x509 -key "$tmp/key.pem" -out "$tmp/cert.pem" -days 3650 \
  -subj "/CN=localhost" -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" 2>/dev/null
KD_PASS="$phrase" openssl pkcs8 -topk8 -v2 aes-256-cbc -in "$tmp/key.pem" \
  -out "$tmp/key.enc.pem" -passout env:KD_PASS
cat "$tmp/cert.pem" "$tmp/key.enc.pem" > "$tmp/out.pem"
chmod 600 "$tmp/out.pem"
mv "$tmp/out.pem" "$out"
