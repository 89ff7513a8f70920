#!/usr/bin/env bash
# A branded installer: the vendor's icon (vendor.ico: 16, 32 and 48 pixels),
# side picture in the start dialog (vendor.bmp, 90 x 300) and version
# information, which Explorer shows in the file's properties. Its script's
# Path lies under Program Files, so the installer asks for administrator
# rights (vokpack says why).
# usage: build.sh [OUTPUT_FOLDER]   (VOKPACK, VOKSFX_MODULE: see ../README.md)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$(cd "${1:-.}" && pwd)"
sfx=(--sfx ${VOKSFX_MODULE:+"$VOKSFX_MODULE"})
cd "$here/files"
"${VOKPACK:-vokpack}" create "$out/branded-setup.exe" -m3 --strict --comment "$here/script.txt" \
  --icon "$here/vendor.ico" --bitmap "$here/vendor.bmp" \
  --version-info "CompanyName=Example Vendor" --version-info "ProductName=Example Vendor Tools" \
  --version-info "FileDescription=Example Vendor Tools Setup" \
  --version-info FileVersion=2.1.0.0 --version-info ProductVersion=2.1 \
  --version-info "LegalCopyright=Copyright (C) 2024 Example Vendor" \
  --version-info OriginalFilename=branded-setup.exe "${sfx[@]}" -- .
echo "built $out/branded-setup.exe"
