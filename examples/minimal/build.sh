#!/usr/bin/env bash
# The smallest installer: the files of files/, no script.
# usage: build.sh [OUTPUT_FOLDER]   (VOKPACK, VOKSFX_MODULE: see ../README.md)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$(cd "${1:-.}" && pwd)"
sfx=(--sfx ${VOKSFX_MODULE:+"$VOKSFX_MODULE"})
cd "$here/files"
"${VOKPACK:-vokpack}" create "$out/minimal-setup.exe" -m3 "${sfx[@]}" -- .
echo "built $out/minimal-setup.exe"
