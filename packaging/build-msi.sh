#!/usr/bin/env bash
# Builds the MSI of one bundle folder with wixl:
#   bash packaging/build-msi.sh BUNDLE_DIR VERSION OUTPUT.msi
# VERSION is four numbers (the build's version.txt). scripts/package.sh calls
# this; tests call it too for an installer of another version.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bundle=$(cd "$1" && pwd) version=$2 output=$3

[[ -f $bundle/velunor_player.exe ]] || { echo "build-msi: no velunor_player.exe in $bundle" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Every file of the bundle but the program, which the main source installs
# with its shortcut. wixl-heat cannot take a folder whose own path is not
# ASCII, so it is given a link to the bundle.
ln -s "$bundle" "$work/bundle"
find "$work/bundle/" -type f ! -path "$work/bundle/velunor_player.exe" | LC_ALL=C sort |
  wixl-heat --prefix "$work/bundle/" --directory-ref INSTALLDIR --component-group BundleFiles \
    --var var.BundleDir --win64 >"$work/bundle_files.wxs"

# The per-type registration values, one set for each listed extension.
{
  echo '<?xml version="1.0" encoding="utf-8"?>'
  echo '<Include>'
  grep -v -e '^#' -e '^[[:space:]]*$' "$here/file_types.txt" | while read -r extension; do
    [[ $extension =~ ^\.[a-z0-9]+$ ]] || { echo "build-msi: bad file type '$extension'" >&2; exit 1; }
    echo "  <RegistryValue Root=\"HKMU\" Key=\"Software\\Classes\\$extension\\OpenWithProgids\" Name=\"\$(var.ProgId)\" Value=\"\" Type=\"string\" />"
    echo "  <RegistryValue Root=\"HKMU\" Key=\"Software\\Classes\\Applications\\velunor_player.exe\\SupportedTypes\" Name=\"$extension\" Value=\"\" Type=\"string\" />"
    echo "  <RegistryValue Root=\"HKMU\" Key=\"Software\\Velunor Player\\Capabilities\\FileAssociations\" Name=\"$extension\" Value=\"\$(var.ProgId)\" Type=\"string\" />"
  done
  echo '</Include>'
} >"$work/file_types.wxi"

icon_id=$(sed -n 's/^#define VELUNOR_APPLICATION_ICON_ID \([0-9]\+\)$/\1/p' "$here/../windowing/window_class.h")
[[ -n $icon_id ]] || { echo "build-msi: no icon id in windowing/window_class.h" >&2; exit 1; }

mkdir -p "$(dirname "$output")"
output=$(cd "$(dirname "$output")" && pwd)/$(basename "$output")
# wixl reads file sources relative to the working folder only. What it says
# about the two things it cannot write (set below) and its own unfinished
# parts is left out.
(cd "$work/bundle" && wixl --arch x64 -I "$work" -D Version="$version" -D BundleDir=. \
  -D IconId="$icon_id" -D Win64=yes -o "$output" "$here/velunor_player.wxs" \
  "$work/bundle_files.wxs") 2>&1 |
  { grep -v -e '^$' -e 'unimplemented' -e "no property named 'AllowSameVersionUpgrades'" >&2 || true; }

# wixl 0.101 writes two things of the source wrongly; the tables are set as
# the source says: registry root HKMU (the user's or the machine's hive, as
# ALLUSERS says) comes out as 4 instead of -1, and AllowSameVersionUpgrades
# (the upgrade row's IncludeMaximum) is dropped.
upgrade_row=$(msiinfo export "$output" Upgrade | tr -d '\r' | awk -F'\t' -v q="'" '
  NR > 3 && $7 == "WIX_UPGRADE_DETECTED" && int($5 / 512) % 2 == 0 {
    split("UpgradeCode VersionMin VersionMax Language Attributes Remove ActionProperty", names, " ")
    $5 += 512
    for (i = 1; i <= 7; i++) {
      if ($i == "") continue
      columns = columns (columns == "" ? "" : ", ") names[i]
      values = values (values == "" ? "" : ", ") (i == 5 ? $i : q $i q)
    }
    print "INSERT INTO Upgrade (" columns ") VALUES (" values ")"
  }')
[[ -n $upgrade_row ]] || { echo "build-msi: no upgrade row to complete" >&2; exit 1; }
msibuild "$output" -q "UPDATE Registry SET Root = -1 WHERE Root = 4" \
  -q "DELETE FROM Upgrade WHERE ActionProperty = 'WIX_UPGRADE_DETECTED'" -q "$upgrade_row"
