#!/usr/bin/env bash
# The protected cakey.pass on the real programs under Wine: quillon-register.exe protect-passphrase
# turns the plain file into the protected form, then issuance and every register command open the
# key through it; a changed byte is refused with its reason and nothing is written; a passphrase
# that does not open the key is refused with the file unchanged byte for byte; the CA moves from
# the offline copy through standard input, for the machine, and through a pipe for the account;
# the plain form still works; and after success no file of the CA folder, the output folder or the
# prefix's user folders (the temporary folder among them) holds the plain passphrase.
# Usage: protect_passphrase_under_wine.sh WORK_DIR REGISTER_PROGRAM ISSUE_PROGRAM COMMAND...
# (COMMAND... runs a Windows program: scripts/wine-run.sh PREFIX)
set -euo pipefail

work_dir="$1"
register="$2"
issue="$3"
shift 3
prefix="$2"

fail() {
  echo "FAIL $*" >&2
  exit 1
}

rm -rf "$work_dir"
mkdir -p "$work_dir/ca" "$work_dir/offline"
cd "$work_dir/ca"
"$@" "$issue" 0 >/dev/null
cp cakey.pass ../offline/cakey.pass
passphrase="$(head -c 32 cakey.pass)"
magic="Quillon-DPAPI-1"

run() {
  set +e
  "$@" "$register" --folder "Norvik Textlane" --ca-dir . "${run_arguments[@]}" \
    <"${run_input:-/dev/null}" >out 2>err
  status=$?
  set -e
  tr -d '\r' <out >out.lf
  tr -d '\r' <err >err.lf
}

# The same with standard input a pipe, as a script or "type file |" gives it.
run_piped() {
  set +e
  cat "$run_input" | "$@" "$register" --folder "Norvik Textlane" --ca-dir . "${run_arguments[@]}" \
    >out 2>err
  status=$?
  set -e
  tr -d '\r' <out >out.lf
  tr -d '\r' <err >err.lf
}

# No file of the CA and output folders, and none that appeared in the prefix's user folders (the
# temporary folder among them) since this test began, holds the plain passphrase. The scratch
# folders of test programs running beside this one hold test CAs of their own.
touch ../started
no_plain_copy() {
  local found
  found="$(
    {
      grep -rlF "$passphrase" . || true
      find "$prefix/drive_c/users" -type f -newer ../started 2>/dev/null |
        { grep -Ev '/quillon-[0-9a-f]{16}/' || true; } | while read -r file; do
          grep -lF "$passphrase" "$file" || true
        done
    }
  )"
  [ -z "$found" ] || fail "$1: the plain passphrase lies in $found"
}

run_arguments=(list)
run "$@"
grep -q "^Pozor: heslo klíče certifikační autority leží v cakey.pass nechráněné" out.lf ||
  fail "list does not warn of the plain passphrase: $(cat out.lf)"

# A passphrase that does not open the key changes nothing.
cp cakey.pass plain.before
echo "Wrongpassphrase0123456789abcdefg" >wrong.in
run_arguments=(protect-passphrase --stdin)
run_input=wrong.in run "$@"
[ "$status" -eq 1 ] || fail "a wrong passphrase: status $status"
grep -q "^Načtení klíče certifikační autority (" err.lf || fail "a wrong passphrase: $(cat err.lf)"
cmp -s cakey.pass plain.before || fail "a wrong passphrase changed cakey.pass"
[ ! -e cakey.pass.tmp ] || fail "a wrong passphrase left cakey.pass.tmp"
run_input=wrong.in run_piped "$@"
[ "$status" -eq 1 ] || fail "a wrong passphrase through a pipe: status $status"
grep -q "^Načtení klíče certifikační autority (" err.lf ||
  fail "a wrong passphrase through a pipe: $(cat err.lf)"
cmp -s cakey.pass plain.before || fail "a wrong passphrase through a pipe changed cakey.pass"
rm plain.before wrong.in

run_arguments=(protect-passphrase)
run "$@"
[ "$status" -eq 0 ] || fail "protect-passphrase exited with $status: $(cat err.lf)"
[ "$(cat out.lf)" = ".\\cakey.pass" ] || fail "protect-passphrase printed: $(cat out.lf)"
wipe_note="$(cat err.lf)"
[ "$(head -c ${#magic} cakey.pass)" = "$magic" ] || fail "cakey.pass is not in the protected form"
[ ! -e cakey.pass.tmp ] || fail "cakey.pass.tmp was left behind"
rm out out.lf err err.lf
no_plain_copy "after protect-passphrase"

# Issuance and every register command open the key through the protected form.
"$@" "$issue" 0 existing-ca >password || fail "issuance with the protected form: $(cat password)"
for command in "list" "crl" "notices --days 3650"; do
  read -r -a run_arguments <<<"$command"
  run "$@"
  [ "$status" -eq 0 ] || fail "$command with the protected form: status $status, $(cat err.lf)"
done
[ -s "Norvik Textlane/CRL/textlane.crl" ] || fail "crl published nothing"
run_arguments=(list)
run "$@"
! grep -q "nechráněné" out.lf || fail "list still warns of a plain passphrase"

run_arguments=(protect-passphrase)
cp cakey.pass protected.before
run "$@"
[ "$status" -eq 0 ] && grep -q "už je chráněné" err.lf || fail "protecting twice: $status $(cat err.lf)"
cmp -s cakey.pass protected.before || fail "protecting twice changed cakey.pass"

# One byte of the blob's encrypted part changed: refused with its reason, nothing published.
# (Wine leaves the blob's header unchecked; Windows signs it too.)
python3 - <<'PY'
data = bytearray(open("cakey.pass", "rb").read())
data[len(data) - 40] ^= 0x01
open("cakey.pass", "wb").write(data)
PY
crl_before="$(sha256sum "Norvik Textlane/CRL/textlane.crl")"
run_arguments=(crl)
run "$@"
[ "$status" -eq 1 ] || fail "a changed byte: status $status"
[ "$(cat err.lf)" = "Načtení klíče certifikační autority (chráněné heslo klíče v cakey.pass je poškozené nebo patří jinému programu)" ] ||
  fail "a changed byte: $(cat err.lf)"
[ "$(sha256sum "Norvik Textlane/CRL/textlane.crl")" = "$crl_before" ] ||
  fail "a changed byte still published a CRL"
cp protected.before cakey.pass
rm protected.before

# Moving the CA: from the offline copy through standard input, for the machine.
run_arguments=(protect-passphrase --stdin --machine)
run_input=../offline/cakey.pass run "$@"
[ "$status" -eq 0 ] || fail "--stdin --machine: status $status, $(cat err.lf)"
[ "$(head -c ${#magic} cakey.pass)" = "$magic" ] || fail "--machine wrote no protected form"
run_arguments=(crl)
run "$@"
[ "$status" -eq 0 ] || fail "crl with the machine's protection: $(cat err.lf)"
no_plain_copy "after --stdin --machine"

# Through a pipe, for the account.
cp ../offline/cakey.pass cakey.pass
run_arguments=(protect-passphrase --stdin)
run_input=../offline/cakey.pass run_piped "$@"
[ "$status" -eq 0 ] || fail "--stdin through a pipe: status $status, $(cat err.lf)"
[ "$(head -c ${#magic} cakey.pass)" = "$magic" ] || fail "--stdin through a pipe wrote no protected form"
run_arguments=(crl)
run "$@"
[ "$status" -eq 0 ] || fail "crl after --stdin through a pipe: $(cat err.lf)"

# The plain form still works.
cp ../offline/cakey.pass cakey.pass
run "$@"
[ "$status" -eq 0 ] || fail "crl with the plain form: $(cat err.lf)"
echo "ok   protect-passphrase: protected, used by issuance and the register, damage refused," \
  "moved through standard input for the machine, piped in for the account, plain still read${wipe_note:+; noted: $wipe_note}"
