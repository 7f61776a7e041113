# Sourced by the scripts that need a virtual display (scripts/run.sh, tests/app/gui_test.sh).
#   start_xvfb SCREEN LOG_FILE
# starts Xvfb with SCREEN (e.g. 1024x768x24) on the first free display number from :90 on, waits
# until it accepts connections, and sets xvfb_pid and DISPLAY (exported). Other sessions may start
# one at the same time (a test run in another build tree, a demo): when a number is taken between
# our look and Xvfb's start, Xvfb refuses it and ends, and the next number is tried.
start_xvfb() {
  local screen="$1" log="$2" ready number
  ready="$(mktemp)"
  for ((number = 90; number < 190; number++)); do
    if [ -e "/tmp/.X$number-lock" ] || [ -e "/tmp/.X11-unix/X$number" ]; then
      continue
    fi
    # Xvfb writes the display number to descriptor 3 once it accepts connections.
    setsid Xvfb ":$number" -displayfd 3 -screen 0 "$screen" -nolisten tcp \
      3>"$ready" </dev/null >"$log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 300); do
      if [ -s "$ready" ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
        break
      fi
      sleep 0.1
    done
    if [ -s "$ready" ]; then
      rm -f "$ready"
      export DISPLAY=":$number"
      return 0
    fi
    if kill -0 "$xvfb_pid" 2>/dev/null; then
      kill "$xvfb_pid"
      echo "xvfb: :$number did not accept connections within 30 s; see $log" >&2
      break
    fi
  done
  rm -f "$ready"
  echo "xvfb: no virtual display could be started" >&2
  return 1
}
