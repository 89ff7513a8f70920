# Sourced by the Wine test runners: `wine_prefix_for WIN32_BUILD` exports a
# Wine prefix of that build's own, a copy of the one scripts/setup.sh
# prepares. Builds side by side (several checkouts on one machine) then never
# share a Wine server: a server kept busy by another build's tests would keep
# this build's ctest waiting on its output pipe. WINEPREFIX set by the caller
# wins.
wine_prefix_for() {
  local template="$HOME/.wine-voksfx" prefix
  if [ -n "${WINEPREFIX:-}" ]; then export WINEPREFIX; return 0; fi
  prefix="$(cd "$1" && pwd)/wine-prefix"
  if [ ! -f "$prefix/system.reg" ]; then
    [ -f "$template/system.reg" ] || {
      echo "wine-prefix: no Wine prefix at $template (run scripts/setup.sh)" >&2
      return 1
    }
    (
      flock 9
      if [ ! -f "$prefix/system.reg" ]; then
        rm -rf "$prefix.new"
        cp -a "$template" "$prefix.new" && mv "$prefix.new" "$prefix"
      fi
    ) 9>"$1/.wine-prefix.lock" || { echo "wine-prefix: cannot copy $template" >&2; return 1; }
  fi
  export WINEPREFIX="$prefix"
}
