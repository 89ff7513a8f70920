#!/usr/bin/env bash
# The main job: pack a small sample tree with vokpack and unpack it with the
# headless run (and, once the module exists, run the installer under Wine).
set -euo pipefail
cd "$(dirname "$0")/.."

VOKPACK=build/host-release/vokpack
[ -x "$VOKPACK" ] || VOKPACK=build/host/vokpack
DEMO=build/demo
rm -rf "$DEMO"
mkdir -p "$DEMO/sample/docs" "$DEMO/sample/bin"

# --- packing ---------------------------------------------------------------
printf 'Welcome to the voksfx demo.\r\n' >"$DEMO/sample/readme.txt"
printf 'Licence: do as you like.\r\n' >"$DEMO/sample/docs/licence.txt"
printf 'caf\xc3\xa9 au lait\r\n' >"$DEMO/sample/docs/caf"$'\xc3\xa9'".txt"
head -c 200000 /dev/zero | tr '\0' 'v' >"$DEMO/sample/bin/data.bin"
cat >"$DEMO/script.txt" <<'SCRIPT'
Title=voksfx demo
Text=<b>voksfx</b> demo installer.
Path=voksfx-demo
Overwrite=1
SCRIPT

cd "$DEMO"
P="../../$VOKPACK"
"$P" create sample.vok --mtime '2026-01-01 12:00:00' --comment script.txt sample
"$P" list sample.vok
"$P" create sample-secret.vok --mtime '2026-01-01 12:00:00' --password demo \
  --encrypt-headers --version 36 --comment script.txt sample
"$P" create sample-split.vok --mtime '2026-01-01 12:00:00' --volume-size 64k sample
"$P" create sample-packed.vok --mtime '2026-01-01 12:00:00' -m3 --solid --comment script.txt sample
"$P" test sample-packed.vok
ls -l sample.vok sample-secret.vok sample-split.part*.vok sample-packed.vok
if [ -f ../win32/voksfx.exe ]; then
  # A German translation of a few texts, carried between module and archive.
  cat >de.txt <<'MESSAGES'
message "Close" = "Schliessen"
dialog STARTDLG "Install" = "Installieren"
MESSAGES
  "$P" create sample-setup.exe --sfx ../win32/voksfx.exe --messages de.txt -m3 \
    --comment script.txt sample
  ls -l sample-setup.exe
  if command -v osslsigncode >/dev/null && command -v openssl >/dev/null; then
    # Signed with a throwaway self-signed certificate, then checked.
    openssl req -x509 -newkey rsa:2048 -nodes -keyout demo-key.pem -out demo-cert.pem \
      -days 2 -subj '/CN=voksfx demo' 2>/dev/null
    "$P" sign sample-setup.exe --cert demo-cert.pem --key demo-key.pem
    "$P" verify sample-setup.exe --ca demo-cert.pem
  fi
fi
cd - >/dev/null

# --- unpacking -------------------------------------------------------------
HEADLESS=build/host-release/voksfx-headless
[ -x "$HEADLESS" ] || HEADLESS=build/host/voksfx-headless
H="../../$HEADLESS"
cd "$DEMO"
echo "== plain archive"
"$H" --dest out-plain sample.vok
diff -r sample out-plain/sample
echo "== encrypted headers and data (the password comes from a file, not the command line)"
printf 'demo\n' >password.txt
"$H" --dest out-secret --password-file password.txt sample-secret.vok
diff -r sample out-secret/sample
echo "== packed, solid"
"$H" --dest out-packed sample-packed.vok
diff -r sample out-packed/sample
echo "== volumes"
"$H" --dest out-split sample-split.part1.vok
diff -r sample out-split/sample
echo "== a second run keeps the files already there (replace answer: no)"
"$H" --dest out-plain sample.vok >/dev/null
if [ -f sample-setup.exe ]; then
  echo "== the installer, headless and under Wine"
  "$H" --dest out-setup-headless sample-setup.exe >/dev/null
  diff -r sample out-setup-headless/sample
  if command -v wine >/dev/null 2>&1; then
    export LC_ALL=C.UTF-8 WINEPREFIX="${WINEPREFIX:-$HOME/.wine-voksfx}" WINEARCH=win32 WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
    mkdir -p out-setup-wine
    # Silent: no question is asked; the module extracts into its current folder.
    (cd out-setup-wine && timeout 120 wine ../sample-setup.exe -s)
    echo "installer exit code $?"
    diff -r sample out-setup-wine/sample
  fi
fi
cd - >/dev/null
echo "demo: every unpacked tree matches the sample"
