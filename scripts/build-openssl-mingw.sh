#!/usr/bin/env bash
# Cross-builds static OpenSSL for 64-bit Windows from the long-term-support line 3.5 and installs
# it into a cache outside the clone, keyed by the Debian source version. Rebuilt only when absent.
# Prints the install folder on its last line.
#
# It builds the newest 3.5 release whose whole Debian source package the archive serves, with
# Debian's patches applied, once gpgv has verified its upstream tarball against the release keys
# in debian/upstream/signing-key.asc of that same package. A release that cannot be fetched whole
# or does not verify is skipped, loudly, and tried again on every run. When no 3.5 release is
# left the script fails and says why: it never builds an older line in its place.
# Usage: scripts/build-openssl-mingw.sh
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."

openssl_line=3.5
# The Debian release that carries the line; the machine itself may run an older one.
source_release=trixie

cache_root="${XDG_CACHE_HOME:-$HOME/.cache}/quillon"
apt_wait=(-o DPkg::Lock::Timeout=600)
# Where apt reads its sources (APT_CONFIG may move them).
sources_parts=""
sources_list=""
eval "$(apt-config shell sources_parts Dir::Etc::sourceparts/d sources_list Dir::Etc::sourcelist/f)"
deb_src_file="${sources_parts}quillon-deb-src-$source_release.sources"
deb_src_list="${sources_parts}quillon-deb-src-$source_release.list"
as_root=()
[ -w "$sources_parts" ] || as_root=(sudo)

log() { echo "build-openssl-mingw: $*" >&2; }
fail() {
  log "ERROR: $*"
  exit 1
}

machine_codename() {
  # shellcheck source=/dev/null
  (. /etc/os-release && echo "${VERSION_CODENAME:?}")
}

# Source entries of the release that carries the line, mirroring the machine's own binary
# entries: same archives, suites (bookworm-security becomes trixie-security), keys. Only deb-src,
# so no package of that release ever becomes installable here.
add_source_entries() {
  [ -f "$deb_src_file" ] || [ -f "$deb_src_list" ] && return 0
  local codename
  codename="$(machine_codename)" || fail "/etc/os-release names no release codename"
  if [ -f "${sources_parts}debian.sources" ]; then
    log "adding $source_release source entries derived from ${sources_parts}debian.sources"
    sed -e '/^#/d' -e 's/^Types:.*/Types: deb-src/' \
      -e "/^Suites:/ s/\\b$codename\\b/$source_release/g" "${sources_parts}debian.sources" |
      "${as_root[@]}" tee "$deb_src_file" >/dev/null
  else
    log "adding $source_release source entries derived from $sources_list"
    sed -En "s/^deb (.* )$codename(-[a-z]+)? /deb-src \\1$source_release\\2 /p" "$sources_list" |
      "${as_root[@]}" tee "$deb_src_list" >/dev/null
  fi
  "${as_root[@]}" apt-get "${apt_wait[@]}" update -qq
}

# 3.5.7-1~deb13u2 -> 3.5.7
upstream_version() {
  local version="${1#*:}"
  echo "${version%-*}"
}

line_versions_newest_first() {
  local version
  apt-cache showsrc openssl 2>/dev/null | awk '/^Version:/ {print $2}' | sort -rV | uniq |
    while read -r version; do
      if [[ "$(upstream_version "$version")" == "$openssl_line".* ]]; then
        echo "$version"
      fi
    done
}

cached_install_dir() {
  local dir="$cache_root/openssl-$1-mingw64"
  [ -f "$dir/lib64/libcrypto.a" ] || [ -f "$dir/lib/libcrypto.a" ] || return 1
  echo "$dir"
}

# The one file of DIR matching PATTERN, signatures aside.
only_file() {
  local dir="$1" pattern="$2" file found=""
  for file in "$dir"/$pattern; do
    if [ ! -f "$file" ] || [[ "$file" == *.asc ]]; then
      continue
    fi
    [ -z "$found" ] || return 1
    found="$file"
  done
  [ -n "$found" ] && echo "$found"
}

# Fetches VERSION's source package into DIR, verifies its upstream tarball against the release
# keys of its own Debian part, unpacks it with Debian's patches applied and prints the source
# folder. Says why and fails when the archive does not serve every file or nothing verifies.
verified_source_tree() {
  local version="$1" dir="$2" upstream dsc tarball debian_part fingerprint
  upstream="$(upstream_version "$version")"
  mkdir -p "$dir"
  # apt checks each file against the sizes and hashes of the archive's signed index.
  if ! (cd "$dir" && apt-get "${apt_wait[@]}" source --download-only -qq "openssl=$version" \
    >/dev/null 2>&1); then
    log "skipping openssl $version: the archive does not serve every file of its source package"
    return 1
  fi
  dsc="$dir/openssl_${version#*:}.dsc"
  if ! tarball="$(only_file "$dir" "openssl_$upstream.orig.tar.*")" ||
    ! debian_part="$(only_file "$dir" "openssl_${version#*:}.debian.tar.*")" ||
    [ ! -f "$dsc" ]; then
    log "skipping openssl $version: not a source package of one upstream tarball and a Debian part"
    return 1
  fi
  if [ ! -f "$tarball.asc" ]; then
    log "skipping openssl $version: its source package carries no signature of" \
      "$(basename "$tarball")"
    return 1
  fi
  if ! tar -xOf "$debian_part" debian/upstream/signing-key.asc >"$dir/signing-key.asc" \
    2>/dev/null; then
    log "skipping openssl $version: its Debian part ships no debian/upstream/signing-key.asc"
    return 1
  fi
  if ! fingerprint="$(scripts/verify-openssl-release.sh "$dir/signing-key.asc" "$tarball.asc" \
    "$tarball")"; then
    log "skipping openssl $version: $(basename "$tarball") does not verify against the release" \
      "keys of its own source package; refusing to build it"
    return 1
  fi
  log "$(basename "$tarball") verified against the release keys of openssl $version:" \
    "signed by $fingerprint"
  if ! dpkg-source -x "$dsc" "$dir/src" >/dev/null 2>&1; then
    log "skipping openssl $version: dpkg-source cannot unpack it with Debian's patches"
    return 1
  fi
  echo "$dir/src"
}

# The headers name the release that was built; they must agree with the version chosen.
check_built_version() {
  local expected="$1" header="$2/include/openssl/opensslv.h" built
  built="$(sed -n 's/^# *define OPENSSL_VERSION_STR "\(.*\)"$/\1/p' "$header")"
  [ "$built" = "$expected" ] || fail "$header says OpenSSL '$built', expected $expected"
}

scripts/install-deps.sh gpgv gpg dpkg-dev >&2 || fail "cannot install gpgv, gpg and dpkg-source"
add_source_entries
versions="$(line_versions_newest_first)"
if [ -z "$versions" ]; then
  "${as_root[@]}" apt-get "${apt_wait[@]}" update -qq
  versions="$(line_versions_newest_first)"
fi
[ -n "$versions" ] || fail "apt lists no source package of openssl $openssl_line (the" \
  "$source_release source entries are in $deb_src_file or $deb_src_list); no other line is built"
mkdir -p "$cache_root"
work_dir="$(mktemp -d "$cache_root/.openssl-build.XXXXXX")"
trap 'rm -rf "$work_dir"' EXIT

# Newest first; a release that cannot be built from verified sources gives way to the next older
# one of the same line.
source_dir=""
skipped=()
for version in $versions; do
  if install_dir="$(cached_install_dir "$version")"; then
    log "cached: $install_dir"
    echo "$install_dir"
    exit 0
  fi
  if source_dir="$(verified_source_tree "$version" "$work_dir/$version")"; then
    break
  fi
  skipped+=("$version")
  rm -rf "${work_dir:?}/$version"
  source_dir=""
done
[ -n "$source_dir" ] || fail "no openssl $openssl_line release can be built from a complete," \
  "verified Debian source package (skipped ${skipped[*]}, see above); no other line is built"
[ ${#skipped[@]} -eq 0 ] || log "WARNING: building $version; newer releases skipped: ${skipped[*]}"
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
