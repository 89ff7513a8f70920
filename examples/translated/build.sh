#!/usr/bin/env bash
# Two translated installers of the same files: German, and Hebrew laid out
# right to left, each with the complete translation shipped with vokpack
# (vokpack create --language lists them). The scripts are kept in UTF-8 here;
# the module shows text in the system's code page, so each script is
# converted to its language's code page (windows-1252, windows-1255) as it is
# packed; vokpack converts the translation itself.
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
  iconv -f UTF-8 -t "$codepage" "$here/script-$name.txt" >"$work/script-$name.txt"
  "${VOKPACK:-vokpack}" create "$out/translated-setup-$name.exe" -m3 \
    --comment "$work/script-$name.txt" "${sfx[@]}" --language "$name" -- .
  echo "built $out/translated-setup-$name.exe"
done
