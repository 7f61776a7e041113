#!/usr/bin/env bash
# Builds Quillon.exe in release form (the windows-release preset, with the cross-built static
# OpenSSL) and writes the zip an administrator deploys, build/package/Quillon-<version>.zip. It
# holds one folder, Quillon-<version>, with the program, the deployment guide in Czech
# (NASAZENI.txt) and English (DEPLOYMENT.txt), the licences of what is linked into the program
# (LICENSES/) and SHA256SUMS of all these files. Prints the zip's path on its last line.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh build-essential cmake ninja-build openssl dpkg-dev \
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev zip
openssl_dir="$(scripts/build-openssl-mingw.sh)"
cmake --preset windows-release -DOPENSSL_ROOT_DIR="$openssl_dir" >&2
cmake --build --preset windows-release --target Quillon >&2
exe=build/windows-release/app/Quillon.exe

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

name="Quillon-$version"
package_dir="$PWD/build/package"
stage="$package_dir/$name"
rm -rf "$stage" "$package_dir/$name.zip"
mkdir -p "$stage/LICENSES"
cp "$exe" "$stage/Quillon.exe"
for guide in DEPLOYMENT.txt NASAZENI.txt; do
  sed -e "s/@VERSION@/$version/g" -e "s/@OPENSSL_VERSION@/$openssl_version/g" \
    "packaging/$guide" | windows_text >"$stage/$guide"
done
windows_text <"$openssl_dir/LICENSE.txt" >"$stage/LICENSES/OpenSSL.txt"
# libstdc++ and libgcc; the C run time and winpthreads.
windows_text <"$(copyright_of_library libstdc++.a)" >"$stage/LICENSES/GCC-runtime.txt"
windows_text <"$(copyright_of_library libwinpthread.a)" >"$stage/LICENSES/mingw-w64-runtime.txt"
sums="$(cd "$stage" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | xargs -d '\n' sha256sum)"
printf '%s\n' "$sums" >"$stage/SHA256SUMS"

(cd "$package_dir" && zip -q -X -r "$name.zip" "$name")
echo "$package_dir/$name.zip"
