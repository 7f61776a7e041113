#!/usr/bin/env bash
# Runs a Windows program under Wine as on a Czech Windows (ANSI code page 1250), in a Wine prefix
# of its own that is created on first use. CTest uses it as the emulator of the Windows build.
# Usage: scripts/wine-run.sh PREFIX_DIR PROGRAM.exe [ARGUMENT...]
set -euo pipefail

prefix="$1"
shift

if ! locale -a | grep -qix 'cs_CZ.utf8'; then
  echo "wine-run: the cs_CZ.UTF-8 locale is missing; run scripts/install-locale.sh cs_CZ.UTF-8" >&2
  exit 1
fi

. "$(dirname "$0")/wine-env.sh" "$prefix" "$prefix-home"
unset DISPLAY

ready_marker="$prefix/.quillon-ready"
if [ ! -f "$ready_marker" ]; then
  mkdir -p "$HOME" "$(dirname "$prefix")"
  exec 9>"$prefix.lock"
  flock 9
  if [ ! -f "$ready_marker" ]; then
    rm -rf "$prefix"
    wineboot -i >/dev/null 2>&1
    wineserver -w
    touch "$ready_marker"
  fi
  exec 9>&-
fi

exec wine "$@"
