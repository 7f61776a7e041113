#!/usr/bin/env bash
# Runs the native test programs under valgrind memcheck, each program once with all its chosen
# tests in one process (a process per test would generate its test CA key again every time).
# Tests labelled slow or peer are left out: RSA key generation runs about 50 times slower under
# valgrind, and the peer tools are not ours to check. Usage:
#   scripts/memcheck.sh [BUILD_DIR]     (default build/native)
# Fails on any memory error or leak that valgrind reports.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/native}

# Each of these issues several certificates, and every RSA key generation takes about 15 s under
# valgrind; they run under AddressSanitizer only. Issuance end to end, in both formats and with
# late failures, stays in the memcheck run through the tests that issue once or twice.
heavy_tests=(
  OutputCommitTest.EachOutcomeLeavesExactlyTheFilesItNames
  OutputCommitTest.RefusesPathsBeyond259CharactersBeforeWritingAnything
  OutputCommitTest.APlainFileInPlaceOfTheFolderFailsAtTheFirstWrite
  ValidityTest.NotAfterIsTheSameLocalClockTimeTenYearsOn
  CaFileTest.OpensTheKeyWithTheChosenPassphrase
  CaValidityTest.RefusesACaThatEndsWithinADayAndCapsTheCertificateToIt
  SecretHygieneTest.KeyFileAndPassphraseAreWipedBeforeTheirMemoryIsFreed
  SecretHygieneTest.EveryFailureWipesThePasswordAndNamesNoSecret
  PasswordTest.TwoRunsLeaveTheSecondPasswordAndEachFileOpensWithItsOwn
  PasswordTest.FailedRunAfterASuccessZeroesAllThirteenBytes
  CertificateTest.IsAVersion3CertificateWithAShortNonZeroSerial
  CertificateTest.IssuerIsTheCaSubjectAndTheCaKeySignedIt
  CertificateTest.ValidFromFiveMinutesAgoForTenYears
  ErrorQueueTest.DetailsHoldOnlyThisRunsErrorsAndTheQueueIsEmptyAfterEveryRun
  Pkcs12ContentTest.HoldsKeyCertificateAndCaUnderTheChosenProtection
  ScriptedRandomRunTest.AFailingSecondBlockLeavesThePasswordZeroed
  PlantedFileTest.NothingPlantedRedirectsOrBecomesTheCommittedFile
  ConcurrentCommitTest.ASecondRunWaitsForTheFirstAndKeepsItsFilesAsBackups
  ConcurrentCommitTest.AFailedPemRenameTakesBackOnlyItsOwnP12
  ConcurrentCommitTest.ALockThatStaysTakenFailsTheSecondRunAndLosesNothing
  ConcurrentCommitTest.KilledAtAnyStepLosesNothingAndLeavesNothingPartial
)

plan=$(mktemp)
trap 'rm -f "$plan"' EXIT
ctest --test-dir "$build" --show-only=json-v1 -LE 'slow|peer|fuzz' >"$plan"

# One line per program: the executable and its tests as one --gtest_filter.
programs=$(python3 - "$plan" "${heavy_tests[@]}" <<'PY'
import json, sys, collections
plan = json.load(open(sys.argv[1]))
heavy = set(sys.argv[2:])
tests = collections.OrderedDict()
for test in plan["tests"]:
    command = test.get("command") or []
    names = [a.split("=", 1)[1] for a in command if a.startswith("--gtest_filter=")]
    names = [name for name in names if name not in heavy]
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
