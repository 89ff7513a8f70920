#!/usr/bin/env bash
# Extraction speed: a stored archive of 256 MiB in 1,000 files unpacked by
# voksfx-headless, next to `cp -r` of the same tree on the same disk. Prints
# both times and the speed ratio (target: voksfx at >= 80 % of cp's speed).
#
#   bash bench/extract_bench.sh [MiB] [files]     (uses build/host-release)
set -euo pipefail
cd "$(dirname "$0")/.."
MIB=${1:-256}
FILES=${2:-1000}
source bench/host_tools.sh
bench_host_tools extract_bench
WORK=$(mktemp -d "${TMPDIR:-/tmp}/voksfx-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

# 10 folders of FILES/10 files of random data.
per_file=$(( MIB * 1048576 / FILES ))
head -c $(( MIB * 1048576 )) /dev/urandom >"$WORK/pool"
mkdir -p "$WORK/tree"
for (( i = 0; i < FILES; i++ )); do
  dir="$WORK/tree/d$(( i % 10 ))"
  mkdir -p "$dir"
  dd if="$WORK/pool" of="$dir/f$i.bin" bs=$per_file skip=$i count=1 status=none
done
rm "$WORK/pool"
(cd "$WORK" && "$VOKPACK" create tree.vok -m0 tree >/dev/null)
echo "tree: $FILES files, $MIB MiB; archive $(stat -c %s "$WORK/tree.vok") bytes"

now() { date +%s.%N; }
best_cp=999999
best_vok=999999
for run in 1 2 3 4 5; do
  rm -rf "$WORK/cp-out" "$WORK/vok-out"
  sync
  t0=$(now); cp -r "$WORK/tree" "$WORK/cp-out"; sync; t1=$(now)
  "$HEADLESS" --dest "$WORK/vok-out" "$WORK/tree.vok" >/dev/null; sync; t2=$(now)
  best_cp=$(awk -v a="$t0" -v b="$t1" -v m="$best_cp" 'BEGIN { d = b - a; print (d < m ? d : m) }')
  best_vok=$(awk -v a="$t1" -v b="$t2" -v m="$best_vok" 'BEGIN { d = b - a; print (d < m ? d : m) }')
done
diff -r "$WORK/tree" "$WORK/vok-out/tree" >/dev/null || { echo "extract_bench: output differs" >&2; exit 1; }
ratio=$(awk -v c="$best_cp" -v v="$best_vok" 'BEGIN { print c / v }')
printf 'cp -r           %6.3f s\nvoksfx-headless %6.3f s\nspeed ratio     %6.2f (voksfx / cp, target >= 0.80)\n' \
  "$best_cp" "$best_vok" "$ratio"
