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
# Fails on any memory error or leak that valgrind reports.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/native}

plan=$(mktemp)
trap 'rm -f "$plan"' EXIT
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

status=0
while read -r program filter; do
  [ -n "$program" ] || continue
  log=$(mktemp)
  start=$(date +%s)
  if valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite,indirect,possible \
      --errors-for-leak-kinds=definite,indirect,possible --error-exitcode=99 \
      --suppressions="$(dirname "$0")/valgrind.supp" \
      --log-file="$log" "$program" --gtest_filter="$filter" >/dev/null; then
    result="no errors, no leaks"
  else
    result="FAILED"
    status=1
    cat "$log"
  fi
  count=$(tr ':' '\n' <<<"$filter" | wc -l)
  echo "memcheck $(basename "$program"): $count tests, $(( $(date +%s) - start ))s, $result"
  rm -f "$log"
done <<<"$programs"
exit $status
