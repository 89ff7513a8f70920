#!/bin/bash
# Compares the PPM decoding speed of two builds of ppm_bench on a noisy
# machine. Single decodes of the same stream alternate between the builds
# (ABBA order) on two cores at once; the median of the per-pair ratios B/A is
# steadier than any best-of-N time, because both halves of a pair see about
# the same load.
#
#   [CORPUS=FILE] bench/ppm_compare.sh A_BENCH B_BENCH PACKED [PAIRS] [CORE1 CORE2]
#
# PACKED comes from `ppm_bench --save PACKED [FILE]` (either build). Each
# decode is checked against the corpus: the default one, gathered again for
# every run, or the file CORPUS names (the FILE the stream was packed from),
# which is quicker. PAIRS (default 12) pairs run on each of the two cores
# (default 3 and 4). A ratio below 1 means B is faster.
# On the development machine two identical builds gave a median of 1.015, and
# repeating a comparison moved its median by up to 5%: repeat before trusting
# a difference of that size.
set -euo pipefail

if [ $# -lt 3 ]; then
  sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
fi
a=$1 b=$2 packed=$3 pairs=${4:-12} core1=${5:-3} core2=${6:-4}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

decode() {  # core bench -> seconds
  taskset -c "$1" "$2" --load "$packed" --runs 1 ${CORPUS:+"$CORPUS"} | awk '/^best/ {print $2}'
}
series() {  # core -> lines "a b"
  for i in $(seq 1 "$pairs"); do
    if [ $((i % 2)) = 0 ]; then
      ta=$(decode "$1" "$a")
      tb=$(decode "$1" "$b")
    else
      tb=$(decode "$1" "$b")
      ta=$(decode "$1" "$a")
    fi
    echo "$ta $tb"
  done
}

series "$core1" > "$work/1" &
series "$core2" > "$work/2" &
wait
cat "$work/1" "$work/2" | awk 'NF == 2 && $1 > 0 {print $2 / $1, $1, $2}' | sort -n | awk '
  { r[NR] = $1; a += $2; b += $3 }
  END {
    if (NR == 0) { print "no decodes finished"; exit 1 }
    printf "B/A median %.3f, quartiles %.3f-%.3f, %d pairs; mean A %.3f s, B %.3f s\n",
           r[int((NR + 1) / 2)], r[int(NR / 4) + 1], r[int(3 * NR / 4) + (NR < 4)], NR, a / NR, b / NR
  }'
