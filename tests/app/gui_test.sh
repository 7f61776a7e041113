#!/usr/bin/env bash
# Runs the real Quillon.exe or QuillonRegister.exe under Wine on a virtual display of its own and
# drives it with gui_driver.exe. One session (Xvfb, a fresh Wine prefix, a demo CA) serves all
# scenarios:
#   gui_test.sh start SESSION_DIR
#   gui_test.sh run SESSION_DIR SCENARIO QUILLON_EXE GUI_DRIVER_EXE
#   gui_test.sh run SESSION_DIR register_... QUILLON_REGISTER_EXE GUI_DRIVER_EXE REGISTER_FOLDER_EXE
#       [QUILLON_EXE]   (register_reissue: the issuance program beside the register)
#   gui_test.sh stop SESSION_DIR
# and, for a deployed copy that must run where it lies, beside the CA files installed with it:
#   gui_test.sh run-installed SESSION_DIR SCENARIO QUILLON_EXE GUI_DRIVER_EXE
set -euo pipefail

command="$1"
session="$2"
repo="$(cd "$(dirname "$0")/../.." && pwd)"
. "$repo/scripts/xvfb.sh"

use_session() {
  . "$repo/scripts/wine-env.sh" "$session/prefix" "$session/home"
  DISPLAY="$(cat "$session/display")"
  export DISPLAY
}

start_session() {
  stop_session
  rm -rf "$session"
  mkdir -p "$session/home"
  start_xvfb 1280x1024x24 "$session/xvfb.log"
  echo "$xvfb_pid" >"$session/xvfb.pid"
  echo "$DISPLAY" >"$session/display"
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
    type_ahead)
      cp "$session/ca/cacert.dll" "$session/ca/cakey.pass" "$folder/"
      # The same key under many more PBKDF2 rounds: opening it keeps the engine busy for a second
      # or so, long enough for the input that the scenario makes during the run.
      CA_PASS="$(cat "$session/ca/cakey.pass")" openssl pkcs8 -topk8 -v2 aes-256-cbc \
        -iter 4000000 -in "$session/ca/cakey.dll" -passin env:CA_PASS -passout env:CA_PASS \
        -out "$folder/cakey.dll"
      ;;
    renewal_refused)
      cp "$session/ca/cacert.dll" "$session/ca/cakey.dll" "$session/ca/cakey.pass" "$folder/"
      # A certificate of another CA, and a file that only looks like a certificate.
      openssl req -x509 -newkey rsa:2048 -nodes -keyout /dev/null -subj "/O=Cizi, ICO: 1/CN=cizi" \
        -days 30 -out "$folder/foreign.pem" 2>/dev/null
      printf -- '-----BEGIN CERTIFICATE-----\nTm90IGEgY2VydGlmaWNhdGU=\n-----END CERTIFICATE-----\n' \
        >"$folder/malformed.pem"
      ;;
    *) cp "$session/ca/cacert.dll" "$session/ca/cakey.dll" "$session/ca/cakey.pass" "$folder/" ;;
  esac
}

# The folder that QuillonRegister.exe runs from, with register_folder.exe beside it, which puts a
# test CA there and prepares the output folder as the scenario calls for (expected.tsv says what
# it made).
prepare_register_folder() {
  local scenario="$1" folder="$2" exe="$3" prepare="$4" issuance="${5:-}" variant
  case "$scenario" in
    register_reissue) variant=renewal ;;
    register_publish_crl) variant=no_crl ;;
    register_crl_lapsing) variant=crl_lapsing ;;
    register_crl_lapsed) variant=crl_lapsed ;;
    register_failure) variant=foreign_crl ;;
    register_crl_recover) variant=crl_ahead ;;
    *) variant=states ;;
  esac
  rm -rf "$folder"
  mkdir -p "$folder"
  cp "$exe" "$folder/QuillonRegister.exe"
  cp "$prepare" "$folder/register_folder.exe"
  if [ "$scenario" = register_reissue ]; then
    cp "$issuance" "$folder/Quillon.exe"
  fi
  if ! wine "$folder/register_folder.exe" "$variant" "$(winepath -w "$folder/expected.tsv")" \
    >"$folder/prepare.log" 2>&1; then
    echo "FAILED: register_folder.exe $variant"
    cat "$folder/prepare.log"
    return 1
  fi
}

# A published CRL, DER or PEM by its name: native openssl verifies it against the CA and finds the
# serial with its reason on it, or, for serial "-", no revocation at all.
check_crl() {
  local path="$1" ca="$2" serial="$3" reason="$4" form=DER verified text entry
  path="$(winepath -u "$path" 2>/dev/null)"
  ca="$(winepath -u "$ca" 2>/dev/null)"
  case "$path" in *.pem) form=PEM ;; esac
  verified="$(openssl crl -inform "$form" -in "$path" -CAfile "$ca" -verify -noout 2>&1)" || true
  if [ "$verified" != "verify OK" ]; then
    echo "FAILED: openssl does not verify $path against $ca: $verified"
    return 1
  fi
  text="$(openssl crl -inform "$form" -in "$path" -noout -text)"
  if [ "$serial" = - ]; then
    if ! grep -q 'No Revoked Certificates' <<<"$text"; then
      echo "FAILED: $path revokes something:"
      printf '%s\n' "$text"
      return 1
    fi
    echo "openssl verified $path, an empty CRL"
    return 0
  fi
  # The entry of the serial (openssl pads it to whole octets), up to the next one.
  entry="$(awk -v serial="$serial" '
    /Serial Number:/ { found = 0; number = $3; sub(/^0+/, "", number); s = serial;
                       sub(/^0+/, "", s); if (toupper(number) == toupper(s)) found = 1 }
    found { print }' <<<"$text")"
  if [ -z "$entry" ]; then
    echo "FAILED: $path does not list serial $serial"
    return 1
  fi
  if ! grep -qF -- "$reason" <<<"$entry"; then
    echo "FAILED: $path lists $serial without the reason $reason:"
    printf '%s\n' "$entry"
    return 1
  fi
  echo "openssl verified $path, which revokes $serial ($reason)"
}

# The subject of a certificate, one entry a line, as "C=CZ".
subject_entries() {
  openssl x509 -noout -subject -nameopt sep_multiline,sname | sed '1d; s/^    //'
}

# The subject of the .pem and of the certificate inside the .p12 against the entries the driver
# expects (tab-separated, in order).
check_subject() {
  local p12="$1" password="$2" expected failed=0 pem_subject p12_subject
  expected="$(tr '\t' '\n' <<<"$3")"
  pem_subject="$(subject_entries <"${p12%.p12}.pem" 2>&1)"
  p12_subject="$(openssl pkcs12 -in "$p12" -passin "pass:$password" -nokeys -clcerts |
    subject_entries 2>&1)"
  if [ "$pem_subject" != "$expected" ]; then
    printf 'FAILED: subject of %s\n  got:\n%s\n  expected:\n%s\n' "${p12%.p12}.pem" \
      "$pem_subject" "$expected"
    failed=1
  fi
  if [ "$p12_subject" != "$expected" ]; then
    printf 'FAILED: subject in %s\n  got:\n%s\n  expected:\n%s\n' "$p12" "$p12_subject" \
      "$expected"
    failed=1
  fi
  [ $failed = 1 ] || echo "subject of $p12 and its .pem as typed"
  return $failed
}

# A typed text that must not reach the certificate.
check_absent() {
  local pem="${1%.p12}.pem" text="$2"
  if openssl x509 -in "$pem" -noout -text | grep -qF -- "$text"; then
    echo "FAILED: $pem holds \"$text\""
    return 1
  fi
  echo "$pem does not hold \"$text\""
}

# Opens a .p12 with native openssl and the shown password; checks the protection it names.
check_p12() {
  local path="$1" password="$2" format="$3" info
  if ! info="$(openssl pkcs12 -in "$path" -passin "pass:$password" -info -nokeys -noout 2>&1)"; then
    echo "FAILED: openssl cannot open $path with the shown password: $info"
    return 1
  fi
  case "$format" in
    aes256) grep -q 'AES-256-CBC' <<<"$info" || { echo "FAILED: $path is not AES-256"; return 1; } ;;
    3des) grep -q '3-KeyTripleDES' <<<"$info" || { echo "FAILED: $path is not 3DES"; return 1; } ;;
  esac
  echo "openssl opened $path ($format)"
}

# Checks every file that the driver reported: lines "p12", "subject" and "absent", each with the
# .p12 path, the shown password and what to check; lines "crl" with the CRL's path, the CA
# certificate's, the serial and the reason.
check_issued_files() {
  local results="$1" failed=0 line kind path password what
  [ -f "$results" ] || return 0
  while IFS= read -r line; do
    # The driver writes its lines in text mode: CR LF. The last field takes the rest of the line.
    IFS=$'\t' read -r kind path password what <<<"${line%$'\r'}"
    # Paths come in the driver's ANSI code page; winepath reads its argument as UTF-8.
    path="$(iconv -f cp1250 -t utf-8 <<<"$path")"
    case "$kind" in
      crl)
        check_crl "$path" "$(iconv -f cp1250 -t utf-8 <<<"$password")" "${what%%$'\t'*}" \
          "${what#*$'\t'}" || failed=1
        continue
        ;;
    esac
    path="$(winepath -u "$path" 2>/dev/null)"
    case "$kind" in
      p12) check_p12 "$path" "$password" "$what" || failed=1 ;;
      subject) check_subject "$path" "$password" "$what" || failed=1 ;;
      absent) check_absent "$path" "$what" || failed=1 ;;
    esac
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

# Answers the checks that the driver asks of the host (see ask_host in driver/process.h) until the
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
        xdotool)
          read -ra words <<<"$argument"
          if output="$(xdotool "${words[@]}" 2>&1)"; then
            output="passed: xdotool $argument"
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
  local scenario="$1" exe="$2" driver="$3" prepare="${4:-}" issuance="${5:-}"
  use_session
  local folder="$session/scenarios/$scenario"
  local results="$folder/results.txt" status=0 program
  case "$scenario" in
    register_*)
      prepare_register_folder "$scenario" "$folder" "$exe" "$prepare" "$issuance" || return 1
      program="$(winepath -w "$folder/QuillonRegister.exe")"
      ;;
    *)
      prepare_folder "$scenario" "$folder" "$exe"
      program="$(winepath -w "$folder/Quillon.exe")"
      ;;
  esac
  cp "$driver" "$folder/gui_driver.exe"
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
  run) run_scenario "$3" "$4" "$5" "${6:-}" "${7:-}" ;;
  run-installed) installed=1 run_scenario "$3" "$4" "$5" ;;
  *) echo "unknown command $command" >&2; exit 2 ;;
esac
