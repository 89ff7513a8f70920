#!/usr/bin/env bash
# Size of the module image against its goal: voksfx.exe, stripped, with the
# window, every decoder and the HTML view, at most 160 KiB (163,840 bytes).
# Relinks the module once more with a link map (into a temporary folder) and
# lists what takes the room: the largest input objects, and any part of the
# C++ runtime that must stay out of it (unwinder, demangler, threads library,
# the C library's printf family). Exits 1 when the module is over the goal or
# such a part is linked in.
#
#   bash bench/module_size.sh [BUILD]     (default build/win32)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/win32}
GOAL=163840
MODULE="$BUILD/voksfx.exe"
[ -f "$MODULE" ] || { echo "module_size: $MODULE missing (make win32)" >&2; exit 1; }
WORK=$(mktemp -d "${TMPDIR:-/tmp}/voksfx-size.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

size=$(stat -c %s "$MODULE")
status=0
printf 'voksfx.exe  %d bytes (%.1f KiB), goal %d bytes (160 KiB): ' "$size" "$(echo "$size / 1024" | bc -l)" "$GOAL"
if [ "$size" -le "$GOAL" ]; then
  echo "$((GOAL - size)) bytes to spare"
else
  echo "$((size - GOAL)) bytes OVER"
  status=1
fi
while read -r _ name hex _; do
  case $name in .*) printf '  %-9s %7d bytes\n' "$name" $((16#$hex)) ;; esac
done < <(i686-w64-mingw32-objdump -h "$MODULE" | grep -E '^ +[0-9]+ ')

# The same link as the build's, with a map and without stripping.
link=$(cd "$BUILD" && ninja -t commands voksfx | tail -1)
link=${link#: && }
link=${link% && :}
link=$(sed -e "s# -o voksfx.exe # -Wl,-Map,$WORK/voksfx.map -o $WORK/voksfx.exe #" <<<"$link")
(cd "$BUILD" && eval "$link")

python3 - "$WORK/voksfx.map" <<'PY'
import collections, re, sys
sizes = collections.Counter()
section = None
pending = None
for line in open(sys.argv[1], errors="replace"):
    top = re.match(r"^(\.\w+)\s", line)
    if top:
        section = top.group(1)
    # Debug information is not in the stripped file; .bss takes no room in it.
    if section is None or section.startswith(".debug") or section == ".bss":
        continue
    full = re.match(r"^ (\.\S+)\s+(0x[0-9a-f]+)\s+(0x[0-9a-f]+)\s+(\S+)", line)
    cont = re.match(r"^\s+(0x[0-9a-f]+)\s+(0x[0-9a-f]+)\s+(\S+)$", line)
    if full:
        address, size, obj = int(full.group(2), 16), int(full.group(3), 16), full.group(4)
    elif cont and pending:
        address, size, obj = int(cont.group(1), 16), int(cont.group(2), 16), cont.group(3)
    else:
        pending = re.match(r"^ (\.\S+)$", line)
        continue
    pending = None
    if address != 0:  # sections the linker dropped stand at address 0
        sizes[re.sub(r".*/", "", obj)] += size
print("largest inputs (code and data, bytes):")
for obj, size in sizes.most_common(15):
    print("  %7d  %s" % (size, obj))
banned = ("libgcc_eh", "libpthread", "libwinpthread", "cp-demangle", "eh_personality",
          "mingw_pformat", "mingw_vsnprintf", "vterminate")
found = sorted(o for o in sizes if any(b in o for b in banned))
if found:
    print("runtime parts that must stay out of the module:")
    for o in found:
        print("  " + o)
    sys.exit(1)
print("no unwinder, demangler, threads library or printf family of the static runtime")
PY
[ $? -eq 0 ] || status=1
exit $status
