#!/usr/bin/env bash
# Installs what is missing, builds the Windows tree and starts Velunor Player
# under Wine from its bundle folder (the bundle's paths are relative to it).
#
#   bash scripts/run.sh [--seconds N] [--close] [--] [player arguments...]
#
# With DISPLAY set, the window opens there and the player runs until it is
# closed. Without it, a virtual display is started; once the window is shown a
# screenshot is saved and its path printed, and the player is closed (a real
# window close, WM_CLOSE) right away with --close, after N seconds with
# --seconds N, when Enter is pressed, or at once when there is no terminal
# either (nobody could see it or close it). --seconds and --close also end a
# run on a real display. Ctrl-C closes the player the same way. The script
# exits with the player's exit code.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
. scripts/wine-env.sh

seconds="" close_now=0
while [[ $# -gt 0 ]]; do
  case $1 in
    --seconds) seconds=${2:?--seconds needs a number}; shift 2 ;;
    --close) close_now=1; shift ;;
    --) shift; break ;;
    *) break ;;
  esac
done

bash scripts/setup.sh

build_dir=${VELUNOR_BUILD_DIR:-$root/build/windows}
echo "== Building the player in $build_dir" >&2
cmake --preset windows -B "$build_dir" >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target velunor_bundle >/dev/null
bundle_dir=$build_dir/bundle

# A prefix of its own, so a run never disturbs a test run's Wine server.
velunor_wine_env "$build_dir/wineprefix-run"
bash scripts/wine-prefix.sh "$WINEPREFIX"

own_xvfb=""
if [[ -n ${DISPLAY:-} ]]; then
  # A real desktop has a window manager: let it frame the window.
  managed=Y
else
  velunor_start_xvfb
  own_xvfb=$VELUNOR_XVFB_PID
  export DISPLAY=$VELUNOR_XVFB_DISPLAY
  # No window manager on the virtual display: Wine must not wait for one.
  managed=N
fi
"$VELUNOR_WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d "$managed" /f >/dev/null 2>&1

player="" closer="" handed_over=""
# Ends what this script started: a pending closer, the prefix's Wine server
# (and so any Wine process left in it), and our own virtual display. A
# launch that handed its items to a player that runs already leaves the Wine
# server, and so that player, alone.
finish() {
  if [[ -n $closer ]]; then kill "$closer" 2>/dev/null || true; fi
  if [[ -z $handed_over ]]; then "$VELUNOR_WINESERVER" -k >/dev/null 2>&1 || true; fi
  velunor_stop_xvfb "$own_xvfb"
}
trap finish EXIT

# Closes the window as a user would: taskkill without /f posts WM_CLOSE to the
# program's top-level windows.
close_player() {
  "$VELUNOR_WINE" taskkill /im velunor_player.exe >/dev/null 2>&1 || true
}
trap 'close_player' INT TERM

echo "== Starting Velunor Player on $DISPLAY from $bundle_dir" >&2
started=$(date +%s.%N)
(cd "$bundle_dir" && exec setsid "$VELUNOR_WINE" velunor_player.exe "$@") &
player=$!

window=""
timeout 60 xdotool search --sync --onlyvisible --name '^Velunor Player$' >"$build_dir/.run-window" 2>/dev/null &
finder=$!
while kill -0 "$finder" 2>/dev/null && kill -0 "$player" 2>/dev/null; do sleep 0.05; done
if kill -0 "$player" 2>/dev/null && wait "$finder" 2>/dev/null; then
  window=$(head -n 1 "$build_dir/.run-window")
  shown=$(date +%s.%N)
  awk -v a="$started" -v b="$shown" 'BEGIN { printf "Window \"Velunor Player\" shown %.2f s after start\n", b - a }' >&2
else
  kill "$finder" 2>/dev/null || true
  wait "$finder" 2>/dev/null || true
fi
rm -f "$build_dir/.run-window"

if [[ -n $window && -n $own_xvfb ]]; then
  mkdir -p "$build_dir/screenshots"
  shot=$build_dir/screenshots/velunor-player-$(date +%Y%m%d-%H%M%S).png
  import -window root "$shot"
  echo "Screenshot: $shot"
fi

if [[ -n $window ]]; then
  if [[ $close_now -eq 1 ]]; then
    close_player
  elif [[ -n $seconds ]]; then
    (sleep "$seconds" && close_player) &
    closer=$!
  elif [[ -n $own_xvfb && -t 0 ]]; then
    echo "Press Enter to close the player." >&2
    # A background job reads /dev/null unless given the terminal explicitly.
    exec 3<&0
    (read -r _ <&3 && close_player) &
    closer=$!
  elif [[ -n $own_xvfb ]]; then
    echo "No display and no terminal: nobody can see or close the player, so it is closed now." >&2
    close_player
  fi
fi

# A trapped signal interrupts wait with a code above 128 while the player
# still runs; only the player's own end gives its code.
set +e
while true; do
  wait "$player"
  code=$?
  if ! kill -0 "$player" 2>/dev/null; then
    # Ended: ask once more, as the wait above may have been the interrupted one.
    wait "$player" 2>/dev/null
    again=$?
    [[ $again -ne 127 ]] && code=$again
    break
  fi
done
set -e
if [[ -z $window && $code -eq 0 ]]; then
  handed_over=1
  echo "The items went to the Velunor Player that runs already." >&2
fi
echo "Velunor Player exited with code $code" >&2
exit "$code"
