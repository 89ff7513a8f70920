#!/usr/bin/env bash
# Installs everything a fresh Debian machine lacks to build and test voksfx,
# and prepares a Wine prefix that never tries to download anything.
# Safe to run again: every step checks first.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

need=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

host_pkgs=(cmake ninja-build g++ make googletest libgtest-dev libbenchmark-dev
           g++-mingw-w64-i686 mingw-w64-i686-dev xvfb xauth imagemagick
           zlib1g-dev libssl-dev xz-utils bzip2 gzip coreutils clang-format
           clang libclang-rt-14-dev wine
           osslsigncode openssl ca-certificates help2man man-db bsdutils debootstrap python3 fonts-wine
           # the GUI cases of every language: locale sources for localedef, and
           # fonts of the scripts Wine's dialog font lacks (CJK; Cyrillic, Hebrew)
           locales fonts-wqy-microhei fonts-dejavu-core
           # make package: CPack's Debian generator needs file, and dpkg-shlibdeps
           # (dpkg-dev) for the package's library dependencies
           file dpkg-dev fakeroot
           # the branding tests read resources back with wrestool and icotool
           icoutils)
for p in "${host_pkgs[@]}"; do have_pkg "$p" || need+=("$p"); done
have_pkg wine32:i386 || need+=("wine32:i386")

if [ ${#need[@]} -gt 0 ]; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
  fi
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${need[@]}"
fi

# A Wine prefix made without the browser-engine and runtime installers and
# without desktop-menu integration. WINEDLLOVERRIDES keeps the first boot
# from offering downloads; winemenubuilder is disabled for good in the registry.
export LC_ALL=C.UTF-8
export WINEPREFIX="${WINEPREFIX:-$HOME/.wine-voksfx}"
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot --init >/dev/null 2>&1 || true
  wineserver -w || true
fi
if ! grep -q '"winemenubuilder.exe"="' "$WINEPREFIX/user.reg" 2>/dev/null; then
  cat >/tmp/voksfx-wine.reg <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\DllOverrides]
"winemenubuilder.exe"=""
"mscoree"=""
"mshtml"=""
REG
  wine regedit /S /tmp/voksfx-wine.reg >/dev/null 2>&1 || true
  wineserver -w || true
fi

# The GUI test bed's template prefix (tests/gui copies it into the build
# folder). The same start, plus: the browser engine is disabled as well
# (mshtml, ieframe), so the HTML view falls back to plain text at once
# instead of offering a download; and Wine's X11 driver draws the window
# frames itself (Managed=N), because no window manager runs in Xvfb and
# without one Wine blocks about 2 s whenever a top-level window hides.
# Wine's own fonts (frame glyphs, "MS Sans Serif", Tahoma) go into the
# prefix's font folder, where this Wine build looks for them, so that
# screenshots show the dialogs as drawn.
GUI_PREFIX="${VOKSFX_GUI_PREFIX:-$HOME/.wine-voksfx-gui}"
GUI_STAMP="gui-prefix 2"
if [ "$(cat "$GUI_PREFIX/.voksfx-gui" 2>/dev/null)" != "$GUI_STAMP" ]; then
  (
    export WINEPREFIX="$GUI_PREFIX"
    export WINEDLLOVERRIDES="mscoree,mshtml,ieframe=;winemenubuilder.exe=d"
    unset DISPLAY
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      wineboot --init >/dev/null 2>&1 || true
      wineserver -w || true
    fi
    for dll in mscoree mshtml ieframe winemenubuilder.exe; do
      wine reg add 'HKCU\Software\Wine\DllOverrides' /v "$dll" /d "" /f >/dev/null 2>&1
    done
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    wineserver -w || true
    cp /usr/share/wine/fonts/*.ttf /usr/share/wine/fonts/*.fon "$WINEPREFIX/drive_c/windows/Fonts/"
    grep -q '"Managed"="N"' "$WINEPREFIX/user.reg" && grep -q '"ieframe"=""' "$WINEPREFIX/user.reg"
  )
  echo "$GUI_STAMP" >"$GUI_PREFIX/.voksfx-gui"
fi
echo "setup: done (WINEPREFIX=$WINEPREFIX, GUI prefix $GUI_PREFIX)"
