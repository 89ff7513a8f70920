#!/usr/bin/env bash
# Many small files under Wine: a tree (by default a part of /usr/include)
# packed stored and with -m3, unpacked by the win32 voksfx-headless.exe and by
# the module as an installer run with -s; the median of RUNS runs each. Then
# the calls per extracted file that the program makes into kernel32 and
# user32 and into the C runtime (and ntdll), counted with WINEDEBUG=+relay on
# the first COUNT files of the tree.
#
#   bash bench/smallfiles_wine.sh [TREE] [RUNS] [COUNT]   (uses build/win32 and build/host-release)
set -euo pipefail
cd "$(dirname "$0")/.."
W32=${W32:-build/win32}
SOURCE=${1:-/usr/include}
RUNS=${2:-5}
COUNT=${3:-200}
VOKPACK=$(realpath "${BUILD:-build/host-release}/vokpack")
HEADLESS=$(realpath "$W32/voksfx-headless.exe")
MODULE=$(realpath "$W32/voksfx.exe")
source bench/wine_bench_env.sh
WORK=$(mktemp -d "${TMPDIR:-/tmp}/voksfx-smallwine.XXXXXX")
trap 'bench_wine_stop; rm -rf "$WORK"' EXIT
# A server already kept running for the prefix is used as it is.
bench_wine_start "$WORK" "$MODULE" >/dev/null 2>&1 || true
cd "$WORK"

mkdir tree
cp -r "$SOURCE" tree/
find tree -xtype l -delete  # dangling links cannot be packed
entries=$(find tree -mindepth 1 | wc -l)
echo "tree: $(find tree -type f | wc -l) files, $entries entries, $(du -sh tree | cut -f1)"
for m in 0 3; do
  "$VOKPACK" create "m$m.vok" -q "-m$m" tree
  "$VOKPACK" create "setup$m.exe" -q "-m$m" --sfx "$MODULE" -- tree
done

now() { date +%s.%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# time_of NAME DIR COMMAND...: runs the command in a fresh DIR, RUNS times.
time_of() {
  local name=$1 dir=$2
  shift 2
  for (( run = 0; run < RUNS; run++ )); do
    rm -rf "$dir"
    mkdir -p "$dir"
    local t0 t1
    t0=$(now)
    (cd "$dir" && "$@" >"$WORK/log.txt" 2>&1)
    t1=$(now)
    awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }'
  done | median | awk -v n="$name" '{ printf "%-28s %7.3f s\n", n, $1 }'
  diff -r tree "$dir/tree" >/dev/null || { echo "smallfiles_wine: $name output differs" >&2; exit 1; }
}
# RUNS 0 leaves the times out (only the calls are counted).
for m in 0 3; do
  [ "$RUNS" -gt 0 ] || break
  time_of "voksfx-headless.exe -m$m" out wine "$HEADLESS" -q --dest . "$WORK/m$m.vok"
  time_of "voksfx.exe -s -m$m" out wine "$WORK/setup$m.exe" -s
done

# Calls per extracted file: a run over COUNT files of the tree against a run
# over one of them, so that what Wine and the program spend on starting and
# ending falls out.
rm -rf tree out
mkdir -p many/tree/part one/tree/part
find "$SOURCE" -maxdepth 1 -type f | head -n "$COUNT" | xargs cp -t many/tree/part
cp "$(find many/tree/part -type f | head -n 1)" one/tree/part/
files=$(( $(find many/tree/part -type f | wc -l) - 1 ))
for set in many one; do
  (cd "$set" && "$VOKPACK" create ../$set.vok -q -m0 tree && "$VOKPACK" create ../$set.exe -q -m0 --sfx "$MODULE" -- tree)
done
# Only the calls that the program's own code makes are counted (those that
# return into its image, which starts at 0x400000): what Wine does inside a
# call, and what it does once per start, varies from run to run.
relay_of() {
  rm -rf out
  mkdir out
  (cd out && WINEDEBUG=+relay "$@" >"$WORK/log.txt" 2>"$WORK/relay.txt")
  awk '/:Call / && / ret=00[45][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]$/ {
         if ($0 ~ /:Call (KERNEL32|user32)\./) api++; else crt++ }
       END { print api + 0, crt + 0 }' "$WORK/relay.txt"
}
echo "calls per extracted file under Wine (-m0, $files files more than one):"
for program in headless module; do
  declare -a counts=()
  for set in many one; do
    if [ "$program" = headless ]; then
      counts+=($(relay_of wine "$HEADLESS" -q --dest . "$WORK/$set.vok"))
    else
      counts+=($(relay_of wine "$WORK/$set.exe" -s))
    fi
  done
  awk -v p="$program" -v f="$files" -v a1="${counts[0]}" -v c1="${counts[1]}" -v a2="${counts[2]}" -v c2="${counts[3]}" \
    'BEGIN { printf "%-10s %6.1f kernel32+user32, %6.1f C runtime and ntdll\n", p, (a1 - a2) / f, (c1 - c2) / f }'
done
