#!/usr/bin/env bash
# CTest fixture: "start" brings up one Xvfb display for the whole test run and
# a persistent wineserver for the build's prefix; "stop" ends exactly those.
set -u
build_dir=$1 action=$2
display_file="$build_dir/.xdisplay" pid_file="$build_dir/.xvfb.pid"
export WINEPREFIX="$build_dir/wineprefix" WINEDEBUG=-all
server=/usr/lib/wine/wineserver
case $action in
  start)
    "$(dirname "$0")/wine-prefix.sh" "$WINEPREFIX" || exit 1
    fd_file=$(mktemp)
    setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fd_file" </dev/null >/dev/null 2>&1 &
    echo $! >"$pid_file"
    for _ in $(seq 100); do [ -s "$fd_file" ] && break; sleep 0.05; done
    [ -s "$fd_file" ] || { echo "Xvfb did not start" >&2; exit 1; }
    cp "$fd_file" "$display_file"; rm -f "$fd_file"
    setsid "$server" -p </dev/null >/dev/null 2>&1
    # Start the prefix's services here, detached: started by the first test
    # instead, they would hold that test's output pipe open and CTest would
    # wait for them until the test times out.
    DISPLAY=":$(cat "$display_file")" setsid /usr/lib/wine/wine64 wineboot </dev/null >/dev/null 2>&1
    echo "display :$(cat "$display_file")"
    ;;
  stop)
    "$server" -k >/dev/null 2>&1
    "$server" -w >/dev/null 2>&1
    [ -s "$pid_file" ] && kill "$(cat "$pid_file")" 2>/dev/null
    rm -f "$display_file" "$pid_file"
    ;;
esac
exit 0
