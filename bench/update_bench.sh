#!/usr/bin/env bash
# What an update costs against a first install: the 60 MiB text tree of
# installer_bench.sh (from /usr/include), packed -m5 --no-ppm, installed
# silently under Wine by the module (-s, the script says Overwrite=1) and
# unpacked by voksfx-headless.exe (--replace all), once into an empty folder
# and once over the installed tree, which every file then replaces. With
# BEFORE set to another win32 build folder, that build's module and headless
# program are measured the same way, side by side (for example a build
# without a change to the way files are replaced).
# Prints the median of the rounds less Wine's start-up (the run of an empty
# program that loads the module's libraries) and the time per file.
#
#   bash bench/update_bench.sh [ROUNDS]                  (default 5)
#   BEFORE=/path/to/other/build/win32 bash bench/update_bench.sh 5
#
# Needs build/host-release (vokpack) and build/win32.
set -euo pipefail
cd "$(dirname "$0")/.."
ROUNDS=${1:-5}
HOST=${HOST:-build/host-release}
WIN32=${WIN32:-build/win32}
for p in "$HOST/vokpack" "$WIN32/voksfx.exe" "$WIN32/voksfx-headless.exe"; do
  [ -f "$p" ] || { echo "update_bench: $p missing (make host-release win32)" >&2; exit 1; }
done
if [ -n "${BEFORE:-}" ]; then
  for p in "$BEFORE/voksfx.exe" "$BEFORE/voksfx-headless.exe"; do
    [ -f "$p" ] || { echo "update_bench: $p missing" >&2; exit 1; }
  done
fi
command -v wine >/dev/null || { echo "update_bench: wine missing (scripts/setup.sh)" >&2; exit 1; }
source bench/wine_bench_env.sh
source bench/bench_trees.sh

WORK=$(mktemp -d "${TMPDIR:-/tmp}/voksfx-update.XXXXXX")
trap 'bench_wine_stop; bench_display_stop; rm -rf "$WORK"' EXIT
# The module runs with a display, as on a desktop (XVFB=0: without one).
bench_display_start "$WORK"

mkdir -p "$WORK/trees"
copy_tree /usr/include "$WORK/trees/text" $((60 << 20)) any
files=$(find "$WORK/trees/text" -type f | wc -l)
printf 'Overwrite=1\r\n' >"$WORK/script.txt"
# builds: label and win32 folder
declare -A builds=([after]="$(cd "$WIN32" && pwd)")
order=(after)
if [ -n "${BEFORE:-}" ]; then
  builds[before]="$(cd "$BEFORE" && pwd)"
  order=(before after)
fi
HOST_ABS=$(cd "$HOST" && pwd)
for b in "${order[@]}"; do
  (cd "$WORK/trees" && "$HOST_ABS/vokpack" create "$WORK/$b.exe" --sfx "${builds[$b]}/voksfx.exe" \
    -m5 --no-ppm --comment "$WORK/script.txt" text >/dev/null)
done
bench_wine_start "$WORK" "$WIN32/voksfx.exe"

now() { date +%s.%N; }
# run BUILD PROGRAM KIND -> seconds of one run; KIND fresh (into an empty
# folder) or update (over the installed tree)
run() {
  local out="$WORK/out" t0 t1 code=0
  if [ "$3" = fresh ] || [ ! -d "$out/text" ]; then
    rm -rf "$out"
    mkdir -p "$out"
  fi
  if [ "$3" = update ] && [ -z "$(ls -A "$out")" ]; then
    (cd "$out" && wine "$WORK/$1.exe" -s) || { echo "update_bench: $1 did not install" >&2; exit 1; }
  fi
  t0=$(now)
  case "$2" in
    module) (cd "$out" && wine "$WORK/$1.exe" -s) || code=$? ;;
    headless) (cd "$out" && wine "${builds[$1]}/voksfx-headless.exe" -q --replace all --dest . \
      "$WORK/$1.exe" >/dev/null) || code=$? ;;
    empty) wine "$WORK/empty.exe" || code=$? ;;
  esac
  t1=$(now)
  [ "$code" = 0 ] || { echo "update_bench: $1 $2 $3 exited with $code" >&2; exit 1; }
  if [ "$2" != empty ]; then
    diff -r "$WORK/trees/text" "$out/text" >/dev/null ||
      { echo "update_bench: $1 $2 $3: the tree differs" >&2; exit 1; }
    [ -z "$(find "$out" -name '~vok*.tmp')" ] || { echo "update_bench: $1 $2 $3 left a temporary file" >&2; exit 1; }
  fi
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f\n", b - a }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

rows=()
for b in "${order[@]}"; do
  for p in module headless; do
    for k in fresh update; do rows+=("$b $p $k"); done
  done
done
: >"$WORK/empty.times"
run after empty fresh >/dev/null
for row in "${rows[@]}"; do
  : >"$WORK/${row// /.}.times"
  run $row >/dev/null  # warms the caches; not counted
done
for ((r = 0; r < ROUNDS; r++)); do
  run after empty fresh >>"$WORK/empty.times"
  for ((i = 0; i < ${#rows[@]}; i++)); do
    row=${rows[$(((i + r) % ${#rows[@]}))]}
    run $row >>"$WORK/${row// /.}.times"
  done
done

empty=$(median <"$WORK/empty.times")
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(wine --version), display ${DISPLAY:-none}"
echo "tree: $files files, $(du -sb "$WORK/trees/text" | cut -f1) bytes, packed -m5 --no-ppm"
printf '%-7s %-9s %-7s %9s %12s\n' build program run seconds "us a file"
for row in "${rows[@]}"; do
  t=$(median <"$WORK/${row// /.}.times")
  read -r b p k <<<"$row"
  awk -v b="$b" -v p="$p" -v k="$k" -v t="$t" -v e="$empty" -v f="$files" 'BEGIN {
    t -= e; printf "%-7s %-9s %-7s %8.3fs %12.1f\n", b, p, k, t, t * 1e6 / f }'
done
echo "(medians of $ROUNDS rounds, less Wine's start-up of $empty s; update: over the installed tree,"
echo " every file replaced)"
