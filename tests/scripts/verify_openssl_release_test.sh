#!/usr/bin/env bash
# Runs the release verification on signatures made here with throwaway keys: a good signature of
# a release key passes, and every way a tarball or signature can be wrong is refused.
# Usage: verify_openssl_release_test.sh VERIFY_SCRIPT
set -euo pipefail

verify="$(realpath "$1")"
work="$(mktemp -d)"
home="$work/gnupg"
mkdir -m 700 "$home"
trap 'gpgconf --homedir "$home" --kill gpg-agent 2>/dev/null || true; rm -rf "$work"' EXIT

gpg_here() { gpg --homedir "$home" --batch --quiet --pinentry-mode loopback --passphrase '' "$@"; }
fingerprint_of() { gpg_here --with-colons --list-keys "$1" | awk -F: '$1 == "fpr" {print $10; exit}'; }

gpg_here --quick-gen-key release@quillon.invalid ed25519 sign never
gpg_here --quick-gen-key stranger@quillon.invalid ed25519 sign never
release_fpr="$(fingerprint_of release@quillon.invalid)"
# A release key that expired after it signed, as OpenSSL's key of 3.5.7 (signed June 2026,
# expired September 2026): made and used a year back, valid for 30 days.
year_ago="$(($(date +%s) - 365 * 86400))"
# gpg warns of the faked time on every such call.
gpg_here --faked-system-time "$year_ago!" --quick-gen-key expired@quillon.invalid ed25519 sign 30d \
  2>/dev/null
expired_fpr="$(fingerprint_of expired@quillon.invalid)"

cd "$work"
head -c 100000 /dev/urandom >release.tar.gz
gpg_here --armor --export release@quillon.invalid >release-key.asc
gpg_here --armor --export stranger@quillon.invalid >stranger-key.asc
gpg_here --armor --export expired@quillon.invalid >expired-key.asc
# Two armored blocks in one file, the release key second, as a key file of two releasers reads.
cat stranger-key.asc release-key.asc >both-keys.asc
echo "no key here" >no-key.asc
gpg_here --armor --local-user release@quillon.invalid --detach-sign -o release.tar.gz.asc \
  release.tar.gz
gpg_here --armor --local-user stranger@quillon.invalid --detach-sign -o stranger.tar.gz.asc \
  release.tar.gz
gpg_here --armor --local-user release@quillon.invalid --sign -o inline.asc release.tar.gz
gpg_here --faked-system-time "$((year_ago + 86400))!" --armor --local-user expired@quillon.invalid \
  --detach-sign -o expired.tar.gz.asc release.tar.gz 2>/dev/null
cp release.tar.gz tampered.tar.gz
# The byte is flipped, not set: the tarball is random, so any fixed value is already there one
# time in 256.
byte="$(od -An -tu1 -j5000 -N1 release.tar.gz | tr -d ' ')"
printf "\\$(printf '%03o' $((byte ^ 0xFF)))" |
  dd of=tampered.tar.gz bs=1 seek=5000 conv=notrunc status=none
cmp -s release.tar.gz tampered.tar.gz && { echo "FAIL the tampered copy is unchanged"; exit 1; }
: >empty.asc

# name | keys | signature | tarball | expected: the signer's fingerprint or "refused"
cases=(
  "good signature of the release key|release-key.asc|release.tar.gz.asc|release.tar.gz|$release_fpr"
  "release key second of two armored blocks|both-keys.asc|release.tar.gz.asc|release.tar.gz|$release_fpr"
  "signed while the release key was valid, checked after it expired|expired-key.asc|expired.tar.gz.asc|release.tar.gz|$expired_fpr"
  "one byte of the tarball changed|release-key.asc|release.tar.gz.asc|tampered.tar.gz|refused"
  "signed by a key not in the key file|release-key.asc|stranger.tar.gz.asc|release.tar.gz|refused"
  "signature is not detached but wraps the tarball|release-key.asc|inline.asc|release.tar.gz|refused"
  "empty signature|release-key.asc|empty.asc|release.tar.gz|refused"
  "key file without a key|no-key.asc|release.tar.gz.asc|release.tar.gz|refused"
)

status=0
for row in "${cases[@]}"; do
  IFS='|' read -r name keys signature tarball expected <<<"$row"
  # A refusal exits with 1; anything else (a missing tool, a usage error) is no refusal.
  rc=0
  output="$("$verify" "$keys" "$signature" "$tarball" 2>"$work/stderr")" || rc=$?
  case $rc in
    0) result="$output" ;;
    1) result=refused ;;
    *) result="exit status $rc" ;;
  esac
  if [ "$result" = "$expected" ]; then
    echo "ok   $name"
    sed 's/^/     /' "$work/stderr"
  else
    echo "FAIL $name: got '$result', expected '$expected'"
    sed 's/^/     /' "$work/stderr"
    status=1
  fi
done
exit $status
