#!/usr/bin/env bash
# Cross-builds static OpenSSL 3 for 64-bit Windows from the newest openssl source version the
# package sources list and installs it into a cache outside the clone, keyed by that version.
# Rebuilt only when absent. Prints the install folder on its last line.
#
# When that version's Debian source package is complete, it is built as Debian ships it. When only
# its upstream tarball and signature can be fetched, the tarball is built only once gpgv has
# verified it against the release keys in debian/upstream/signing-key.asc of the newest complete
# source package; otherwise the next older release is taken.
# Usage: scripts/build-openssl-mingw.sh
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."

cache_root="${XDG_CACHE_HOME:-$HOME/.cache}/quillon"
deb_src_file=/etc/apt/sources.list.d/quillon-deb-src.sources
deb_src_list=/etc/apt/sources.list.d/quillon-deb-src.list
apt_wait=(-o DPkg::Lock::Timeout=600)
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)

log() { echo "build-openssl-mingw: $*" >&2; }
fail() {
  log "ERROR: $*"
  exit 1
}

# Source entries mirror the machine's own binary entries: same archives, suites, keys.
add_source_entries() {
  [ -f "$deb_src_file" ] || [ -f "$deb_src_list" ] && return 0
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    log "adding source entries derived from /etc/apt/sources.list.d/debian.sources"
    sed -e '/^#/d' -e 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      "${as_root[@]}" tee "$deb_src_file" >/dev/null
  else
    log "adding source entries derived from /etc/apt/sources.list"
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list | "${as_root[@]}" tee "$deb_src_list" >/dev/null
  fi
  "${as_root[@]}" apt-get "${apt_wait[@]}" update -qq
}

source_versions_newest_first() {
  apt-cache showsrc openssl 2>/dev/null | awk '/^Version:/ {print $2}' | sort -rV | uniq
}

# 1:3.0.22-1~deb12u2 -> 3.0.22
upstream_version() {
  local version="${1#*:}"
  echo "${version%-*}"
}

cached_install_dir() {
  local dir="$cache_root/openssl-$1-mingw64"
  [ -f "$dir/lib64/libcrypto.a" ] || [ -f "$dir/lib/libcrypto.a" ] || return 1
  echo "$dir"
}

# Fetches and unpacks the whole source package into DIR; fails when the archive does not serve
# every file of it.
fetch_debian_source() {
  mkdir -p "$2"
  (cd "$2" && apt-get "${apt_wait[@]}" source -qq "openssl=$1" >/dev/null 2>&1)
}

# Fetches the upstream tarball and its signature into DIR from where apt knows them, checked
# against the sizes and hashes of the archive's signed index; prints the tarball's path.
fetch_upstream_release() {
  local version="$1" dir="$2" uri name size hash tarball=""
  mkdir -p "$dir"
  while read -r uri name size hash; do
    [[ "$name" == *.orig.tar.* ]] || continue
    /usr/lib/apt/apt-helper download-file "${uri//\'/}" "$dir/$name" "$hash" >/dev/null 2>&1 ||
      fail "cannot download $name of openssl $version"
    [ "$(stat -c %s "$dir/$name")" = "$size" ] || fail "$name has not the size apt lists"
    [[ "$name" == *.asc ]] || tarball="$dir/$name"
  done < <(apt-get source --print-uris -qq "openssl=$version" 2>/dev/null | grep "^'")
  [ -n "$tarball" ] || fail "apt lists no upstream tarball of openssl $version"
  [ -f "$tarball.asc" ] || fail "apt lists no signature of $(basename "$tarball")"
  echo "$tarball"
}

# Unpacks the newest complete source package older than VERSION into DIR/VERSION and prints that
# version.
newest_complete_source_before() {
  local version="$1" dir="$2" candidate
  for candidate in $versions; do
    dpkg --compare-versions "$candidate" lt "$version" || continue
    if fetch_debian_source "$candidate" "$dir/$candidate"; then
      echo "$candidate"
      return 0
    fi
    log "source package of openssl $candidate is incomplete too"
    rm -rf "${dir:?}/$candidate"
  done
  return 1
}

# Unpacks VERSION into DIR and prints its source folder: the Debian source package when the
# archive serves all of it, else the upstream tarball once its signature has been verified.
verified_source_tree() {
  local version="$1" dir="$2" tarball keys_version keys fingerprint
  if fetch_debian_source "$version" "$dir/debian"; then
    log "building Debian's source package of openssl $version"
    echo "$dir/debian"/openssl-*/
    return 0
  fi
  log "source package of openssl $version is incomplete: using its upstream tarball"
  scripts/install-deps.sh gpgv gpg >&2 || fail "cannot install gpgv"
  rm -rf "${dir:?}/debian"
  tarball="$(fetch_upstream_release "$version" "$dir/upstream")"
  keys_version="$(newest_complete_source_before "$version" "$dir/keys")" ||
    fail "no complete source package of openssl older than $version to take release keys from"
  keys="$(echo "$dir/keys/$keys_version"/openssl-*/debian/upstream/signing-key.asc)"
  [ -f "$keys" ] || fail "the source package of openssl $keys_version has no release keys"
  fingerprint="$(scripts/verify-openssl-release.sh "$keys" "$tarball.asc" "$tarball")" ||
    fail "refusing to build $(basename "$tarball"): its signature does not verify against the" \
      "release keys of the source package of openssl $keys_version"
  log "$(basename "$tarball") verified against the release keys of openssl $keys_version:" \
    "signed by $fingerprint"
  mkdir -p "$dir/upstream/src"
  tar -xf "$tarball" -C "$dir/upstream/src" || fail "cannot unpack $(basename "$tarball")"
  echo "$dir/upstream/src"/openssl-*/
}

# The release package ships OpenSSL's licence beside the program. A cache made before the licence
# was kept gets it from the same verified sources, without a rebuild.
add_missing_licence() {
  local dir="$1" version="$2" source
  [ -f "$dir/LICENSE.txt" ] && return 0
  source="$(verified_source_tree "$version" "$work_dir/licence-$version")" ||
    fail "cannot fetch the licence of openssl $version"
  cp "$source/LICENSE.txt" "$dir/LICENSE.txt"
}

# The headers name the release that was built; they must agree with the version chosen.
check_built_version() {
  local expected="$1" header="$2/include/openssl/opensslv.h" built
  built="$(sed -n 's/^# *define OPENSSL_VERSION_STR "\(.*\)"$/\1/p' "$header")"
  [ "$built" = "$expected" ] || fail "$header says OpenSSL '$built', expected $expected"
}

add_source_entries
versions="$(source_versions_newest_first)"
if [ -z "$versions" ]; then
  "${as_root[@]}" apt-get "${apt_wait[@]}" update -qq
  versions="$(source_versions_newest_first)"
fi
[ -n "$versions" ] || fail "no source package of openssl is known to apt"
mkdir -p "$cache_root"
work_dir="$(mktemp -d "$cache_root/.openssl-build.XXXXXX")"
trap 'rm -rf "$work_dir"' EXIT

# Newest first. A release that cannot be verified is never built: the next older one is taken
# instead, loudly, and the newer one is tried again on every run until it verifies.
source_dir=""
for version in $versions; do
  if install_dir="$(cached_install_dir "$version")"; then
    add_missing_licence "$install_dir" "$version"
    log "cached: $install_dir"
    echo "$install_dir"
    exit 0
  fi
  if source_dir="$(verified_source_tree "$version" "$work_dir/$version")"; then
    break
  fi
  log "WARNING: openssl $version cannot be built from verified sources; trying an older release"
  source_dir=""
done
[ -n "$source_dir" ] || fail "no release of openssl could be built from verified sources"
install_dir="$cache_root/openssl-$version-mingw64"

log "building OpenSSL $version for mingw64 in $work_dir"
(
  cd "$source_dir"
  ./Configure mingw64 no-shared no-tests --cross-compile-prefix=x86_64-w64-mingw32- \
    --prefix="$install_dir" --openssldir="$install_dir/ssl" >/dev/null
  make -j2 build_libs >/dev/null
  make install_dev DESTDIR="$work_dir/stage" >/dev/null
  cp LICENSE.txt "$work_dir/stage$install_dir/"
)
check_built_version "$(upstream_version "$version")" "$work_dir/stage$install_dir"

# The staged tree only appears under its final name once it is complete. A build that ran at the
# same time may have got there first; its result serves as well.
if ! mv -T "$work_dir/stage$install_dir" "$install_dir" 2>/dev/null; then
  cached_install_dir "$version" >/dev/null || fail "cannot install into $install_dir"
fi
log "installed: $install_dir"
echo "$install_dir"
