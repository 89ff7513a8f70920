#!/usr/bin/env bash
# Fuzzing speed: each fuzz target runs alone on one core for SECONDS, from its
# start corpus and then again on the corpus that run grew, and the final
# executions per second, edge coverage and features are printed (target: at
# least 2,000 executions per second for every target). The targets that read
# whole archives start from small archives of every kind vokpack writes, the
# others from an empty corpus. A target that finds something stops early; its
# log is kept and named.
#
#   bash bench/fuzz_speed.sh [seconds] [target ...]   (uses build/fuzz)
#   CPU=N pins every run to core N (default 0); PASSES="start" runs only the
#   first pass (default "start grown"); VOKPACK names the packer
#   (default build/host-release/vokpack, else build/host/vokpack).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=$(realpath "${BUILD:-build/fuzz}")
SECONDS_EACH=${1:-120}
shift || true
TARGETS=("$@")
if [ ${#TARGETS[@]} -eq 0 ]; then
  TARGETS=(archive_reader_fuzzer extract_fuzzer lz_decoder_fuzz ppm_decoder_fuzz
    filter_machine_fuzz platform_names_fuzz script_parser_fuzz)
fi
WORK=$(mktemp -d "${TMPDIR:-/tmp}/voksfx-fuzzspeed.XXXXXX")
echo "logs and corpora in $WORK"
CPU=${CPU:-0}
VOKPACK=${VOKPACK:-}
if [ -z "$VOKPACK" ]; then
  for v in build/host-release/vokpack build/host/vokpack; do
    if [ -x "$v" ]; then VOKPACK=$(realpath "$v") && break; fi
  done
fi

# Seeds for the targets that read whole archives: small archives of every
# kind vokpack writes, some 2.5 KB unpacked each (larger seeds only make every
# input decode more of the same data, and ran at two thirds of the speed with
# no more coverage), packed from a tree the script makes itself with a fixed
# generator.
make_archive_seeds() {
  local out=$1 tree="$WORK/seed-tree" vokpack="$VOKPACK"
  mkdir -p "$out" "$tree/sub"
  awk 'BEGIN { srand(1); split("the quick brown fox jumps over a lazy dog into setup folder", w, " ");
    for (i = 0; i < 200; i++) printf "%s%s", w[int(rand() * 12) + 1], (i % 12 == 11) ? "\n" : " " }' \
    >"$tree/readme.txt"
  # Code-like bytes with call opcodes (the x86 filters) and a table of rows
  # (the delta filter), written as octal escapes.
  awk 'BEGIN { srand(2); for (i = 0; i < 1000; i++)
    printf "\\%03o", (i % 9 == 0) ? 232 : int(rand() * 256) }' | xargs -0 printf >"$tree/prog.exe"
  awk 'BEGIN { for (i = 0; i < 800; i++) printf "\\%03o", (i * 3 + int(i / 4)) % 256 }' |
    xargs -0 printf >"$tree/table.bin"
  printf 'hello\n%.0s' $(seq 20) >"$tree/sub/small.txt"
  printf 'Title=Seed\nPath=seed\nSilent=1\nOverwrite=1\nText\n{\n<b>hi</b>\n}\n' >"$WORK/seed-script.txt"
  local v=("$vokpack" create)
  (cd "$tree/.." &&
    "${v[@]}" "$out/stored.vok" -q -m0 seed-tree &&
    "${v[@]}" "$out/lz.vok" -q -m3 --no-ppm seed-tree &&
    "${v[@]}" "$out/lz5.vok" -q -m5 --no-ppm seed-tree &&
    "${v[@]}" "$out/ppm.vok" -q -m5 --ppm seed-tree &&
    "${v[@]}" "$out/solid.vok" -q -m3 --no-ppm --solid seed-tree &&
    "${v[@]}" "$out/ppm-solid.vok" -q -m5 --ppm --solid seed-tree &&
    "${v[@]}" "$out/password.vok" -q -m3 --password pw seed-tree &&
    "${v[@]}" "$out/headers.vok" -q -m3 --password fuzz --encrypt-headers seed-tree &&
    "${v[@]}" "$out/v36.vok" -q -m3 --version 36 seed-tree &&
    "${v[@]}" "$out/filters.vok" -q -m3 --no-ppm --filters e8,e8e9,delta,rgb,audio seed-tree &&
    "${v[@]}" "$out/comment.vok" -q -m3 --comment "$WORK/seed-script.txt" seed-tree &&
    "${v[@]}" "$out/stream.vok" -q -m3 seed-tree/readme.txt --stream s=seed-tree/sub/small.txt &&
    "${v[@]}" "$out/utf8.vok" -q -m1 --names utf8 seed-tree &&
    "${v[@]}" "$out/volume.vok" -q -m0 --volume-size 2k seed-tree) >/dev/null
}

# run TARGET TAG: fuzzes TARGET's corpus under WORK for SECONDS_EACH.
run() {
  local target=$1 tag=$2 dir="$WORK/$1"
  mkdir -p "$dir/corpus"
  case "$target:$tag" in
    archive_reader_fuzzer:start | extract_fuzzer:start)
      [ -x "$VOKPACK" ] || { echo "fuzz_speed: no vokpack for the seeds (make host-release)" >&2; exit 1; }
      [ -d "$WORK/seeds" ] || make_archive_seeds "$WORK/seeds"
      cp "$WORK/seeds/"* "$dir/corpus/"
      ;;
  esac
  local status=0
  (cd "$dir" && taskset -c "$CPU" "$BUILD/fuzz/$target" corpus -max_total_time="$SECONDS_EACH" \
    -max_len=65536 -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 >"$tag.log" 2>&1) ||
    status=$?
  local last
  last=$(grep -E '^#[0-9]+' "$dir/$tag.log" | tail -n 1 || true)
  local execs cov ft
  execs=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$dir/$tag.log")
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  printf '%-24s %-6s exec/s %-7s cov %-6s ft %-7s corpus %s\n' "$target" "$tag" "${execs:-?}" \
    "${cov:-?}" "${ft:-?}" "$(ls "$dir/corpus" | wc -l)"
  if [ $status -ne 0 ]; then echo "  $target stopped with status $status: see $dir/$tag.log"; fi
}

for t in "${TARGETS[@]}"; do
  [ -x "$BUILD/fuzz/$t" ] || { echo "fuzz_speed: $BUILD/fuzz/$t missing (cmake --preset fuzz)" >&2; exit 1; }
  for pass in ${PASSES:-start grown}; do run "$t" "$pass"; done
done
