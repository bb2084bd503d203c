#!/usr/bin/env bash
# Signing in scripts/package.sh, checked with osslsigncode against a
# throwaway self-signed code-signing certificate made here with openssl:
# the program, the plugin libraries and the MSI (and the program inside it)
# carry a SHA-256 signature with the description that verifies; the engine
# library is left as it came; a changed byte fails verification; and the
# fixture's run without a certificate signed nothing and said so.
set -uo pipefail
build_dir=$1
. "$(dirname "$0")/script_checks.sh"
verifies() { osslsigncode verify -CAfile "$work/cert.pem" -in "$1"; }
fails_to_verify() { ! osslsigncode verify -CAfile "$work/cert.pem" -in "$1"; }
# A SHA-256 signature whose signer is our certificate and that carries the
# description.
signed_as_ours() {
  local report
  report=$(osslsigncode verify -CAfile "$work/cert.pem" -in "$1" 2>&1) || { echo "$report"; return 1; }
  grep -q 'Message digest algorithm *: *SHA256' <<<"$report" &&
    grep -q 'Text description *: *Velunor Player' <<<"$report" &&
    grep -q 'Velunor Player test signing' <<<"$report" || { echo "$report"; return 1; }
}

version=$(<"$build_dir/version.txt")
name=velunor-player-$version-x64
plugins=$(sed -n 's/^VELUNOR_PLUGIN(\([a-z0-9_]*\),.*/\1.dll/p' "$source_dir/windowing/plugin_table.inc")

# Without a certificate: nothing signed, and the script said so.
check "the unsigned run says it signed nothing" grep -q '^Not signed' "$packages/package.log"
unzip -q "$packages/dist/$name.zip" -d "$work/unsigned"
check "the unsigned program has no signature" fails_to_verify "$work/unsigned/$name/velunor_player.exe"

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Velunor Player test signing" \
  -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
password='test pass & 100%'
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/signing.pfx" \
  -passout "pass:$password"

if ! VELUNOR_BUILD_DIR=$build_dir VELUNOR_DIST_DIR=$work/dist VELUNOR_SIGN_PFX=$work/signing.pfx \
  VELUNOR_SIGN_PASSWORD=$password bash "$source_dir/scripts/package.sh" "$build_dir/bundle" \
  >"$work/package.log" 2>&1; then
  cat "$work/package.log"
  echo "FAILED: package.sh with a certificate"
  exit 1
fi
check "the signed run says what it signed" grep -q '^Signed with' "$work/package.log"

unzip -q "$work/dist/$name.zip" -d "$work/signed"
folder=$work/signed/$name
for binary in velunor_player.exe $plugins; do
  check "$binary is signed" signed_as_ours "$folder/$binary"
done
check "the engine library is left unsigned" fails_to_verify "$folder/flutter_windows.dll"
check "the MSI is signed" signed_as_ours "$work/dist/$name.msi"
msiextract -C "$work/extracted" "$work/dist/$name.msi" >/dev/null
installed=$(find "$work/extracted" -name velunor_player.exe | head -n 1)
check "the program inside the MSI is signed" signed_as_ours "$installed"

# One changed byte in the middle of the program's code.
cp "$folder/velunor_player.exe" "$work/changed.exe"
offset=$(($(stat -c %s "$work/changed.exe") / 3))
byte=$(od -An -tu1 -j "$offset" -N1 "$work/changed.exe" | tr -d ' ')
printf "$(printf '\\%03o' $(((byte + 1) % 256)))" |
  dd of="$work/changed.exe" bs=1 seek="$offset" conv=notrunc status=none
check "a changed byte breaks the program's signature" fails_to_verify "$work/changed.exe"

finish_checks
