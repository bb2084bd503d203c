#!/usr/bin/env bash
# Builds the MSI of one bundle folder with wixl:
#   bash packaging/build-msi.sh BUNDLE_DIR VERSION LISTING_ICON OUTPUT.msi
# VERSION is four numbers (the build's version.txt); LISTING_ICON is the
# build's icon for the list of installed programs
# (resources/velunor_player_listing.ico in the build tree). scripts/package.sh
# calls this; tests call it too for an installer of another version.
#
# The same inputs give the same bytes: the product and package codes are
# derived from the version and a hash of everything the package is made of,
# every time in it is the source date (packaging/source-date.sh), and every
# list is sorted. The tables are checked before the MSI is written to OUTPUT.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[[ $# -eq 4 ]] || { echo "usage: build-msi.sh BUNDLE_DIR VERSION LISTING_ICON OUTPUT.msi" >&2; exit 2; }
bundle=$(cd "$1" && pwd) version=$2 listing_icon=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
output=$4

[[ -f $bundle/velunor_player.exe ]] || { echo "build-msi: no velunor_player.exe in $bundle" >&2; exit 1; }
[[ -f $listing_icon ]] || { echo "build-msi: no icon $listing_icon" >&2; exit 1; }
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "build-msi: bad version '$version'" >&2; exit 1; }
source_date=$(bash "$here/source-date.sh")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A copy of the bundle whose files all carry the source date and the same
# permissions: the cabinet records both. wixl reads file sources relative to
# the working folder only, so it runs in this copy.
cp -R "$bundle" "$work/bundle"
chmod -R u=rwX,go=rX "$work/bundle"
cp "$listing_icon" "$work/listing.ico"
find "$work/bundle" "$work/listing.ico" -exec touch -h -d "@$source_date" {} +

/usr/bin/python3 "$here/bundle_files.py" "$work/bundle" >"$work/bundle_files.wxs"

# The per-type registration values, one set for each listed extension, under
# the ProgID of its kind: only under the player's own keys. Nothing is
# written under a type's own key (not even its OpenWithProgids): Windows
# Installer removes a key that its uninstall leaves empty, and the type's
# key may be another program's, empty or not.
{
  echo '<?xml version="1.0" encoding="utf-8"?>'
  echo '<Include>'
  grep -v -e '^#' -e '^[[:space:]]*$' "$here/file_types.txt" | LC_ALL=C sort | while read -r extension kind rest; do
    [[ $extension =~ ^\.[a-z0-9]+$ && -z $rest ]] || { echo "build-msi: bad file type line '$extension $kind $rest'" >&2; exit 1; }
    case $kind in
      video) prog_id='$(var.VideoProgId)' ;;
      audio) prog_id='$(var.AudioProgId)' ;;
      *) echo "build-msi: $extension is neither video nor audio" >&2; exit 1 ;;
    esac
    echo "  <RegistryValue Root=\"HKMU\" Key=\"Software\\Classes\\Applications\\velunor_player.exe\\SupportedTypes\" Name=\"$extension\" Value=\"\" Type=\"string\" />"
    echo "  <RegistryValue Root=\"HKMU\" Key=\"Software\\Velunor Player\\Capabilities\\FileAssociations\" Name=\"$extension\" Value=\"$prog_id\" Type=\"string\" />"
  done
  echo '</Include>'
} >"$work/file_types.wxi"

icon_id=$(sed -n 's/^#define VELUNOR_APPLICATION_ICON_ID \([0-9]\+\)$/\1/p' "$here/../windowing/window_class.h")
[[ -n $icon_id ]] || { echo "build-msi: no icon id in windowing/window_class.h" >&2; exit 1; }
# The program sets the same ID for its process; the shortcut carries it so
# that a pinned shortcut and the running player are one taskbar button.
app_user_model_id=$(sed -n 's/^#define VELUNOR_APP_USER_MODEL_ID "\([A-Za-z0-9.]\+\)"$/\1/p' "$here/../app/app_user_model_id.h")
[[ -n $app_user_model_id ]] || { echo "build-msi: no AppUserModelID in app/app_user_model_id.h" >&2; exit 1; }
open_verb_class=$(sed -n 's/^inline constexpr wchar_t kOpenVerbClassId\[\] = L"\({[0-9A-F-]\{36\}}\)";$/\1/p' \
  "$here/../app/open_verb_class.h")
[[ -n $open_verb_class ]] || { echo "build-msi: no class in app/open_verb_class.h" >&2; exit 1; }

# What the package is made of: the version, every bundle file by path and
# content, the icon, the packaging sources and the tools. A change to any of
# them gives new codes, so a changed bundle upgrades the installed one as a
# new product; the same inputs give the same codes.
content_hash=$(
  {
    echo "version $version"
    (cd "$work/bundle" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum)
    (cd "$here" && sha256sum velunor_player.wxs file_types.txt build-msi.sh bundle_files.py \
      set_summary.py check_msi_tables.py source-date.sh)
    sha256sum <"$work/listing.ico"
    echo "icon $icon_id app user model id $app_user_model_id class $open_verb_class wixl $(wixl --version)"
  } | sha256sum | cut -d' ' -f1)
read -r product_code package_code < <(/usr/bin/python3 -B -c '
import sys
sys.path.insert(0, sys.argv[1])
from bundle_files import guid
print(guid("product " + sys.argv[2]), guid("package " + sys.argv[2]))' "$here" "$content_hash")

# What wixl says about the things it cannot write (set below) and its own
# unfinished parts is left out. Its times are the source date's, in UTC.
msi=$work/package.msi
(cd "$work/bundle" && TZ=UTC wixl --arch x64 -I "$work" -D Version="$version" -D BundleDir=. \
  -D ProductCode="$product_code" -D ListingIcon=../listing.ico -D IconId="$icon_id" \
  -D OpenVerbClass="$open_verb_class" \
  -D Win64=yes -o "$msi" "$here/velunor_player.wxs" "$work/bundle_files.wxs") 2>&1 |
  { grep -v -e '^$' -e 'unimplemented' >&2 || true; }

# wixl 0.101 writes registry root HKMU (the user's or the machine's hive, as
# ALLUSERS says) as 4 instead of -1: the table is set as the source says.
# The upgrade table gets the row that finds another build of this same
# version (only to detect it: the launch condition of velunor_player.wxs
# refuses it), and the property is kept across the elevated part of a
# per-machine install like wixl's own.
upgrade_code=$(msiinfo export "$msi" Property | tr -d '\r' | awk -F'\t' '$1 == "UpgradeCode" { print $2 }')
secure=$(msiinfo export "$msi" Property | tr -d '\r' | awk -F'\t' '$1 == "SecureCustomProperties" { print $2 }')
[[ -n $upgrade_code && -n $secure ]] || { echo "build-msi: no upgrade code or secure properties" >&2; exit 1; }
# Attributes: only detect (2), minimum and maximum included (256, 512).
msibuild "$msi" -q "UPDATE Registry SET Root = -1 WHERE Root = 4" \
  -q "INSERT INTO Upgrade (UpgradeCode, VersionMin, VersionMax, Attributes, ActionProperty) VALUES ('$upgrade_code', '$version', '$version', 770, 'SAME_VERSION_DETECTED')" \
  -q "UPDATE Property SET Value = '$secure;SAME_VERSION_DETECTED' WHERE Property = 'SecureCustomProperties'"
# Whether the user's programs folder is there before the install
# (velunor_player.wxs): a folder search, run first in both sequences; only
# an install that did not find it has the component that makes and removes
# it. Wine's installer evaluates the condition again at uninstall, when the
# folder it made is there: so the condition also holds where the component's
# own record (its key path value, under HKCU) says it was installed. Never
# per machine: that record is the user's, and there the folder is Program
# Files.
condition='(NOT USERPROGRAMSFOLDERFOUND OR PROGRAMSFOLDERMADE) AND NOT ALLUSERS'
msibuild "$msi" \
  -q "UPDATE \`Component\` SET \`Condition\` = '$condition' WHERE \`Component\` = 'ProgramsFolder'" \
  -q "CREATE TABLE \`DrLocator\` (\`Signature_\` CHAR(72) NOT NULL, \`Parent\` CHAR(72), \`Path\` CHAR(255), \`Depth\` SHORT PRIMARY KEY \`Signature_\`, \`Parent\`, \`Path\`)" \
  -q "INSERT INTO \`DrLocator\` (\`Signature_\`, \`Path\`, \`Depth\`) VALUES ('UserProgramsFolderSearch', '[LocalAppDataFolder]Programs', 0)" \
  -q "INSERT INTO \`AppSearch\` (\`Property\`, \`Signature_\`) VALUES ('USERPROGRAMSFOLDERFOUND', 'UserProgramsFolderSearch')" \
  -q "INSERT INTO \`RegLocator\` (\`Signature_\`, \`Root\`, \`Key\`, \`Name\`, \`Type\`) VALUES ('ProgramsFolderRecordSearch', 1, 'Software\\Velunor Player\\Installed', 'Programs folder', 2)" \
  -q "INSERT INTO \`AppSearch\` (\`Property\`, \`Signature_\`) VALUES ('PROGRAMSFOLDERMADE', 'ProgramsFolderRecordSearch')" \
  -q "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`) VALUES ('AppSearch', 50)" \
  -q "INSERT INTO \`InstallUISequence\` (\`Action\`, \`Sequence\`) VALUES ('AppSearch', 50)"
# wixl writes no shortcut properties: the Start-menu shortcut's
# AppUserModelID (System.AppUserModel.ID, format id and property number) is
# added as Windows Installer's MsiShortcutProperty table has it.
msibuild "$msi" \
  -q "CREATE TABLE \`MsiShortcutProperty\` (\`MsiShortcutProperty\` CHAR(72) NOT NULL, \`Shortcut_\` CHAR(72) NOT NULL, \`PropertyKey\` CHAR(0) NOT NULL, \`PropVariantValue\` CHAR(0) NOT NULL, \`Sequence\` SHORT PRIMARY KEY \`MsiShortcutProperty\`)" \
  -q "INSERT INTO \`MsiShortcutProperty\` (\`MsiShortcutProperty\`, \`Shortcut_\`, \`PropertyKey\`, \`PropVariantValue\`) VALUES ('StartMenuShortcutAppUserModelId', 'StartMenuShortcut', '{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3} 5', '$app_user_model_id')"
# The package code and the summary's times: wixl takes them from a random
# number and the clock.
/usr/bin/python3 "$here/set_summary.py" "$msi" "$package_code" "$source_date"

/usr/bin/python3 "$here/check_msi_tables.py" "$msi" >&2 || { echo "build-msi: the tables fail their checks" >&2; exit 1; }
mkdir -p "$(dirname "$output")"
mv "$msi" "$output"
