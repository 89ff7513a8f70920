# The cases of the GUI test bed, one function each (run by run-case.sh, each
# registered with CTest as gui.NAME by GuiCases.cmake). The module runs in the
# case's work folder $W, so its proposed destination is that folder; drive
# hands guidrive the commands of a here-document (README.md lists them).
#
# Each case names what it needs: "dialogs" (the start dialog and the prompt
# templates of the module) and "script" (the script commands Title, Text,
# Path, License, Silent).

START="Quodra self-extracting archive"

# A folder payload/ of five small files a.txt .. e.txt, extracted in that order.
flat_tree() {
  mkdir -p "$W/src/payload"
  for f in a b c d e; do printf 'new %s\r\n' "$f" >"$W/src/payload/$f.txt"; done
}

# The destination's own copies of the five files, as they were before a run.
old_files() {
  mkdir -p "$W/payload"
  for f in a b c d e; do printf 'old %s\r\n' "$f" >"$W/payload/$f.txt"; done
}

is_new() { cmp -s "$W/payload/$1.txt" "$W/src/payload/$1.txt" || fail "$1.txt was not replaced"; }
is_old() { [ "$(cat "$W/payload/$1.txt")" = "old $1"$'\r' ] || fail "$1.txt was replaced"; }

# Damages the stored data of payload/a.txt in installer $W/$1 (packed with
# -m0): its CRC check then fails.
corrupt() {
  perl -0777 -pi -e 's/new a\r\n/nEw a\r\n/' "$W/$1"
  grep -q 'nEw a' "$W/$1" || fail "the data of a.txt were not found in $1"
}

# Needs: dialogs. An installer without comment: the help text (in the plain
# text fallback, no browser engine offered for download), the current folder
# as destination, the template's controls, Install, exit 0.
case_no_comment() {
  tree payload
  pack setup.exe -m3 payload
  drive_ok <<EOF
start setup.exe
window "$START"
class 103 RichEdit
contains 103 "Press Install button to start extraction."
contains 103 "Use Browse button to select the destination folder from the folders tree."
contains 103 "If the destination folder does not exist, it will be created automatically before extraction."
lacks 103 "<b>"
expect 101 $(dq "$(winpath "$W")")
expect 102 "Bro&wse..."
expect 1 "Install"
expect 2 "Cancel"
enabled 101
style window 00CA0000
click 1
exit 0
never "License"
never "Wine Gecko Installer"
EOF
  same_tree "$W/src/payload" "$W/payload"
}

# Needs: dialogs. The keyboard: the tab order of the template, the
# mnemonics, Enter is Install, Esc is Cancel.
case_keyboard() {
  tree payload
  pack setup.exe -m1 payload
  drive_ok tab <<EOF
start setup.exe
window "$START"
focus 101
key tab
focus 102
key tab
focus 103
key tab
focus 1
key tab
focus 2
key tab
focus 101
key alt+w
window "Browse for Folder"
key escape
gone
window "$START"
key escape
exit 255
EOF
  absent "$W/payload"
  drive_ok enter <<EOF
start setup.exe
window "$START"
key alt+d
focus 101
key return
exit 0
EOF
  same_tree "$W/src/payload" "$W/payload"
}

# Needs: dialogs. Cancel before anything is installed: exit 255, nothing
# written; the close box acts as Cancel.
case_cancel_before() {
  tree payload
  pack setup.exe -m1 payload
  drive_ok button <<EOF
start setup.exe
window "$START"
click 2
exit 255
EOF
  drive_ok closebox <<EOF
start setup.exe
window "$START"
close
exit 255
EOF
  absent "$W/payload"
}

# Needs: dialogs. Cancel while a long extraction runs (a few thousand
# files): the dialog ends at once, the run ends with 255 and the files after
# the cancel are not extracted.
case_cancel_during() {
  mkdir -p "$W/src/payload"
  local i
  for i in $(seq -w 1 3000); do printf '%s\r\n' "$i" >"$W/src/payload/f$i.txt"; done
  pack setup.exe -m1 payload
  drive_ok <<EOF
start setup.exe
window "$START"
click 1
waittext 103 "Extracting payload\\\\f0020.txt"
disabled 1
disabled 101
disabled 102
shot extracting
click 2
gone
exit 255
EOF
  exists "$W/payload/f0001.txt"
  absent "$W/payload/f3000.txt"
}

# Needs: dialogs. Browse: the folder browser opens with the title, Cancel
# keeps the destination, OK takes the folder it shows selected, and the
# installation goes there.
case_browse() {
  tree payload
  pack setup.exe -m1 payload
  # The browser's first choice is the prefix's desktop; an earlier failed
  # run may have left its files there.
  rm -rf "$WINEPREFIX"/drive_c/users/*/Desktop/payload
  drive_ok <<EOF
start setup.exe
window "$START"
click 102
window "Browse for Folder"
contains * "Select destination folder"
click 2
gone
window "$START"
expect 101 $(dq "$(winpath "$W")")
click 102
window "Browse for Folder"
click 1
gone
window "$START"
lacks 101 $(dq "$(winpath "$W")")
save 101 chosen.txt
click 1
exit 0
EOF
  local chosen unix
  chosen="$(cat "$W/chosen.txt")"
  [ -n "$chosen" ] || fail "the browser gave no folder"
  case "$chosen" in
    [Cc]:\\*) unix="$WINEPREFIX/drive_c/$(printf '%s' "${chosen:3}" | tr '\\' '/')" ;;
    [Zz]:\\*) unix="/$(printf '%s' "${chosen:3}" | tr '\\' '/')" ;;
    *) fail "unexpected folder $chosen" ;;
  esac
  note "the browser chose $chosen ($unix)"
  same_tree "$W/src/payload" "$unix/payload"
  rm -rf "${unix:?}/payload"
}

# Needs: dialogs, script. Title, Text, Path and License: the licence comes
# first with its caption and text, Accept opens the start dialog with the
# script's caption, text and destination.
case_script_license_accept() {
  tree payload
  script 'Title=Demo Setup
Text
{
Welcome to the <b>demo</b> installer.
It puts a few files into a folder.
}
Path=.\dest
License=Demo licence
{
You may use these files as you like.
}'
  pack setup.exe -m3 --comment "$W/script.txt" payload
  drive_ok <<EOF
start setup.exe
window "Demo licence"
contains 101 "You may use these files as you like."
expect 1 "Accept"
expect 2 "Decline"
click 1
window "Demo Setup"
contains 103 "Welcome to the demo installer."
contains 103 "It puts a few files into a folder."
lacks 103 "Press Install button"
expect 101 "dest"
click 1
exit 0
EOF
  same_tree "$W/src/payload" "$W/dest/payload"
}

# Needs: dialogs, script. A licence longer than its box, without the browser
# engine: the text control has a vertical scroll bar and the keyboard focus,
# Page Down brings its last line into view, Tab reaches Accept and Enter
# presses it.
case_license_keyboard() {
  tree payload
  local clauses="" i
  for i in $(seq 1 60); do clauses+="$i. Clause number $i of this licence."$'\n\n'; done
  script "Path=.\dest
License=Long licence
{
${clauses}THE END
}"
  pack setup.exe -m1 --comment "$W/script.txt" payload
  drive_ok <<EOF
start setup.exe
window "Long licence"
style 101 00200000
focus 101
contains 101 "60. Clause number 60 of this licence.\r\nTHE END"
lastline 101 hidden
key pagedown
key pagedown
key pagedown
key pagedown
lastline 101 shown
shot scrolled
key tab
focus 1
key return
window "$START"
click 1
exit 0
EOF
  same_tree "$W/src/payload" "$W/dest/payload"
}

# Needs: dialogs, script. Declining the licence ends the run with 255 before
# the start dialog is shown; nothing is installed.
case_script_license_decline() {
  tree payload
  script 'Title=Demo Setup
Path=.\dest
License=Demo licence
{
You may use these files as you like.
}'
  pack setup.exe -m1 --comment "$W/script.txt" payload
  drive_ok <<EOF
start setup.exe
window "Demo licence"
click 2
exit 255
never "Demo Setup"
never "$START"
EOF
  absent "$W/dest"
}

# Needs: dialogs. Silent mode 1 from the command line: no window at all,
# everything installed into the current folder.
case_silent1_switch() {
  tree payload
  pack setup.exe -m3 payload
  drive_ok <<EOF
start setup.exe -s
exit 0
never "$START"
EOF
  same_tree "$W/src/payload" "$W/payload"
}

# Needs: dialogs. Silent mode 1 (the switch as /S) with an error: the summary box comes first,
# then the dialog with its log and the Close button. The log is whole: the lines written while
# the dialog was hidden, after the error line too, are in it once it is shown.
case_silent1_errors() {
  flat_tree
  pack setup.exe -m0 payload
  corrupt setup.exe
  drive_ok <<EOF
start setup.exe /S
window "Error"
contains * "Some installation files are corrupt."
click 1
gone
window "$START"
expect 1 "Close"
contains 103 "CRC failed in payload\\\\a.txt"
contains 103 "Extracting payload\\\\e.txt"
click 1
exit 3
EOF
}

# Needs: dialogs, script. A script saved as UTF-8 with non-ASCII letters in
# Title, Text and Path: stored as 16-bit text, so the module shows them in the
# prefix's code page (windows-1252, as guidrive reads the window texts) and
# creates the destination folder under the name as written.
case_utf8_script() {
  tree payload
  script 'Title=Grüße Setup
Text=<b>Größe</b> und fünf Dateien
Path=.\Grüße'
  pack setup.exe -m1 --comment "$W/script.txt" payload
  drive_ok <<EOF
start setup.exe
window "$(printf 'Gr\xfc\xdfe Setup')"
contains 103 "$(printf 'Gr\xf6\xdfe und f\xfcnf Dateien')"
expect 101 "$(printf 'Gr\xfc\xdfe')"
click 1
exit 0
EOF
  same_tree "$W/src/payload" "$W/Grüße/payload"
}

# Needs: dialogs, script. Silent=1 in the script: no licence, no dialog.
case_silent1_script() {
  tree payload
  script 'Silent=1
Path=.\dest
License=Demo licence
{
Never shown.
}'
  pack setup.exe -m1 --comment "$W/script.txt" payload
  drive_ok <<EOF
start setup.exe
exit 0
never "Demo licence"
never "$START"
EOF
  same_tree "$W/src/payload" "$W/dest/payload"
}

# Silent=N with a destination that cannot be entered: the installation
# starts by itself, and its "not accessible" box holds it before the
# extraction would disable the controls, so the dialog can be looked at as
# the silent mode left it: no text in the pane, the destination field
# disabled for 2 and enabled for other values.
silent_started() {
  local mode="$1" field="$2"
  tree payload
  printf 'in the way\r\n' >"$W/blocker"
  script "Silent=$mode
Path=.\\blocker\\sub"
  pack setup.exe -m1 --comment "$W/script.txt" payload
  drive_ok <<EOF
start setup.exe
window "Error"
contains * "folder is not accessible"
window "$START"
expect 103 ""
expect 101 "blocker\\\\sub"
$field 101
enabled 102
window "Error"
click 1
exit 1
EOF
  absent "$W/payload"
}

# Needs: dialogs, script.
case_silent2_script() { silent_started 2 disabled; }
# Needs: dialogs, script.
case_silent3_script() { silent_started 3 enabled; }

# Needs: dialogs. The password prompt: the field has the focus and hides
# what is typed, Enter is OK; the right password is asked once for every
# encrypted file.
case_password_right() {
  flat_tree
  pack setup.exe -m2 --password 'open sesame' payload
  drive_ok <<EOF
start setup.exe
window "$START"
click 1
window "Enter password"
contains 102 "a.txt"
contains * "&Enter password for the encrypted file:"
style 101 00000020
focus 101
type 101 "open sesame"
key return
exit 0
seen "Enter password" 1
EOF
  same_tree "$W/src/payload" "$W/payload"
}

# Needs: dialogs. A wrong password: every file fails its check, the summary
# box tells of corrupt files, the log says why, Close ends with 3.
case_password_wrong() {
  flat_tree
  pack setup.exe -m2 --password 'open sesame' payload
  drive_ok <<EOF
start setup.exe
window "$START"
click 1
window "Enter password"
type 101 "guess"
click 1
window "Error"
contains * "Some installation files are corrupt."
click 1
gone
window "$START"
contains 103 "wrong password"
expect 1 "Close"
click 1
exit 3
seen "Enter password" 1
EOF
  absent "$W/payload/a.txt"
}

# Needs: dialogs. Cancel in the password prompt cancels the run: the
# extraction stops at that file with a "Wrong password" line (written even
# after the cancel), the summary box follows, and Close ends with 255.
case_password_cancel() {
  flat_tree
  pack setup.exe -m2 --password 'open sesame' payload
  drive_ok <<EOF
start setup.exe
window "$START"
click 1
window "Enter password"
click 2
window "Error"
contains * "Errors encountered while performing the operation"
click 1
gone
window "$START"
contains 103 "Wrong password for payload\\\\a.txt"
expect 1 "Close"
click 1
exit 255
seen "Enter password" 1
EOF
  absent "$W/payload/a.txt"
}

# Needs: dialogs. Encrypted headers: the password is asked while the
# comment is read, before the start dialog shows, and only once.
case_password_headers() {
  flat_tree
  pack setup.exe -m2 --password 'open sesame' --encrypt-headers payload
  drive_ok <<EOF
start setup.exe
window "Enter password"
type 101 "open sesame"
click 1
window "$START"
click 1
exit 0
seen "Enter password" 1
EOF
  same_tree "$W/src/payload" "$W/payload"
}

# The replace prompt for one file: waits for a new prompt naming it.
replace_prompt() {
  cat <<EOF
window "Confirm file replace"
contains 101 "$1.txt"
EOF
}

# Needs: dialogs. The replace prompt with Yes, No, Rename, and Rename then
# Cancel (the prompt comes back); with the sizes and dates of both files.
case_replace_each() {
  flat_tree
  old_files
  head -c 1234567 /dev/zero >"$W/payload/a.txt"
  pack setup.exe -m1 payload
  drive_ok <<EOF
start setup.exe
window "$START"
click 1
$(replace_prompt a)
contains * "The following file already exists"
contains 104 "1,234,567 bytes"
contains 105 "7 bytes"
contains 106 "modified on"
contains 107 "2024"
contains 107 "7:08"
click 108
gone
$(replace_prompt b)
click 109
gone
$(replace_prompt c)
click 110
window "Rename"
contains 101 "c.txt"
contains 102 "c.txt"
type 102 "payload\\\\c-renamed.txt"
click 1
gone
$(replace_prompt d)
click 110
window "Rename"
click 2
gone
$(replace_prompt d)
click 109
gone
$(replace_prompt e)
click 109
exit 0
seen "Rename" 2
seen "Confirm file replace" 6
EOF
  is_new a
  is_old b
  is_old c
  cmp -s "$W/payload/c-renamed.txt" "$W/src/payload/c.txt" || fail "c-renamed.txt is not the new c.txt"
  is_old d
  is_old e
}

# Needs: dialogs. Cancel in the replace prompt cancels the run: it ends as a
# user break, the dialog stays with its log and a Close button until the
# user closes it, exit 255, nothing replaced.
case_replace_cancel() {
  flat_tree
  old_files
  pack setup.exe -m1 payload
  drive_ok <<EOF
start setup.exe
window "$START"
click 1
$(replace_prompt a)
click 113
gone
window "$START"
expect 1 "Close"
enabled 1
click 1
exit 255
seen "Confirm file replace" 1
EOF
  for f in a b c d e; do is_old $f; done
}

# Needs: dialogs. Yes to All: one question, every file replaced.
case_replace_all() {
  flat_tree
  old_files
  pack setup.exe -m1 payload
  drive_ok <<EOF
start setup.exe
window "$START"
click 1
$(replace_prompt a)
click 111
exit 0
seen "Confirm file replace" 1
EOF
  for f in a b c d e; do is_new $f; done
}

# Needs: dialogs. No, then No to All, by their mnemonics: two questions,
# nothing replaced.
case_replace_none() {
  flat_tree
  old_files
  pack setup.exe -m1 payload
  drive_ok <<EOF
start setup.exe
window "$START"
click 1
$(replace_prompt a)
key alt+n
gone
$(replace_prompt b)
key alt+l
exit 0
seen "Confirm file replace" 2
EOF
  for f in a b c d e; do is_old $f; done
}

# An installer in three volumes, the later two moved to another folder.
split_setup() {
  mkdir -p "$W/src/payload"
  head -c 100000 /dev/urandom >"$W/src/payload/noise.bin"
  printf 'small\r\n' >"$W/src/payload/small.txt"
  pack setup.exe -m0 --volume-size 40k payload
  exists "$W/setup.part1.exe"
  exists "$W/setup.part3.vok"
  mkdir -p "$W/elsewhere"
  mv "$W/setup.part2.vok" "$W/setup.part3.vok" "$W/elsewhere/"
}

# Needs: dialogs. A missing next volume: the prompt names it, the user types
# where it is, the rest is found beside it.
case_next_volume() {
  split_setup
  drive_ok <<EOF
start setup.part1.exe
window "$START"
click 1
window "Next volume is required"
contains 101 "setup.part2.vok"
expect 102 "&Browse..."
type 101 $(dq "$(winpath "$W/elsewhere/setup.part2.vok")")
click 1
exit 0
seen "Next volume is required" 1
EOF
  same_tree "$W/src/payload" "$W/payload"
}

# Needs: dialogs. Cancel in the next-volume prompt: the volume is absent,
# the file split there is damaged (3), the summary box and Close follow.
case_next_volume_cancel() {
  split_setup
  drive_ok <<EOF
start setup.part1.exe
window "$START"
click 1
window "Next volume is required"
click 2
window "Error"
click 1
gone
window "$START"
contains 103 "The required volume is absent"
expect 1 "Close"
click 1
exit 3
EOF
  absent "$W/payload/noise.bin"
}

# Needs: dialogs. A destination that cannot be made or entered (a file is
# in the way): the box names it, exit 1, nothing installed.
case_destination_blocked() {
  tree payload
  pack setup.exe -m1 payload
  printf 'in the way\r\n' >"$W/blocker"
  local dest
  dest="$(winpath "$W/blocker/sub")"
  drive_ok <<EOF
start setup.exe
window "$START"
type 101 $(dq "$dest")
click 1
window "Error"
contains * $(dq "\"$dest\"")
contains * "folder is not accessible"
click 1
exit 1
EOF
  absent "$W/payload"
}

# Needs: dialogs. A damaged file: an error line in bold dark red in the log,
# the summary box by the exit code (corrupt files), the button becomes
# Close, Close ends with 3; the good files are there.
case_errors_summary() {
  flat_tree
  pack setup.exe -m0 payload
  corrupt setup.exe
  drive_ok <<EOF
start setup.exe
window "$START"
click 1
window "Error"
contains * "Some installation files are corrupt."
contains * "Please download a fresh copy and retry the installation"
click 1
gone
window "$START"
contains 103 "CRC failed in payload\\\\a.txt"
contains 103 "Extracting payload\\\\e.txt"
expect 1 "Close"
enabled 1
shot log-with-error
click 1
exit 3
EOF
  for f in b c d e; do is_new $f; done
  # The error line is the only text in dark red (160, 0, 0).
  local before after
  before="$(colour_pixels "$SHOTS"/drive1-01-*.png 160,0,0)"
  after="$(colour_pixels "$SHOTS"/drive1-*-log-with-error.png 160,0,0)"
  [ "$before" = 0 ] && [ "$after" -gt 100 ] ||
    fail "dark red pixels: $before before the install, $after with the error line"
}

# Needs: dialogs. A file that cannot be created (a folder of its name is in
# the way; the replace prompt asks first): the summary box for files that
# could not be created, exit 9.
case_errors_create() {
  flat_tree
  mkdir -p "$W/payload/c.txt"
  pack setup.exe -m1 payload
  drive_ok <<EOF
start setup.exe
window "$START"
click 1
$(replace_prompt c)
click 108
gone
window "Error"
contains * "Some files could not be created."
click 1
gone
window "$START"
contains 103 "c.txt"
expect 1 "Close"
click 1
exit 9
EOF
}

# The translation file of the translated cases.
translations() {
  cat >"$W/messages.txt"
}

# Needs: dialogs. A translated module: caption and buttons from the message
# block, and the block's scale 120*110 makes the start dialog's client area
# and every control 20 % wider and 10 % taller than the same dialog without
# the block.
case_translated_scaled() {
  tree payload
  pack plain.exe -m1 payload
  translations <<'EOF'
dialog STARTDLG "Quodra self-extracting archive" = "Quodra Selbstentpacker"
dialog STARTDLG "Install" = "Installieren"
dialog STARTDLG "Cancel" = "Abbrechen"
scale STARTDLG 120*110
EOF
  pack setup.exe -m1 --messages "$W/messages.txt" payload
  drive_ok plain <<EOF
start plain.exe
window "$START"
inside 8
measure window
measure 1
click 2
exit 255
EOF
  drive_ok scaled <<EOF
start setup.exe
window "Quodra Selbstentpacker"
expect 1 "Installieren"
expect 2 "Abbrechen"
expect 102 "Bro&wse..."
inside 8
measure window
measure 1
click 1
exit 0
EOF
  same_tree "$W/src/payload" "$W/payload"
  local pw ph pcw pch bw bh sw sh b2w b2h
  read -r _ _ _ _ pw ph pcw pch < <(grep '^  measure window' "$W/plain.log")
  read -r _ _ _ _ bw bh _ _ < <(grep '^  measure 1 ' "$W/plain.log")
  read -r _ _ _ _ sw sh _ _ < <(grep '^  measure window' "$W/scaled.log")
  read -r _ _ _ _ b2w b2h _ _ < <(grep '^  measure 1 ' "$W/scaled.log")
  # The frame keeps its size; the client area and the controls scale, each
  # control from its size plus one pixel.
  local want_w=$((pcw * 120 / 100 + pw + 1 - pcw)) want_h=$((pch * 110 / 100 + ph + 1 - pch))
  [ "$sw" = "$want_w" ] && [ "$sh" = "$want_h" ] ||
    fail "scaled dialog is ${sw}x$sh, expected ${want_w}x$want_h (unscaled ${pw}x$ph)"
  local want_bw=$(((bw + 1) * 120 / 100)) want_bh=$(((bh + 1) * 110 / 100))
  [ "$b2w" = "$want_bw" ] && [ "$b2h" = "$want_bh" ] ||
    fail "scaled Install button is ${b2w}x$b2h, expected ${want_bw}x$want_bh (unscaled ${bw}x$bh)"
}

# A right-to-left message block, with the scale line given: the dialog is
# mirrored (the Install button, at the right in the template, is at the
# left), every control stays inside it, and the installation works as usual.
rtl_case() {
  tree payload
  translations <<EOF
direction rtl
dialog STARTDLG "Install" = "Installieren"
$1
EOF
  pack setup.exe -m1 --messages "$W/messages.txt" payload
  drive_ok <<EOF
start setup.exe
window "$START"
exstyle window 00400000
expect 1 "Installieren"
inside 8
measure window
measure 1
click 1
exit 0
EOF
  same_tree "$W/src/payload" "$W/payload"
  local wl ww bl bw
  read -r _ _ wl _ ww _ _ _ < <(grep '^  measure window' "$W/drive1.log")
  read -r _ _ bl _ bw _ _ _ < <(grep '^  measure 1 ' "$W/drive1.log")
  [ $((bl + bw / 2)) -lt $((wl + ww / 2)) ] ||
    fail "the Install button (left $bl) is not in the left half of the dialog (left $wl, width $ww)"
}

# Needs: dialogs.
case_translated_rtl() { rtl_case ""; }
# Needs: dialogs.
case_translated_rtl_scaled() { rtl_case "scale STARTDLG 120*110"; }

# Needs: dialogs. A translated message: the summary's Close button shows
# message 125 from the block.
case_translated_close() {
  flat_tree
  translations <<'EOF'
message "Close" = "Schlie\"ssen"
EOF
  pack setup.exe -m0 --messages "$W/messages.txt" payload
  corrupt setup.exe
  drive_ok <<EOF
start setup.exe
window "$START"
click 1
window "Error"
click 1
gone
window "$START"
expect 1 "Schlie\\"ssen"
click 1
exit 3
EOF
}

# Needs: dialogs. The next-volume prompt's Browse: the file chooser (titled
# "Next volume", the volume's name as file name and as filter) picks the
# missing volume, the prompt shows it, OK goes on.
case_next_volume_browse() {
  split_setup
  drive_ok <<EOF
start setup.part1.exe
window "$START"
click 1
window "Next volume is required"
click 102
window "Next volume"
expect 1148 "setup.part2.vok"
expect 1136 "setup.part2.vok"
type 1148 $(dq "$(winpath "$W/elsewhere/setup.part2.vok")")
click 1
gone
window "Next volume is required"
contains 101 $(dq "$(winpath "$W/elsewhere/setup.part2.vok")")
click 1
exit 0
EOF
  same_tree "$W/src/payload" "$W/payload"
}

# Needs: dialogs. The driver itself: a check that does not hold fails the
# run at that line, with the window's controls, a screenshot, and the
# module ended; commands after it are not run.
case_driver_failure() {
  tree payload
  pack setup.exe -m1 payload
  if drive <<EOF; then fail "guidrive passed a wrong expectation"; fi
start setup.exe
window "$START"
expect 1 "Instal"
click 1
EOF
  grep -q '^FAIL: line 3: text "Install", expected "Instal"' "$W/drive1.log" ||
    fail "no failure report for line 3"
  grep -q 'id 2 class Button text "Cancel"' "$W/drive1.log" || fail "no control list in the report"
  ls "$SHOTS"/drive1-*-FAIL-line-3.png >/dev/null || fail "no screenshot of the failure"
  grep -q '^ok: click 1' "$W/drive1.log" && fail "a command after the failure was run"
  absent "$W/payload"
}

# Needs: dialogs, script. The installers of examples/, each built by its own
# build.sh: the minimal one installs its files through the start dialog; the
# typical one opens with its licence (caption and text from its script), and
# declining it ends the run with 255 before anything is installed (so its
# shortcuts and setup program never touch the prefix).
case_examples() {
  VOKPACK="$VOKPACK" VOKSFX_MODULE="$MODULE" bash "$GUI_SOURCE/examples/minimal/build.sh" "$W" \
    >"$W/build.log" 2>&1 || fail "examples/minimal/build.sh failed: $(cat "$W/build.log")"
  VOKPACK="$VOKPACK" VOKSFX_MODULE="$MODULE" bash "$GUI_SOURCE/examples/typical/build.sh" "$W" \
    >>"$W/build.log" 2>&1 || fail "examples/typical/build.sh failed: $(cat "$W/build.log")"
  mkdir -p "$W/minimal" "$W/typical"
  DRIVE_IN="$W/minimal" drive_ok minimal <<EOF
start ..\\minimal-setup.exe
window "$START"
expect 101 $(dq "$(winpath "$W/minimal")")
click 1
exit 0
EOF
  same_tree "$GUI_SOURCE/examples/minimal/files" "$W/minimal"
  DRIVE_IN="$W/typical" drive_ok typical <<EOF
start ..\\typical-setup.exe
window "Example App licence agreement"
contains 101 "EXAMPLE APP LICENCE"
contains 101 "You may install and use Example App on any number of computers."
click 2
exit 255
never "Example App 1.0 Setup"
EOF
  [ -z "$(ls -A "$W/typical")" ] || fail "the declined installer left files: $(ls -A "$W/typical")"
}

# The shipped translations, as a user of each language meets them: the code,
# the locale the run takes its code page from, that code page, and the
# dialog font of such a system where Wine's own cannot stand in (see
# gui_language).
LANGUAGES=(
  "de:de_DE.UTF-8:WINDOWS-1252:"
  "fr:fr_FR.UTF-8:WINDOWS-1252:"
  "es:es_ES.UTF-8:WINDOWS-1252:"
  "it:it_IT.UTF-8:WINDOWS-1252:"
  "pt-BR:pt_BR.UTF-8:WINDOWS-1252:"
  "nl:nl_NL.UTF-8:WINDOWS-1252:"
  "pl:pl_PL.UTF-8:WINDOWS-1250:"
  "ru:ru_RU.UTF-8:WINDOWS-1251:DejaVu Sans"
  "ja:ja_JP.UTF-8:CP932:WenQuanYi Micro Hei"
  "zh-CN:zh_CN.UTF-8:CP936:WenQuanYi Micro Hei"
  "he:he_IL.UTF-8:WINDOWS-1255:DejaVu Sans"
)

# translation CODE TEMPLATE|message ENGLISH: the text's translation in the
# shipped file, as the file writes it (the escapes \" \\ \n, which guidrive's
# quoted words take too).
translation() {
  local file="$GUI_SOURCE/tools/vokpack/languages/$1.txt" prefix line
  if [ "$2" = message ]; then prefix="message \"$3\" = \""; else prefix="dialog $2 \"$3\" = \""; fi
  line="$(grep -F -- "$prefix" "$file" | head -n1)"
  [ -n "$line" ] || fail "$1.txt has no translation of $2 \"$3\""
  line="${line#"$prefix"}"
  printf '%s' "${line%\"}"
}

# Needs: dialogs, script. Every dialog of the module in every shipped
# language, each language on a system of its code page: the licence, the
# start dialog (one screenshot per language), the password prompt, the replace
# prompt, the rename dialog, the summary box and the next-volume prompt show
# the translation, and no control's text is wider or taller than its control
# (guidrive's fits). GUI_LANGUAGES="ja he" runs only those.
case_languages() {
  flat_tree
  mkdir -p "$W/src/big"
  head -c 100000 /dev/urandom >"$W/src/big/noise.bin"
  local entry code locale cp font
  for entry in "${LANGUAGES[@]}"; do
    IFS=: read -r code locale cp font <<<"$entry"
    [ -z "${GUI_LANGUAGES:-}" ] || [[ " $GUI_LANGUAGES " == *" $code "* ]] || continue
    gui_language "$locale" "$font"
    local licence start replace rename password error next
    licence="$(translation "$code" LICENSEDLG License)"
    start="$(translation "$code" STARTDLG "Quodra self-extracting archive")"
    replace="$(translation "$code" REPLACEFILEDLG "Confirm file replace")"
    rename="$(translation "$code" RENAMEDLG Rename)"
    password="$(translation "$code" GETPASSWORD1 "Enter password")"
    error="$(translation "$code" message Error)"
    next="$(translation "$code" ASKNEXTVOL "Next volume is required")"
    script "License=$licence
{
1. You may install these files on any number of computers.

2. They come without any warranty.
}"
    iconv -f UTF-8 -t "$cp" "$W/script.txt" >"$W/script-$code.txt" || fail "script not in $cp"
    pack "setup-$code.exe" -m1 --password secret --language "$code" --comment "$W/script-$code.txt" \
      payload
    pack "split-$code.exe" -m0 --language "$code" --volume-size 40k big
    mkdir -p "$W/volumes-$code"
    mv "$W/split-$code.part2.vok" "$W/split-$code.part3.vok" "$W/volumes-$code/"
    rm -rf "$W/payload" "$W/big"
    old_files
    DRIVE_CODEPAGE="$cp" drive_ok "$code" <<EOF
start setup-$code.exe
window "$licence"
expect 1 "$(translation "$code" LICENSEDLG Accept)"
fits
click 1
window "$start"
expect 1 "$(translation "$code" STARTDLG Install)"
contains 103 "$(translation "$code" message "<li>Use <b>Browse</b> button to select the destination" |
  sed 's/<[^>]*>//g')"
fits
inside 8
click 1
window "$password"
contains * "$(translation "$code" GETPASSWORD1 "&Enter password for the encrypted file:")"
fits
type 101 "wrong"
click 1
window "$replace"
contains * "$(translation "$code" REPLACEFILEDLG "The following file already exists")"
contains 106 "$(translation "$code" message "modified on")"
fits
click 110
window "$rename"
fits
click 2
gone
window "$replace"
click 111
window "$error"
contains * "$(translation "$code" message \
  "Some installation files are corrupt.\nPlease download a fresh copy and retry the installation")"
click 1
gone
window "$start"
expect 1 "$(translation "$code" message Close)"
contains 103 "$(translation "$code" message "CRC failed in the encrypted file %s (wrong password ?)" |
  sed 's/%s.*//')"
click 1
exit 3
start split-$code.part1.exe
window "$start"
click 1
window "$next"
contains * "$(translation "$code" ASKNEXTVOL \
  "You need to have the following volume to continue extraction:")"
fits
click 2
window "$error"
click 1
gone
window "$start"
click 1
exit 3
EOF
  done
  gui_language C.UTF-8
  [ -z "${GUI_LANGUAGES:-}" ] || [[ " $GUI_LANGUAGES " == *" de "* ]] || return 0
  # German as the user reads it, checked against the words themselves.
  grep -q '^ok: expect 1 "Installieren"' "$W/de.log" || fail "no German install button"
  grep -q '^ok: contains \* "Diese Datei ist bereits vorhanden:"' "$W/de.log" ||
    fail "no German replace prompt"
  grep -q '^ok: contains \* "&Kennwort für die verschlüsselte Datei:"' "$W/de.log" ||
    fail "no German password prompt"
  grep -q '^ok: contains \* "Einige Installationsdateien sind beschädigt.' "$W/de.log" ||
    fail "no German summary box"
}

# Needs: dialogs, script. A vendor's installer (vokpack --icon, --bitmap):
# the licence and start dialogs show the vendor's bitmap in full at its own
# size, and the caption carries the icon's own 16-pixel image (green), not
# its 32-pixel one (orange) shrunk; the files install.
case_branded() {
  tree payload
  python3 "$GUI_SOURCE/tools/vokpack/tests/make-brand-art.py" "$W/art" || fail "no artwork"
  script $'Title=Example Vendor Setup\nLicense=Example Vendor licence\n{\nThe vendor terms.\n}'
  pack setup.exe -m1 --comment "$W/script.txt" --icon "$W/art/vendor.ico" \
    --bitmap "$W/art/vendor.bmp" --version-info "CompanyName=Example Vendor" payload
  drive_ok <<EOF
start setup.exe
window "Example Vendor licence"
measure 102
click 1
gone
window "Example Vendor Setup"
measure 105
shot branded-start
click 1
exit 0
EOF
  same_tree "$W/src/payload" "$W/payload"
  local shot magenta green
  for shot in "$SHOTS"/drive1-01-*.png "$SHOTS"/drive1-*-branded-start.png; do
    magenta="$(colour_pixels "$shot" 192,24,120)"
    [ "$magenta" = 16000 ] || fail "$(basename "$shot"): $magenta pixels of the 80 x 200 bitmap"
  done
  green="$(colour_pixels "$shot" 32,192,64)"
  [ "$green" -ge 200 ] || fail "$(basename "$shot"): $green pixels of the 16-pixel icon image"
  note "the bitmap's 16000 pixels in both dialogs, $green of the small icon in the caption"
}

# Needs: dialogs. Branded installers of the other kinds install as the
# plain ones do and show the vendor's bitmap: one in three volumes, one
# with encrypted headers (the password is asked first) and a translated one
# (its caption from the message block).
case_branded_kinds() {
  tree payload
  head -c 100000 /dev/urandom >"$W/src/payload/noise.bin"
  python3 "$GUI_SOURCE/tools/vokpack/tests/make-brand-art.py" "$W/art" || fail "no artwork"
  local brand=(--icon "$W/art/vendor.ico" --bitmap "$W/art/vendor.bmp"
               --version-info "ProductName=Example App")
  translations <<'EOF'
dialog STARTDLG "Quodra self-extracting archive" = "Quodra Selbstentpacker"
EOF
  mkdir -p "$W/volumes" "$W/encrypted" "$W/translated"
  pack volumes/setup.exe -m0 --volume-size 40k "${brand[@]}" payload
  exists "$W/volumes/setup.part3.vok"
  pack encrypted/setup.exe -m2 --password 'open sesame' --encrypt-headers "${brand[@]}" payload
  pack translated/setup.exe -m1 --messages "$W/messages.txt" "${brand[@]}" payload
  DRIVE_IN="$W/volumes" drive_ok volumes <<EOF
start setup.part1.exe
window "$START"
click 1
exit 0
never "Next volume is required"
EOF
  DRIVE_IN="$W/encrypted" drive_ok encrypted <<EOF
start setup.exe
window "Enter password"
type 101 "open sesame"
click 1
window "$START"
click 1
exit 0
EOF
  DRIVE_IN="$W/translated" drive_ok translated <<EOF
start setup.exe
window "Quodra Selbstentpacker"
click 1
exit 0
EOF
  local kind magenta
  for kind in volumes encrypted translated; do
    same_tree "$W/src/payload" "$W/$kind/payload"
    magenta="$(colour_pixels "$(ls "$SHOTS/$kind"-*-Quodra-*.png | tail -n1)" 192,24,120)"
    [ "$magenta" = 16000 ] || fail "$kind: $magenta pixels of the 80 x 200 bitmap"
  done
}
