#!/usr/bin/env bash
# quillon-register.exe under Wine as an administrator's script runs it: a certificate issued by
# the Windows engine is listed as CSV and as the Czech table (UTF-8 through a pipe), revoked by its
# file through an output folder whose name has Czech letters (wide arguments), and the CRL it
# publishes verifies with the build machine's openssl, which then refuses the revoked certificate.
# Usage: register_cli_under_wine.sh WORK_DIR REGISTER_PROGRAM ISSUE_PROGRAM COMMAND...
# (COMMAND... runs a Windows program: the emulator)
set -euo pipefail

work_dir="$1"
register="$2"
issue="$3"
shift 3

fail() {
  echo "FAIL $*" >&2
  exit 1
}

rm -rf "$work_dir"
mkdir -p "$work_dir"
cd "$work_dir"
"$@" "$issue" 0 >/dev/null
folder="Účetní výstup"
mv "Norvik Textlane" "$folder"
pem="$folder/TxlaneACME12345678.pem"
serial="$(openssl x509 -noout -serial -in "$pem" | sed 's/^serial=//')"

run() {
  set +e
  "$@" "$register" --folder "$folder" --ca-dir . "${run_arguments[@]}" >out 2>err
  status=$?
  set -e
  tr -d '\r' <out >out.lf
}

run_arguments=(list --csv)
run "$@"
[ "$status" -eq 0 ] || fail "list --csv exited with $status: $(cat err)"
[ "$(head -n 1 out.lf)" = "serial,company,ico,email,server,not_before,not_after,state,file" ] ||
  fail "CSV header: $(head -n 1 out.lf)"
grep -q "^$serial,ACME,12345678,it@acme.cz,server.example.cz,.*,valid,TxlaneACME12345678.pem$" \
  out.lf || fail "CSV row: $(cat out.lf)"
# Standard error holds only the warning that cakey.pass is still plain.
[ "$(tr -d '\r' <err | grep -vc "^Pozor: heslo klíče certifikační autority leží v cakey.pass nechráněné")" = 0 ] &&
  [ -s err ] || fail "list --csv wrote to standard error: $(cat err)"

run_arguments=(list)
run "$@"
[ "$status" -eq 0 ] || fail "list exited with $status"
grep -q "^Stav  *Sériové číslo  *Firma  *IČO" out.lf || fail "table header: $(head -n 1 out.lf)"
grep -q "^platný  *$serial  *ACME" out.lf || fail "table row: $(cat out.lf)"
# The CRL's state, then the warning that cakey.pass is still plain.
[ "$(tail -n 2 out.lf | head -n 1)" = \
  "Seznam zrušených certifikátů (CRL) zatím nebyl vydán. Vydejte jej, aby jej servery služby mohly načíst. Příkaz: quillon-register crl" ] ||
  fail "the CRL's line: $(tail -n 2 out.lf)"
tail -n 1 out.lf | grep -q "^Pozor: heslo klíče certifikační autority leží v cakey.pass nechráněné" ||
  fail "last line: $(tail -n 1 out.lf)"

run_arguments=(revoke --file "$pem" --reason keyCompromise)
run "$@"
[ "$status" -eq 0 ] || fail "revoke exited with $status: $(cat err)"
[ "$(cat out.lf)" = "$folder\\CRL\\textlane.crl
$folder\\CRL\\textlane.crl.pem" ] || fail "revoke printed: $(cat out.lf)"

crl="$folder/CRL/textlane.crl"
openssl crl -inform DER -in "$crl" -CAfile cacert.dll -noout 2>&1 | grep -q "verify OK" ||
  fail "openssl does not verify the CRL"
openssl crl -inform DER -in "$crl" -out crl.pem
if openssl verify -crl_check -CAfile cacert.dll -CRLfile crl.pem "$pem" >verify.out 2>&1; then
  fail "openssl accepts the revoked certificate"
fi
grep -q "certificate revoked" verify.out || fail "openssl: $(cat verify.out)"

run_arguments=(revoke --serial "$serial")
run "$@"
[ "$status" -eq 0 ] && [ ! -s out ] || fail "revoking again: status $status, output $(cat out)"

run_arguments=(list --days)
run "$@"
[ "$status" -eq 2 ] && [ ! -s out ] && grep -q "Použití:" err || fail "bad usage: status $status"
echo "ok   quillon-register.exe: listed, revoked $serial, CRL verified and enforced by openssl"
