#!/usr/bin/env bash
# Makes a demonstration CA in a folder, as Quillon.exe expects it beside itself: cacert.dll (PEM
# certificate), cakey.dll (PEM private key, encrypted) and cakey.pass (its passphrase, 32
# alphanumeric characters, readable by the owner only). Leaves an existing CA alone.
# Usage: scripts/make-demo-ca.sh FOLDER
set -euo pipefail

folder="$1"
if [ -f "$folder/cacert.dll" ] && [ -f "$folder/cakey.dll" ] && [ -f "$folder/cakey.pass" ]; then
  exit 0
fi
mkdir -p "$folder"
umask 077
passphrase="$(openssl rand -base64 48 | tr -dc 'A-Za-z0-9' | head -c 32)"
[ ${#passphrase} -eq 32 ] || { echo "make-demo-ca: short passphrase" >&2; exit 1; }
printf '%s' "$passphrase" >"$folder/cakey.pass"
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -aes-256-cbc \
  -pass file:"$folder/cakey.pass" -out "$folder/cakey.dll" 2>/dev/null
openssl req -x509 -new -key "$folder/cakey.dll" -passin file:"$folder/cakey.pass" -sha256 \
  -days 3650 -subj "/C=CZ/O=Norvik Textlane demo/CN=Norvik Textlane demo CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -out "$folder/cacert.dll"
chmod 644 "$folder/cacert.dll"
