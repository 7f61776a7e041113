#!/usr/bin/env bash
# Builds the native preset and runs the issuance benchmark, then the register's. Usage:
#   scripts/bench.sh [ROUNDS]        (issuance rounds, default 40; the register takes its own 10)
# Exit status: 0 all targets met, 2 a target missed, 1 error.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh build-essential cmake ninja-build pkg-config libssl-dev openssl \
  googletest libgtest-dev

cmake --preset native >/dev/null
cmake --build --preset native --target quillon_bench register_bench
echo "== $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs)"
issuance=0
build/native/bench/quillon_bench --rounds "${1:-40}" || issuance=$?
echo
register=0
build/native/bench/register_bench || register=$?
# An error outweighs a missed target.
for status in 1 2; do
  if [ "$issuance" -eq "$status" ] || [ "$register" -eq "$status" ]; then
    exit "$status"
  fi
done
[ "$issuance" -eq 0 ] && [ "$register" -eq 0 ] || exit 1
