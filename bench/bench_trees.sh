# Sourced by the benchmarks that copy trees of the machine's files.
# copy_tree SOURCE DEST LIMIT FILTER: regular files of SOURCE in sorted order,
# with their folders, up to LIMIT bytes. Names that differ only in case are
# taken once (Windows folders cannot hold both).
copy_tree() {
  python3 - "$@" <<'PY'
import os, shutil, sys
source, dest, limit, kind = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
total, seen = 0, set()
for root, dirs, files in os.walk(source):
    dirs.sort()
    for name in sorted(files):
        path = os.path.join(root, name)
        if os.path.islink(path) or not os.path.isfile(path):
            continue
        rel = os.path.relpath(path, source)
        if rel.lower() in seen:
            continue
        if kind == "elf":
            with open(path, "rb") as f:
                if f.read(4) != b"\x7fELF":
                    continue
        size = os.path.getsize(path)
        if total + size > limit:
            continue
        target = os.path.join(dest, rel)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(path, target)
        seen.add(rel.lower())
        total += size
PY
}
