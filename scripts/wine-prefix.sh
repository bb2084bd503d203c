#!/usr/bin/env bash
# Creates a Wine prefix once (about 10 s) and configures it for unattended
# runs: no window manager expected (closing a window would otherwise stall
# about 2 s), no crash dialog. Safe to call concurrently.
set -u
prefix=$1
[ -f "$prefix/.velunor-ready" ] && exit 0
. "$(dirname "$(readlink -f "$0")")/wine-env.sh"
mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
[ -f "$prefix/.velunor-ready" ] && exit 0
velunor_wine_env "$prefix"
# No display is needed to create a prefix.
env -u DISPLAY "$VELUNOR_WINE" wineboot -i >/dev/null 2>&1
env -u DISPLAY "$VELUNOR_WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
env -u DISPLAY "$VELUNOR_WINE" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
"$VELUNOR_WINESERVER" -w
touch "$prefix/.velunor-ready"
