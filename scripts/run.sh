#!/usr/bin/env bash
# Builds Quillon.exe (Windows build), puts a demo CA beside it when none is there and opens the
# dialog under Wine. With a display ($DISPLAY set) the dialog opens there for you to use. Without
# one it runs on a virtual display: fills in an example customer, presses "Generuj", saves
# screenshots of the dialog and of the result next to the issued files and prints their folder
# with the password that the result showed.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh build-essential cmake ninja-build pkg-config openssl dpkg-dev locales \
  googletest g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 fonts-wine xvfb \
  imagemagick
scripts/install-locale.sh cs_CZ.UTF-8
openssl_dir="$(scripts/build-openssl-mingw.sh)"
cmake --preset windows -DOPENSSL_ROOT_DIR="$openssl_dir" -DQUILLON_BUILD_TESTS=ON >/dev/null
cmake --build --preset windows --target Quillon gui_driver

app_dir="$PWD/build/windows/app"
scripts/make-demo-ca.sh "$app_dir"

run_dir="$PWD/build/run"
mkdir -p "$run_dir"

if [ -n "${DISPLAY:-}" ]; then
  . scripts/wine-env.sh "$run_dir/prefix" "$HOME"
  echo "Opening the dialog; the files go to Documents\\Norvik Textlane of the Wine prefix"
  echo "($WINEPREFIX/drive_c/users/$USER/Documents, which Wine links to ~/Documents)."
  wineboot -i >/dev/null 2>&1
  scripts/wine-fonts.sh
  exec wine "$app_dir/Quillon.exe"
fi

# No display: a virtual one, with a Wine desktop window so that the dialog has its frame.
. scripts/wine-env.sh "$run_dir/prefix" "$run_dir/home"
mkdir -p "$HOME"
. scripts/xvfb.sh
start_xvfb 1024x768x24 "$run_dir/xvfb.log"
trap 'wineserver -k 2>/dev/null || true; kill $xvfb_pid 2>/dev/null || true' EXIT
wineboot -i >/dev/null 2>&1
wineserver -w
scripts/wine-fonts.sh

demo_dir="$run_dir/demo"
rm -rf "$demo_dir"
mkdir -p "$demo_dir"
cp "$app_dir/Quillon.exe" "$app_dir"/cacert.dll "$app_dir"/cakey.dll "$app_dir"/cakey.pass \
  build/windows/tests/app/gui_driver.exe "$demo_dir/"
# The Wine desktop stays after the demo (with the output folder that Quillon.exe opened), so wait
# for the driver's last line instead of the desktop.
wine explorer /desktop=Quillon,648x496 "$demo_dir/gui_driver.exe" demo \
  "$(winepath -w "$demo_dir/Quillon.exe")" "$(winepath -w "$demo_dir/results.txt")" \
  >"$demo_dir/driver.log" 2>&1 &
for _ in $(seq 300); do
  grep -q '^demo: ' "$demo_dir/driver.log" 2>/dev/null && break
  sleep 1
done

output="$(find -L "$WINEPREFIX/drive_c/users" -type d -name 'Norvik Textlane' | head -1)"
if [ -z "$output" ]; then
  echo "No certificate was issued:" >&2
  iconv -f cp1250 -t utf-8 "$demo_dir/driver.log" >&2
  exit 1
fi
for shot in dialog result; do
  [ -f "$demo_dir/$shot.bmp" ] && convert "$demo_dir/$shot.bmp" "$output/$shot.png"
done
# The driver hands each issued .p12 over as "p12 <path> <password> <format>".
password="$(awk -F '\t' '$1 == "p12" {print $3}' "$demo_dir/results.txt" 2>/dev/null | tail -n 1)"
if [ -z "$password" ]; then
  echo "The driver reported no password; see $demo_dir/driver.log" >&2
  exit 1
fi
echo "Issued files and screenshots in: $output"
echo "Password of the .p12 file: $password"
ls -l "$output"
