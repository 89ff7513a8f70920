#!/usr/bin/env bash
# Every example under examples/ builds with its one command, carries its
# script and message block, and extracts its files through voksfx-headless.
# usage: examples-test.sh SOURCE_DIR HOST_BUILD WIN32_BUILD
set -euo pipefail
src="$1" host="$2" win32="$3"
export VOKPACK="$host/vokpack" VOKSFX_MODULE="$win32/voksfx.exe"
for f in "$VOKPACK" "$host/voksfx-headless" "$VOKSFX_MODULE"; do
  [ -f "$f" ] || { echo "missing $f (build host and win32 first)" >&2; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Shortcuts, remembered folders and temporary folders of the scripts stay in here.
export XDG_DATA_HOME="$work/data" XDG_DESKTOP_DIR="$work/desktop" XDG_CONFIG_HOME="$work/config"
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"
failed=0 passed=0
check() {  # check NAME COMMAND...: one result line per check
  local name="$1"; shift
  if "$@" >"$work/log" 2>&1; then
    passed=$((passed + 1)); echo "ok: $name"
  else
    failed=$((failed + 1)); echo "FAILED: $name"; sed 's/^/  /' "$work/log"
  fi
}
# Installs with the headless run and compares with the example's files.
installs() {  # installs EXAMPLE INSTALLER
  rm -rf "$work/dest"
  "$host/voksfx-headless" --no-run --dest "$work/dest" "$work/out/$2" &&
    diff -r "$src/examples/$1/files" "$work/dest"
}
# Temporary mode: the files are extracted into a fresh folder under TMPDIR,
# the setup program is named (not started with --no-run), and the folder is
# gone again at the end.
installs_temporarily() {  # installs_temporarily EXAMPLE INSTALLER
  local name
  "$host/voksfx-headless" --no-run "$work/out/$2" || return 1
  for name in $(cd "$src/examples/$1/files" && ls); do
    grep -qF "Extracting $name" "$work/log" || { echo "not extracted: $name"; return 1; }
  done
  [ -z "$(ls -A "$TMPDIR")" ] || { echo "left behind in TMPDIR:"; ls -A "$TMPDIR"; return 1; }
}
# The script stored in the archive's comment holds every given line.
script_has() {  # script_has INSTALLER LINE...
  local installer="$1"; shift
  "$VOKPACK" list "$work/out/$installer" | grep -q '"CMT"' || return 1
  local text; text="$(tr -d '\r' <"$work/out/$installer")"
  for line in "$@"; do grep -qF -- "$line" <<<"$text" || { echo "no line: $line"; return 1; }; done
}

mkdir -p "$work/out"
for example in minimal typical silent-temp translated branded; do
  check "$example builds with one command" "$src/examples/$example/build.sh" "$work/out"
done
check "minimal installs" installs minimal minimal-setup.exe
check "minimal has no script" bash -c "! '$VOKPACK' list '$work/out/minimal-setup.exe' | grep -q CMT"
check "typical installs" installs typical typical-setup.exe
check "typical carries its script" script_has typical-setup.exe "Title=Example App 1.0 Setup" \
  "<h3>Example App 1.0</h3>" "Path=Example App" "License=Example App licence agreement" \
  "Shortcut=P, exampleapp.cmd, Example App, Starts Example App, Example App" "Setup=postinstall.cmd"
check "silent-temp installs and cleans up" installs_temporarily silent-temp silent-temp-setup.exe
check "silent-temp carries its script" script_has silent-temp-setup.exe TempMode Silent=1 \
  Setup=install.cmd
check "branded installs" installs branded branded-setup.exe
# The vendor's marks as an independent reader lists them: the icon group and
# its three images, the side bitmap, version information.
check "branded carries icon, bitmap and version information" bash -c "
  wrestool -l '$work/out/branded-setup.exe' >'$work/resources' &&
  grep -q -- '--type=14 --name=100 ' '$work/resources' &&
  [ \$(grep -c -- '--type=3 ' '$work/resources') = 3 ] &&
  grep -q -- '--type=2 --name=101 ' '$work/resources' &&
  grep -q -- '--type=16 --name=1 ' '$work/resources'"
for lang in de he; do
  check "translated ($lang) installs" installs translated "translated-setup-$lang.exe"
done
# The block lies between module and archive; the Hebrew one asks for right
# to left ("50a17ae8" is the key of the direction query).
check "German message block" grep -qa '\*\*\*messages\*\*\*' "$work/out/translated-setup-de.exe"
check "German close button (windows-1252)" grep -qa "$(printf '="Schlie\xdfen"')" \
  "$work/out/translated-setup-de.exe"
check "German block is complete (the replace prompt too)" grep -qa "$(printf '="Ersetzen best\xe4tigen"')" \
  "$work/out/translated-setup-de.exe"
check "Hebrew block lays out right to left" grep -qa '50a17ae8="RTL"' \
  "$work/out/translated-setup-he.exe"
check "German block has no direction entry" bash -c "! grep -qa 50a17ae8 '$work/out/translated-setup-de.exe'"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
