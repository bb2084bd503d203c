#!/usr/bin/env bash
# The packages are reproducible: scripts/package.sh run again on the same
# bundle, three days later by the clock, in another time zone, with another
# umask and from another folder, gives the fixture's MSI and zip byte for
# byte. A changed bundle of the same version gets new product and package
# codes (so it upgrades the installed one), and SOURCE_DATE_EPOCH sets the
# summary's time.
set -uo pipefail
build_dir=$1
. "$(dirname "$0")/script_checks.sh"
version=$(<"$build_dir/version.txt")
name=velunor-player-$version-x64
property() { msiinfo export "$1" Property | tr -d '\r' | awk -F'\t' -v p="$2" '$1 == p { print $2 }'; }
package_code() { msiinfo suminfo "$1" | sed -n 's/^Revision number (UUID): //p'; }

mkdir "$work/elsewhere"
if ! (cd "$work/elsewhere" && umask 027 &&
  VELUNOR_BUILD_DIR=$build_dir VELUNOR_DIST_DIR=$work/dist TZ=Pacific/Auckland \
    env -u VELUNOR_SIGN_PFX -u VELUNOR_SIGN_PASSWORD \
    faketime -f +3d bash "$source_dir/scripts/package.sh" "$build_dir/bundle") >"$work/package.log" 2>&1; then
  cat "$work/package.log"
  echo "FAILED: package.sh three days later"
  exit 1
fi
check "the clock read three days later" test $(($(faketime -f +3d date +%s) - $(date +%s))) -gt 250000
check "the MSI made three days later is the same, byte for byte" cmp "$packages/dist/$name.msi" "$work/dist/$name.msi"
check "the zip made three days later is the same, byte for byte" cmp "$packages/dist/$name.zip" "$work/dist/$name.zip"
check "the symbols archive made three days later is the same, byte for byte" cmp "$packages/dist/$name-symbols.zip" "$work/dist/$name-symbols.zip"

# The same version with one byte of the bundle changed.
cp -R "$build_dir/bundle" "$work/changed"
printf x >>"$work/changed/data/app.so"
for bundle in "$build_dir/bundle" "$work/changed"; do
  bash "$source_dir/packaging/build-msi.sh" "$bundle" "$version" \
    "$build_dir/resources/velunor_player_listing.ico" "$work/$(basename "$bundle").msi" >/dev/null
done
current=$work/bundle.msi
check "a changed bundle gets another product code" test "$(property "$current" ProductCode)" != "$(property "$work/changed.msi" ProductCode)"
check "a changed bundle gets another package code" test "$(package_code "$current")" != "$(package_code "$work/changed.msi")"
check "the upgrade code stays" test "$(property "$current" UpgradeCode)" = "$(property "$work/changed.msi" UpgradeCode)"

SOURCE_DATE_EPOCH=1700000000 bash "$source_dir/packaging/build-msi.sh" "$build_dir/bundle" "$version" \
  "$build_dir/resources/velunor_player_listing.ico" "$work/dated.msi" >/dev/null
check "SOURCE_DATE_EPOCH is the summary's time" grep -q '^Created: Tue Nov 14 22:13:20 2023' <(TZ=UTC msiinfo suminfo "$work/dated.msi")

finish_checks
