# Sourced by every script that runs Windows programs: the Wine environment
# and the virtual X display, written once. Defines variables and functions;
# runs nothing.

VELUNOR_WINE=/usr/lib/wine/wine64
VELUNOR_WINESERVER=/usr/lib/wine/wineserver

# velunor_wine_env PREFIX: the environment for Windows programs in PREFIX.
# Wine neither logs nor offers to install its .NET or HTML runtimes, and a
# shortcut that an installer makes stays in the prefix (no menu entry, icon or
# file association is written into the Linux desktop's folders).
velunor_wine_env() {
  export WINEPREFIX=$1 WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
}

# velunor_start_xvfb: starts Xvfb on a free display, in a session of its own.
# Sets VELUNOR_XVFB_PID and VELUNOR_XVFB_DISPLAY (":N"); fails when no
# display came up.
velunor_start_xvfb() {
  local fd_file
  fd_file=$(mktemp)
  setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fd_file" \
    </dev/null >/dev/null 2>&1 &
  VELUNOR_XVFB_PID=$!
  for _ in $(seq 100); do
    [ -s "$fd_file" ] && break
    sleep 0.05
  done
  if [ ! -s "$fd_file" ]; then
    rm -f "$fd_file"
    kill "$VELUNOR_XVFB_PID" 2>/dev/null
    echo "Xvfb did not start" >&2
    return 1
  fi
  VELUNOR_XVFB_DISPLAY=":$(cat "$fd_file")"
  rm -f "$fd_file"
}

# velunor_stop_xvfb PID: stops a display that velunor_start_xvfb started.
velunor_stop_xvfb() {
  [ -n "$1" ] || return 0
  kill "$1" 2>/dev/null
  wait "$1" 2>/dev/null
  return 0
}
