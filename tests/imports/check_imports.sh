#!/usr/bin/env bash
# Checks what the loader must find beside the player: the engine library and
# the plugin libraries (those named after the player's path) bound through the
# ordinary import table, none of them delay-loaded (no delay-import directory
# in the header, no delay-load descriptor among the program's symbols), and no
# MinGW runtime library (libgcc, libstdc++, winpthread) beside any binary.
#
#   check_imports.sh BIN_DIR PLAYER_EXE PLUGIN_LIBRARY...
set -u
bin_dir=$1 player=$2
shift 2
objdump=x86_64-w64-mingw32-objdump
imports() { "$objdump" -p "$1" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z'; }
# Libraries the program delay-loads: ld leaves the header's delay-import
# directory empty for dlltool's delay-import libraries, whose descriptors show
# among the symbols instead; either is counted.
delay_loaded() {
  x86_64-w64-mingw32-nm "$1" 2>/dev/null | sed -n 's/.* __DELAY_IMPORT_DESCRIPTOR_\(.*\)$/\1/p'
  "$objdump" -p "$1" | awk '/Delay Import Directory/ && $3 !~ /^0+$/ { print "delay-import directory" }'
}

status=0
player_imports=$(imports "$player")
delayed=$(delay_loaded "$player")
[ -z "$delayed" ] || { echo "player delay-loads:"; echo "$delayed"; status=1; }
[ $# -gt 0 ] || { echo "no plugin libraries given"; exit 1; }
for library in flutter_windows "$@"; do
  dll=$library.dll
  grep -qx "$dll" <<<"$player_imports" || { echo "player does not import $dll"; status=1; }
done
count=0
for binary in "$bin_dir"/*.exe "$bin_dir"/*.dll; do
  count=$((count + 1))
  if imports "$binary" | grep -E '^(libgcc|libstdc|libwinpthread)'; then
    echo "$(basename "$binary") needs a MinGW runtime library"
    status=1
  fi
done
echo "checked $count binaries"
exit $status
