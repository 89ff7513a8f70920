#!/usr/bin/env bash
# Fails when a source of a layer includes a header of a higher layer.
# The layers, from the bottom:
#   platform crypt messages unpack archive extract script session ui
# tools/ (the packers and the fixture library) may use archive and below;
# the vokpack program also uses the session for its test command.
# Tests and fuzz targets beside a layer may drive it through higher ones
# (the session's recording ui); their libraries are kept apart by the build.
set -u
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
layers=(platform crypt messages unpack archive extract script session ui)

rank() {
  local i
  for i in "${!layers[@]}"; do
    if [ "${layers[$i]}" = "$1" ]; then echo "$i"; return; fi
  done
  echo -1
}

# The highest layer a folder's sources may include.
ceiling() {
  case "$1" in
    tools/vokpack/*) rank session ;;
    tools/*) rank archive ;;
    *) rank "${1%%/*}" ;;
  esac
}

status=0
checked=0
cd "$root" || exit 2
while IFS= read -r file; do
  case "$file" in
    */tests/* | */fuzz/* | *Test.cpp | *Fuzz.cpp | *Fuzzer.cpp | tests/* | bench/*) continue ;;
  esac
  own=$(ceiling "$file")
  [ "$own" -ge 0 ] || continue
  checked=$((checked + 1))
  while IFS= read -r line; do
    target=${line#*\"}
    target=${target%%/*}
    r=$(rank "$target")
    if [ "$r" -gt "$own" ]; then
      echo "$file: includes a higher layer: $line"
      status=1
    fi
  done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[a-z]+/' "$file")
done < <(find platform crypt messages unpack archive extract script session ui tools \
              -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.inc' -o -name '*.rc' \) | sort)

if [ "$checked" -eq 0 ]; then
  echo "check-layers: no sources found under $root"
  exit 2
fi
[ "$status" -eq 0 ] && echo "check-layers: $checked sources, no include points up"
exit "$status"
