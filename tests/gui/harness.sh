# The GUI test bed's helpers, sourced by run-case.sh and scripts/demo.sh.
#
# gui_begin NAME sets up one run: the test prefix (copied from the template
# that scripts/setup.sh prepares), an Xvfb on a free display, a fresh work
# folder and a fresh screenshot folder under the host build folder. The
# cases then pack installers with vokpack, hand guidrive its commands and
# check what the run left. gui_end (also run on exit) ends Wine and Xvfb.

GUI_HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
GUI_SOURCE="${VOKSFX_SOURCE_DIR:-$(cd "$GUI_HERE/../.." && pwd)}"
GUI_BUILD="${VOKSFX_BUILD_DIR:-$GUI_SOURCE/build/host}"
GUI_WIN32="${VOKSFX_WIN32_DIR:-$GUI_SOURCE/build/win32}"
GUI_TEMPLATE="${VOKSFX_GUI_PREFIX:-$HOME/.wine-voksfx-gui}"
GUI_ROOT="$GUI_BUILD/gui"

MODULE="$GUI_WIN32/voksfx.exe"
DRIVER="$GUI_WIN32/tests/guidrive.exe"
VOKPACK="${VOKSFX_VOKPACK:-$GUI_BUILD/vokpack}"

# Every Wine run of the test bed: our prefix, our locale, no downloads.
export LC_ALL=C.UTF-8
export WINEARCH=win32
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml,ieframe=;winemenubuilder.exe=d"
export WINEPREFIX="$GUI_ROOT/prefix"

GUI_XVFB_PID=""
GUI_CASE=""
W=""      # the case's work folder; the module runs there
SHOTS=""  # the case's screenshots

fail() {
  echo "FAIL: $GUI_CASE: $*" >&2
  exit 1
}

note() { echo "-- $*"; }

# The prefix is the template's copy; a newer template (another stamp) is
# copied again.
gui_prefix() {
  local stamp
  stamp="$(cat "$GUI_TEMPLATE/.voksfx-gui" 2>/dev/null)" ||
    fail "no GUI template prefix at $GUI_TEMPLATE (run scripts/setup.sh)"
  if [ "$(cat "$WINEPREFIX/.voksfx-gui" 2>/dev/null)" != "$stamp" ]; then
    note "copying the GUI prefix from $GUI_TEMPLATE"
    rm -rf "$WINEPREFIX" "$WINEPREFIX.new"
    mkdir -p "$GUI_ROOT"
    cp -a "$GUI_TEMPLATE" "$WINEPREFIX.new" && mv "$WINEPREFIX.new" "$WINEPREFIX" ||
      fail "cannot copy the GUI prefix"
  fi
  grep -q '"Managed"="N"' "$WINEPREFIX/user.reg" || fail "the GUI prefix lacks Managed=N"
  grep -q '"mshtml"=""' "$WINEPREFIX/user.reg" && grep -q '"ieframe"=""' "$WINEPREFIX/user.reg" ||
    fail "the GUI prefix does not disable mshtml and ieframe"
}

# Xvfb on a display it picks itself (-displayfd), so runs beside other
# developers' never collide.
gui_xvfb() {
  local fdfile="$GUI_ROOT/xvfb-$$.display" i
  rm -f "$fdfile"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fdfile" </dev/null >/dev/null \
    2>"$GUI_ROOT/xvfb-$$.log" &
  GUI_XVFB_PID=$!
  for i in $(seq 1 200); do
    if [ -s "$fdfile" ] && grep -q '^[0-9]' "$fdfile"; then break; fi
    kill -0 "$GUI_XVFB_PID" 2>/dev/null || fail "Xvfb did not start: $(cat "$GUI_ROOT/xvfb-$$.log")"
    sleep 0.05
  done
  export DISPLAY=":$(head -n1 "$fdfile")"
  rm -f "$fdfile" "$GUI_ROOT/xvfb-$$.log"
  [ "$DISPLAY" != ":" ] || fail "Xvfb gave no display"
}

gui_end() {
  gui_language C.UTF-8 2>/dev/null || true
  # Only this build's prefix: its server and every process in it.
  if [ -n "$GUI_CASE" ]; then
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
  fi
  if [ -n "$GUI_XVFB_PID" ]; then
    kill "$GUI_XVFB_PID" 2>/dev/null || true
    wait "$GUI_XVFB_PID" 2>/dev/null || true
    GUI_XVFB_PID=""
  fi
}

gui_begin() {
  GUI_CASE="$1"
  for f in "$MODULE" "$DRIVER"; do
    [ -f "$f" ] || fail "$f does not exist (build the win32 preset first)"
  done
  [ -x "$VOKPACK" ] || fail "$VOKPACK does not exist (build the host preset first)"
  command -v wine >/dev/null && command -v Xvfb >/dev/null && command -v import >/dev/null ||
    fail "wine, Xvfb or import missing (run scripts/setup.sh)"
  trap gui_end EXIT
  gui_prefix
  gui_language C.UTF-8
  W="$GUI_ROOT/work/$GUI_CASE"
  SHOTS="$GUI_ROOT/shots/$GUI_CASE"
  rm -rf "$W" "$SHOTS"
  mkdir -p "$W/src" "$SHOTS"
  gui_xvfb
  note "case $GUI_CASE on display $DISPLAY, work folder $W"
}

# --- languages ---------------------------------------------------------------

# Wine takes the code page of its processes from the locale. gui_language
# LOCALE [FONT] makes the next drives run as on a system of that language:
# the Unix locale (made under $GUI_ROOT/locales the first time), and with
# FONT that system's dialog font. Wine draws the templates' "MS Sans Serif"
# from its own bitmap fonts whatever the code page: they have no Chinese,
# Japanese or Hebrew letters (boxes), and its rich edit lays Cyrillic out
# wrongly in them, while a system of those languages draws the dialogs in a
# font of its script. So with FONT, Wine's MS Sans Serif (and, for Hebrew,
# Tahoma, the caption's font) files are taken out of the prefix's font folder
# and both names stand for FONT, a font of the machine (fontconfig).
# gui_language C.UTF-8 (at every start and end) puts everything back.
GUI_FONTS_ASIDE=""
GUI_FONT_SUBSTITUTE=""
gui_language() {
  local locale="$1" font="${2:-}"
  local fonts="$WINEPREFIX/drive_c/windows/Fonts" aside="$WINEPREFIX/fonts-aside"
  local key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes'
  if [ "$locale" != C.UTF-8 ] && [ ! -d "$GUI_ROOT/locales/$locale" ]; then
    mkdir -p "$GUI_ROOT/locales"
    localedef -i "${locale%%.*}" -f UTF-8 "$GUI_ROOT/locales/$locale" >"$GUI_ROOT/localedef.log" 2>&1 ||
      [ -f "$GUI_ROOT/locales/$locale/LC_CTYPE" ] ||
      fail "cannot make the locale $locale: $(cat "$GUI_ROOT/localedef.log")"
  fi
  export LOCPATH="$GUI_ROOT/locales" LC_ALL="$locale"
  if [ -d "$aside" ]; then
    mv "$aside"/* "$fonts/" 2>/dev/null || true
    rmdir "$aside"
  fi
  if [ -n "$font" ]; then
    mkdir -p "$aside"
    mv "$fonts"/sserif*.fon "$fonts"/ssee*.fon "$fonts"/ssef*.fon "$fonts"/ms_sans_serif.ttf "$aside/"
    [ "${locale%%_*}" = he ] && mv "$fonts"/tahoma*.ttf "$aside/"
  fi
  if [ "$font" != "$GUI_FONT_SUBSTITUTE" ] || grep -q '^"MS Sans Serif"="[^s]' "$WINEPREFIX/system.reg"; then
    local name
    for name in "MS Sans Serif" Tahoma; do
      if [ -n "$font" ]; then
        LC_ALL=C.UTF-8 wine reg add "$key" /v "$name" /d "$font" /f >/dev/null 2>&1
      else
        LC_ALL=C.UTF-8 wine reg delete "$key" /v "$name" /f >/dev/null 2>&1
      fi
    done
    wineserver -w 2>/dev/null || true
    GUI_FONT_SUBSTITUTE="$font"
  fi
}

# --- building installers -----------------------------------------------------

# tree NAME: a small source tree $W/src/NAME (text, a subfolder, binary bytes).
tree() {
  local t="$W/src/$1"
  mkdir -p "$t/docs" "$t/bin"
  printf 'Read me first.\r\n' >"$t/readme.txt"
  printf 'Line one\r\nLine two\r\n' >"$t/docs/notes.txt"
  head -c 30000 /dev/urandom >"$t/bin/data.bin"
}

# script TEXT: the setup script (archive comment) for the next pack; lines
# separated by \n in TEXT are written with CR LF ends.
script() {
  printf '%s' "$1" | sed 's/$/\r/' >"$W/script.txt"
}

# pack OUT [vokpack create options] PATH...: an installer $W/OUT made of the
# module and an archive of the paths below $W/src. Every script and message
# file of the cases is one vokpack has no warning for.
pack() {
  local out="$1"
  shift
  (cd "$W/src" && "$VOKPACK" create "$W/$out" --sfx "$MODULE" --mtime '2024-05-06 07:08:09' "$@") \
    >"$W/pack.log" 2>&1 || fail "vokpack failed: $(cat "$W/pack.log")"
  ! grep -q ': warning: ' "$W/pack.log" || fail "vokpack warned: $(cat "$W/pack.log")"
}

# --- driving -------------------------------------------------------------------

# The Windows form of a Unix path (Wine's Z: drive).
winpath() {
  local p="Z:$1"
  printf '%s' "${p//\//\\}"
}

# A text as a quoted word of guidrive's command file.
dq() {
  local s="$1"
  s="${s//\\/\\\\}"
  s="${s//\"/\\\"}"
  printf '"%s"' "$s"
}

# drive [NAME] < COMMANDS: runs guidrive over the commands in the work folder
# (the module's current folder; DRIVE_IN names another one). Its report goes to a file: Wine helper
# processes may keep an inherited pipe open long after the driver ended.
# Returns the driver's status; the report is printed. With DRIVE_CODEPAGE
# (e.g. WINDOWS-1251, the code page of the locale) the commands, written in
# UTF-8, are handed over in that code page, and the report comes back in UTF-8.
DRIVE_COUNT=0
drive() {
  DRIVE_COUNT=$((DRIVE_COUNT + 1))
  local name="${1:-drive$DRIVE_COUNT}"
  if [ -n "${DRIVE_CODEPAGE:-}" ]; then
    iconv -f UTF-8 -t "$DRIVE_CODEPAGE" >"$W/$name.commands" || fail "commands not in $DRIVE_CODEPAGE"
  else
    cat >"$W/$name.commands"
  fi
  local status=0 folder="${DRIVE_IN:-$W}"
  (cd "$folder" && timeout -k 10 240 wine "$DRIVER" --shots "$SHOTS" --shot-script "$GUI_HERE/shot.sh" \
    --shot-prefix "$name" \
    "$(winpath "$W/$name.commands")" </dev/null >"$W/$name.log" 2>&1) || status=$?
  if [ -n "${DRIVE_CODEPAGE:-}" ]; then
    iconv -c -f "$DRIVE_CODEPAGE" -t UTF-8 "$W/$name.log" >"$W/$name.log.utf8" || true
    mv "$W/$name.log.utf8" "$W/$name.log"
  fi
  sed 's/^/   /' "$W/$name.log"
  return $status
}

# drive_ok: drive, failing the case when a command failed.
drive_ok() {
  drive "$@" || fail "guidrive failed (report above)"
}

# --- checks -------------------------------------------------------------------

# colour_pixels PNG R,G,B: how many pixels of the screenshot have exactly
# that colour.
colour_pixels() {
  convert "$1" -format %c histogram:info:- | awk -v c="($2)" '$2 == c { n += $1 } END { print n + 0 }'
}

same_tree() {
  diff -r "$1" "$2" >"$W/diff.log" 2>&1 || fail "trees differ: $(head -20 "$W/diff.log")"
}
exists() { [ -e "$1" ] || fail "$1 does not exist"; }
absent() { [ ! -e "$1" ] || fail "$1 exists"; }
