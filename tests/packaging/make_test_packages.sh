#!/usr/bin/env bash
# CTest fixture: makes what the packaging tests install and start, from the
# build's bundle, into BUILD_DIR/packaging-test:
#   dist/                      scripts/package.sh's MSI and zip (unsigned), package.log its output
#   unpacked zip é/            the zip, unpacked
#   older.msi, rebuild.msi     the same product at a lower version (built from the
#                              unpacked zip, so it holds one file more) and at a
#                              later build of the current version; *.version
#   file_types.txt             the file types the installer registers
set -euo pipefail
build_dir=$1
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
out=$build_dir/packaging-test
rm -rf "$out"
mkdir -p "$out"

VELUNOR_BUILD_DIR=$build_dir VELUNOR_DIST_DIR=$out/dist \
  env -u VELUNOR_SIGN_PFX -u VELUNOR_SIGN_PASSWORD \
  bash "$source_dir/scripts/package.sh" "$build_dir/bundle" >"$out/package.log" 2>&1 ||
  { cat "$out/package.log"; exit 1; }
cat "$out/package.log"

version=$(<"$build_dir/version.txt")
unpacked="$out/unpacked zip é"
mkdir -p "$unpacked"
unzip -q "$out/dist/velunor-player-$version-x64.zip" -d "$unpacked"

# A lower version: the first of the three numbers that Windows Installer
# compares that can go down does.
IFS=. read -r major minor patch build <<<"$version"
if ((patch > 0)); then older=$major.$minor.$((patch - 1)).$build
elif ((minor > 0)); then older=$major.$((minor - 1)).$patch.$build
elif ((major > 0)); then older=$((major - 1)).$minor.$patch.$build
else echo "make_test_packages: no version below $version" >&2; exit 1
fi
rebuild=$major.$minor.$patch.$((build + 1))
for kind in older rebuild; do
  bash "$source_dir/packaging/build-msi.sh" "$unpacked/velunor-player-$version-x64" "${!kind}" \
    "$out/$kind.msi"
  echo "${!kind}" >"$out/$kind.version"
done
cp "$source_dir/packaging/file_types.txt" "$out/"
echo "made: $(cd "$out" && ls)"
