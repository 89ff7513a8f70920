#!/usr/bin/env bash
# A typical installer: title, HTML text, destination, licence, shortcuts and
# a setup program, from script.txt.
# usage: build.sh [OUTPUT_FOLDER]   (VOKPACK, VOKSFX_MODULE: see ../README.md)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$(cd "${1:-.}" && pwd)"
sfx=(--sfx ${VOKSFX_MODULE:+"$VOKSFX_MODULE"})
cd "$here/files"
"${VOKPACK:-vokpack}" create "$out/typical-setup.exe" -m3 --strict --comment "$here/script.txt" "${sfx[@]}" -- .
echo "built $out/typical-setup.exe"
