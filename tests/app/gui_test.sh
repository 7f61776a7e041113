#!/usr/bin/env bash
# Runs the real Quillon.exe under Wine on a virtual display of its own and drives it with
# gui_driver.exe. One session (Xvfb, a fresh Wine prefix, a demo CA) serves all scenarios:
#   gui_test.sh start SESSION_DIR
#   gui_test.sh run SESSION_DIR SCENARIO QUILLON_EXE GUI_DRIVER_EXE
#   gui_test.sh stop SESSION_DIR
# and, for a deployed copy that must run where it lies, beside the CA files installed with it:
#   gui_test.sh run-installed SESSION_DIR SCENARIO QUILLON_EXE GUI_DRIVER_EXE
set -euo pipefail

command="$1"
session="$2"
repo="$(cd "$(dirname "$0")/../.." && pwd)"

use_session() {
  . "$repo/scripts/wine-env.sh" "$session/prefix" "$session/home"
  DISPLAY="$(cat "$session/display")"
  export DISPLAY
}

start_session() {
  stop_session
  rm -rf "$session"
  mkdir -p "$session/home"
  local number=90
  while [ -e "/tmp/.X$number-lock" ] || [ -e "/tmp/.X11-unix/X$number" ]; do
    number=$((number + 1))
  done
  setsid Xvfb ":$number" -screen 0 1280x1024x24 -nolisten tcp </dev/null >"$session/xvfb.log" 2>&1 &
  echo $! >"$session/xvfb.pid"
  echo ":$number" >"$session/display"
  for _ in $(seq 100); do
    [ -e "/tmp/.X11-unix/X$number" ] && break
    sleep 0.1
  done
  use_session
  wineboot -i >"$session/wineboot.log" 2>&1
  wineserver -w
  "$repo/scripts/wine-fonts.sh"
  "$repo/scripts/make-demo-ca.sh" "$session/ca"
}

stop_session() {
  if [ -f "$session/display" ]; then
    use_session
    wineserver -k 2>/dev/null || true
  fi
  if [ -f "$session/xvfb.pid" ]; then
    kill "$(cat "$session/xvfb.pid")" 2>/dev/null || true
    rm -f "$session/xvfb.pid"
  fi
}

# The folder that Quillon.exe runs from, with the CA files that the scenario calls for.
prepare_folder() {
  local scenario="$1" folder="$2" exe="$3"
  rm -rf "$folder"
  mkdir -p "$folder"
  cp "$exe" "$folder/Quillon.exe"
  case "$scenario" in
    ca_missing) ;;
    failure)
      cp "$session/ca/cacert.dll" "$session/ca/cakey.dll" "$folder/"
      # A well-formed passphrase that does not open the key.
      printf 'WrongPassphrase0123456789abcdefg' >"$folder/cakey.pass"
      ;;
    *) cp "$session/ca/cacert.dll" "$session/ca/cakey.dll" "$session/ca/cakey.pass" "$folder/" ;;
  esac
}

# Opens every .p12 that the driver reported with native openssl and the shown password.
check_issued_files() {
  local results="$1" failed=0 kind path password format info
  [ -f "$results" ] || return 0
  while IFS=$'\t' read -r kind path password format; do
    [ "$kind" = p12 ] || continue
    path="$(winepath -u "$path" 2>/dev/null)"
    if ! info="$(openssl pkcs12 -in "$path" -passin "pass:$password" -info -nokeys -noout 2>&1)"; then
      echo "FAILED: openssl cannot open $path with the shown password: $info"
      failed=1
      continue
    fi
    case "$format" in
      aes256) grep -q 'AES-256-CBC' <<<"$info" || { echo "FAILED: $path is not AES-256"; failed=1; } ;;
      3des) grep -q '3-KeyTripleDES' <<<"$info" || { echo "FAILED: $path is not 3DES"; failed=1; } ;;
    esac
    echo "openssl opened $path ($format)"
  done <"$results"
  return $failed
}

# A folder of 251 characters on drive C, with the CA files, holding the program as Q.exe: its own
# path (257 characters) fits in MAX_PATH, the CA certificate's beside it (262) does not.
long_path_program() {
  local top="$WINEPREFIX/drive_c/long-path" folder level padding_len
  folder="$top"
  for level in 1 2 3 4; do
    folder="$folder/$(printf "level-$level-of-a-long-path-%.0s" 1 2)"
  done
  padding_len=$((251 - $(winepath -w "$folder" | tr -d '\n' | wc -c) - 1))
  folder="$folder/$(printf 'x%.0s' $(seq "$padding_len"))"
  rm -rf "$top"
  mkdir -p "$folder"
  cp "$1/Quillon.exe" "$folder/Q.exe"
  cp "$session/ca/cacert.dll" "$session/ca/cakey.dll" "$session/ca/cakey.pass" "$folder/"
  winepath -w "$folder/Q.exe"
}

# Answers the checks that the driver asks of the host (see ask_host in gui_driver.cpp) until the
# driver ends.
answer_host_checks() {
  local results="$1" driver_pid="$2" request check argument output
  while kill -0 "$driver_pid" 2>/dev/null; do
    if [ -f "$results.request" ]; then
      request="$(cat "$results.request")"
      rm -f "$results.request"
      read -r check argument <<<"$request"
      case "$check" in
        window_icon)
          if output="$("$repo/tests/app/check_window_icon.py" "$argument" \
            "$repo/app/res/quillon.ico" 2>&1)"; then
            output="passed: $output"
          fi
          ;;
        *) output="unknown check $check" ;;
      esac
      echo "host check $check: $output"
      printf '%s' "$output" >"$results.part"
      mv "$results.part" "$results.reply"
    fi
    sleep 0.1
  done
}

run_scenario() {
  local scenario="$1" exe="$2" driver="$3"
  use_session
  local folder="$session/scenarios/$scenario"
  prepare_folder "$scenario" "$folder" "$exe"
  cp "$driver" "$folder/gui_driver.exe"
  local results="$folder/results.txt" status=0 program
  program="$(winepath -w "$folder/Quillon.exe")"
  if [ "$scenario" = locations_unknown ]; then
    program="$(long_path_program "$folder")"
  fi
  if [ -n "${installed:-}" ]; then
    program="$(winepath -w "$exe")"
  fi
  # Output into a file: a folder window opened by Quillon.exe would keep a pipe open.
  wine "$folder/gui_driver.exe" "$scenario" "$program" "$(winepath -w "$results")" \
    >"$folder/driver.log" 2>&1 &
  local driver_pid=$!
  answer_host_checks "$results" "$driver_pid"
  wait "$driver_pid" || status=$?
  wineserver -k 2>/dev/null || true
  iconv -f cp1250 -t utf-8 "$folder/driver.log"
  check_issued_files "$results" || status=1
  return $status
}

case "$command" in
  start) start_session ;;
  stop) stop_session ;;
  run) run_scenario "$3" "$4" "$5" ;;
  run-installed) installed=1 run_scenario "$3" "$4" "$5" ;;
  *) echo "unknown command $command" >&2; exit 2 ;;
esac
