#!/usr/bin/env bash
# Fuzzing speed: each fuzz target runs alone on one core for SECONDS, from an
# empty corpus and then again on the corpus that run grew, and the final
# executions per second, edge coverage and features are printed (target: at
# least 2,000 executions per second for every target). A target that finds
# something stops early; its log is kept and named.
#
#   bash bench/fuzz_speed.sh [seconds] [target ...]   (uses build/fuzz)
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

# run TARGET TAG: fuzzes TARGET's corpus under WORK for SECONDS_EACH.
run() {
  local target=$1 tag=$2 dir="$WORK/$1"
  mkdir -p "$dir/corpus"
  local status=0
  (cd "$dir" && "$BUILD/fuzz/$target" corpus -max_total_time="$SECONDS_EACH" \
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
  run "$t" empty
  run "$t" grown
done
