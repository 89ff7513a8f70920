#!/usr/bin/env bash
# A signed installer under Wine: built and signed with a throwaway
# self-signed certificate, checked by osslsigncode, then installed by the
# module itself in silent mode and by the win32 headless program. Fails
# loudly when a piece is missing: a Wine test never skips silently.
# usage: signed-installer-wine.sh HOST_BUILD WIN32_BUILD
set -euo pipefail
host="$1" win32="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
for f in "$host/vokpack" "$win32/voksfx.exe" "$win32/voksfx-headless.exe"; do
  [ -f "$f" ] || { echo "missing $f (build host and win32 first)" >&2; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p tree/docs
printf 'first file\r\n' >tree/readme.txt
head -c 300000 /dev/urandom >tree/docs/data.bin
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 \
  -subj '/CN=Example Vendor Test' 2>/dev/null
"$host/vokpack" create setup.exe -q -m3 --sfx "$win32/voksfx.exe" \
  --sign --cert cert.pem --key key.pem tree
osslsigncode verify -CAfile cert.pem -in setup.exe >verify.txt 2>&1 ||
  { cat verify.txt; echo "osslsigncode verify failed" >&2; exit 1; }
echo "signed and verified"

export LC_ALL=C.UTF-8
. "$here/../../../scripts/wine-prefix.sh"
wine_prefix_for "$win32"
export WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
mkdir module-run
(cd module-run && timeout 300 wine ../setup.exe -s)
diff -r tree module-run/tree
echo "the module installed the signed file in silent mode"
timeout 300 wine "$win32/voksfx-headless.exe" --dest headless-run setup.exe >headless.txt
diff -r tree headless-run/tree
echo "voksfx-headless.exe installed the signed file"
