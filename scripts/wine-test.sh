#!/usr/bin/env bash
# Runs one win32 test program under Wine. Fails loudly when the program or
# Wine is missing: a Wine test never skips silently.
set -u
exe="$1"; shift
if [ ! -f "$exe" ]; then
  echo "wine-test: $exe does not exist (build the win32 preset first)" >&2
  exit 1
fi
if ! command -v wine >/dev/null 2>&1; then
  echo "wine-test: wine is not installed (run scripts/setup.sh)" >&2
  exit 1
fi
# Wine maps 16-bit names to Unix names through the locale: the suites set
# their own, so the result does not depend on the caller's environment.
export LC_ALL=C.UTF-8
# The build's own prefix (build/win32/wine-prefix), beside the test program.
. "$(dirname "${BASH_SOURCE[0]}")/wine-prefix.sh"
wine_prefix_for "$(dirname "$exe")/.." || exit 1
export WINEARCH=win32
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Paths handed to Wine programs through the environment are Unix paths; the
# tests map them with the Z: drive.
exec wine "$exe" "$@"
