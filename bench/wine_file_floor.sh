#!/usr/bin/env bash
# The floor that Wine sets per file: a small win32 program makes the folders
# and files of the 60 MiB text tree of installer_bench.sh (from /usr/include)
# with nothing but the system calls, for each of the call sequences of
# bench/wine_file_floor.c (create; + SetFileTime; + SetFileAttributes by name;
# + GetFileAttributes first; an exact-case create; a create relative to a
# handle of the folder; + SetFileTime by four threads at once), into an empty
# folder, RUNS times each. Prints the median time the program measured
# itself (no start-up in it) and per file.
#
#   bash bench/wine_file_floor.sh [RUNS]     (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${1:-5}
command -v wine >/dev/null || { echo "wine_file_floor: wine missing (scripts/setup.sh)" >&2; exit 1; }
source bench/wine_bench_env.sh
source bench/bench_trees.sh
WORK=$(mktemp -d "${TMPDIR:-/tmp}/voksfx-floor.XXXXXX")
trap 'bench_wine_stop; rm -rf "$WORK"' EXIT
i686-w64-mingw32-gcc -O2 -s bench/wine_file_floor.c -o "$WORK/floor.exe"
copy_tree /usr/include "$WORK/text" $((60 << 20)) any
# The listing: folders before what they hold, in the order of a sorted walk.
python3 - "$WORK/text" >"$WORK/listing.txt" <<'PY'
import os, sys
top = sys.argv[1]
print("D text")
for root, dirs, files in os.walk(top):
    dirs.sort()
    rel = "text" if root == top else "text\\" + os.path.relpath(root, top).replace("/", "\\")
    for d in dirs:
        print("D " + rel + "\\" + d)
    for f in sorted(files):
        print("F %d %s\\%s" % (os.path.getsize(os.path.join(root, f)), rel, f))
PY
bench_wine_start "$WORK" "$WORK/floor.exe" >/dev/null
echo "tree: $(grep -c '^F' "$WORK/listing.txt") files, $(grep -c '^D' "$WORK/listing.txt") folders, $(du -sh "$WORK/text" | cut -f1)"
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
files=$(grep -c '^F' "$WORK/listing.txt")
for mode in create times attrs probe posix relative threads; do
  for ((r = 0; r <= RUNS; r++)); do
    rm -rf "$WORK/out"
    mkdir "$WORK/out"
    line=$(cd "$WORK/out" && wine "$WORK/floor.exe" "$(winepath -w "$WORK/listing.txt")" "$mode")
    # The first run warms the caches and is not counted.
    [ "$r" = 0 ] || echo "$line" | awk '{ print $(NF - 5) }'
  done | median | awk -v m="$mode" -v f="$files" '{ printf "%-7s %7.3f s  %6.1f us a file\n", m, $1, $1 * 1e6 / f }'
done
echo "(create: CreateFileW CREATE_NEW + WriteFile + CloseHandle; times: + SetFileTime;"
echo " attrs: + SetFileAttributesW by name; probe: + GetFileAttributesW before the create;"
echo " posix: create with FILE_FLAG_POSIX_SEMANTICS; relative: NtCreateFile relative to a folder handle;"
echo " threads: times, by four threads at once after all folders are made)"
