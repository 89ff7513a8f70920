# Sourced by the benchmarks that run programs under Wine. They use a Wine
# prefix of their own (BENCH_PREFIX, default ~/.wine-voksfx-bench), made like
# the test prefix of scripts/setup.sh, so that a benchmark neither waits for
# nor disturbs the test suites' Wine server, and keep its server running
# while they measure, so that every run starts alike.
#   bench_wine_start DIR MODULE  prepare the prefix, DIR/empty.exe, DIR/empty-desktop.exe and
#                                DIR/empty-console.exe, start the server
#   bench_wine_stop              stop the prefix's server
#   bench_display_start DIR      a display for the programs, as on a desktop,
#                                where the module makes its (hidden) window and
#                                log even in silent mode (without one Wine
#                                cannot make windows and the module takes its
#                                path without a window): an Xvfb of its own when
#                                DISPLAY is unset; XVFB=0 runs without one
#   bench_display_stop           stop that Xvfb
# The empty program loads the libraries that MODULE imports and does nothing
# else: its run is what Wine spends on any program of that kind before and
# after its own work (user32 alone sets up the display and the fonts). The
# empty desktop program also carries the module's manifest (so it loads the
# same common controls) and connects to the desktop, as any program that
# makes a window does: Wine then starts its desktop process, which on a
# machine without a display fails and is started again by the next program.
# The empty console program loads nothing beyond what every program gets: the
# least Wine spends on starting and ending a process.
export LC_ALL=C.UTF-8
export WINEPREFIX="${BENCH_PREFIX:-$HOME/.wine-voksfx-bench}"
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
bench_wine_started=0
bench_wine_manifest="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/ui/voksfx.manifest"

bench_wine_start() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot --init >/dev/null 2>&1 || true
    wineserver -w || true
  fi
  local dlls
  dlls=$(i686-w64-mingw32-objdump -p "$2" | awk '/DLL Name:/ { printf "LoadLibraryA(\"%s\"); ", $3 }')
  printf '#include <windows.h>\nint WINAPI WinMain(HINSTANCE a, HINSTANCE b, LPSTR c, int d) { %s return 0; }\n' \
    "$dlls" >"$1/empty.c"
  i686-w64-mingw32-gcc -Os -s -mwindows "$1/empty.c" -o "$1/empty.exe"
  printf '#include <windows.h>\nint WINAPI WinMain(HINSTANCE a, HINSTANCE b, LPSTR c, int d) { %s GetDesktopWindow(); return 0; }\n' \
    "$dlls" >"$1/empty-desktop.c"
  printf '1 24 "%s"\n' "$bench_wine_manifest" >"$1/empty-desktop.rc"
  i686-w64-mingw32-windres "$1/empty-desktop.rc" -O coff -o "$1/empty-desktop.res"
  i686-w64-mingw32-gcc -Os -s -mwindows "$1/empty-desktop.c" "$1/empty-desktop.res" -o "$1/empty-desktop.exe"
  printf 'int main(void) { return 0; }\n' >"$1/empty-console.c"
  i686-w64-mingw32-gcc -Os -s "$1/empty-console.c" -o "$1/empty-console.exe"
  # A server that already runs for the prefix belongs to another benchmark:
  # its runs would disturb these, and stopping it at the end would break it.
  if ! wineserver -p; then
    echo "bench: a Wine server already runs for $WINEPREFIX; choose another BENCH_PREFIX" >&2
    return 1
  fi
  bench_wine_started=1
  wine "$1/empty.exe"
  wine "$1/empty-desktop.exe"
  wine "$1/empty-console.exe"
}

bench_wine_stop() {
  if [ "$bench_wine_started" = 1 ]; then
    wineserver -k 2>/dev/null || true
    bench_wine_started=0
  fi
}

bench_display_pid=""
bench_display_start() {
  if [ -z "${DISPLAY:-}" ] && [ "${XVFB:-1}" = 1 ] && command -v Xvfb >/dev/null; then
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$1/display" </dev/null >/dev/null 2>&1 &
    bench_display_pid=$!
    for _ in $(seq 1 200); do grep -q '^[0-9]' "$1/display" 2>/dev/null && break; sleep 0.05; done
    grep -q '^[0-9]' "$1/display" || { echo "bench: Xvfb did not start" >&2; return 1; }
    export DISPLAY=":$(head -n1 "$1/display")"
  fi
}

bench_display_stop() {
  if [ -n "$bench_display_pid" ]; then
    kill "$bench_display_pid" 2>/dev/null || true
    bench_display_pid=""
  fi
}
