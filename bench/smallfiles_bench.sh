#!/usr/bin/env bash
# Many small files: a copy of a tree of small files (by default
# /usr/share/man) packed stored (-m0) and with -m3, unpacked by
# voksfx-headless, next to `tar xzf` of the same tree and `cp -r` of it on the
# same disk. Prints the median of RUNS runs of each, and, where strace is
# installed, the system calls per extracted entry of each headless run
# (target: at most 8, and at least tar's speed).
#
#   bash bench/smallfiles_bench.sh [TREE] [RUNS]     (uses build/host-release)
set -euo pipefail
cd "$(dirname "$0")/.."
SOURCE=${1:-/usr/share/man}
RUNS=${2:-5}
source bench/host_tools.sh
bench_host_tools smallfiles_bench
[ -d "$SOURCE" ] || { echo "smallfiles_bench: $SOURCE is no folder" >&2; exit 1; }
WORK=$(mktemp -d "${TMPDIR:-/tmp}/voksfx-smallfiles.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

mkdir tree
cp -r "$SOURCE" tree/
entries=$(find tree -mindepth 1 | wc -l)
echo "tree: $(find tree -type f | wc -l) files, $entries entries, $(du -sh tree | cut -f1)"
"$VOKPACK" create m0.vok -q -m0 tree
"$VOKPACK" create m3.vok -q -m3 tree
tar czf tree.tar.gz tree

now() { date +%s.%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# time_of NAME COMMAND...: runs the command RUNS times into a fresh out/,
# prints the median wall time.
time_of() {
  local name=$1
  shift
  for (( run = 0; run < RUNS; run++ )); do
    rm -rf out
    mkdir out
    sync
    local t0 t1
    t0=$(now)
    "$@" >/dev/null
    sync
    t1=$(now)
    awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }'
  done | median | awk -v n="$name" '{ printf "%-22s %7.3f s\n", n, $1 }'
}

time_of "voksfx-headless -m0" "$HEADLESS" -q --dest out m0.vok
diff -r tree out/tree >/dev/null || { echo "smallfiles_bench: -m0 output differs" >&2; exit 1; }
time_of "voksfx-headless -m3" "$HEADLESS" -q --dest out m3.vok
diff -r tree out/tree >/dev/null || { echo "smallfiles_bench: -m3 output differs" >&2; exit 1; }
time_of "tar xzf" tar xzf tree.tar.gz -C out
time_of "cp -r" cp -r tree out/

if command -v strace >/dev/null; then
  for m in 0 3; do
    rm -rf out
    strace -f -c -o calls.txt "$HEADLESS" -q --dest out "m$m.vok" >/dev/null
    awk -v n="$entries" -v m="$m" '$NF == "total" { printf "system calls -m%s        %7d (%.1f per entry)\n", m, $4, $4 / n }' calls.txt
  done
fi
