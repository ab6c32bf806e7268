#!/usr/bin/env bash
# The installed program starts in its own X server: its window, place, size,
# icons and focus; a right click opens the context menu; closing the window
# ends the program.
source "$(dirname "$0")/xsession.sh"

# Not a pipe into grep -q: grep leaves at the first match, and ldd, still
# writing, dies of SIGPIPE, which pipefail counts as a failure.
libraries=$(ldd "$app")
grep -q "libmervsym.so => $(dirname "$app")/../lib/tablitsa/libmervsym.so" <<<"$libraries" ||
    fail "the installed program does not find its own libmervsym: $(grep mervsym <<<"$libraries")"

start_x
start_app
geometry=$(xdotool getwindowgeometry "$window")
grep -q 'Position: 197,113' <<<"$geometry" || fail "wrong position: $geometry"
expect_size 379x149 "at start"
icons=$(xprop -id "$window" _NET_WM_ICON)
for size in 16 32 64 128; do
    grep -q "Icon ($size x $size)" <<<"$icons" || fail "no ${size}x$size window icon"
done
shot started

xdotool mousemove --window "$window" 100 60 click 3
wait_popup "context menu"
shot context-menu
xdotool key Escape
wait_popup_gone "context menu"

close_window
[ -z "$(ls -A "$hive/HKEY_LOCAL_MACHINE/SOFTWARE")" ] || fail "starting and closing wrote settings"
echo "window, icon, context menu and closing as expected"
