#!/usr/bin/env bash
# Installs what is missing, builds and runs every test suite. This is what CI runs.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh build-essential cmake ninja-build pkg-config libssl-dev openssl \
  googletest libgtest-dev gnutls-bin libnss3-tools valgrind clang libclang-rt-14-dev python3

echo "== native build and tests"
cmake --preset native
cmake --build --preset native
ctest --preset native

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
