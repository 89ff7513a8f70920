# Sourced by the benchmarks that run the host programs: VOKPACK and HEADLESS
# of BUILD (default build/host-release), as absolute paths, or a message
# naming the benchmark (its first argument) when one is missing.
bench_host_tools() {
  BUILD=${BUILD:-build/host-release}
  VOKPACK="$BUILD/vokpack"
  HEADLESS="$BUILD/voksfx-headless"
  for p in "$VOKPACK" "$HEADLESS"; do
    [ -x "$p" ] || { echo "$1: $p missing (make host-release)" >&2; exit 1; }
  done
  VOKPACK=$(realpath "$VOKPACK")
  HEADLESS=$(realpath "$HEADLESS")
}
