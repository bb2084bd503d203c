#!/usr/bin/env bash
# Makes the installer and the portable zip of Velunor Player from a bundle
# folder:
#
#   bash scripts/package.sh [BUNDLE_DIR]
#
# writes dist/velunor-player-<version>-x64.msi and .zip, and beside them
# -symbols.zip, the debug information of the shipped binaries. Without
# BUNDLE_DIR the build's bundle (build/windows/bundle) is built and packaged;
# a given folder is packaged as it is, whatever engine and plugins it holds.
# The version is the build's (version.txt: project(VERSION) in CMakeLists.txt
# and the commit count, cmake/VelunorVersion.cmake).
#
# Signing: with VELUNOR_SIGN_PFX (a PKCS#12 file holding a code-signing
# certificate and its key) and its password in VELUNOR_SIGN_PASSWORD, the
# program and the plugin libraries (the binaries this project builds) and the
# MSI are signed with SHA-256; VELUNOR_SIGN_TIMESTAMP_URL adds a timestamp
# from that server. Without a certificate nothing is signed, and this says so.
#
# Reproducible: the same bundle, version and sources give the same bytes, on
# any day and any machine with the same tools (and the same commit, built
# anywhere, gives the same bundle: scripts/reproduce.sh). Every file time in the zip and
# the MSI is the source date (SOURCE_DATE_EPOCH when set, else the last
# commit's time; packaging/source-date.sh), entries are sorted, and the MSI's
# codes come from what it holds. Signing, when asked for, comes on top and is
# not reproducible (the signatures are not).
#
# VELUNOR_DIST_DIR changes the output folder, VELUNOR_BUILD_DIR the build tree.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh

build_dir=${VELUNOR_BUILD_DIR:-$root/build/windows}
dist_dir=${VELUNOR_DIST_DIR:-$root/dist}
if [[ $# -ge 1 ]]; then
  bundle=$(cd "$1" && pwd)
  [[ -f $build_dir/version.txt ]] || cmake --preset windows -B "$build_dir" >/dev/null
  # The icon for the list of installed programs is the build's.
  cmake --build "$build_dir" --target velunor_player_icon >/dev/null
else
  echo "== Building the bundle in $build_dir" >&2
  cmake --preset windows -B "$build_dir" >/dev/null
  cmake --build "$build_dir" -j "$(nproc)" --target velunor_bundle >/dev/null
  bundle=$build_dir/bundle
fi
[[ -f $bundle/velunor_player.exe ]] || { echo "package: no velunor_player.exe in $bundle" >&2; exit 1; }
version=$(<"$build_dir/version.txt")
name=velunor-player-$version-x64
listing_icon=$build_dir/resources/velunor_player_listing.ico
# One date for every time the packages hold.
export SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH=$(bash packaging/source-date.sh)

if [[ -n ${VELUNOR_SIGN_PFX:-} && -z ${VELUNOR_SIGN_PASSWORD+set} ]]; then
  echo "package: VELUNOR_SIGN_PFX is set but VELUNOR_SIGN_PASSWORD is not" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage=$work/$name
cp -a "$bundle" "$stage"

# The binaries this project builds: the program and the plugin libraries of
# windowing/plugin_table.inc. The engine library is its maker's and is
# shipped as it comes.
own_binaries=(velunor_player.exe)
while read -r library; do
  own_binaries+=("$library.dll")
done < <(sed -n 's/^VELUNOR_PLUGIN(\([a-z0-9_]*\),.*/\1/p' windowing/plugin_table.inc)

# Shipped binaries go without debug information and symbol table (neither is
# used at run time): each binary of the bundle that carries debug information (those built from these sources; a maker's release
# library carries none, and a signed one is never touched) is stripped and
# keeps a debug link (its symbols file's name and checksum) to
# <binary>.debug, which goes into the symbols archive beside the release,
# never into the MSI or the zip.
symbols=$work/$name-symbols
mkdir "$symbols"
for file in "$stage"/*.exe "$stage"/*.dll; do
  [[ -f $file ]] || continue
  x86_64-w64-mingw32-objdump -h "$file" | grep -q ' \.debug_' || continue
  if x86_64-w64-mingw32-objdump -p "$file" | grep -Eq '^Entry 4 0*[1-9a-f][0-9a-f]* '; then
    echo "package: $(basename "$file") is signed and carries debug information; it is shipped as it is" >&2
    continue
  fi
  binary=$(basename "$file")
  # objcopy stamps what it writes with SOURCE_DATE_EPOCH, or else the time:
  # 0 leaves the binary without a time, as the link did.
  SOURCE_DATE_EPOCH=0 x86_64-w64-mingw32-objcopy --only-keep-debug "$file" "$symbols/$binary.debug"
  (cd "$symbols" && SOURCE_DATE_EPOCH=0 x86_64-w64-mingw32-objcopy --strip-all \
    --add-gnu-debuglink="$binary.debug" "$file" "$file.stripped")
  mv "$file.stripped" "$file"
done

sign() {
  local file=$1 signed=$1.signed
  local options=(-pkcs12 "$VELUNOR_SIGN_PFX" -readpass "$work/password" -h sha256 -n "Velunor Player")
  [[ -n ${VELUNOR_SIGN_TIMESTAMP_URL:-} ]] && options+=(-ts "$VELUNOR_SIGN_TIMESTAMP_URL")
  osslsigncode sign "${options[@]}" -in "$file" -out "$signed" >/dev/null
  mv "$signed" "$file"
}
signing=0
if [[ -n ${VELUNOR_SIGN_PFX:-} ]]; then
  signing=1
  (umask 077 && printf '%s' "$VELUNOR_SIGN_PASSWORD" >"$work/password")
  for binary in "${own_binaries[@]}"; do
    [[ -f $stage/$binary ]] && sign "$stage/$binary"
  done
fi

mkdir -p "$dist_dir"
msi=$dist_dir/$name.msi zip=$dist_dir/$name.zip symbols_zip=$dist_dir/$name-symbols.zip
rm -f "$msi" "$zip" "$symbols_zip"
bash packaging/build-msi.sh "$stage" "$version" "$listing_icon" \
  "$work/$name.msi"

# The zip holds the folder as it runs, and how to start it.
sed -e "s/@VERSION@/$version/g" -e 's/$/\r/' packaging/zip-readme.txt >"$stage/README.txt"
/usr/bin/python3 packaging/make_zip.py "$stage" "$work/$name.zip" "$SOURCE_DATE_EPOCH"
/usr/bin/python3 packaging/make_zip.py "$symbols" "$work/$name-symbols.zip" "$SOURCE_DATE_EPOCH"
[[ $signing -eq 1 ]] && sign "$work/$name.msi"

mv "$work/$name.msi" "$msi"
mv "$work/$name.zip" "$zip"
mv "$work/$name-symbols.zip" "$symbols_zip"
echo "Installer: $msi ($(stat -c %s "$msi") bytes)"
echo "Zip:       $zip ($(stat -c %s "$zip") bytes)"
echo "Symbols:   $symbols_zip ($(stat -c %s "$symbols_zip") bytes)"
if [[ $signing -eq 1 ]]; then
  echo "Signed with $VELUNOR_SIGN_PFX: the MSI and ${own_binaries[*]}"
else
  echo "Not signed: no certificate given (set VELUNOR_SIGN_PFX and VELUNOR_SIGN_PASSWORD to sign)."
fi
