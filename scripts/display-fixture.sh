#!/usr/bin/env bash
# CTest fixture: "start" brings up one Xvfb display for the whole test run and
# a persistent wineserver for the build's prefix; "stop" ends exactly those.
set -u
build_dir=$1 action=$2
display_file="$build_dir/.xdisplay" pid_file="$build_dir/.xvfb.pid"
script_dir=$(dirname "$(readlink -f "$0")")
. "$script_dir/wine-env.sh"
velunor_wine_env "$build_dir/wineprefix"
case $action in
  start)
    "$script_dir/wine-prefix.sh" "$WINEPREFIX" || exit 1
    velunor_start_xvfb || exit 1
    echo "$VELUNOR_XVFB_PID" >"$pid_file"
    echo "${VELUNOR_XVFB_DISPLAY#:}" >"$display_file"
    setsid "$VELUNOR_WINESERVER" -p </dev/null >/dev/null 2>&1
    # Start the prefix's services here, detached: started by the first test
    # instead, they would hold that test's output pipe open and CTest would
    # wait for them until the test times out.
    DISPLAY=$VELUNOR_XVFB_DISPLAY setsid "$VELUNOR_WINE" wineboot </dev/null >/dev/null 2>&1
    echo "display $VELUNOR_XVFB_DISPLAY"
    ;;
  stop)
    "$VELUNOR_WINESERVER" -k >/dev/null 2>&1
    "$VELUNOR_WINESERVER" -w >/dev/null 2>&1
    [ -s "$pid_file" ] && velunor_stop_xvfb "$(cat "$pid_file")"
    rm -f "$display_file" "$pid_file"
    ;;
esac
exit 0
