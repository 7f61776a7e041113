#!/usr/bin/env bash
# Deploys the release zip of scripts/package.sh as its guide tells an administrator: unpacked
# into C:\Program Files\Quillon of a fresh Wine prefix, a test CA beside Quillon.exe. Checks what
# the zip holds and its SHA256SUMS, then issues once through the GUI driver; gui_test.sh opens the
# issued .p12 with native openssl and the password shown.
# Usage: package_test.sh SESSION_DIR GUI_DRIVER_EXE
set -euo pipefail

session="$1"
driver="$2"
here="$(cd "$(dirname "$0")" && pwd)"
failed=0

zip="$("$here/../../scripts/package.sh" | tail -n 1)"
echo "package: $zip"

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

# Each guide names the files an administrator installs and looks for, and the OpenSSL inside.
for guide in DEPLOYMENT.txt NASAZENI.txt; do
  for name in cacert.dll cakey.dll cakey.pass 'Norvik Textlane' .p12 .pem Quillon_error.txt \
    %TEMP% "OpenSSL $openssl_version "; do
    grep -qF "$name" "$folder/$guide" || {
      echo "FAILED: $guide does not name $name"
      failed=1
    }
  done
done

cp "$session/ca/cacert.dll" "$session/ca/cakey.dll" "$session/ca/cakey.pass" "$folder/"
"$here/gui_test.sh" run-installed "$session" success_aes "$folder/Quillon.exe" "$driver" ||
  failed=1
exit $failed
