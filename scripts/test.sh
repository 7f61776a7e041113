#!/usr/bin/env bash
# Installs what is missing, builds and runs every test suite: native, the Windows build's under
# Wine, sanitizers, valgrind memcheck and the fuzz targets. This is what CI runs.
#
# The machine has two cores, so the stages overlap where one mostly waits: OpenSSL for Windows
# cross-builds while the native build and tests run, and tests that share nothing run in parallel.
# It ends with a table of the stages and their minutes, so a log shows what grew.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/stages.sh

stage_begin install
scripts/install-deps.sh build-essential cmake ninja-build pkg-config libssl-dev openssl \
  googletest libgtest-dev gnutls-bin libnss3-tools tzdata valgrind clang libclang-rt-14-dev \
  python3 g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 fonts-wine dpkg-dev \
  locales xvfb x11-utils xdotool zip unzip gpg gpg-agent gpgv procps
# Wine takes the ANSI code page from the locale: Czech gives Windows-1250.
scripts/install-locale.sh cs_CZ.UTF-8
stage_end

# Nothing native needs it, so it builds beside the native stages; its log is shown if it fails.
mkdir -p build
openssl_log=build/openssl-mingw.log
stage_in_background openssl "$openssl_log" scripts/build-openssl-mingw.sh

echo "== native build and tests"
stage_begin "native build"
cmake --preset native
cmake --build --preset native
stage_end
stage_begin "native tests"
ctest --preset native
stage_end

echo "== Windows build and tests under Wine"
stage_wait openssl
openssl_dir="$(tail -1 "$openssl_log")"
stage_begin "Windows build"
cmake --preset windows -DOPENSSL_ROOT_DIR="$openssl_dir"
cmake --build --preset windows
stage_end
stage_begin "Wine tests"
ctest --preset windows
stage_end

echo "== native tests under AddressSanitizer and UndefinedBehaviorSanitizer"
stage_begin ASan
cmake --preset asan
cmake --build --preset asan
ctest --preset asan
stage_end

echo "== native tests under valgrind memcheck"
stage_begin valgrind
scripts/memcheck.sh build/native
stage_end

echo "== fuzz targets, ${QUILLON_FUZZ_SECONDS:-30}s each"
stage_begin fuzz
cmake --preset fuzz -DQUILLON_FUZZ_SECONDS="${QUILLON_FUZZ_SECONDS:-30}"
cmake --build --preset fuzz
ctest --preset fuzz
stage_end

stages_passed
