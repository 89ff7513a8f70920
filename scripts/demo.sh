#!/usr/bin/env bash
# The main job: pack a small sample tree with vokpack and unpack it with the
# headless run (and, once the module exists, run the installer under Wine).
set -euo pipefail
cd "$(dirname "$0")/.."
echo "demo: the packer and the headless run are not built yet"
ls -l build/host/voksfx-headless build/host/vokpack build/win32/voksfx.exe 2>/dev/null || true
