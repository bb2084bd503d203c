#!/usr/bin/env bash
# Checks that a release can be rebuilt from its sources: two clean clones of
# one commit, at two different paths, each built from nothing (no compiler
# cache) and packaged, in two time zones and with two umasks, must give the
# same bytes, file by file:
#
#   bash scripts/reproduce.sh [COMMIT] [WORK_DIR]
#
# COMMIT (default HEAD) must be committed; a new folder made inside WORK_DIR
# (default /tmp) receives the clones and is removed afterwards unless
# VELUNOR_KEEP=1: nothing else of WORK_DIR is touched. Compared: every binary of the build's bundle (before
# stripping), every file of the zip (unpacked), the MSI, the zip and the
# symbols archive. Prints one line a file and exits 1 on any difference.
# Takes two full builds: many minutes on a small machine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
commit=$(git -C "$root" rev-parse --verify "${1:-HEAD}^{commit}")
parent=${2:-/tmp}
mkdir -p "$parent"
work=$(mktemp -d "$(cd "$parent" && pwd)/velunor-reproduce.XXXXXX")
[[ ${VELUNOR_KEEP:-0} == 1 ]] || trap 'rm -rf "$work"' EXIT
bash "$root/scripts/setup.sh"

# Two paths of different depth and length: a build path that reaches a
# binary shows up as a difference.
clones=("$work/a/velunor" "$work/second-checkout/deeper/velunor-player")
zones=(UTC Pacific/Kiritimati)
masks=(022 077)

build() {  # build INDEX
  local clone=${clones[$1]}
  echo "== Clone $((1 + $1)): $clone" >&2
  git clone --quiet --no-local "$root" "$clone"
  git -C "$clone" checkout --quiet --detach "$commit"
  (
    cd "$clone"
    umask "${masks[$1]}"
    export TZ=${zones[$1]} CCACHE_DISABLE=1
    unset SOURCE_DATE_EPOCH VELUNOR_SIGN_PFX VELUNOR_SIGN_PASSWORD CMAKE_C_COMPILER_LAUNCHER \
      CMAKE_CXX_COMPILER_LAUNCHER
    cmake --preset windows >"$work/configure-$1.log" 2>&1
    cmake --build build/windows -j2 --target velunor_bundle velunor_player_icon \
      >"$work/build-$1.log" 2>&1 || { tail -30 "$work/build-$1.log" >&2; exit 1; }
    VELUNOR_DIST_DIR=$clone/dist bash scripts/package.sh build/windows/bundle \
      >"$work/package-$1.log" 2>&1 || { cat "$work/package-$1.log" >&2; exit 1; }
    mkdir unpacked
    unzip -q dist/*-x64.zip -d unpacked
  )
}
start=$(date +%s)
build 0
build 1
echo "== Built and packaged twice in $(($(date +%s) - start)) s" >&2

# Every file compared: the bundle's binaries as built, the packages, and
# every file the zip holds.
list() {  # list CLONE: relative paths, one a line
  (cd "$1" && find build/windows/bundle -maxdepth 1 -type f \( -name '*.exe' -o -name '*.dll' \) &&
    find dist unpacked -type f) | LC_ALL=C sort
}
first=${clones[0]} second=${clones[1]}
differences=0
if ! diff <(list "$first") <(list "$second") >"$work/lists.diff"; then
  echo "DIFFERENT: the two builds hold different files:" && cat "$work/lists.diff"
  differences=1
fi
while read -r file; do
  [[ -f $second/$file ]] || continue
  size=$(stat -c %s "$first/$file")
  if cmp -s "$first/$file" "$second/$file"; then
    printf 'same       %10d  %s  %s\n' "$size" "$(sha256sum <"$first/$file" | cut -c1-16)" "$file"
  else
    printf 'DIFFERENT  %10d  %s\n' "$size" "$file"
    differences=$((differences + 1))
  fi
done < <(list "$first")
echo "commit $commit, version $(<"$first/build/windows/version.txt")"
if ((differences)); then
  echo "NOT reproducible: $differences difference(s)"
  exit 1
fi
echo "Reproducible: every file of both builds is the same, byte for byte."
