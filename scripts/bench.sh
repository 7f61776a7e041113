#!/usr/bin/env bash
# Builds the native preset and runs the issuance benchmark. Usage:
#   scripts/bench.sh [ROUNDS]        (default 40)
# Exit status: 0 all targets met, 2 a target missed, 1 error.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh build-essential cmake ninja-build pkg-config libssl-dev openssl \
  googletest libgtest-dev

cmake --preset native >/dev/null
cmake --build --preset native --target quillon_bench
echo "== $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs)"
build/native/bench/quillon_bench --rounds "${1:-40}"
