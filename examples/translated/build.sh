#!/usr/bin/env bash
# Two translated installers of the same files: German (de.txt) and Hebrew,
# laid out right to left (he.txt). The translations and scripts are kept in
# UTF-8 here; the module shows text in the system's code page, so each is
# converted to that code page (windows-1252, windows-1255) as it is packed.
# usage: build.sh [OUTPUT_FOLDER]   (VOKPACK, VOKSFX_MODULE: see ../README.md)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$(cd "${1:-.}" && pwd)"
sfx=(--sfx ${VOKSFX_MODULE:+"$VOKSFX_MODULE"})
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$here/files"
for lang in de:WINDOWS-1252 he:WINDOWS-1255; do
  name="${lang%%:*}" codepage="${lang#*:}"
  iconv -f UTF-8 -t "$codepage" "$here/$name.txt" >"$work/$name.txt"
  iconv -f UTF-8 -t "$codepage" "$here/script-$name.txt" >"$work/script-$name.txt"
  "${VOKPACK:-vokpack}" create "$out/translated-setup-$name.exe" -m3 \
    --comment "$work/script-$name.txt" "${sfx[@]}" --messages "$work/$name.txt" -- .
  echo "built $out/translated-setup-$name.exe"
done
