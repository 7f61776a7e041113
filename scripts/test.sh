#!/usr/bin/env bash
# Installs what is missing, builds and runs every test suite: native, the Windows build's under
# Wine, sanitizers, valgrind memcheck and the fuzz targets. This is what CI runs.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh build-essential cmake ninja-build pkg-config libssl-dev openssl \
  googletest libgtest-dev gnutls-bin libnss3-tools tzdata valgrind clang libclang-rt-14-dev \
  python3 g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 fonts-wine dpkg-dev \
  locales xvfb x11-utils xdotool zip unzip gpg gpg-agent gpgv

echo "== native build and tests"
cmake --preset native
cmake --build --preset native
ctest --preset native

echo "== Windows build and tests under Wine"
# Wine takes the ANSI code page from the locale: Czech gives Windows-1250.
scripts/install-locale.sh cs_CZ.UTF-8
openssl_dir="$(scripts/build-openssl-mingw.sh)"
cmake --preset windows -DOPENSSL_ROOT_DIR="$openssl_dir"
cmake --build --preset windows
ctest --preset windows

echo "== native tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset asan
cmake --build --preset asan
ctest --preset asan

echo "== native tests under valgrind memcheck"
scripts/memcheck.sh build/native

echo "== fuzz targets, ${QUILLON_FUZZ_SECONDS:-30}s each"
cmake --preset fuzz -DQUILLON_FUZZ_SECONDS="${QUILLON_FUZZ_SECONDS:-30}"
cmake --build --preset fuzz
ctest --preset fuzz
