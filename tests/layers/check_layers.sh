#!/usr/bin/env bash
# Fails when a product folder includes a folder above it. The layers, from
# the ground up, and what each may include of the project:
#   win32/      win32
#   engine/     win32 engine
#   drop/       win32 engine drop
#   media/      win32 engine media            (beside drop/: neither uses the other)
#   windowing/  win32 engine windowing
#   app/        win32 engine drop media windowing app
# Product folders include nothing beside them (standin, tests, bench, fuzz,
# resources), and no include climbs out of its folder with "..".
#
#   check_layers.sh SOURCE_DIR
set -u
root=${1:?usage: check_layers.sh SOURCE_DIR}
declare -A allowed=(
  [win32]="win32"
  [engine]="win32 engine"
  [drop]="win32 engine drop"
  [media]="win32 engine media"
  [windowing]="win32 engine windowing"
  [app]="win32 engine drop media windowing app"
)
project_folders="win32 engine drop media windowing app standin tests bench fuzz resources packaging"

violations=0 files=0 includes=0
for layer in "${!allowed[@]}"; do
  while IFS= read -r -d '' file; do
    files=$((files + 1))
    line_number=0
    while IFS= read -r line; do
      line_number=$((line_number + 1))
      [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"\<]([^\"\>]+)[\"\>] ]] || continue
      path=${BASH_REMATCH[1]}
      includes=$((includes + 1))
      if [[ $path == *..* ]]; then
        echo "${file#$root/}:$line_number: includes \"$path\": no include may leave its folder with .."
        violations=$((violations + 1))
        continue
      fi
      folder=${path%%/*}
      [[ $folder == "$path" ]] && continue
      [[ " $project_folders " == *" $folder "* ]] || continue
      if [[ " ${allowed[$layer]} " != *" $folder "* ]]; then
        echo "${file#$root/}:$line_number: $layer/ includes \"$path\", but $layer/ may include only: ${allowed[$layer]}"
        violations=$((violations + 1))
      fi
    done <"$file"
  done < <(find "$root/$layer" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.inc' \) -print0)
done

echo "checked $includes includes in $files files of ${!allowed[*]}"
if [[ $violations -gt 0 ]]; then
  echo "$violations include(s) point against the layers"
  exit 1
fi
