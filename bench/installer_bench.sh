#!/usr/bin/env bash
# Our installers against a peer installer system's on the same trees: a
# 60 MiB tree of text, the same text joined into one 60 MiB file and a
# 20 MiB tree of the machine's executables, each packed as an NSIS installer
# (LZMA, solid) and as ours (-m5 --no-ppm, -m5, -m5 --solid and the best
# -m5 offers, -m5 --solid --ppm=16:256), then installed silently under Wine
# into an empty folder; the -m5 --no-ppm installer is also unpacked by
# voksfx-headless.exe.
# Prints one table: installer size, install time (median of the rounds, less
# Wine's start-up: the run of an empty program that loads the module's
# libraries) and both against NSIS. NSIS is only a benchmark peer: it neither
# reads nor writes our format.
#
#   bash bench/installer_bench.sh [ROUNDS]     (default 5)
#   TREES="text" SETTINGS="lz solid headless" bash bench/installer_bench.sh 5
#       only those trees (text joined exe) and rows (lz m5 solid best
#       headless); NSIS is always measured
#
# Needs build/host-release (vokpack) and build/win32 (voksfx.exe). The peer
# comes from the Debian package nsis, which this script installs when
# makensis is missing (apt-get, as root or through sudo); nothing else
# installs it. Targets on the text (set on the joined text): with LZ an
# installer at most 1.12 times the size of NSIS's and an install at least 3
# times faster; with the best compression -m5 offers, an installer smaller
# than NSIS's.
set -euo pipefail
cd "$(dirname "$0")/.."
ROUNDS=${1:-5}
HOST=${HOST:-build/host-release}
WIN32=${WIN32:-build/win32}
for p in "$HOST/vokpack" "$WIN32/voksfx.exe"; do
  [ -f "$p" ] || { echo "installer_bench: $p missing (make host-release win32)" >&2; exit 1; }
done
command -v wine >/dev/null || { echo "installer_bench: wine missing (scripts/setup.sh)" >&2; exit 1; }
if ! command -v makensis >/dev/null; then
  echo "installer_bench: makensis missing; installing the Debian package nsis" >&2
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  if ! { $SUDO apt-get install -y -q --no-install-recommends nsis >/dev/null ||
    { $SUDO apt-get update -q >/dev/null && $SUDO apt-get install -y -q --no-install-recommends nsis >/dev/null; }; }; then
    echo "installer_bench: could not install nsis; run: apt-get install nsis" >&2
    exit 1
  fi
fi
source bench/wine_bench_env.sh
source bench/bench_trees.sh

WORK=$(mktemp -d "${TMPDIR:-/tmp}/voksfx-installers.XXXXXX")
trap 'bench_wine_stop; bench_display_stop; rm -rf "$WORK"' EXIT
# The installers run with a display, as on a desktop (XVFB=0: without one).
bench_display_start "$WORK"
HOST_ABS=$(cd "$HOST" && pwd)
WIN32_ABS=$(cd "$WIN32" && pwd)

mkdir -p "$WORK/trees"
copy_tree /usr/include "$WORK/trees/text" $((60 << 20)) any
copy_tree /usr/bin "$WORK/trees/exe" $((20 << 20)) elf
# The text tree's files in sorted order joined into one file, first 60 MiB.
mkdir -p "$WORK/trees/joined"
find /usr/include -type f | sort | xargs cat 2>/dev/null | head -c $((60 << 20)) >"$WORK/trees/joined/all.txt" || true

bench_wine_start "$WORK" "$WIN32/voksfx.exe"
# kind:label; the packer options of each of our kinds
declare -A options=([lz]="-m5 --no-ppm" [m5]="-m5" [solid]="-m5 --solid"
  [best]="-m5 --solid --ppm=16:256" [headless]="")
settings=()
for s in "nsis:NSIS LZMA solid" "lz:ours -m5 --no-ppm" "m5:ours -m5" "solid:ours -m5 --solid" \
  "best:ours -m5 --solid --ppm=16:256" "headless:voksfx-headless.exe, -m5 --no-ppm"; do
  # NSIS is always measured: every row is set against it.
  case " nsis ${SETTINGS:-lz m5 solid best headless} " in *" ${s%%:*} "*) settings+=("$s") ;; esac
done
read -r -a trees <<<"${TREES:-text joined exe}"
for tree in "${trees[@]}"; do
  files=$(find "$WORK/trees/$tree" -type f | wc -l)
  bytes=$(du -sb "$WORK/trees/$tree" | cut -f1)
  echo "$tree: $files files, $bytes bytes" >"$WORK/$tree.about"
  cat >"$WORK/$tree.nsi" <<NSI
Unicode true
SetCompressor /SOLID lzma
Name "bench"
OutFile "$WORK/$tree-nsis.exe"
InstallDir "\$TEMP\\bench"
RequestExecutionLevel user
ShowInstDetails nevershow
AutoCloseWindow true
Section
  SetOutPath "\$INSTDIR"
  File /r "$WORK/trees/$tree"
SectionEnd
NSI
  makensis -V1 "$WORK/$tree.nsi" >/dev/null
  for s in "${settings[@]}"; do
    kind=${s%%:*}
    [ "$kind" != nsis ] && [ "$kind" != headless ] || continue
    (cd "$WORK/trees" &&
      "$HOST_ABS/vokpack" create "$WORK/$tree-$kind.exe" --sfx "$WIN32_ABS/voksfx.exe" ${options[$kind]} "$tree" >/dev/null)
  done
  # The headless run unpacks the -m5 --no-ppm installer.
  if [ -n "${options[headless]+set}" ] && [ ! -f "$WORK/$tree-lz.exe" ]; then
    (cd "$WORK/trees" &&
      "$HOST_ABS/vokpack" create "$WORK/$tree-lz.exe" --sfx "$WIN32_ABS/voksfx.exe" ${options[lz]} "$tree" >/dev/null)
  fi
done

now() { date +%s.%N; }
# install TREE SETTING -> seconds of one silent install into an empty folder
install() {
  local out="$WORK/out" t0 t1 code=0
  rm -rf "$out"
  mkdir -p "$out"
  t0=$(now)
  if [ "$2" = nsis ]; then
    wine "$WORK/$1-nsis.exe" /S "/D=$(winepath -w "$out")" || code=$?
  elif [ "$2" = headless ]; then
    (cd "$out" && wine "$WIN32_ABS/voksfx-headless.exe" -q --dest . "$WORK/$1-lz.exe" >/dev/null) || code=$?
  elif [ "$2" = empty ]; then
    wine "$WORK/empty.exe" || code=$?
  else
    (cd "$out" && wine "$WORK/$1-$2.exe" -s) || code=$?
  fi
  t1=$(now)
  [ "$code" = 0 ] || { echo "installer_bench: $1 $2 exited with $code" >&2; exit 1; }
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f\n", b - a }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

kinds=(empty)
for s in "${settings[@]}"; do kinds+=("${s%%:*}"); done
for tree in "${trees[@]}"; do
  for kind in "${kinds[@]}"; do
    : >"$WORK/$tree.$kind"
    install "$tree" "$kind" >/dev/null  # warms the caches; not counted
    if [ "$kind" != empty ]; then
      # Every installer must have written the whole tree.
      diff -r "$WORK/trees/$tree" "$WORK/out/$tree" >/dev/null ||
        { echo "installer_bench: $tree $kind: installed tree differs" >&2; exit 1; }
    fi
  done
  for ((r = 0; r < ROUNDS; r++)); do
    for ((k = 0; k < ${#kinds[@]}; k++)); do
      kind=${kinds[$(((k + r) % ${#kinds[@]}))]}
      install "$tree" "$kind" >>"$WORK/$tree.$kind"
    done
  done
done

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(wine --version), display ${DISPLAY:-none}"
printf '%-6s %-34s %12s %9s %10s %10s\n' tree installer bytes size/NSIS install NSIS/time
for tree in "${trees[@]}"; do
  echo "-- $(cat "$WORK/$tree.about")"
  empty=$(median <"$WORK/$tree.empty")
  nsis_size=$(stat -c %s "$WORK/$tree-nsis.exe")
  nsis_time=$(median <"$WORK/$tree.nsis")
  for s in "${settings[@]}"; do
    kind=${s%%:*}
    [ "$kind" = headless ] && size=$(stat -c %s "$WORK/$tree-lz.exe") || size=$(stat -c %s "$WORK/$tree-$kind.exe")
    t=$(median <"$WORK/$tree.$kind")
    awk -v tr="$tree" -v n="${s#*:}" -v s="$size" -v ns="$nsis_size" -v t="$t" -v nt="$nsis_time" -v e="$empty" 'BEGIN {
      t -= e; nt -= e
      printf "%-6s %-34s %12d %9.3f %9.3fs %10.2f\n", tr, n, s, s / ns, t, nt / t }'
  done
done
echo "(install times less Wine's start-up of $(median <"$WORK/${trees[0]}.empty") s; medians of $ROUNDS rounds)"
echo "targets on the text (set on joined): ours -m5 --no-ppm at most 1.12 x the NSIS size and"
echo "  at least 3 x faster; the best -m5 setting (-m5 --solid --ppm=16:256) smaller than NSIS"
