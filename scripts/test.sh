#!/usr/bin/env bash
# Installs what is missing, builds and runs every test suite: the native one, then the Windows
# build's under Wine. This is what CI runs.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh build-essential cmake ninja-build pkg-config libssl-dev openssl \
  googletest libgtest-dev gnutls-bin libnss3-tools tzdata \
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 dpkg-dev locales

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
