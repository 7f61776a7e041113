#!/usr/bin/env bash
# Installs what is missing, builds and runs every test suite. This is what CI runs.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh build-essential cmake ninja-build pkg-config libssl-dev openssl \
  googletest libgtest-dev gnutls-bin libnss3-tools tzdata
# The GUI tests of the Windows build run Quillon.exe on a virtual display.
scripts/install-deps.sh xvfb

echo "== native build and tests"
cmake --preset native
cmake --build --preset native
ctest --preset native
