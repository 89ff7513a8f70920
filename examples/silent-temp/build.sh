#!/usr/bin/env bash
# A silent installer in temporary mode: extracts into a new temporary folder,
# runs install.cmd there, waits for it and removes the folder.
# usage: build.sh [OUTPUT_FOLDER]   (VOKPACK, VOKSFX_MODULE: see ../README.md)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$(cd "${1:-.}" && pwd)"
sfx=(--sfx ${VOKSFX_MODULE:+"$VOKSFX_MODULE"})
cd "$here/files"
"${VOKPACK:-vokpack}" create "$out/silent-temp-setup.exe" -m3 --strict --comment "$here/script.txt" "${sfx[@]}" -- .
echo "built $out/silent-temp-setup.exe"
