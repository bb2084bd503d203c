#!/usr/bin/env bash
# CTest fixture: makes what the packaging tests install and start, from the
# build's bundle, into BUILD_DIR/packaging-test:
#   dist/                      scripts/package.sh's MSI and zip (unsigned), package.log its output
#   unpacked zip é/            the zip, unpacked
#   older.msi, rebuild.msi     the same product at a lower version (built from the
#                              unpacked zip, so it holds one file more) and
#                              another build of the current version (the
#                              same version, other contents); *.version
#   harmful.msi                the current MSI with harmful rows added, which the
#                              install test's allowed list must catch
#   file_types.txt, allowed_changes.txt  the file types the installer registers
#                              and what an install may change (packaging/)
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
# compares that can go down does (the build number, the commit count).
IFS=. read -r major minor patch build <<<"$version"
if ((patch > 0)); then older=$major.$minor.$((patch - 1)).$build
elif ((minor > 0)); then older=$major.$((minor - 1)).$patch.$build
elif ((major > 0)); then older=$((major - 1)).$minor.$patch.$build
else echo "make_test_packages: no version below $version" >&2; exit 1
fi
rebuild=$version
for kind in older rebuild; do
  bash "$source_dir/packaging/build-msi.sh" "$unpacked/velunor-player-$version-x64" "${!kind}" \
    "$build_dir/resources/velunor_player_listing.ico" "$out/$kind.msi"
  echo "${!kind}" >"$out/$kind.version"
done
# What the allowed list is there to catch: the player hidden from Programs
# and Features, verbs on every file and every folder, a type's default
# program changed, and a value outside the player's own keys. Another package
# code, as any changed package has.
msi=$out/dist/velunor-player-$version-x64.msi
cp "$msi" "$out/harmful.msi"
row='INSERT INTO Registry (Registry, Root, `Key`, Name, Value, Component_) VALUES'
msibuild "$out/harmful.msi" \
  -q "INSERT INTO Property (Property, Value) VALUES ('ARPSYSTEMCOMPONENT', '1')" \
  -q "$row ('HarmAllFiles', -1, 'Software\Classes\*\shell\Play\command', '', '[#PlayerExe]', 'OpenWith')" \
  -q "$row ('HarmFolders', -1, 'Software\Classes\Directory\shell\Play\command', '', '[#PlayerExe]', 'OpenWith')" \
  -q "$row ('HarmDefault', -1, 'Software\Classes\.mkv', '', 'VelunorPlayer.Video', 'OpenWith')" \
  -q "$row ('HarmElsewhere', -1, 'Software\Velunor Elsewhere', 'Planted', '1', 'OpenWith')"
/usr/bin/python3 "$source_dir/packaging/set_summary.py" "$out/harmful.msi" \
  "{0BAD0BAD-0BAD-4BAD-8BAD-0BAD0BAD0BAD}" "$(bash "$source_dir/packaging/source-date.sh")"

cp "$source_dir/packaging/file_types.txt" "$source_dir/packaging/allowed_changes.txt" "$out/"
echo "made: $(cd "$out" && ls)"
