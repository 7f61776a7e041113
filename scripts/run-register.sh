#!/usr/bin/env bash
# Builds QuillonRegister.exe (Windows build) and opens the register of issued certificates under
# Wine. With a display ($DISPLAY set) it runs beside the demo CA of scripts/run.sh, in the same
# Wine prefix, so it shows what Quillon.exe issued there. Without one it prepares an example
# folder on a virtual display (certificates in every state, one of them revoked, a CRL), saves
# screenshots of the register and of a revocation's question, and prints where they are.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh build-essential cmake ninja-build pkg-config openssl dpkg-dev locales \
  googletest g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 fonts-wine xvfb \
  imagemagick
scripts/install-locale.sh cs_CZ.UTF-8
openssl_dir="$(scripts/build-openssl-mingw.sh)"
cmake --preset windows -DOPENSSL_ROOT_DIR="$openssl_dir" -DQUILLON_BUILD_TESTS=ON >/dev/null
cmake --build --preset windows --target QuillonRegister gui_driver register_folder

app_dir="$PWD/build/windows/app"
run_dir="$PWD/build/run"
mkdir -p "$run_dir"

if [ -n "${DISPLAY:-}" ]; then
  scripts/make-demo-ca.sh "$app_dir"
  cp build/windows/app/register/QuillonRegister.exe "$app_dir/"
  . scripts/wine-env.sh "$run_dir/prefix" "$HOME"
  echo "Opening the register of Documents\\Norvik Textlane of the Wine prefix"
  echo "($WINEPREFIX/drive_c/users/$USER/Documents, which Wine links to ~/Documents)."
  wineboot -i >/dev/null 2>&1
  scripts/wine-fonts.sh
  exec wine "$app_dir/QuillonRegister.exe"
fi

# No display: a virtual one, with a Wine desktop window so that the dialog has its frame.
. scripts/wine-env.sh "$run_dir/prefix" "$run_dir/home"
mkdir -p "$HOME"
. scripts/xvfb.sh
start_xvfb 1280x1024x24 "$run_dir/xvfb.log"
trap 'wineserver -k 2>/dev/null || true; kill $xvfb_pid 2>/dev/null || true' EXIT
wineboot -i >/dev/null 2>&1
wineserver -w
scripts/wine-fonts.sh

demo_dir="$run_dir/register"
rm -rf "$demo_dir"
mkdir -p "$demo_dir"
cp build/windows/app/register/QuillonRegister.exe build/windows/tests/app/register_folder.exe \
  build/windows/tests/app/gui_driver.exe "$demo_dir/"
# A test CA beside the program and the example certificates in Documents\Norvik Textlane.
wine "$demo_dir/register_folder.exe" states "$(winepath -w "$demo_dir/expected.tsv")"
# The Wine desktop stays after the demo, so wait for the driver's last line instead.
wine explorer /desktop=Register,1010x510 "$demo_dir/gui_driver.exe" register_demo \
  "$(winepath -w "$demo_dir/QuillonRegister.exe")" "$(winepath -w "$demo_dir/results.txt")" \
  >"$demo_dir/driver.log" 2>&1 &
for _ in $(seq 300); do
  grep -q '^register_demo: ' "$demo_dir/driver.log" 2>/dev/null && break
  sleep 1
done
for shot in register register_revoke; do
  if [ ! -f "$demo_dir/$shot.bmp" ]; then
    echo "No screenshot was taken:" >&2
    iconv -f cp1250 -t utf-8 "$demo_dir/driver.log" >&2
    exit 1
  fi
  convert "$demo_dir/$shot.bmp" "$demo_dir/$shot.png"
done
echo "Screenshots in: $demo_dir (register.png, register_revoke.png)"
