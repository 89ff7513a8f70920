#!/bin/sh
# Grabs the whole screen of $DISPLAY into the PNG file $1. guidrive runs this
# and waits for the file: it appears only when complete (written beside it,
# then renamed), and a failed grab leaves "$1.error" instead.
out="$1"
part="$(dirname "$out")/.part-$(basename "$out")"
if import -window root "$part" 2>"$out.log"; then
  rm -f "$out.log"
  mv "$part" "$out"
else
  mv "$out.log" "$out.error"
fi
