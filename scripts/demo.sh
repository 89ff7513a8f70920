#!/usr/bin/env bash
# The main job: pack a small sample tree with vokpack, unpack it with the
# headless run, and run an installer under Wine in Xvfb, silently and through
# its dialogs, with screenshots of the licence and start dialogs in docs/.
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
  echo "== the installer, headless"
  "$H" --dest out-setup-headless sample-setup.exe >/dev/null
  diff -r sample out-setup-headless/sample
fi
cd - >/dev/null

# --- the installer under Wine, in Xvfb -------------------------------------
# An English installer with a licence, run once silently and once through
# its dialogs by the GUI test bed's driver; the screenshots of the licence
# and the start dialog go to docs/ for the README.
if [ -f build/win32/voksfx.exe ]; then
  export VOKSFX_VOKPACK="$PWD/$VOKPACK"
  source tests/gui/harness.sh
  gui_begin demo
  cat >"$W/script.txt" <<'SCRIPT'
Title=voksfx demo
Text
{
<b>voksfx</b> demo installer.<br>
It copies a small sample tree into the folder below.
}
Path=.\voksfx-demo
License=voksfx demo licence
{
The sample files of this demo may be used, copied and changed freely.
They come without any warranty.
}
SCRIPT
  sed -i 's/$/\r/' "$W/script.txt"
  (cd "$DEMO" && "$P" create "$W/voksfx-demo.exe" --sfx ../win32/voksfx.exe -m3 \
    --mtime '2026-01-01 12:00:00' --comment "$W/script.txt" sample) >/dev/null
  mkdir -p "$W/silent" "$W/dialog"

  echo "== the installer under Wine: silent (-s)"
  DRIVE_IN="$W/silent" drive_ok silent <<EOF
start ..\\voksfx-demo.exe -s
exit 0
never "voksfx demo"
EOF
  diff -r "$DEMO/sample" "$W/silent/voksfx-demo/sample"

  echo "== the installer under Wine: licence, start dialog, Install"
  DRIVE_IN="$W/dialog" drive_ok dialog <<EOF
start ..\\voksfx-demo.exe
window "voksfx demo licence"
measure window
shot docs-licence
click 1
window "voksfx demo"
expect 101 "voksfx-demo"
measure window
shot docs-start
click 1
exit 0
EOF
  diff -r "$DEMO/sample" "$W/dialog/voksfx-demo/sample"

  # Each screenshot cut to its dialog, by the rectangle guidrive measured.
  crop() {
    local shot="$1" out="$2" nth="$3" x y w h
    read -r _ _ x y w h _ _ < <(grep '^  measure window' "$W/dialog.log" | sed -n "${nth}p")
    convert "$(ls "$SHOTS"/dialog-*-"$shot".png)" -crop "${w}x${h}+${x}+${y}" +repage "$out"
  }
  mkdir -p docs
  crop docs-licence docs/licence-dialog.png 1
  crop docs-start docs/start-dialog.png 2
  gui_end
  echo "screenshots: docs/licence-dialog.png, docs/start-dialog.png (every shot in $SHOTS)"
fi
echo "demo: every unpacked tree matches the sample"
