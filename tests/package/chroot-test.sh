#!/usr/bin/env bash
# Installs the built .deb with dpkg -i into a fresh Debian root made by
# debootstrap, and checks there: vokpack --help, man vokpack, bash completion,
# and an installer built from the installed examples with the installed
# module, extracted by the installed voksfx-headless.
#
# usage: chroot-test.sh PACKAGE_FOLDER CACHE_FOLDER
# Exits 77 (skipped, with the reason on stderr) where this machine cannot make
# a root: not root, debootstrap missing, or Debian's mirror out of reach. The
# finished base root is kept as a tarball in CACHE_FOLDER, so that later runs
# only unpack it.
set -euo pipefail
packages="$1" cache="$2"
skip() { echo "SKIPPED: $*" >&2; exit 77; }

deb="$(ls -t "$packages"/voksfx_*.deb 2>/dev/null | head -n1 || true)"
[ -n "$deb" ] || skip "no package in $packages: make package builds it (make test does)"
[ "$(id -u)" -eq 0 ] || skip "making a root with debootstrap and chroot needs root"
command -v debootstrap >/dev/null || skip "debootstrap is not installed (scripts/setup.sh installs it)"

. /etc/os-release
suite="${VERSION_CODENAME:-bookworm}"
# The machine's own mirror, from either form of apt's sources (a machine
# made by debootstrap has only sources.list).
mirror="$({ sed -n 's/^URIs: *\(.*debian\)$/\1/p' /etc/apt/sources.list.d/debian.sources
            sed -n 's/^deb \(\[[^]]*\] \)\{0,1\}\(http[^ ]*debian\) .*/\2/p' /etc/apt/sources.list
          } 2>/dev/null | head -n1 || true)"
mirror="${mirror:-http://deb.debian.org/debian}"
include="man-db"
base="$cache/$suite-minbase-$include.tar.gz"

root="$(mktemp -d "${TMPDIR:-/tmp}/voksfx-root.XXXXXX")"
cleanup() {
  # Nothing is mounted inside; the root is plain files.
  rm -rf --one-file-system "$root"
}
trap cleanup EXIT

if [ -f "$base" ]; then
  tar -xzf "$base" -C "$root"
else
  echo "making a $suite root from $mirror (once; kept in $base)"
  if ! debootstrap --variant=minbase --include="$include" "$suite" "$root" "$mirror" \
      >"$root.log" 2>&1; then
    tail -n 5 "$root.log" >&2
    rm -f "$root.log"
    skip "debootstrap could not make a $suite root from $mirror"
  fi
  rm -f "$root.log"
  mkdir -p "$cache"
  tar -czf "$base.part" -C "$root" . && mv "$base.part" "$base"
fi

in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
  LANG=C.UTF-8 "$@"; }
failed=0 passed=0
check() {
  local name="$1"; shift
  if "$@" >"$root/tmp/check.log" 2>&1; then
    passed=$((passed + 1)); echo "ok: $name"
  else
    failed=$((failed + 1)); echo "FAILED: $name"; sed 's/^/  /' "$root/tmp/check.log"
  fi
}

cp "$deb" "$root/tmp/voksfx.deb"
check "dpkg -i $(basename "$deb")" in_root dpkg -i /tmp/voksfx.deb
check "vokpack --help" in_root sh -c 'vokpack --help | grep -q "Usage: vokpack create"'
check "voksfx-headless --help" in_root sh -c 'voksfx-headless --help | grep -q "Usage: voksfx-headless"'
check "man vokpack" in_root sh -c 'man -P cat vokpack 2>/dev/null | grep -q "vokpack sign"'
check "man voksfx-headless" in_root sh -c 'man -P cat voksfx-headless 2>/dev/null | grep -q -- "--dest"'
check "bash completion" in_root bash -c \
  '. /usr/share/bash-completion/completions/vokpack && complete -p vokpack'
check "the module is installed" in_root test -s /usr/share/voksfx/voksfx.exe
check "the translations are installed" in_root sh -c \
  'vokpack create --language | grep -q "ja     code page 932"'
check "an installer in German" in_root sh -c \
  'cd /tmp && echo x >a.txt && vokpack create de.exe --sfx --language de a.txt'
# The minimal installer (no script, so nothing to brand) starts with the
# installed module byte for byte; the typical one's manifest asks for
# administrator rights (its Path lies under Program Files), so only its
# files are compared.
check "installers from examples/, with the installed module" in_root bash -c '
  set -e
  cp -r /usr/share/doc/voksfx/examples /tmp/examples
  mkdir /tmp/built
  /tmp/examples/minimal/build.sh /tmp/built
  cmp -n "$(stat -c %s /usr/share/voksfx/voksfx.exe)" /usr/share/voksfx/voksfx.exe /tmp/built/minimal-setup.exe
  /tmp/examples/typical/build.sh /tmp/built
  voksfx-headless --no-run --dest /tmp/installed /tmp/built/typical-setup.exe
  diff -r /tmp/examples/typical/files /tmp/installed'
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
