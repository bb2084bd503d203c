#!/usr/bin/env bash
# Checks what the loader must find beside the player: the engine library and
# the seven plugin libraries bound through the import table, and no MinGW
# runtime library (libgcc, libstdc++, winpthread) beside any binary.
set -u
bin_dir=$1 player=$2
objdump=x86_64-w64-mingw32-objdump
imports() { "$objdump" -p "$1" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z'; }

status=0
player_imports=$(imports "$player")
for dll in flutter_windows.dll desktop_drop_plugin.dll ffmpeg_kit_flutter_new_plugin.dll \
           media_kit_libs_windows_video_plugin.dll media_kit_video_plugin.dll \
           permission_handler_windows_plugin.dll screen_retriever_windows_plugin.dll \
           window_manager_plugin.dll; do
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
