#!/usr/bin/env bash
# Checks what must lie beside the player: the engine library and the plugin
# libraries (those named after the player's path) bound through the import
# table or delay-loaded (mapped at their first call, through the delay-import
# descriptor that lib/lib<name>.delay.a brings), and no MinGW runtime library
# (libgcc, libstdc++, winpthread) beside any binary.
#
#   check_imports.sh BIN_DIR PLAYER_EXE PLUGIN_LIBRARY...
set -u
bin_dir=$1 player=$2
shift 2
objdump=x86_64-w64-mingw32-objdump
imports() { "$objdump" -p "$1" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z'; }
delay_loaded() { x86_64-w64-mingw32-nm "$1" | sed -n 's/.* __DELAY_IMPORT_DESCRIPTOR_lib\(.*\)_delay_a$/\1.dll/p'; }

status=0
player_imports=$( (imports "$player"; delay_loaded "$player") | sort -u)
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
