#!/usr/bin/env bash
# Builds the fuzz targets (clang, ASan, UBSan) and runs each one for longer than CI does, then
# prints executions and findings per target. Usage:
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]     (default 300 seconds, every target)
# Findings are kept in build/fuzz/fuzz/findings; the repository's seed corpora stay untouched.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-300}
shift || true

scripts/install-deps.sh clang libclang-rt-14-dev
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=($(ls fuzz/corpus))
fi
status=0
for target in "${targets[@]}"; do
  fuzz/run-fuzzer.sh "build/fuzz/fuzz/${target}_fuzzer" "fuzz/corpus/$target" "$seconds" \
    build/fuzz/fuzz/findings | tail -1 || status=1
done
exit $status
