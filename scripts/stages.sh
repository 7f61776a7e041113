# Sourced by scripts/test.sh: times its stages and prints them as one table when the script ends,
# whether it passed or not.
#   stage_begin NAME / stage_end            a stage in the foreground
#   stage_in_background NAME LOG COMMAND... a stage beside the others, its output into LOG
#   stage_wait NAME                         waits for it; fails, showing LOG's end, if it failed
#   stages_passed                           the last call: the closing line says that all passed

stage_names=()
stage_seconds=()
stage_notes=()
stage_current=""
stage_current_start=0
stages_all_passed=0
stages_start=$(date +%s)
declare -A stage_background_pid=()
declare -A stage_background_log=()
declare -A stage_background_times=()

stage_record() {
  stage_names+=("$1")
  stage_seconds+=("$2")
  stage_notes+=("$3")
}

stage_begin() {
  stage_current="$1"
  stage_current_start=$(date +%s)
}

stage_end() {
  stage_record "$stage_current" $(($(date +%s) - stage_current_start)) ""
  stage_current=""
}

stage_in_background() {
  local name="$1" log="$2" times
  shift 2
  times="$(mktemp)"
  (
    start=$(date +%s)
    status=0
    "$@" >"$log" 2>&1 || status=$?
    echo "$start $(date +%s) $status" >"$times"
    exit "$status"
  ) &
  stage_background_pid[$name]=$!
  stage_background_log[$name]="$log"
  stage_background_times[$name]="$times"
}

stage_wait() {
  local name="$1" waited_from status=0 start end
  waited_from=$(date +%s)
  wait "${stage_background_pid[$name]}" || status=$?
  unset "stage_background_pid[$name]"
  read -r start end _ <"${stage_background_times[$name]}"
  rm -f "${stage_background_times[$name]}"
  if [ "$status" -ne 0 ]; then
    stage_record "$name" $((end - start)) "FAILED"
    echo "== $name failed (exit $status); the end of ${stage_background_log[$name]}:"
    tail -40 "${stage_background_log[$name]}"
    return "$status"
  fi
  stage_record "$name" $((end - start)) "beside the stages before it"
  stage_record "waiting for $name" $(($(date +%s) - waited_from)) ""
}

# A background stage stopped early takes the processes it started with it.
stage_kill_tree() {
  local child
  for child in $(pgrep -P "$1"); do
    stage_kill_tree "$child"
  done
  kill "$1" 2>/dev/null || true
}

stages_passed() {
  stages_all_passed=1
}

stages_print_table() {
  local status=$? i name pid start end background_status
  for name in "${!stage_background_pid[@]}"; do
    pid="${stage_background_pid[$name]}"
    if [ -s "${stage_background_times[$name]}" ]; then
      read -r start end background_status <"${stage_background_times[$name]}"
      stage_record "$name" $((end - start)) "finished (exit $background_status), not waited for"
    else
      stage_kill_tree "$pid"
      stage_record "$name" $(($(date +%s) - stages_start)) "stopped unfinished"
    fi
    rm -f "${stage_background_times[$name]}"
  done
  if [ -n "$stage_current" ]; then
    stage_record "$stage_current" $(($(date +%s) - stage_current_start)) "FAILED"
  fi
  stage_record total $(($(date +%s) - stages_start)) ""
  echo
  echo "== stages"
  printf '%-22s %8s  %s\n' stage minutes ""
  for i in "${!stage_names[@]}"; do
    printf '%-22s %8s  %s\n' "${stage_names[$i]}" \
      "$(awk -v s="${stage_seconds[$i]}" 'BEGIN { printf "%.1f", s / 60 }')" "${stage_notes[$i]}"
  done
  if [ "$stages_all_passed" = 1 ] && [ "$status" -eq 0 ]; then
    echo "All test stages passed."
  else
    echo "A test stage failed (exit $status)."
    [ "$status" -ne 0 ] || status=1
  fi
  exit "$status"
}
trap stages_print_table EXIT
