#!/usr/bin/env bash
# The real program in its own X server: its window, place, size, focus and
# context menu.
app=$1
source "$(dirname "$0")/xsession.sh"
hive=$2
rm -rf "$hive" && mkdir -p "$hive/HKEY_LOCAL_MACHINE/SOFTWARE"

start_x
start_app
geometry=$(xdotool getwindowgeometry "$window")
grep -q 'Position: 197,113' <<<"$geometry" || fail "wrong position: $geometry"
expect_size 379x149 "at start"
xprop -id "$window" _NET_WM_ICON | grep -q 'Icon (32 x 32)' || fail "no 32x32 window icon"
xdotool mousemove --window "$window" 100 60 click 3
wait_popup "context menu"
echo "window and context menu found"
