#!/usr/bin/env bash
# Makes the two downloads in dist/, versioned as the CMake project is:
#
#   dist/pomiruka-VERSION-windows-x64.zip   the window program and pomiruka-scan
#                                           for Windows, the Japanese guide with its
#                                           pictures, the licence
#   dist/pomiruka-scan_VERSION_amd64.deb    pomiruka-scan for Debian (CPack)
#
#   scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs" --target pomiruka pomiruka-scan

# The version the programs were built with.
version=$(build/release/cli/pomiruka-scan --version)
version=${version#pomiruka-scan }
[ -n "$version" ] || { echo "package: no version from pomiruka-scan --version" >&2; exit 1; }

mkdir -p dist
rm -f "dist/pomiruka-$version-windows-x64.zip" "dist/pomiruka-scan_${version}_amd64.deb"

cpack --preset deb >/dev/null
rm -rf dist/_CPack_Packages
[ -f "dist/pomiruka-scan_${version}_amd64.deb" ] || { echo "package: CPack made no dist/pomiruka-scan_${version}_amd64.deb" >&2; exit 1; }

# Text for Windows editors: UTF-8 with a byte order mark, CR LF line ends.
windows_text() {
  printf '\xEF\xBB\xBF'
  sed 's/\r$//; s/$/\r/' "$1"
}

stage=$(mktemp -d "${TMPDIR:-/tmp}/pomiruka-package.XXXXXX")
trap 'rm -rf "$stage"' EXIT
folder=$stage/pomiruka-$version
mkdir -p "$folder/docs/images"
for exe in build/windows/ui/pomiruka.exe build/windows/cli/pomiruka-scan.exe; do
  x86_64-w64-mingw32-strip -o "$folder/$(basename "$exe")" "$exe"
done
windows_text README.ja.md >"$folder/README.ja.txt"
windows_text LICENSE >"$folder/LICENSE.txt"
# The guide's pictures, where its links point.
cp docs/images/*.png "$folder/docs/images/"
(cd "$stage" && zip -q -X -r "pomiruka-$version-windows-x64.zip" "pomiruka-$version")
mv "$stage/pomiruka-$version-windows-x64.zip" dist/

echo "dist/pomiruka-$version-windows-x64.zip"
echo "dist/pomiruka-scan_${version}_amd64.deb"
