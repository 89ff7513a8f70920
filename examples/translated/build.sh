#!/usr/bin/env bash
# Two translated installers of the same files: German, and Hebrew laid out
# right to left, each with the complete translation shipped with vokpack
# (vokpack create --language lists them). The scripts are kept in UTF-8 and
# go in as they are: vokpack stores them as 16-bit text, which the module
# turns into the user's code page; vokpack converts the translation itself.
# usage: build.sh [OUTPUT_FOLDER]   (VOKPACK, VOKSFX_MODULE: see ../README.md)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$(cd "${1:-.}" && pwd)"
sfx=(--sfx ${VOKSFX_MODULE:+"$VOKSFX_MODULE"})
cd "$here/files"
for name in de he; do
  "${VOKPACK:-vokpack}" create "$out/translated-setup-$name.exe" -m3 --strict \
    --comment "$here/script-$name.txt" "${sfx[@]}" --language "$name" -- .
  echo "built $out/translated-setup-$name.exe"
done
