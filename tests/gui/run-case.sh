#!/usr/bin/env bash
# Runs one case of the GUI test bed: bash tests/gui/run-case.sh NAME
# (the names are the case_* functions of cases.sh; --list prints them).
set -u
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/harness.sh"
source "$here/cases.sh"

if [ "${1:-}" = "--list" ]; then
  declare -F | sed -n 's/^declare -f case_//p'
  exit 0
fi
name="${1:?usage: run-case.sh NAME | --list}"
declare -F "case_$name" >/dev/null || { echo "no case $name" >&2; exit 2; }

gui_begin "$name"
"case_$name"
echo "gui case $name: passed (screenshots in $SHOTS)"
