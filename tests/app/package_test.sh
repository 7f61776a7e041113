#!/usr/bin/env bash
# Builds the release zip of scripts/package.sh unsigned, refused and signed, and checks the
# Authenticode signature of every program in the signed zip against a throwaway code-signing CA.
# Then deploys the signed zip as its guide tells an administrator: unpacked into
# C:\Program Files\Quillon of a fresh Wine prefix, a test CA beside Quillon.exe. Checks what the
# zip holds and its SHA256SUMS, then issues once through the GUI driver; gui_test.sh opens the
# issued .p12 with native openssl and the password shown.
# Usage: package_test.sh SESSION_DIR GUI_DRIVER_EXE
set -euo pipefail

session="$1"
driver="$2"
here="$(cd "$(dirname "$0")" && pwd)"
package="$here/../../scripts/package.sh"
failed=0

signing="$session-signing"
rm -rf "$signing"
mkdir -p "$signing"

# A code-signing CA of our own, its code-signing certificate in a PKCS#12 file with its password
# in a file, and an unrelated CA that must not vouch for the signature.
make_signing_material() {
  local cert_days=2
  openssl req -x509 -newkey rsa:2048 -noenc -sha256 -days "$cert_days" \
    -subj "/CN=Quillon package test code-signing CA" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
    -keyout "$signing/ca.key" -out "$signing/ca.pem" 2>/dev/null
  openssl req -x509 -newkey rsa:2048 -noenc -sha256 -days "$cert_days" \
    -subj "/CN=Quillon package test unrelated CA" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
    -keyout "$signing/unrelated-ca.key" -out "$signing/unrelated-ca.pem" 2>/dev/null
  printf '%s\n' "basicConstraints = critical,CA:FALSE" "keyUsage = critical,digitalSignature" \
    "extendedKeyUsage = codeSigning" "subjectKeyIdentifier = hash" \
    "authorityKeyIdentifier = keyid,issuer" >"$signing/code-signing.ext"
  openssl req -new -newkey rsa:2048 -noenc -subj "/O=Quillon package test/CN=Quillon signer" \
    -keyout "$signing/signer.key" -out "$signing/signer.csr" 2>/dev/null
  openssl x509 -req -in "$signing/signer.csr" -CA "$signing/ca.pem" -CAkey "$signing/ca.key" \
    -sha256 -days "$cert_days" -extfile "$signing/code-signing.ext" -out "$signing/signer.pem" \
    2>/dev/null
  printf 'package test password 4711\n' >"$signing/password"
  printf 'not the password\n' >"$signing/wrong-password"
  openssl pkcs12 -export -inkey "$signing/signer.key" -in "$signing/signer.pem" \
    -certfile "$signing/ca.pem" -passout "file:$signing/password" -out "$signing/signer.p12"
}

# Runs package.sh with only the signing settings given as NAME=VALUE; its standard error goes to
# LOG. Prints the zip's path.
run_package() {
  local log="$1"
  shift
  env -u QUILLON_SIGNING_P12 -u QUILLON_SIGNING_PASSWORD_FILE -u QUILLON_SIGNING_TIMESTAMP_URL \
    "$@" "$package" 2>"$log" | tail -n 1
}

# The same for a run that must give a zip; shows its messages when it does not.
package_or_fail() {
  local log="$1"
  run_package "$@" || {
    echo "FAILED: scripts/package.sh failed:" >&2
    cat "$log" >&2
    exit 1
  }
}

# The programs (.exe) in a zip, unpacked into DIR; prints their paths, one a line.
unpack_programs() {
  local zip="$1" dir="$2"
  rm -rf "$dir"
  unzip -q "$zip" -d "$dir"
  find "$dir" -type f -iname '*.exe' | LC_ALL=C sort
}

# Offset and size of the PE certificate table, where Authenticode signatures live; "0 0" when the
# program carries none.
certificate_table() {
  local offset size
  read -r offset size < <(x86_64-w64-mingw32-objdump -p "$1" |
    awk '$1 == "Entry" && $2 == "4" { print $3, $4 }')
  echo "$((16#$offset)) $((16#$size))"
}

# The offset in the file of the first byte of the code section.
code_offset() {
  local offset
  offset="$(x86_64-w64-mingw32-objdump -h "$1" | awk '$2 == ".text" { print $6 }')"
  echo $((16#$offset))
}

flip_byte() {
  local file="$1" offset="$2" byte
  byte="$(od -An -tu1 -j "$offset" -N1 "$file" | tr -d ' ')"
  printf "$(printf '\\%03o' $((byte ^ 0xff)))" |
    dd of="$file" bs=1 seek="$offset" conv=notrunc status=none
}

make_signing_material

# Without a certificate: one plain line says the zip is unsigned, and no program carries a
# signature.
zip="$(package_or_fail "$signing/unsigned.log")"
not_signed_lines="$(grep -c 'NOT SIGNED' "$signing/unsigned.log" || true)"
if [ "$not_signed_lines" != 1 ]; then
  echo "FAILED: the unsigned build printed $not_signed_lines lines saying NOT SIGNED, not one"
  failed=1
fi
while read -r exe; do
  security_entry="$(certificate_table "$exe")"
  if [ "$security_entry" != "0 0" ]; then
    echo "FAILED: ${exe##*/} of the unsigned zip has a certificate table ($security_entry)"
    failed=1
  fi
done < <(unpack_programs "$zip" "$signing/unsigned")

# A signing request that cannot be met fails, never falls back to an unsigned zip.
if run_package "$signing/half.log" QUILLON_SIGNING_P12="$signing/signer.p12" >/dev/null ||
  ! grep -q 'QUILLON_SIGNING_PASSWORD_FILE is not set' "$signing/half.log"; then
  echo "FAILED: a PKCS#12 file without its password file was not refused:"
  cat "$signing/half.log"
  failed=1
fi
rm -f "$zip"
run_package "$signing/wrong-password.log" QUILLON_SIGNING_P12="$signing/signer.p12" \
  QUILLON_SIGNING_PASSWORD_FILE="$signing/wrong-password" >/dev/null || true
if [ -e "$zip" ] || ! grep -q 'cannot sign Quillon.exe' "$signing/wrong-password.log"; then
  echo "FAILED: a wrong signing password still gave a zip or no message"
  failed=1
fi

zip="$(package_or_fail "$signing/signed.log" QUILLON_SIGNING_P12="$signing/signer.p12" \
  QUILLON_SIGNING_PASSWORD_FILE="$signing/password")"
echo "package: $zip"
if grep -q 'NOT SIGNED' "$signing/signed.log"; then
  echo "FAILED: the signed build says it is not signed"
  failed=1
fi

# Each program verifies against the code-signing CA and no other, and a changed copy does not.
programs=0
while read -r exe; do
  programs=$((programs + 1))
  name="${exe##*/}"
  osslsigncode verify -CAfile "$signing/ca.pem" -in "$exe" >"$signing/$name.verify" 2>&1 || {
    echo "FAILED: the signature of $name does not verify:"
    cat "$signing/$name.verify"
    failed=1
  }
  if osslsigncode verify -CAfile "$signing/unrelated-ca.pem" -in "$exe" >/dev/null 2>&1; then
    echo "FAILED: the signature of $name verifies against an unrelated CA"
    failed=1
  fi
  cp "$exe" "$signing/code-changed.exe"
  flip_byte "$signing/code-changed.exe" "$(code_offset "$exe")"
  cp "$exe" "$signing/appended.exe"
  printf 'appended' >>"$signing/appended.exe"
  for changed in code-changed.exe appended.exe; do
    if cmp -s "$exe" "$signing/$changed" ||
      osslsigncode verify -CAfile "$signing/ca.pem" -in "$signing/$changed" >/dev/null 2>&1; then
      echo "FAILED: $name still verifies as $changed"
      failed=1
    fi
  done
done < <(unpack_programs "$zip" "$signing/signed")
if [ "$programs" = 0 ]; then
  echo "FAILED: the zip holds no program"
  failed=1
fi

"$here/gui_test.sh" start "$session"
trap '"$here/gui_test.sh" stop "$session"' EXIT

# Exactly these files, in one folder named after the zip.
expected="$(basename "$zip" .zip)"
expected_files="$(printf '%s\n' "$expected/"{Quillon.exe,DEPLOYMENT.txt,NASAZENI.txt,SHA256SUMS} \
  "$expected/LICENSES/"{OpenSSL.txt,GCC-runtime.txt,mingw-w64-runtime.txt} | LC_ALL=C sort)"
actual_files="$(unzip -Z1 "$zip" | grep -v '/$' | LC_ALL=C sort)"
if [ "$actual_files" != "$expected_files" ]; then
  echo "FAILED: the zip holds"$'\n'"$actual_files"$'\n'"instead of"$'\n'"$expected_files"
  failed=1
fi

folder="$session/prefix/drive_c/Program Files/Quillon"
unzip -q "$zip" -d "$session/unpacked"
mv "$session/unpacked/$expected" "$folder"

# Every file but SHA256SUMS is listed, and each matches.
listed="$(sed 's/^[0-9a-f]\{64\}  //' "$folder/SHA256SUMS" | LC_ALL=C sort)"
present="$(cd "$folder" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort)"
if [ "$listed" != "$present" ]; then
  echo "FAILED: SHA256SUMS lists"$'\n'"$listed"$'\n'"but the package holds"$'\n'"$present"
  failed=1
fi
(cd "$folder" && sha256sum --check --strict SHA256SUMS) || failed=1

# Release form: no debug information, no symbol table.
if x86_64-w64-mingw32-objdump -h "$folder/Quillon.exe" | grep -q '\.debug_'; then
  echo "FAILED: Quillon.exe carries debug information"
  failed=1
fi
if [ -n "$(x86_64-w64-mingw32-nm "$folder/Quillon.exe" 2>/dev/null)" ]; then
  echo "FAILED: Quillon.exe is not stripped"
  failed=1
fi
# The licence and the release the guides name are those of the OpenSSL that package.sh linked.
openssl_dir="$("$here/../../scripts/build-openssl-mingw.sh" | tail -n 1)"
openssl_version="$(sed -n 's/^# *define OPENSSL_FULL_VERSION_STR "\(.*\)"$/\1/p' \
  "$openssl_dir/include/openssl/opensslv.h")"
grep -q 'Apache License' "$folder/LICENSES/OpenSSL.txt" || {
  echo "FAILED: LICENSES/OpenSSL.txt is not OpenSSL's licence"
  failed=1
}
sed -e '1s/^\xef\xbb\xbf//' -e 's/\r$//' "$folder/LICENSES/OpenSSL.txt" |
  cmp -s - "$openssl_dir/LICENSE.txt" || {
  echo "FAILED: LICENSES/OpenSSL.txt is not LICENSE.txt of $openssl_dir"
  failed=1
}

# Each guide names the files an administrator installs and looks for, the OpenSSL inside, how to
# check the signature and how to add a timestamp.
for guide in DEPLOYMENT.txt NASAZENI.txt; do
  for name in cacert.dll cakey.dll cakey.pass 'Norvik Textlane' .p12 .pem Quillon_error.txt \
    %TEMP% "OpenSSL $openssl_version " Get-AuthenticodeSignature '-ts <URL>'; do
    grep -qF -e "$name" "$folder/$guide" || {
      echo "FAILED: $guide does not name $name"
      failed=1
    }
  done
done

cp "$session/ca/cacert.dll" "$session/ca/cakey.dll" "$session/ca/cakey.pass" "$folder/"
"$here/gui_test.sh" run-installed "$session" success_aes "$folder/Quillon.exe" "$driver" ||
  failed=1
exit $failed
