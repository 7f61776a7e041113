#!/usr/bin/env bash
# Runs the native test programs under valgrind memcheck, each program once with all its chosen
# tests in one process (a process per test would generate its test CA key again every time).
# Tests labelled slow or peer are left out: RSA key generation runs about 50 times slower under
# valgrind, and the peer tools are not ours to check. So are the tests labelled multi_issuance,
# those of every suite whose name ends in MultiIssuanceTest (tests/CMakeLists.txt): each issues
# several certificates, about 15 s apiece here, and runs under AddressSanitizer instead. Issuance
# end to end, in both formats and with late failures, stays in through the tests that issue once
# or twice. Usage:
#   scripts/memcheck.sh [BUILD_DIR]     (default build/native)
#   QUILLON_MEMCHECK_JOBS=N             programs at once (default 3)
# Fails on any memory error or leak that valgrind reports.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/native}

plan=$(mktemp)
results=$(mktemp -d)
trap 'rm -f "$plan"; rm -rf "$results"' EXIT
ctest --test-dir "$build" --show-only=json-v1 -LE 'slow|peer|fuzz|multi_issuance' >"$plan"

# One line per program: the executable and its tests as one --gtest_filter.
programs=$(python3 - "$plan" <<'PY'
import json, sys, collections
plan = json.load(open(sys.argv[1]))
tests = collections.OrderedDict()
for test in plan["tests"]:
    command = test.get("command") or []
    names = [a.split("=", 1)[1] for a in command if a.startswith("--gtest_filter=")]
    if command and names:
        tests.setdefault(command[0], []).extend(names)
for program, names in tests.items():
    print(program, ":".join(names))
PY
)

# One program under valgrind; its summary line goes to OUT_FILE, its log too when it failed.
check_program() {
  local program="$1" filter="$2" out="$3" log start count result status=0
  log="$out.log"
  start=$(date +%s)
  if valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite,indirect,possible \
      --errors-for-leak-kinds=definite,indirect,possible --error-exitcode=99 \
      --suppressions="$suppressions" \
      --log-file="$log" "$program" --gtest_filter="$filter" >/dev/null; then
    result="no errors, no leaks"
  else
    result="FAILED"
    status=1
    cat "$log" >"$out"
  fi
  count=$(tr ':' '\n' <<<"$filter" | wc -l)
  echo "memcheck $(basename "$program"): $count tests, $(( $(date +%s) - start ))s, $result" >>"$out"
  rm -f "$log"
  return $status
}

# Programs share nothing, and some wait on files and processes, so a few run at once; the slowest
# (the longest filter) start first.
suppressions="$(pwd)/scripts/valgrind.supp"
jobs=${QUILLON_MEMCHECK_JOBS:-3}
status=0
index=0
running=0
while read -r program filter; do
  [ -n "$program" ] || continue
  index=$((index + 1))
  check_program "$program" "$filter" "$results/$index" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
done < <(awk '{ print length($2), $0 }' <<<"$programs" | sort -rn | cut -d' ' -f2-)
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
for index in $(seq "$index"); do
  cat "$results/$index"
done
exit $status
