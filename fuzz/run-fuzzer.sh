#!/usr/bin/env bash
# Runs one fuzz target for a bounded time over a copy of its seed corpus, so that nothing is
# written into the repository, and prints one summary line. Usage:
#   fuzz/run-fuzzer.sh FUZZER SEED_CORPUS SECONDS FINDINGS_DIR
# Exits non-zero when the target found something; the input is kept in FINDINGS_DIR.
set -euo pipefail

fuzzer=$1
seeds=$2
seconds=$3
findings=$4
name=$(basename "$fuzzer")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$work/artifacts"
cp -r "$seeds/." "$work/corpus/"
seed_count=$(find "$work/corpus" -type f | wc -l)

status=0
"$fuzzer" -max_total_time="$seconds" -timeout=60 -print_final_stats=1 \
  -artifact_prefix="$work/artifacts/" "$work/corpus" >"$work/log" 2>&1 || status=$?

executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -1)
corpus_count=$(find "$work/corpus" -type f | wc -l)
artifacts=$(find "$work/artifacts" -type f | wc -l)
if [ "$status" -ne 0 ] || [ "$artifacts" -ne 0 ]; then
  mkdir -p "$findings"
  cp "$work"/artifacts/* "$findings/" 2>/dev/null || true
  tail -60 "$work/log"
  echo "$name: ${executions:-?} executions in ${seconds}s, corpus $seed_count -> $corpus_count," \
    "FINDINGS: $artifacts (exit $status), kept in $findings"
  exit 1
fi
echo "$name: $executions executions in ${seconds}s, corpus $seed_count -> $corpus_count," \
  "findings: none"
