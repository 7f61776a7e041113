#!/usr/bin/env bash
# Fails unless PROGRAM.exe carries the version text of OpenSSL VERSION, and of no other release:
# the text the statically linked library reports at run time (OPENSSL_VERSION_TEXT).
# Usage: check_openssl_version.sh VERSION PROGRAM.exe
set -euo pipefail

[ $# -eq 2 ] || { echo "usage: $0 VERSION PROGRAM.exe" >&2; exit 2; }
version="$1"
program="$2"

# "OpenSSL 3.5.7 9 Jun 2026": release, day, month, year.
mapfile -t texts < <(grep -aoE 'OpenSSL [0-9]+\.[0-9]+\.[0-9]+[^ ]* [0-9]{1,2} [A-Z][a-z]{2} [0-9]{4}' \
  "$program" | sort -u)
if [ ${#texts[@]} -eq 0 ]; then
  echo "FAIL $(basename "$program"): no OpenSSL version text" >&2
  exit 1
fi
status=0
for text in "${texts[@]}"; do
  if [[ "$text" == "OpenSSL $version "* ]]; then
    echo "ok   $(basename "$program"): $text"
  else
    echo "FAIL $(basename "$program"): $text, expected OpenSSL $version" >&2
    status=1
  fi
done
exit $status
