#!/usr/bin/env bash
# Generates a system locale when it is missing (Wine takes its ANSI code page from the locale).
# Usage: scripts/install-locale.sh cs_CZ.UTF-8
set -euo pipefail

locale_name="$1"
wanted="$(echo "$locale_name" | tr '[:upper:]' '[:lower:]' | sed 's/utf-8/utf8/')"
if locale -a | tr '[:upper:]' '[:lower:]' | grep -qx "$wanted"; then
  exit 0
fi

echo "Generating locale $locale_name"
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
if ! grep -qx "$locale_name UTF-8" /etc/locale.gen 2>/dev/null; then
  echo "$locale_name UTF-8" | "${as_root[@]}" tee -a /etc/locale.gen >/dev/null
fi
"${as_root[@]}" locale-gen >/dev/null
