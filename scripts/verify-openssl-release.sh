#!/usr/bin/env bash
# Verifies a detached signature of an upstream OpenSSL release with gpgv against the armored
# release keys in KEYS (as Debian ships them in debian/upstream/signing-key.asc). Prints the
# fingerprint of the signing key; fails unless the signature is good and made by one of KEYS.
# Usage: scripts/verify-openssl-release.sh KEYS SIGNATURE TARBALL
set -euo pipefail

[ $# -eq 3 ] || { echo "usage: $0 KEYS SIGNATURE TARBALL" >&2; exit 2; }
keys="$1"
signature="$2"
tarball="$3"

home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT

# The key file may hold several armored blocks; gpg --dearmor reads only the first, so the keys go
# through a throwaway home and out again as one binary keyring, which is what gpgv reads.
# A file where only some keys are usable makes gpg fail, yet the usable ones count.
gpg --homedir "$home" --batch --quiet --import "$keys" 2>"$home/import.log" || true
gpg --homedir "$home" --batch --export >"$home/release-keys.gpg"
if [ ! -s "$home/release-keys.gpg" ]; then
  echo "verify-openssl-release: no public key in $keys" >&2
  sed 's/^/  /' "$home/import.log" >&2
  exit 1
fi

if ! gpgv --keyring "$home/release-keys.gpg" --status-fd 3 "$signature" "$tarball" \
  3>"$home/status" 2>"$home/gpgv.log"; then
  echo "verify-openssl-release: $tarball is NOT signed by a key in $keys:" >&2
  sed 's/^/  /' "$home/gpgv.log" >&2
  exit 1
fi
fingerprint="$(awk '$2 == "VALIDSIG" {print $3; exit}' "$home/status")"
[ -n "$fingerprint" ] || { echo "verify-openssl-release: gpgv reported no valid signature" >&2; exit 1; }
echo "$fingerprint"
