#!/usr/bin/env bash
# Speed of the product build: the same archives unpacked by the host-release
# headless run, by the module in silent mode under Wine (`voksfx.exe -s`
# behind the archive) and by voksfx-headless.exe under Wine. Wine's own
# start-up (the run of an empty program) is subtracted from the Wine times.
#
#   bash bench/product_speed.sh [ROUNDS]     (default 7 rounds)
#
# The archives: 60 MiB of text in one file, packed with PPM (-m5 --ppm) and with LZ
# (-m5 --no-ppm), and 20 MiB of the machine's executables with LZ and the
# executable filters (-m5 --no-ppm). The machine is shared: every round runs
# each program once, in a rotating order, and the table shows medians; the
# ratios are the module's and the Wine headless run's net time against the
# host's (targets: PPM at most 1.3, LZ at most 1.2). Wine's start-up is
# taken from empty programs (bench/wine_bench_env.sh): the module is a
# windowed program, and the run of an empty one that loads the module's
# libraries with its manifest and connects to the desktop (Wine's desktop
# process start included, which every windowed program pays) is subtracted
# from it; voksfx-headless.exe is a console program, and the run of an empty
# console program is subtracted from it (its own libraries count as its
# cost). The run of an empty windowed program that only loads the libraries
# is shown too, with the module's ratio against that subtraction (mod/h-lib).
# Wine runs without a display here: the desktop process fails to start (and
# is started again by every windowed program), the module's start dialog
# cannot be created, and the module extracts without a window, as it does
# whenever the dialog fails.
# Uses build/host-release and build/win32 (HOST=, WIN32= to change), and a
# Wine prefix of its own (BENCH_PREFIX, default ~/.wine-voksfx-bench).
set -euo pipefail
cd "$(dirname "$0")/.."
ROUNDS=${1:-7}
HOST=${HOST:-build/host-release}
WIN32=${WIN32:-build/win32}
for p in "$HOST/vokpack" "$HOST/voksfx-headless" "$WIN32/voksfx.exe" "$WIN32/voksfx-headless.exe"; do
  [ -f "$p" ] || { echo "product_speed: $p missing (make host-release win32)" >&2; exit 1; }
done
command -v wine >/dev/null || { echo "product_speed: wine missing (scripts/setup.sh)" >&2; exit 1; }
command -v i686-w64-mingw32-gcc >/dev/null || { echo "product_speed: mingw missing" >&2; exit 1; }
source bench/wine_bench_env.sh

WORK=$(mktemp -d "${TMPDIR:-/tmp}/voksfx-speed.XXXXXX")
trap 'bench_wine_stop; rm -rf "$WORK"' EXIT
HOST_ABS=$(cd "$HOST" && pwd)
WIN32_ABS=$(cd "$WIN32" && pwd)

# The corpora: sorted files of /usr/include joined into one text, and ELF
# executables of /usr/bin in sorted order (both cut at their size).
mkdir -p "$WORK/text" "$WORK/exe"
set +o pipefail  # head ends the pipe early
find /usr/include -type f -name '*.h' | LC_ALL=C sort | xargs cat 2>/dev/null |
  head -c $((60 << 20)) >"$WORK/text/all.txt"
set -o pipefail
total=0
while IFS= read -r f; do
  [ "$(head -c 4 "$f" | od -An -c | tr -d ' ')" = "177ELF" ] || continue
  size=$(stat -c %s "$f")
  [ $((total + size)) -le $((20 << 20)) ] || continue
  cp "$f" "$WORK/exe/"
  total=$((total + size))
done < <(find /usr/bin -maxdepth 1 -type f | LC_ALL=C sort)

bench_wine_start "$WORK" "$WIN32/voksfx.exe"
cases=("text-ppm:text:-m5 --ppm" "text-lz:text:-m5 --no-ppm" "exe-lz:exe:-m5 --no-ppm")
for c in "${cases[@]}"; do
  IFS=: read -r name dir options <<<"$c"
  # shellcheck disable=SC2086
  (cd "$WORK" && "$HOST_ABS/vokpack" create "$name.vok" $options "$dir" >/dev/null &&
    "$HOST_ABS/vokpack" create "$name.exe" --sfx "$WIN32_ABS/voksfx.exe" $options "$dir" >/dev/null)
done

now() { date +%s.%N; }
# run KIND CASE -> seconds of one unpacking into a fresh folder
run() {
  local kind=$1 name=$2 out="$WORK/out" t0 t1
  rm -rf "$out"
  mkdir -p "$out"
  t0=$(now)
  case $kind in
    host) "$HOST_ABS/voksfx-headless" --dest "$out" "$WORK/$name.vok" >/dev/null ;;
    host4k) python3 "$WORK/small-pages.py" "$HOST_ABS/voksfx-headless" --dest "$out" "$WORK/$name.vok" >/dev/null ;;
    module) (cd "$out" && wine "$WORK/$name.exe" -s) ;;
    headless) wine "$WIN32_ABS/voksfx-headless.exe" --dest "$out" "$WORK/$name.vok" >/dev/null ;;
    empty) wine "$WORK/empty.exe" ;;
    edesk) wine "$WORK/empty-desktop.exe" ;;
    econ) wine "$WORK/empty-console.exe" ;;
    wrap) python3 "$WORK/small-pages.py" /bin/true ;;
  esac
  t1=$(now)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f\n", b - a }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

kinds=(host host4k module headless empty edesk econ wrap)
# The host's PPM arena lies in transparent huge pages; the module's cannot
# (the Windows API grants large pages only with a privilege that an installer
# does not hold, and Wine refuses them). host4k is the host run with huge
# pages switched off for the process, to show what that part is worth (less
# the start-up of the wrapper that switches them off, "wrap").
cat >"$WORK/small-pages.py" <<'PY'
import ctypes, os, sys
ctypes.CDLL(None).prctl(41, 1, 0, 0, 0)  # PR_SET_THP_DISABLE
os.execv(sys.argv[1], sys.argv[1:])
PY
for c in "${cases[@]}"; do
  name=${c%%:*}
  for kind in "${kinds[@]}"; do : >"$WORK/$name.$kind"; done
  # A first unpacking of each kind warms the caches and is not counted.
  for kind in "${kinds[@]}"; do run "$kind" "$name" >/dev/null; done
  for ((r = 0; r < ROUNDS; r++)); do
    for ((k = 0; k < ${#kinds[@]}; k++)); do
      kind=${kinds[$(((k + r) % ${#kinds[@]}))]}
      run "$kind" "$name" >>"$WORK/$name.$kind"
    done
  done
  # What the module wrote must be the tree it was given.
  dir=${c#*:}
  dir=${dir%%:*}
  run module "$name" >/dev/null
  diff -r "$WORK/$dir" "$WORK/out/$dir" >/dev/null || { echo "product_speed: $name: output differs" >&2; exit 1; }
done

printf 'Wine start-up, medians of %d: empty console program %.3f s, empty windowed program %.3f s,\n' \
  $((ROUNDS * ${#cases[@]})) "$(cat "$WORK"/*.econ | median)" "$(cat "$WORK"/*.empty | median)"
printf '  empty windowed program on the desktop %.3f s\n' "$(cat "$WORK"/*.edesk | median)"
printf '%-9s %8s %9s %9s %9s %9s %9s %9s %9s\n' archive host host-4k module headless module/h headl./h mod/h-4k mod/h-lib
for c in "${cases[@]}"; do
  name=${c%%:*}
  h=$(median <"$WORK/$name.host")
  h4=$(median <"$WORK/$name.host4k")
  h4=$(awk -v a="$h4" -v b="$(median <"$WORK/$name.wrap")" 'BEGIN { print a - b }')
  awk -v n="$name" -v h="$h" -v h4="$h4" -v m="$(median <"$WORK/$name.module")" \
    -v w="$(median <"$WORK/$name.headless")" -v ed="$(median <"$WORK/$name.edesk")" \
    -v el="$(median <"$WORK/$name.empty")" -v ec="$(median <"$WORK/$name.econ")" 'BEGIN {
    ml = m - el; m -= ed; w -= ec
    printf "%-9s %7.3fs %8.3fs %8.3fs %8.3fs %9.2f %9.2f %9.2f %9.2f\n", n, h, h4, m, w, m / h, w / h, m / h4, ml / h }'
done
echo "(net Wine times; ratios to the host-release time; targets: PPM <= 1.30, LZ <= 1.20;"
echo " mod/h-4k: the module against the host run without huge pages;"
echo " mod/h-lib: the module less the run of the empty windowed program that only loads the libraries)"
