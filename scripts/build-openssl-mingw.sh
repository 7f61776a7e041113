#!/usr/bin/env bash
# Cross-builds static OpenSSL 3 for 64-bit Windows from Debian's own source package and installs
# it into a cache outside the clone, keyed by the source version. Rebuilt only when absent.
# Prints the install folder on its last line. Usage: scripts/build-openssl-mingw.sh
set -euo pipefail

cache_root="${XDG_CACHE_HOME:-$HOME/.cache}/quillon"
deb_src_file=/etc/apt/sources.list.d/quillon-deb-src.sources
deb_src_list=/etc/apt/sources.list.d/quillon-deb-src.list
apt_wait=(-o DPkg::Lock::Timeout=600)
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)

log() { echo "build-openssl-mingw: $*" >&2; }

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

cached_install_dir() {
  local dir="$cache_root/openssl-$1-mingw64"
  [ -f "$dir/lib64/libcrypto.a" ] || [ -f "$dir/lib/libcrypto.a" ] || return 1
  echo "$dir"
}

add_source_entries
versions="$(source_versions_newest_first)"
if [ -z "$versions" ]; then
  "${as_root[@]}" apt-get "${apt_wait[@]}" update -qq
  versions="$(source_versions_newest_first)"
fi
[ -n "$versions" ] || { log "no source package of openssl is known to apt"; exit 1; }

for version in $versions; do
  if install_dir="$(cached_install_dir "$version")"; then
    log "cached: $install_dir"
    echo "$install_dir"
    exit 0
  fi
done

mkdir -p "$cache_root"
work_dir="$(mktemp -d "$cache_root/.openssl-build.XXXXXX")"
trap 'rm -rf "$work_dir"' EXIT

# An archive may list a version whose files it no longer serves: take the newest one it serves.
version=""
for candidate in $versions; do
  if (cd "$work_dir" && apt-get "${apt_wait[@]}" source -qq "openssl=$candidate" >/dev/null 2>&1); then
    version="$candidate"
    break
  fi
  log "source of openssl $candidate not downloadable, trying an older one"
  rm -rf "${work_dir:?}"/*
done
[ -n "$version" ] || { log "no openssl source package could be downloaded"; exit 1; }
install_dir="$cache_root/openssl-$version-mingw64"

log "building OpenSSL $version for mingw64 in $work_dir"
(
  cd "$work_dir"/openssl-*/
  ./Configure mingw64 no-shared no-tests --cross-compile-prefix=x86_64-w64-mingw32- \
    --prefix="$install_dir" --openssldir="$install_dir/ssl" >/dev/null
  make -j2 build_libs >/dev/null
  make install_dev DESTDIR="$work_dir/stage" >/dev/null
)

# The staged tree only appears under its final name once it is complete. A build that ran at the
# same time may have got there first; its result serves as well.
if ! mv -T "$work_dir/stage$install_dir" "$install_dir" 2>/dev/null; then
  cached_install_dir "$version" >/dev/null || { log "cannot install into $install_dir"; exit 1; }
fi
log "installed: $install_dir"
echo "$install_dir"
