#!/usr/bin/env bash
# The register's dialog on a large folder under Wine, against the command line on the same folder:
#   scripts/bench-register-dialog.sh [ROUNDS]   (default 5)
# Makes 10,000 certificates (2,000 of them backups, a .p12 beside each .pem) with the native
# register_bench, puts them into the Documents folder of a fresh Wine prefix on a virtual display,
# times `quillon-register.exe list --csv` there ROUNDS times, then lets register_dialog_bench.exe
# open QuillonRegister.exe ROUNDS times and sort, read again and revoke. Nothing here is a test:
# it prints the times.
set -euo pipefail

rounds="${1:-5}"
repo="$(cd "$(dirname "$0")/.." && pwd)"
cd "$repo"
. scripts/xvfb.sh

cmake --preset native >/dev/null
cmake --build --preset native --target register_bench
cmake --preset windows >/dev/null
cmake --build --preset windows --target QuillonRegister quillon-register register_dialog_bench

session="$repo/build/bench-register-dialog"
stop_session() {
  if [ -n "${WINEPREFIX:-}" ]; then
    wineserver -k 2>/dev/null || true
  fi
  if [ -n "${xvfb_pid:-}" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
  fi
}
trap stop_session EXIT
rm -rf "$session"
mkdir -p "$session/home/Documents" "$session/program"
start_xvfb 1280x1024x24 "$session/xvfb.log"
# Wine links its Documents folder to the home's, where the folder is made.
. scripts/wine-env.sh "$session/prefix" "$session/home"
wineboot -i >"$session/wineboot.log" 2>&1
# Without a window manager on the virtual display, Wine waits 2 s for one whenever it hides a
# window it lets the manager handle (every message box closed); Windows has no such wait, so
# Wine keeps the windows to itself.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
wineserver -w
scripts/wine-fonts.sh

echo "== $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
build/native/bench/register_bench --make-folder "$session/made"
mv "$session/made/Norvik Textlane" "$session/home/Documents/"
cp "$session/made/ca/"* "$session/program/"
cp build/windows/app/register/QuillonRegister.exe build/windows/cli/quillon-register.exe \
  build/windows/tests/app/register_dialog_bench.exe "$session/program/"
certificates="$(find "$session/home/Documents/Norvik Textlane" -name 'Txlane*.pem*' | wc -l)"

echo "quillon-register.exe list --csv, $certificates certificates, wall time with Wine's start:"
for round in $(seq "$rounds"); do
  start="$(date +%s%N)"
  wine "$session/program/quillon-register.exe" list --csv >/dev/null 2>"$session/list.err"
  echo "  round $round: $(((($(date +%s%N) - start)) / 1000000)) ms"
done

wine "$session/program/register_dialog_bench.exe" \
  "$(winepath -w "$session/program/QuillonRegister.exe")" "$certificates" "$rounds"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
