#!/usr/bin/env bash
# Runs the OpenSSL build script against throwaway archives of made-up openssl source packages,
# through a throwaway apt configuration (APT_CONFIG), so the machine's apt is never touched. Each
# case lays out an archive and checks which release the script builds, or that it builds none.
# The made-up upstream trees build with a few lines of make; choosing, fetching, verifying and
# patching are the script's own work with the real apt, gpgv and dpkg-source.
# Usage: build_openssl_mingw_test.sh BUILD_SCRIPT
set -euo pipefail

build_script="$(realpath "$1")"
work="$(mktemp -d)"
home="$work/gnupg"
mkdir -m 700 "$home"
trap 'gpgconf --homedir "$home" --kill gpg-agent 2>/dev/null || true; rm -rf "$work"' EXIT

gpg_here() { gpg --homedir "$home" --batch --quiet --pinentry-mode loopback --passphrase '' "$@"; }
gpg_here --quick-gen-key release@quillon.invalid ed25519 sign never
gpg_here --quick-gen-key stranger@quillon.invalid ed25519 sign never
gpg_here --armor --export release@quillon.invalid >"$work/release-key.asc"

# The machine's own release; the script adds source entries of the release carrying 3.5.
# shellcheck source=/dev/null
codename="$(. /etc/os-release && echo "$VERSION_CODENAME")"
line_release=trixie

# Stands in for OpenSSL's build: Configure takes the prefix, and the Makefile installs a header
# naming the release and a library, nothing else.
write_upstream_build() {
  local upstream="$1"
  # shellcheck disable=SC2016 # the made-up Configure expands them
  printf '%s\n' '#!/bin/sh' \
    'for arg; do case $arg in --prefix=*) prefix=${arg#--prefix=} ;; esac; done' \
    'sed "s|@PREFIX@|$prefix|g" Makefile.in >Makefile' >Configure
  chmod +x Configure
  # Recipe lines start with a tab, written here as "TAB ".
  sed 's/^TAB /\t/' >Makefile.in <<EOF
build_libs:
TAB echo library >libcrypto.a
install_dev:
TAB mkdir -p \$(DESTDIR)@PREFIX@/include/openssl \$(DESTDIR)@PREFIX@/lib64
TAB echo '# define OPENSSL_VERSION_STR "$upstream"' >\$(DESTDIR)@PREFIX@/include/openssl/opensslv.h
TAB cp libcrypto.a \$(DESTDIR)@PREFIX@/lib64/
EOF
}

write_debian_part() {
  local version="$1" suite="$2"
  mkdir -p debian/source debian/patches debian/upstream
  echo "3.0 (quilt)" >debian/source/format
  printf 'Source: openssl\nMaintainer: Test <test@quillon.invalid>\n\nPackage: openssl\n%s\n' \
    "Architecture: any" >debian/control
  printf 'openssl (%s) %s; urgency=medium\n\n  * Test release.\n\n -- %s  %s\n' "$version" \
    "$suite" "Test <test@quillon.invalid>" "Mon, 14 Dec 2026 00:00:00 +0000" >debian/changelog
  # Debian's patches show in the licence the script installs.
  printf '%s\n' '--- a/LICENSE.txt' '+++ b/LICENSE.txt' '@@ -1 +1,2 @@' \
    ' Licence of the release' '+Patched by Debian' >debian/patches/licence.patch
  echo licence.patch >debian/patches/series
  cp "$work/release-key.asc" debian/upstream/signing-key.asc
}

# Makes openssl VERSION of KIND in POOL:
#   good      the upstream tarball signed by the release key that the Debian part ships
#   stranger  signed by a key the Debian part does not ship
#   tampered  changed after it was signed (the archive's index lists the changed tarball)
#   unsigned  no signature of the upstream tarball
#   keyless   no debian/upstream/signing-key.asc
#   unserved  a good package whose Debian part the archive lists but does not serve
make_package() {
  local kind="$1" version="$2" suite="$3" pool="$4" upstream="${2%-*}" signer=release
  local tree="openssl-$upstream" tarball="openssl_$upstream.orig.tar.gz"
  mkdir -p "$pool/build-$version"
  (
    cd "$pool/build-$version"
    mkdir "$tree"
    echo "Licence of the release" >"$tree/LICENSE.txt"
    (cd "$tree" && write_upstream_build "$upstream")
    tar -czf "$tarball" "$tree"
    [ "$kind" != stranger ] || signer=stranger
    [ "$kind" = unsigned ] || gpg_here --armor --local-user "$signer@quillon.invalid" \
      --detach-sign -o "$tarball.asc" "$tarball"
    if [ "$kind" = tampered ]; then
      echo "added after signing" >"$tree/EXTRA"
      tar -czf "$tarball" "$tree"
    fi
    (cd "$tree" && write_debian_part "$version" "$suite")
    [ "$kind" != keyless ] || rm "$tree/debian/upstream/signing-key.asc"
    dpkg-source -b "$tree" >/dev/null 2>&1
    mv openssl_* ..
  )
  rm -rf "$pool/build-$version"
  if [ "$kind" = unserved ]; then
    echo "$pool/openssl_$version.debian.tar.xz" >>"${pool%/pool/*}/unserved"
  fi
}

# Writes the index of SUITE, unsigned: the test's sources mark the archive trusted.
index_suite() {
  local archive="$1" suite="$2" dist="$1/dists/$2"
  mkdir -p "$dist/main/source" "$dist/main/binary-amd64" "$archive/pool/$suite"
  (cd "$archive" && dpkg-scansources "pool/$suite" >"dists/$suite/main/source/Sources" 2>/dev/null)
  : >"$dist/main/binary-amd64/Packages"
  {
    printf 'Suite: %s\nCodename: %s\nComponents: main\nArchitectures: amd64\n' "$suite" "$suite"
    printf 'Date: %s\nSHA256:\n' "$(date -Ru)"
    for index in main/source/Sources main/binary-amd64/Packages; do
      printf ' %s %s %s\n' "$(sha256sum <"$dist/$index" | cut -d' ' -f1)" \
        "$(stat -c %s "$dist/$index")" "$index"
    done
  } >"$dist/Release"
}

# The machine's apt configuration: binary entries of its own release in FORMAT (deb822 or
# one-line), and the source entries of its own release that the script once added.
write_machine_apt() {
  local apt="$1" archive="$2" format="$3"
  mkdir -p "$apt/etc/sources.list.d" "$apt/etc/apt.conf.d" "$apt/state/lists/partial" \
    "$apt/cache/archives/partial"
  cat >"$apt/apt.conf" <<EOF
Dir::Etc "$apt/etc/";
Dir::State "$apt/state/";
Dir::State::status "/var/lib/dpkg/status";
Dir::Cache "$apt/cache/";
APT::Sandbox::User "$(id -un)";
EOF
  if [ "$format" = deb822 ]; then
    printf 'Types: deb\nURIs: file:%s\nSuites: %s %s-security\nComponents: main\nTrusted: yes\n' \
      "$archive" "$codename" "$codename" >"$apt/etc/sources.list.d/debian.sources"
  else
    printf 'deb [trusted=yes] file:%s %s main\ndeb [trusted=yes] file:%s %s-security main\n' \
      "$archive" "$codename" "$archive" "$codename" >"$apt/etc/sources.list"
  fi
  printf 'Types: deb-src\nURIs: file:%s\nSuites: %s %s-security\nComponents: main\nTrusted: yes\n' \
    "$archive" "$codename" "$codename" >"$apt/etc/sources.list.d/quillon-deb-src.sources"
}

# name | format | packages of the machine's release | of trixie | of trixie-security | expected:
# "built VERSION" or "refused" | what the script must say (a grep pattern), or "" for no skip
cases=(
  "newest 3.5 not served: the one before is built|deb822|good:3.0.99-1|good:3.5.1-1|unserved:3.5.2-1|built 3.5.1-1|skipping openssl 3.5.2-1: the archive does not serve"
  "newest complete and verified 3.5 is built|one-line|good:3.0.99-1|good:3.5.1-1|good:3.5.2-1|built 3.5.2-1|"
  "newer 3.5 by a foreign key gives way to an older 3.5|deb822|good:3.0.99-1|good:3.5.1-1|stranger:3.5.2-1|built 3.5.1-1|skipping openssl 3.5.2-1: .* does not verify"
  "3.5 signed by a foreign key: no 3.0 instead|deb822|good:3.0.99-1|stranger:3.5.1-1||refused|skipping openssl 3.5.1-1: .* does not verify"
  "3.5 tarball changed after signing|deb822|good:3.0.99-1|tampered:3.5.1-1||refused|skipping openssl 3.5.1-1: .* does not verify"
  "3.5 tarball without signature|deb822|good:3.0.99-1|unsigned:3.5.1-1||refused|skipping openssl 3.5.1-1: .* no signature"
  "3.5 whose Debian part ships no release keys|deb822|good:3.0.99-1|keyless:3.5.1-1||refused|skipping openssl 3.5.1-1: .* no debian/upstream/signing-key.asc"
  "no 3.5 served at all|one-line|good:3.0.99-1|unserved:3.5.1-1|unserved:3.5.2-1|refused|skipping openssl 3.5.1-1: the archive does not serve"
  "only 3.0 listed|deb822|good:3.0.99-1|||refused|apt lists no source package of openssl 3.5"
)

# Prints what went wrong with RUN_DIR after the script's run, nothing when all is as EXPECTED.
check_outcome() {
  local run="$1" expected="$2" says="$3" rc="$4" cache="$1/cache/quillon" builds version dir
  builds="$(cd "$cache" 2>/dev/null && find . -mindepth 1 -maxdepth 1 -printf '%f\n' | sort)"
  if [ -n "$says" ]; then
    grep -q -- "$says" "$run/stderr" || echo "it does not say '$says'"
  elif grep -q skipping "$run/stderr"; then
    echo "it skipped a release"
  fi
  if [ "$expected" = refused ]; then
    [ "$rc" -eq 1 ] || echo "exit status $rc, expected 1"
    [ -z "$builds" ] || echo "the cache holds $builds"
    grep -q "ERROR: .*openssl 3\.5" "$run/stderr" || echo "no error naming the 3.5 line"
  else
    version="${expected#built }"
    dir="$cache/openssl-$version-mingw64"
    [ "$rc" -eq 0 ] || echo "exit status $rc, expected 0"
    [ "$(tail -n 1 "$run/stdout")" = "$dir" ] || echo "printed '$(tail -n 1 "$run/stdout")'"
    [ "$builds" = "openssl-$version-mingw64" ] || echo "the cache holds '$builds'"
    grep -q "OPENSSL_VERSION_STR \"${version%-*}\"" "$dir/include/openssl/opensslv.h" ||
      echo "the installed headers name another release"
    grep -q "Patched by Debian" "$dir/LICENSE.txt" || echo "Debian's patches were not applied"
  fi
  local derived="$run/apt/etc/sources.list.d/quillon-deb-src-$line_release"
  if [ -f "$derived.sources" ]; then
    [ "$(sed -n 's/^Types: *//p' "$derived.sources" | sort -u)" = deb-src ] ||
      echo "the derived entries are not source entries only"
    grep -q "^Suites: $line_release $line_release-security$" "$derived.sources" ||
      echo "the derived entries name other suites"
  elif [ -f "$derived.list" ]; then
    [ "$(grep -cv "^deb-src \[trusted=yes\] file:$run/archive $line_release\(-security\)\? main$" \
      "$derived.list")" -eq 0 ] || echo "the derived entries are not the machine's, as deb-src"
  else
    echo "no source entries of $line_release were added"
  fi
}

status=0
case_number=0
for row in "${cases[@]}"; do
  IFS='|' read -r name format machine_packages line_packages security_packages expected says \
    <<<"$row"
  run="$work/run-$((++case_number))"
  archive="$run/archive"
  suites=("$codename" "$line_release" "$line_release-security")
  packages=("$machine_packages" "$line_packages" "$security_packages")
  for i in 0 1 2; do
    for package in ${packages[$i]}; do
      make_package "${package%%:*}" "${package#*:}" "${suites[$i]}" "$archive/pool/${suites[$i]}"
    done
  done
  for suite in "${suites[@]}" "$codename-security"; do
    index_suite "$archive" "$suite"
  done
  [ ! -f "$archive/unserved" ] || xargs rm <"$archive/unserved"
  write_machine_apt "$run/apt" "$archive" "$format"
  APT_CONFIG="$run/apt/apt.conf" XDG_CACHE_HOME="$run/cache" \
    "$build_script" >"$run/stdout" 2>"$run/stderr" && rc=0 || rc=$?
  problems="$(check_outcome "$run" "$expected" "$says" "$rc")"
  if [ -z "$problems" ]; then
    echo "ok   $name"
  else
    echo "FAIL $name:"
    sed 's/^/     /' <<<"$problems"
    status=1
  fi
  sed 's/^/     /' "$run/stderr"
done
exit $status
