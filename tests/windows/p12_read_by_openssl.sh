#!/usr/bin/env bash
# The Windows program issues in both formats; the build machine's openssl then opens each .p12
# with the password, finds the key that belongs to the certificate, the same certificate as in
# the .pem, and refuses a wrong password.
# Usage: p12_read_by_openssl.sh WORK_DIR COMMAND... (the command that runs issue_into_folder)
set -euo pipefail

work_dir="$1"
shift

fail() {
  echo "FAIL format $format: $*" >&2
  exit 1
}

for format in 0 1; do
  folder="$work_dir/format-$format"
  rm -rf "$folder"
  mkdir -p "$folder"
  password="$(cd "$folder" && "$@" "$format" | tr -d '\r')"
  [[ "$password" =~ ^[[:graph:]]{12}$ ]] || fail "no 12-character password printed"
  p12="$folder/Norvik Textlane/TxlaneACME12345678.p12"
  pem="$folder/Norvik Textlane/TxlaneACME12345678.pem"
  export P12_PASSWORD="$password"

  p12_certificate="$(openssl pkcs12 -in "$p12" -passin env:P12_PASSWORD -nokeys -clcerts)"
  subject="$(openssl x509 -noout -subject -nameopt RFC2253 <<<"$p12_certificate")"
  [[ "$subject" == *"CN=server.example.cz"* ]] || fail "unexpected subject: $subject"
  [ "$(openssl x509 -noout -fingerprint -sha256 <<<"$p12_certificate")" = \
    "$(openssl x509 -noout -fingerprint -sha256 -in "$pem")" ] ||
    fail "the .pem holds another certificate than the .p12"

  key_modulus="$(openssl pkcs12 -in "$p12" -passin env:P12_PASSWORD -nocerts -nodes |
    openssl rsa -noout -modulus)"
  [ "$key_modulus" = "$(openssl x509 -noout -modulus <<<"$p12_certificate")" ] ||
    fail "the key in the .p12 does not belong to its certificate"

  ca_count="$(openssl pkcs12 -in "$p12" -passin env:P12_PASSWORD -nokeys -cacerts |
    grep -c 'BEGIN CERTIFICATE' || true)"
  [ "$ca_count" -eq 1 ] || fail "expected the CA certificate in the .p12, found $ca_count"

  if P12_PASSWORD="wrong-$password" openssl pkcs12 -in "$p12" -passin env:P12_PASSWORD \
    -nokeys >/dev/null 2>&1; then
    fail "a wrong password opened the .p12"
  fi
  echo "ok   format $format: $subject"
done
