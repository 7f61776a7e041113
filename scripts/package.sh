#!/usr/bin/env bash
# Builds the Windows programs in release form (the windows-release preset, with the cross-built
# static OpenSSL) and writes the zip an administrator deploys, build/package/Quillon-<version>.zip.
# It holds one folder, Quillon-<version>, with the programs (Quillon.exe, the register's dialog
# QuillonRegister.exe and its console program quillon-register.exe), the deployment guide in Czech
# (NASAZENI.txt) and English (DEPLOYMENT.txt), the licences of what is linked into the program
# (LICENSES/) and SHA256SUMS of all these files. Prints the zip's path on its last line.
#
# Every .exe in the zip is signed with Authenticode (osslsigncode) when a code-signing certificate
# is given; without one the zip is built unsigned and the script says so on standard error:
#   QUILLON_SIGNING_P12             PKCS#12 file with the code-signing key and certificate (and
#                                   the certificates of its chain)
#   QUILLON_SIGNING_PASSWORD_FILE   file holding that PKCS#12 file's password on its first line
#   QUILLON_SIGNING_TIMESTAMP_URL   optional: an RFC 3161 time-stamping service, asked over the
#                                   network, so that the signature outlives the certificate
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh build-essential cmake ninja-build openssl dpkg-dev \
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev zip osslsigncode

# Checked before the long build: a signing request that cannot be met fails, never falls back to
# an unsigned zip.
signing_p12="${QUILLON_SIGNING_P12:-}"
signing_password_file="${QUILLON_SIGNING_PASSWORD_FILE:-}"
timestamp_url="${QUILLON_SIGNING_TIMESTAMP_URL:-}"
if [ -n "$signing_p12" ] || [ -n "$signing_password_file" ]; then
  for setting in QUILLON_SIGNING_P12 QUILLON_SIGNING_PASSWORD_FILE; do
    value="${!setting:-}"
    [ -n "$value" ] || { echo "package: $setting is not set; set both or neither" >&2; exit 1; }
    [ -f "$value" ] && [ -r "$value" ] ||
      { echo "package: $setting names no readable file: $value" >&2; exit 1; }
  done
elif [ -n "$timestamp_url" ]; then
  echo "package: QUILLON_SIGNING_TIMESTAMP_URL is set, but no certificate to sign with" >&2
  exit 1
fi
openssl_dir="$(scripts/build-openssl-mingw.sh)"
cmake --preset windows-release -DOPENSSL_ROOT_DIR="$openssl_dir" >&2
cmake --build --preset windows-release --target Quillon QuillonRegister quillon-register >&2
exe=build/windows-release/app/Quillon.exe
programs=("$exe" build/windows-release/app/register/QuillonRegister.exe
  build/windows-release/cli/quillon-register.exe)

# The version that Windows shows in the program's properties.
version="$(x86_64-w64-mingw32-windres -i "$exe" -O rc |
  sed -n 's/^ *VALUE "ProductVersion", "\([0-9.]*\)\(\\0\)\?"$/\1/p')"
[ -n "$version" ] || { echo "package: no ProductVersion in $exe" >&2; exit 1; }
openssl_version="$(sed -n 's/^# *define OPENSSL_FULL_VERSION_STR "\(.*\)"$/\1/p' \
  "$openssl_dir/include/openssl/opensslv.h")"
[ -n "$openssl_version" ] || { echo "package: no OpenSSL version in $openssl_dir" >&2; exit 1; }
if [ ! -f "$openssl_dir/LICENSE.txt" ]; then
  echo "package: $openssl_dir holds no LICENSE.txt of OpenSSL; delete that folder and run" \
    "scripts/build-openssl-mingw.sh again" >&2
  exit 1
fi

# The copyright file (licence texts included) of the Debian package that ships a static library
# of the mingw-w64 toolchain.
copyright_of_library() {
  local file package
  file="$(readlink -f "$(x86_64-w64-mingw32-g++-posix -print-file-name="$1")")"
  package="$(dpkg -S "$file" | cut -d: -f1)"
  echo "/usr/share/doc/$package/copyright"
}

# Notepad on any Windows reads these texts right: CR LF line ends, UTF-8 with a byte-order mark.
windows_text() {
  printf '\xef\xbb\xbf'
  sed -e 's/\r$//' -e 's/$/\r/'
}

# Signs every program in the stage in place. The password comes from its file (-readpass), never
# from the command line, which other users can read in the process list.
sign_programs() {
  local exe timestamp=()
  [ -z "$timestamp_url" ] || timestamp=(-ts "$timestamp_url")
  while IFS= read -r -d '' exe; do
    rm -f "$exe.signed"
    osslsigncode sign -pkcs12 "$signing_p12" -readpass "$signing_password_file" -h sha256 \
      -n "Quillon $version" "${timestamp[@]}" -in "$exe" -out "$exe.signed" >&2 ||
      { rm -f "$exe.signed"; echo "package: cannot sign ${exe#"$stage/"}" >&2; exit 1; }
    mv "$exe.signed" "$exe"
    echo "package: signed ${exe#"$stage/"}" >&2
  done < <(find "$stage" -type f -iname '*.exe' -print0 | LC_ALL=C sort -z)
}

name="Quillon-$version"
package_dir="$PWD/build/package"
stage="$package_dir/$name"
rm -rf "$stage" "$package_dir/$name.zip"
mkdir -p "$stage/LICENSES"
cp "${programs[@]}" "$stage/"
for guide in DEPLOYMENT.txt NASAZENI.txt; do
  sed -e "s/@VERSION@/$version/g" -e "s/@OPENSSL_VERSION@/$openssl_version/g" \
    "packaging/$guide" | windows_text >"$stage/$guide"
done
windows_text <"$openssl_dir/LICENSE.txt" >"$stage/LICENSES/OpenSSL.txt"
# libstdc++ and libgcc; the C run time and winpthreads.
windows_text <"$(copyright_of_library libstdc++.a)" >"$stage/LICENSES/GCC-runtime.txt"
windows_text <"$(copyright_of_library libwinpthread.a)" >"$stage/LICENSES/mingw-w64-runtime.txt"

if [ -n "$signing_p12" ]; then
  sign_programs
else
  echo "package: NOT SIGNED: QUILLON_SIGNING_P12 and QUILLON_SIGNING_PASSWORD_FILE are not set," \
    "so the programs in $name.zip carry no Authenticode signature" >&2
fi
# The sums are taken of the files as shipped, signatures included.
sums="$(cd "$stage" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | xargs -d '\n' sha256sum)"
printf '%s\n' "$sums" >"$stage/SHA256SUMS"

(cd "$package_dir" && zip -q -X -r "$name.zip" "$name")
echo "$package_dir/$name.zip"
