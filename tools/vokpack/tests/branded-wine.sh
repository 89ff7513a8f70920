#!/usr/bin/env bash
# Branded installers under Wine, and the packer hosted on Windows:
#  - brandprobe.exe reads what Windows itself reads from a branded
#    installer: the version strings and numbers, and the icon at 16, 32, 48
#    and 256 pixels (each image of the test icon has its own colour);
#  - vokpack.exe under Wine packs the same branded installer as the host's
#    vokpack, byte for byte, and tests it;
#  - the Windows package's folder (staged by cmake/WindowsZip.cmake, as
#    make package zips it): each example's build.cmd, run by Wine's cmd with
#    the packaged vokpack.exe (whose --sfx finds the packaged module beside
#    it), writes the same bytes as its build.sh with the host's vokpack
#    (both on the package's copy of the example: its folders have their own
#    times), and its --language finds the packaged translations.
# Fails loudly when a piece is missing: a Wine test never skips silently.
# usage: branded-wine.sh SOURCE_DIR HOST_BUILD WIN32_BUILD
set -euo pipefail
src="$1" host="$2" win32="$3"
for f in "$host/vokpack" "$win32/vokpack.exe" "$win32/voksfx.exe" "$win32/tests/brandprobe.exe"; do
  [ -f "$f" ] || { echo "missing $f (build host and win32 first)" >&2; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
# One time zone for both packers: entry times are local times.
export LC_ALL=C.UTF-8 TZ=UTC
. "$src/scripts/wine-prefix.sh"
wine_prefix_for "$win32"
export WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
winpath() { local p="Z:$1"; printf '%s' "${p//\//\\}"; }
fail() { echo "FAILED: $*" >&2; exit 1; }

python3 "$src/tools/vokpack/tests/make-brand-art.py" art
mkdir -p tree/docs
printf 'Read me.\r\n' >tree/readme.txt
head -c 50000 /dev/urandom >tree/docs/data.bin
brand=(--icon art/vendor.ico --bitmap art/vendor.bmp
       --version-info "CompanyName=Grüße GmbH" --version-info "ProductName=Example App"
       --version-info FileVersion=1.2.3.4 --version-info ProductVersion=2.5
       --version-info "LegalCopyright=© 2024 Example Vendor")
fixed=(-m3 --mtime '2024-01-02 03:04:05')
"$host/vokpack" create linux.exe "${fixed[@]}" --sfx "$win32/voksfx.exe" "${brand[@]}" tree
timeout 300 wine "$win32/vokpack.exe" create windows.exe "${fixed[@]}" \
  --sfx "$(winpath "$win32/voksfx.exe")" "${brand[@]}" tree
cmp linux.exe windows.exe || fail "vokpack.exe packed other bytes than vokpack"
timeout 300 wine "$win32/vokpack.exe" test windows.exe >test.txt || fail "vokpack.exe test: $(cat test.txt)"
echo "vokpack.exe under Wine packed the branded installer byte for byte and tested it"

timeout 300 wine "$win32/tests/brandprobe.exe" linux.exe CompanyName ProductName FileVersion \
  ProductVersion LegalCopyright OriginalFilename >probe.txt || fail "brandprobe: $(cat probe.txt)"
tr -d '\r' <probe.txt >probe.lf
cat >expected.txt <<'EOF'
CompanyName=Grüße GmbH
ProductName=Example App
FileVersion=1.2.3.4
ProductVersion=2.5
LegalCopyright=© 2024 Example Vendor
OriginalFilename is missing
fixed file 1.2.3.4 product 2.5.0.0
icon 16: 16x16 32,192,64
icon 32: 32x32 255,128,0
icon 48: 48x48 200,0,0
icon 256: 256x256 0,64,200
EOF
diff expected.txt probe.lf || fail "Windows reads other resources than were given"
echo "Windows reads the version information and every image of the icon"

cmake -DWIN32_DIR="$win32" -DSOURCE_DIR="$src" -DVERSION=test -DSTAGE="$work/package" \
  -P "$src/cmake/WindowsZip.cmake"
package="$work/package/voksfx-test"
[ -f "$package/README.txt" ] || fail "the package has no README.txt"
mkdir linux-out windows-out
for example in minimal typical silent-temp translated branded; do
  VOKPACK="$host/vokpack" VOKSFX_MODULE="$win32/voksfx.exe" \
    bash "$package/examples/$example/build.sh" linux-out >build.log 2>&1 ||
    fail "$example/build.sh: $(cat build.log)"
  (cd "$package" && timeout 300 wine cmd /c "examples\\$example\\build.cmd" \
    "$(winpath "$work/windows-out")") >build.log 2>&1 || fail "$example\\build.cmd: $(cat build.log)"
  for built in linux-out/"$example"-setup*.exe; do
    cmp "$built" "windows-out/${built#linux-out/}" ||
      fail "$example: build.cmd under Wine packed other bytes than build.sh"
  done
  echo "$example: build.cmd of the Windows package and build.sh pack the same bytes"
done
# The packaged translations beside the packaged packer.
timeout 300 wine "$package/vokpack.exe" create windows-de.exe "${fixed[@]}" --sfx --language de \
  -- tree >build.log 2>&1 || fail "vokpack.exe --language de: $(cat build.log)"
"$host/vokpack" create linux-de.exe "${fixed[@]}" --sfx "$win32/voksfx.exe" --language de -- tree
cmp linux-de.exe windows-de.exe || fail "vokpack.exe --language de packed other bytes"
echo "the package's vokpack.exe finds its module and translations beside it"
